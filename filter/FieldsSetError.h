#pragma once

#include "base/Errors.h"

// The exception class of the filter's field conditions, with the German
// messages of the library (umlauts partly written out).
class EFieldsSetError : public ERendalixError
{
public:
    using ERendalixError::ERendalixError;
};

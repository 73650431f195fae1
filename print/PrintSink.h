#pragma once

#include <QString>

// Where the receipt forms write their texts: the print engine, or a
// recorder in tests.
class TPrintSink
{
public:
    virtual ~TPrintSink() = default;
    virtual int Print(int x, int y, const QString& text) = 0;
    // Texts printed from now on go onto the next page.
    virtual void NewPage() = 0;
};

#pragma once

// Turns a fuzzer's bytes into what the parsers read: UTF-8 text (invalid
// sequences become replacement characters, as when a file is read) and
// small numbers taken from the front.
#include <QString>
#include <cstddef>
#include <cstdint>

struct FuzzInput {
    const uint8_t* data;
    size_t size;

    // One byte from the front, 0 when none is left.
    uint8_t take()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    QString rest() const { return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)); }
};

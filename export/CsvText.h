#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <charconv>
#include <cstring>

// The pieces of a ";"-separated line that the tax exports share.
namespace CsvText
{

inline void appendNumber(QByteArray& out, qint64 n)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr - buf);
}

// Bytes as they are, written straight into the buffer's room (the files'
// lines are built of many short pieces).
inline void appendBytes(QByteArray& out, const char* bytes, qsizetype n)
{
    const qsizetype at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, bytes, size_t(n));
}

// Bytes in double quotes, a quote inside doubled.
inline void appendQuoted(QByteArray& out, QByteArrayView text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    out += '"';
    while (const void* quote = std::memchr(p, '"', size_t(end - p))) {
        const char* q = static_cast<const char*>(quote) + 1;
        appendBytes(out, p, q - p);
        out += '"';
        p = q;
    }
    appendBytes(out, p, end - p);
    out += '"';
}

} // namespace CsvText

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <charconv>

// The pieces of a ";"-separated line that the tax exports share.
namespace CsvText
{

inline void appendNumber(QByteArray& out, qint64 n)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr - buf);
}

// Bytes in double quotes, a quote inside doubled.
inline void appendQuoted(QByteArray& out, QByteArrayView text)
{
    out += '"';
    qsizetype from = 0;
    for (qsizetype quote = text.indexOf('"'); quote >= 0; quote = text.indexOf('"', from)) {
        out += text.sliced(from, quote + 1 - from);
        out += '"';
        from = quote + 1;
    }
    out += text.sliced(from);
    out += '"';
}

} // namespace CsvText

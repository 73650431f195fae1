#include "NumText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace NumText
{

namespace
{

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A value as its leading significant decimal digits, rounded half away from
// zero: value = 0.d1d2...dn x 10^pointPos. No digits means zero. Kept in a
// fixed buffer: amounts are formatted by the hundred thousand when a list
// is printed.
struct Decimal {
    bool negative = false;
    char digits[48] = {};
    int count = 0;
    int pointPos = 0;
    bool isZero() const { return count == 0; }
};

Decimal toDecimal(long double value, int precision)
{
    Decimal d;
    if (value == 0 || !std::isfinite(value))
        return d;
    precision = std::clamp(precision, 1, 40);
    d.negative = std::signbit(value);
    // Forty digits are far more than the 64-bit significand carries, so the
    // half-way test below sees the exact tail of the binary value. to_chars
    // ignores the C library's locale, which a German desktop sets to the
    // decimal comma.
    char buf[96];
    // A value that is a double (every stored amount) is written through the
    // double conversion: the same exact digits, many times faster than the
    // extended one.
    const long double magnitude = std::fabs(value);
    const double asDouble = double(magnitude);
    const auto written =
        (long double)(asDouble) == magnitude
            ? std::to_chars(buf, buf + sizeof buf, asDouble, std::chars_format::scientific, 40)
            : std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 40);
    char all[48] = {};
    int n = 0;
    const char* p = buf;
    for (; p != written.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && n < int(sizeof all))
            all[n++] = *p;
    int exp10 = 0;
    if (p != written.ptr) {
        const char* e = p + 1;
        if (e != written.ptr && *e == '+')
            ++e; // from_chars takes a minus sign only
        std::from_chars(e, written.ptr, exp10);
    }
    d.pointPos = exp10 + 1;
    int kept = std::min(n, precision);
    std::copy(all, all + kept, d.digits);
    if (n > precision && all[precision] >= '5') {
        int i = kept - 1;
        while (i >= 0 && d.digits[i] == '9') {
            d.digits[i] = '0';
            --i;
        }
        if (i < 0) {
            // 99…9 became 100…0: one more digit before the point, the
            // number of digits stays.
            d.digits[0] = '1';
            ++d.pointPos;
        } else {
            ++d.digits[i];
        }
    }
    while (kept > 0 && d.digits[kept - 1] == '0')
        --kept;
    d.count = kept;
    if (d.count == 0)
        d.negative = false;
    return d;
}

// The decimal exponent of the leading digit of a number written as
// "[sign]digits[.digits][e[sign]digits]" with at least one non-zero digit.
long long decimalMagnitude(const QByteArray& number)
{
    qsizetype i = 0;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
        ++i;
    long long intDigits = 0, leadingZeros = 0;
    bool seenNonZero = false, inFraction = false;
    for (; i < number.size() && number[i] != 'e'; ++i) {
        if (number[i] == '.') {
            inFraction = true;
            continue;
        }
        if (!inFraction)
            ++intDigits;
        if (!seenNonZero) {
            if (number[i] == '0')
                ++leadingZeros;
            else
                seenNonZero = true;
        }
    }
    long long exponent = 0;
    if (i < number.size()) {
        const char* e = number.constData() + i + 1;
        const char* end = number.constData() + number.size();
        if (e != end && *e == '+')
            ++e;
        if (std::from_chars(e, end, exponent).ec != std::errc())
            exponent = (e != end && *e == '-') ? -100000 : 100000; // beyond any range either way
    }
    return intDigits - leadingZeros - 1 + exponent;
}

} // namespace

std::optional<long double> parseFloat(const QString& text)
{
    qsizetype i = 0, n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    while (n > i && text[n - 1] == QLatin1Char(' '))
        --n;
    QByteArray c;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        c.append(char(text[i++].unicode()));
    int mantissaDigits = 0;
    while (i < n && isDigit(text[i])) {
        c.append(char(text[i++].unicode()));
        ++mantissaDigits;
    }
    if (i < n && text[i] == DecimalSeparator) {
        c.append('.');
        ++i;
        while (i < n && isDigit(text[i])) {
            c.append(char(text[i++].unicode()));
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        c.append('e');
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            c.append(char(text[i++].unicode()));
        int expDigits = 0;
        while (i < n && isDigit(text[i])) {
            c.append(char(text[i++].unicode()));
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    // from_chars reads the point whatever the C library's locale says, and
    // rounds exactly to the nearest extended value.
    const char* begin = c.constData();
    const char* end = begin + c.size();
    if (*begin == '+')
        ++begin; // from_chars takes a minus sign only
    long double v = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large is no number; too small (below the extended range, where
        // every later step rounds to zero anyway) is a zero of its sign.
        if (decimalMagnitude(c) >= 0)
            return std::nullopt;
        return c.startsWith('-') ? -0.0L : 0.0L;
    }
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return v;
}

std::optional<qint32> parseInt(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    if (i < n && text[i] == QLatin1Char('$')) {
        ++i;
        if (i == n)
            return std::nullopt;
        quint64 v = 0;
        for (; i < n; ++i) {
            const char16_t ch = text[i].unicode();
            int digit;
            if (ch >= u'0' && ch <= u'9')
                digit = ch - u'0';
            else if (ch >= u'a' && ch <= u'f')
                digit = ch - u'a' + 10;
            else if (ch >= u'A' && ch <= u'F')
                digit = ch - u'A' + 10;
            else
                return std::nullopt;
            v = v * 16 + quint64(digit);
            if (v > 0xFFFFFFFFu)
                return std::nullopt;
        }
        return qint32(quint32(v));
    }
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    if (i == n)
        return std::nullopt;
    qint64 v = 0;
    for (; i < n; ++i) {
        if (!isDigit(text[i]))
            return std::nullopt;
        v = v * 10 + (text[i].unicode() - '0');
        if (v > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        return std::nullopt;
    return qint32(v);
}

QString formatGeneral(long double value, int precision, int smallestPlain)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    const Decimal d = toDecimal(value, precision);
    if (d.isZero())
        return QStringLiteral("0");
    QString out;
    if (d.negative)
        out += QLatin1Char('-');
    const QString digits = QString::fromLatin1(d.digits, d.count);
    // pointPos - 1 is the decimal exponent of the leading digit: fixed
    // notation from 1E-5 (or `smallestPlain`) up to `precision` digits
    // before the separator.
    if (d.pointPos <= precision && d.pointPos - 1 >= smallestPlain) {
        if (d.pointPos <= 0) {
            out += QStringLiteral("0");
            out += DecimalSeparator;
            out += QString(-d.pointPos, QLatin1Char('0'));
            out += digits;
        } else if (digits.size() <= d.pointPos) {
            out += digits;
            out += QString(d.pointPos - digits.size(), QLatin1Char('0'));
        } else {
            out += digits.left(d.pointPos);
            out += DecimalSeparator;
            out += digits.mid(d.pointPos);
        }
        return out;
    }
    out += digits.left(1);
    if (digits.size() > 1) {
        out += DecimalSeparator;
        out += digits.mid(1);
    }
    out += QLatin1Char('E');
    out += QString::number(d.pointPos - 1);
    return out;
}

QString formatFixed(long double value, int decimals)
{
    if (!std::isfinite(value))
        return formatGeneral(value);
    const Decimal d = toDecimal(value, 15);
    // The 15-digit form as integer and fraction digits, then rounded to
    // `decimals` places, half away from zero.
    char digits[512];
    int intDigits = 0; // digits before the point
    int total = 0;
    if (!d.isZero()) {
        int point = d.pointPos;
        if (point <= 0) {
            const int zeros = std::min(-point, 256);
            std::fill(digits, digits + zeros, '0');
            total = zeros;
            point = 0;
        }
        std::copy(d.digits, d.digits + d.count, digits + total);
        total += d.count;
        while (total < point && total < 300)
            digits[total++] = '0';
        intDigits = point;
        if (total - intDigits > decimals) {
            const bool up = digits[intDigits + decimals] >= '5';
            total = intDigits + decimals;
            if (up) {
                int i = total - 1;
                while (i >= 0 && digits[i] == '9') {
                    digits[i] = '0';
                    --i;
                }
                if (i < 0) {
                    std::copy_backward(digits, digits + total, digits + total + 1);
                    digits[0] = '1';
                    ++total;
                    ++intDigits;
                } else {
                    ++digits[i];
                }
            }
        }
    }
    while (total - intDigits < decimals)
        digits[total++] = '0';
    // Leading zeros of the integer part go, one digit stays.
    int from = 0;
    while (from < intDigits - 1 && digits[from] == '0')
        ++from;
    const bool allZero = std::all_of(digits, digits + total, [](char c) { return c == '0'; });
    QString out;
    out.reserve(total - from + 3);
    if (d.negative && !allZero)
        out += QLatin1Char('-');
    if (intDigits == 0)
        out += QLatin1Char('0');
    else
        out += QLatin1StringView(digits + from, intDigits - from);
    if (decimals > 0) {
        out += DecimalSeparator;
        out += QLatin1StringView(digits + intDigits, decimals);
    }
    return out;
}

std::optional<QDate> parseDate(const QString& text, const QDate& today)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    QList<QStringView> parts = QStringView(t).split(QLatin1Char('.'));
    if (parts.size() >= 2 && parts.last().trimmed().isEmpty())
        parts.removeLast(); // "1.2." reads as "1.2"
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    int values[3] = {0, 0, today.year()};
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const QStringView p = parts[k].trimmed();
        if (p.isEmpty() || p.size() > 4)
            return std::nullopt;
        for (QChar ch : p)
            if (!isDigit(ch))
                return std::nullopt;
        values[k] = p.toInt();
        if (k == 2 && p.size() <= 2)
            values[k] += today.year() - today.year() % 100;
    }
    const QDate date(values[2], values[1], values[0]);
    if (!date.isValid() || values[2] < 1)
        return std::nullopt;
    return date;
}

QString formatDate(const QDate& date)
{
    if (!date.isValid())
        return {};
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    y = ((y % 100) + 100) % 100;
    const char16_t text[8] = {char16_t(u'0' + d / 10), char16_t(u'0' + d % 10), u'.',
                              char16_t(u'0' + m / 10), char16_t(u'0' + m % 10), u'.',
                              char16_t(u'0' + y / 10), char16_t(u'0' + y % 10)};
    return QString(reinterpret_cast<const QChar*>(text), 8);
}

bool toCents(double v, qint64& cents)
{
    if (!std::isfinite(v) || std::fabs(v) >= 1e15)
        return false;
    if (v == 0) {
        cents = 0;
        return true;
    }
    // The quick way: the 15-digit form lies within 5e-15·|v| of v, and v·100
    // is computed within 2e-16 of its own size, so when v·100 is farther
    // than |v|·1e-11 from the middle between two cents, both round alike.
    const double scaled = v * 100, n = std::nearbyint(scaled);
    if (std::fabs(n) < 1e15 && std::fabs(std::fabs(scaled - n) - 0.5) > std::fabs(v) * 1e-11 + 1e-300) {
        cents = qint64(n);
        return true;
    }
    // Near the middle between two cents: the 15-digit form, half away from
    // zero as formatFixed rounds it (an exact tie there included), then to
    // the cent, half away from zero.
    const Decimal d = toDecimal(v, 15);
    const int whole = d.pointPos + 2; // the digits before the cent's point
    quint64 result = 0;
    for (int i = 0; i < whole; ++i)
        result = result * 10 + quint64(i < d.count ? d.digits[i] - '0' : 0);
    if (whole >= 0 && whole < d.count && d.digits[whole] >= '5')
        ++result;
    cents = v < 0 ? -qint64(result) : qint64(result);
    return true;
}

namespace
{

void appendCents(QByteArray& out, qint64 cents)
{
    if (cents < 0)
        out += '-';
    const quint64 c = cents < 0 ? quint64(-cents) : quint64(cents);
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, c / 100);
    out.append(buf, r.ptr - buf);
    out += ',';
    out += char('0' + c % 100 / 10);
    out += char('0' + c % 10);
}

} // namespace

void appendFixed2(QByteArray& out, double value)
{
    qint64 cents = 0;
    if (toCents(value, cents))
        appendCents(out, cents);
    else
        out += formatFixed(value, 2).toUtf8();
}

} // namespace NumText

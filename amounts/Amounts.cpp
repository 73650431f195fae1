/*
 * Converts amounts between texts, extended reals and the six-byte real layout. It runs the net and
 * VAT steps with each intermediate passed through held, so every step carries only 40 significant
 * bits. Text is parsed through NumText, and a failed parse throws EConvertError naming the text;
 * results are written with 15 significant digits.
 */
#include "Amounts.h"

#include "base/Errors.h"
#include "db/NumText.h"
#include "words/zahl2txt.h"

#include <QLocale>
#include <cmath>

namespace Amounts
{

namespace
{

const QString Overflow = QStringLiteral("Überlauf bei Fließkommaoperation");

} // namespace

Real48 toReal48(long double value)
{
    Real48 r{};
    if (!std::isfinite(value))
        throw EOverflow(Overflow);
    const bool negative = std::signbit(value);
    const long double magnitude = std::fabs(value);
    // Magnitudes below 2^-128 return the all-zero array, which fromReal48 reads back as zero
    // through its zero exponent byte.
    if (magnitude < std::ldexp(1.0L, -128))
        return r; // underflow: zero
    int e = 0;
    const long double m = std::frexp(magnitude, &e); // magnitude = m * 2^e, 0.5 <= m < 1
    // frexp gives m in [0.5, 1); times 2^40 that lies in [2^39, 2^40), so the integer part holds
    // exactly 40 bits and the remainder decides the rounding.
    const long double scaled = std::ldexp(m, 40);    // exact: [2^39, 2^40)
    std::uint64_t significand = std::uint64_t(scaled);
    if (scaled - (long double)significand >= 0.5L) // the first dropped bit: ties away from zero
        ++significand;
    // Rounding up from 2^40 - 1 gives 2^40, one bit too wide; halving it and raising the exponent
    // keeps the value.
    if (significand == (std::uint64_t(1) << 40)) {
        significand >>= 1;
        ++e;
    }
    // Example: 1.0 gives m = 0.5 and e = 1, so significand 2^39, biased 129 and fraction 0, which
    // is stored as bytes 129, 0, 0, 0, 0, 0.
    const int biased = e + 128; // value = 1.f * 2^(e-1), bias 129
    if (biased > 255)
        throw EOverflow(Overflow);
    const std::uint64_t fraction = significand & ((std::uint64_t(1) << 39) - 1);
    r[0] = std::uint8_t(biased);
    for (int i = 0; i < 5; ++i)
        r[size_t(1 + i)] = std::uint8_t(fraction >> (8 * i));
    if (negative)
        r[5] |= 0x80;
    return r;
}

long double fromReal48(const Real48& r)
{
    if (r[0] == 0)
        return 0.0L;
    std::uint64_t fraction = 0;
    for (int i = 0; i < 5; ++i)
        fraction |= std::uint64_t(r[size_t(1 + i)]) << (8 * i);
    // The mask drops the sign bit of byte 5 before the implicit leading bit is put back at bit 39.
    fraction &= (std::uint64_t(1) << 39) - 1;
    const std::uint64_t significand = fraction | (std::uint64_t(1) << 39);
    const long double v = std::ldexp((long double)significand, int(r[0]) - 129 - 39);
    return (r[5] & 0x80) ? -v : v;
}

long double textToFloat(const QString& text)
{
    const auto v = NumText::parseFloat(text);
    if (!v)
        throw EConvertError(QStringLiteral("'%1' ist kein gültiger Fließkommawert").arg(text));
    return *v;
}

qint32 textToInt(const QString& text)
{
    const auto v = NumText::parseInt(text);
    if (!v)
        throw EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
    return *v;
}

QString floatToText(long double value)
{
    return NumText::formatGeneral(value, 15);
}

QString grossText(const QString& euro, const QString& cent)
{
    return euro + NumText::DecimalSeparator + cent;
}

long double heldNumber(const QString& text)
{
    return held(textToFloat(text));
}

long double net(long double gross, long double rate)
{
    // Example: gross 119 at rate 19 gives 119 / (119 × 0.01), about 100, which is then held to 40
    // bits.
    return held(gross / ((rate + 100.0L) * 0.01L));
}

long double vat(long double gross, long double net)
{
    return held(gross - net);
}

NetAndVat netAndVat(const QString& bruttoText, const QString& mwstText)
{
    const long double b = heldNumber(bruttoText);
    const long double n = net(b, heldNumber(mwstText));
    return {floatToText(n), floatToText(vat(b, n))};
}

QString centsText(qint64 cents)
{
    // Splitting sign and magnitude keeps the sign of small negatives: -5 cents give whole 0 and
    // rest 5, so "-0,05".
    const qint64 whole = std::llabs(cents) / 100;
    const int rest = int(std::llabs(cents) % 100);
    return (cents < 0 ? QStringLiteral("-") : QString()) +
           QLocale(QLocale::German, QLocale::Germany).toString(whole) + QLatin1Char(',') +
           QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}

QString words(const QString& euroText)
{
    return Zahl2Txt(textToInt(euroText));
}

} // namespace Amounts

#pragma once

#include <QString>
#include <array>
#include <cstdint>

// The arithmetic of the save sequence. Amounts travel as texts with the
// decimal comma; inside the calculation they are held as six-byte reals and
// combined in 80-bit extended precision (long double).
namespace Amounts
{

// The six-byte real: byte 0 the exponent biased by 129 (0 means zero),
// bytes 1 to 5 the 39 stored bits of the 40-bit significand, whose leading
// bit is implicit, with the sign in the top bit of byte 5.
using Real48 = std::array<std::uint8_t, 6>;

// Rounds to 40 significant bits, ties away from zero; below 2^-128 in
// magnitude gives zero; 2^127 or more throws EOverflow.
Real48 toReal48(long double value);
long double fromReal48(const Real48& r); // exact
inline long double held(long double value)
{
    return fromReal48(toReal48(value));
}

// A text with the decimal comma as a number; throws EConvertError
// "'%s' ist kein gültiger Fließkommawert".
long double textToFloat(const QString& text);
// A text as a 32-bit integer (blanks before, sign and digits, or "$" and hex
// digits); throws EConvertError "'%s' ist kein gültiger Integerwert".
qint32 textToInt(const QString& text);
// The general number format with 15 significant digits.
QString floatToText(long double value);

// The gross text: euros, a comma, cents, joined as they are.
QString grossText(const QString& euro, const QString& cent);

// The steps of the net and VAT calculation, each result held as a six-byte
// real: net = gross / ((rate + 100) x 0.01), VAT = gross - net.
long double heldNumber(const QString& text);
long double net(long double gross, long double rate);
long double vat(long double gross, long double net);

struct NetAndVat {
    QString netto;
    QString mwstEuro;
};
// All steps at once, written in the general format.
NetAndVat netAndVat(const QString& bruttoText, const QString& mwstText);

// Cents as people read an amount: thousands points and the decimal comma,
// "1.234,56" (files for programs keep their own formats).
QString centsText(qint64 cents);

// The euro amount in German words.
QString words(const QString& euroText);

} // namespace Amounts

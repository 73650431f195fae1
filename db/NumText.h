#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

// Conversions between texts and values as the program shows and reads them:
// German conventions throughout, decimal comma, no thousands separators,
// short dates as "dd.mm.yy".
namespace NumText
{

inline constexpr QChar DecimalSeparator = QLatin1Char(',');

// Reads a floating-point text: blanks around, an optional sign, digits with an
// optional decimal comma, an optional exponent ("E" or "e", optional sign,
// digits). Nothing else may stand in the text. Returns nothing when the text
// is no number.
std::optional<long double> parseFloat(const QString& text);

// Reads a 32-bit signed integer: leading blanks, then an optional sign and
// decimal digits, or "$" and hexadecimal digits; nothing may follow.
std::optional<qint32> parseInt(const QString& text);

// The general number format: at most `precision` significant digits, trailing
// zeros and a bare separator dropped, decimal comma; fixed notation when the
// value has at most `precision` digits before the separator and is 0.00001 or
// more in magnitude (or zero), scientific notation otherwise.
// `smallestPlain`: the decimal exponent of the smallest magnitude still
// shown in fixed notation (1E-5 by default; the calculator's is 1E-4).
QString formatGeneral(long double value, int precision = 15, int smallestPlain = -5);

// A fixed number of decimals ("0.00" for two), rounded half away from zero on
// the value's 15-digit decimal form, so that what shows agrees with what the
// general format shows.
QString formatFixed(long double value, int decimals);
// The amount in whole cents as formatFixed(value, 2) shows it: its 15-digit
// decimal form rounded to two places, half away from zero. False for what
// that form cannot hold in 64 bits.
bool toCents(double value, qint64& cents);
// formatFixed(value, 2) appended as UTF-8, without a detour through text for
// the amounts of everyday size (the exports write millions of them).
void appendFixed2(QByteArray& out, double value);

// Reads a date typed in the short date format: day, month and year separated
// by "."; a year of one or two digits is taken in the century of `today`, a
// missing year is the year of `today`. Returns nothing when the text is no
// valid date.
std::optional<QDate> parseDate(const QString& text, const QDate& today);

// Shows a date as "dd.mm.yy".
QString formatDate(const QDate& date);

} // namespace NumText

/*
 * Converts filter values between typed variants, entered text and day serials, and compares them.
 * convert coerces any variant to a field type, fromText reads typed text strictly, toText writes a
 * value back as text, and isValidText and isValidChar check input before it is taken over. Dates
 * and times are held as UTC QDateTime, and a pure time sits on the serial's day 0. A failed
 * conversion throws with a German message chosen by the field type.
 */
#include "FilterValue.h"

#include "FieldsSetError.h"
#include "base/Errors.h"
#include "db/NumText.h"
#include "platform/Clock.h"

#include <cmath>
#include <limits>

namespace FilterValue
{

namespace
{

// Day 0 of the serials used by toSerial and fromSerial; a time of day without a date is placed on
// this day.
const QDate SerialOrigin(1899, 12, 30);

QString trimmedRight(const QString& text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1].isSpace())
        --n;
    return text.left(n);
}

// An empty text for types without a message, such as text fields.
QString messageFor(TFieldType type, const QString& text)
{
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text);
    case ftBoolean:
        return QStringLiteral("'%1' ist kein gueltiger logischer Wert").arg(text);
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return QStringLiteral("'%1' ist kein gültiger Fließkommawert").arg(text);
    case ftDate:
        return QStringLiteral("'%1' ist kein gültiges Datum").arg(text);
    case ftTime:
        return QStringLiteral("'%1' ist keine gültige Zeit").arg(text);
    case ftDateTime:
        return QStringLiteral("'%1' ist kein gültiges Datum und Zeit").arg(text);
    default:
        return {};
    }
}

// QDateTime is not counted here; callers that accept it test for it on their own.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return v.typeId() == qMetaTypeId<TCurrency>();
    }
}

// Bool and other integer kinds fall through to toLongLong, so true counts as 1.
long double number(const QVariant& v)
{
    if (v.typeId() == qMetaTypeId<TCurrency>())
        return v.value<TCurrency>().value();
    if (v.typeId() == QMetaType::QDateTime)
        return toSerial(v.toDateTime());
    if (v.typeId() == QMetaType::Double)
        return v.toDouble();
    return (long double)v.toLongLong();
}

// A number from a value: texts read with the decimal comma; nothing when
// the value is no number.
std::optional<long double> numberOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) {
        const auto n = NumText::parseFloat(v.toString());
        return n ? std::optional<long double>(*n) : std::nullopt;
    }
    if (isNumber(v) || v.typeId() == QMetaType::QDateTime)
        return number(v);
    if (v.typeId() == QMetaType::QDate)
        return toSerial(QDateTime(v.toDate(), QTime(0, 0), Qt::UTC));
    return std::nullopt;
}

// A whole number in a range, rounding halves to even as variants do.
std::optional<qint64> wholeOf(const QVariant& v, qint64 lo, qint64 hi)
{
    // A text is first read as an integer after trimming its right end, and only then as a float,
    // so "12 " and "12,0" both give 12 (if the separator is a comma).
    std::optional<long double> n;
    if (v.typeId() == QMetaType::QString) {
        const auto i = NumText::parseInt(trimmedRight(v.toString()));
        if (i)
            n = *i;
        else
            n = numberOf(v);
    } else {
        n = numberOf(v);
    }
    if (!n || !std::isfinite(*n))
        return std::nullopt;
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4; the range test follows the
    // rounding, so a value just past the limit can still round back inside it.
    const long double r = std::nearbyint(*n);
    if (r < lo || r > hi)
        return std::nullopt;
    return qint64(r);
}

} // namespace

// Stores the amount scaled by 10000 and rounded half away from zero: 1.23456 gives 12346.
TCurrency TCurrency::of(long double v)
{
    return {qint64(std::llroundl(v * 10000.0L))};
}

bool isText(TFieldType type)
{
    return type == ftString || type == ftMemo || type == ftFmtMemo;
}

bool isInteger(TFieldType type)
{
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc;
}

bool isDateTime(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime;
}

// Whole days since day 0 plus the fraction of a day: 1900-01-01 12:00 UTC gives 2 + 43200000 /
// 86400000 = 2.5.
double toSerial(const QDateTime& dateTime)
{
    const QDateTime utc = dateTime.toUTC();
    return double(SerialOrigin.daysTo(utc.date())) + double(utc.time().msecsSinceStartOfDay()) / 86400000.0;
}

QDateTime fromSerial(double serial)
{
    // A number far beyond any calendar (a stored file says anything) is no day.
    if (!std::isfinite(serial) || std::fabs(serial) > 1e11)
        return {};
    // floor keeps the fraction positive for negative serials: -1.25 gives day -2 plus 0.75 of a
    // day, which is 1899-12-28 18:00 UTC.
    const double days = std::floor(serial);
    const qint64 ms = std::llround((serial - days) * 86400000.0);
    return QDateTime(SerialOrigin.addDays(qint64(days)), QTime(0, 0), Qt::UTC).addMSecs(ms);
}

std::optional<QDate> readDate(const QString& text)
{
    return NumText::parseDate(text, Clock::today());
}

std::optional<QTime> readTime(const QString& text)
{
    // A trailing AM or PM is cut off and remembered. "1:30 PM" gives shift 12 and "1:30", then
    // hour 1 % 12 + 12 = 13; "12 AM" gives hour 0.
    QString t = text.trimmed().toUpper();
    int shift = -1; // -1: no marker, 0: AM, 12: PM
    for (const auto& [marker, add] : {std::pair{"AM", 0}, std::pair{"PM", 12}}) {
        if (t.endsWith(QLatin1String(marker))) {
            shift = add;
            t = t.chopped(2).trimmed();
        }
    }
    QString millis;
    // The digits after the decimal separator are taken as a count of milliseconds, so ",5" gives 5
    // ms; they are allowed only after all three parts are given.
    if (const qsizetype comma = t.indexOf(NumText::DecimalSeparator); comma >= 0) {
        millis = t.mid(comma + 1).trimmed();
        t = t.left(comma);
    }
    const QStringList parts = t.split(QLatin1Char(':'));
    if (parts.isEmpty() || parts.size() > 3 || (!millis.isNull() && parts.size() != 3))
        return std::nullopt;
    int values[4] = {0, 0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const QString p = parts[i].trimmed();
        values[i] = p.toInt(&ok);
        // toInt accepts a leading sign, so signs are refused here; an empty part, as in "10:",
        // fails too.
        if (!ok || p.isEmpty() || p.startsWith(QLatin1Char('+')) || p.startsWith(QLatin1Char('-')))
            return std::nullopt;
    }
    if (!millis.isNull()) {
        bool ok = false;
        values[3] = millis.toInt(&ok);
        if (!ok || values[3] < 0 || values[3] > 999)
            return std::nullopt;
    }
    int hour = values[0];
    if (shift >= 0) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        hour = hour % 12 + shift;
    }
    if (hour > 23 || values[1] > 59 || values[2] > 59)
        return std::nullopt;
    return QTime(hour, values[1], values[2], values[3]);
}

std::optional<QDateTime> readDateTime(const QString& text)
{
    const QString t = text.trimmed();
    // Only the first blank splits date from time, so everything after it must read as a time;
    // without a blank the time is midnight UTC.
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    const auto date = readDate(blank < 0 ? t : t.left(blank));
    if (!date)
        return std::nullopt;
    QTime time(0, 0);
    if (blank >= 0) {
        const auto read = readTime(t.mid(blank + 1));
        if (!read)
            return std::nullopt;
        time = *read;
    }
    return QDateTime(*date, time, Qt::UTC);
}

QVariant convert(const QVariant& value, TFieldType type)
{
    // Null and invalid values stay an empty variant for every type and never throw.
    if (value.isNull() || !value.isValid())
        return {};
    // The lambda is typed to return a variant only so that each case can write "return fail();";
    // it always throws.
    const auto fail = [&]() -> QVariant { throw EConvertError(messageFor(type, plainText(value))); };
    switch (type) {
    case ftString:
    case ftMemo:
    case ftFmtMemo:
        return trimmedRight(plainText(value));
    case ftSmallint:
        if (const auto n =
                wholeOf(value, std::numeric_limits<short>::min(), std::numeric_limits<short>::max()))
            return QVariant::fromValue(short(*n));
        return fail();
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        if (const auto n = wholeOf(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
            return int(*n);
        return fail();
    case ftBoolean:
        if (value.typeId() == QMetaType::Bool)
            return value;
        // The words must match exactly after trimming; any other text falls to the numeric
        // reading, where a nonzero number such as "2" is true.
        if (value.typeId() == QMetaType::QString) {
            const QString t = value.toString().trimmed();
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return true;
            if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return false;
        }
        if (const auto n = numberOf(value))
            return *n != 0;
        return fail();
    case ftFloat:
        if (const auto n = numberOf(value); n && std::isfinite(double(*n)))
            return double(*n);
        return fail();
    case ftCurrency:
    case ftBCD:
        if (const auto n = numberOf(value); n && std::fabs(*n) < 9.2e14L)
            return QVariant::fromValue(TCurrency::of(*n));
        return fail();
    case ftDate:
    case ftTime:
    case ftDateTime:
        // A date-time keeps its time even for ftDate, and a date gets midnight UTC.
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().toUTC();
        if (value.typeId() == QMetaType::QDate)
            return QDateTime(value.toDate(), QTime(0, 0), Qt::UTC);
        if (value.typeId() == QMetaType::QString) {
            const QString t = value.toString();
            // A text is tried as a date with an optional time first, and only then as a bare time
            // on day 0.
            if (const auto dt = readDateTime(t))
                return *dt;
            if (const auto time = readTime(t))
                return QDateTime(SerialOrigin, *time, Qt::UTC);
            return fail();
        }
        // Other numbers are read as day serials; a serial beyond the calendar gives an empty
        // date-time, not an error.
        if (const auto n = numberOf(value))
            return fromSerial(double(*n));
        return fail();
    default:
        return value;
    }
}

QVariant fromText(const QString& text, TFieldType type)
{
    // Blanks at the right end are dropped and an empty result is a null value, but the error
    // message quotes the text as entered.
    const QString t = trimmedRight(text);
    if (t.isEmpty())
        return {};
    const auto fail = [&]() -> QVariant { throw EConvertError(messageFor(type, text)); };
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: {
        const auto n = NumText::parseInt(t);
        // Only ftSmallint is range-checked here; the other integer types keep whatever parseInt
        // returns.
        if (!n || (type == ftSmallint &&
                   (*n < std::numeric_limits<short>::min() || *n > std::numeric_limits<short>::max())))
            return fail();
        return type == ftSmallint ? QVariant::fromValue(short(*n)) : QVariant(*n);
    }
    case ftBoolean: {
        const QString upper = t.toUpper();
        // A prefix is enough, so "TRUEX" reads as true. Unlike the other cases this one throws
        // EFieldsSetError.
        if (upper.startsWith(QLatin1String("TRUE")))
            return true;
        if (upper.startsWith(QLatin1String("FALSE")))
            return false;
        throw EFieldsSetError(messageFor(type, text));
    }
    case ftFloat: {
        const auto n = NumText::parseFloat(t);
        if (!n || !std::isfinite(double(*n)))
            return fail();
        return double(*n);
    }
    case ftCurrency:
    case ftBCD: {
        const auto n = NumText::parseFloat(t);
        if (!n || std::fabs(*n) >= 9.2e14L)
            return fail();
        return QVariant::fromValue(TCurrency::of(*n));
    }
    case ftDate:
        if (const auto d = readDate(t))
            return QDateTime(*d, QTime(0, 0), Qt::UTC);
        return fail();
    case ftTime:
        if (const auto time = readTime(t))
            return QDateTime(SerialOrigin, *time, Qt::UTC);
        return fail();
    case ftDateTime:
        if (const auto dt = readDateTime(t))
            return *dt;
        return fail();
    default:
        return t;
    }
}

bool isValidText(const QString& text, TFieldType type)
{
    // Texts and types with no reading in fromText are always valid; an empty text is valid for any
    // type, since fromText gives null without throwing.
    if (isText(type) || !(isInteger(type) || isDateTime(type) || type == ftBoolean || type == ftFloat ||
                          type == ftCurrency || type == ftBCD))
        return true;
    try {
        fromText(text, type);
        return true;
    } catch (const ERendalixError&) {
        return false;
    }
}

// Checks one typed character at a time, not its place, so "1-2" passes here and is refused by
// isValidText later.
bool isValidChar(QChar c, TFieldType type)
{
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const bool sign = c == QLatin1Char('+') || c == QLatin1Char('-');
    if (isInteger(type))
        return digit || sign;
    // Only ftFloat and ftCurrency allow an exponent letter; ftBCD allows the separator but no
    // exponent.
    if (type == ftFloat || type == ftCurrency)
        return digit || sign || c == QLatin1Char('E') || c == QLatin1Char('e') ||
               c == NumText::DecimalSeparator;
    if (type == ftBCD)
        return digit || sign || c == NumText::DecimalSeparator;
    return true;
}

QString toText(const QVariant& value, TFieldType type)
{
    if (value.isNull() || !value.isValid())
        return {};
    // The value's own type selects the format; the field type only picks the date or time part of
    // a date-time.
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime().toUTC();
        const QString time = dt.time().toString(QStringLiteral("hh:mm:ss"));
        if (type == ftDate)
            return NumText::formatDate(dt.date());
        if (type == ftTime)
            return time;
        // A date-time at exactly midnight shows as the date alone, which readDateTime reads back
        // to the same value.
        return dt.time() == QTime(0, 0) ? NumText::formatDate(dt.date())
                                        : NumText::formatDate(dt.date()) + QLatin1Char(' ') + time;
    }
    case QMetaType::QDate:
        return NumText::formatDate(value.toDate());
    case QMetaType::Bool:
        // These words are accepted again by both convert and fromText.
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
        return NumText::formatGeneral(value.toDouble());
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    default:
        if (value.typeId() == qMetaTypeId<TCurrency>())
            return NumText::formatGeneral(value.value<TCurrency>().value());
        return value.toString();
    }
}

QString plainText(const QVariant& value)
{
    return toText(value, ftUnknown);
}

// Returns -1, 0 or 1. A null or invalid value sorts before any other, and two of them are equal.
int compare(const QVariant& a, const QVariant& b)
{
    const bool na = a.isNull() || !a.isValid(), nb = b.isNull() || !b.isValid();
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    const auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime)
        return sign(a.toDateTime(), b.toDateTime());
    // A date-time beside a number is compared by its day serial, so midnight UTC on 1900-01-01
    // equals the integer 2.
    const bool numeric = (isNumber(a) || a.typeId() == QMetaType::QDateTime) &&
                         (isNumber(b) || b.typeId() == QMetaType::QDateTime);
    if (numeric)
        return sign(number(a), number(b));
    // Mixed kinds fall back to comparing their texts code unit by code unit: "10" against the
    // integer 9 gives -1, because "1" comes before "9".
    const QString x = plainText(a), y = plainText(b);
    return sign(x, y);
}

} // namespace FilterValue

#pragma once

#include "db/Schema.h"

#include <QDateTime>
#include <QMetaType>
#include <QVariant>
#include <optional>

// The values of the filter's field conditions: null, text, 16- and 32-bit
// integers, Boolean, double, currency and date-time, held in QVariants
// (short, int, bool, double, TCurrency, QDateTime in UTC), with their
// conversions from and to text in the German conventions and their order.
namespace FilterValue
{

// A currency amount: a fixed-point number with four decimal places.
struct TCurrency {
    qint64 tenThousandths = 0;
    long double value() const { return (long double)tenThousandths / 10000.0L; }
    static TCurrency of(long double v);
    friend bool operator==(const TCurrency& a, const TCurrency& b)
    {
        return a.tenThousandths == b.tenThousandths;
    }
};

bool isText(TFieldType type);    // ftString, ftMemo, ftFmtMemo
bool isInteger(TFieldType type); // ftSmallint, ftInteger, ftWord, ftAutoInc
bool isDateTime(TFieldType type);

// A value converted to a field type (null stays null). Throws EConvertError
// with the type's message ("'%s' ist kein gültiger Integerwert" ...).
QVariant convert(const QVariant& value, TFieldType type);

// An entered text as a value; a text that is empty after trailing blanks is
// null. Throws the type's conversion error; a Boolean that reads neither
// true nor false is an EFieldsSetError.
QVariant fromText(const QString& text, TFieldType type);
// Whether fromText would succeed; never throws.
bool isValidText(const QString& text, TFieldType type);
// Whether a typed character can belong to a value of the type.
bool isValidChar(QChar c, TFieldType type);

// A value as the conditions show it: a date alone for ftDate, a time alone
// for ftTime, "True"/"False", numbers in the general format.
QString toText(const QVariant& value, TFieldType type);
// A value's plain text (null: empty), whatever the field's type.
QString plainText(const QVariant& value);

// The order of values: null before everything and equal to null; numbers
// by value, date-times by time, Booleans false before true.
int compare(const QVariant& a, const QVariant& b);

// Date-times as serial numbers: days since 30.12.1899, the time a fraction.
double toSerial(const QDateTime& dateTime);
QDateTime fromSerial(double serial);

// Reading dates and times in the German short formats ("dd.mm.yy",
// "hh:mm:ss"); nothing when the text is no date or time.
std::optional<QDate> readDate(const QString& text);
std::optional<QTime> readTime(const QString& text);
std::optional<QDateTime> readDateTime(const QString& text);

} // namespace FilterValue

Q_DECLARE_METATYPE(FilterValue::TCurrency)

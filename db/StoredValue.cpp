/*
 * Converts field values to the forms a table file stores and back, and orders stored values.
 * toStorage turns a null or invalid input into null, numeric field types into double or qint64,
 * dates into ISO text, and anything else into text cut to the field's size. fromStorage reverses
 * this by field type: it gives int for the integer types and a QDate parsed from ISO text. compare
 * ranks null below numbers, numbers below texts and texts below byte arrays, and only compares
 * within a rank.
 */
#include "StoredValue.h"

#include "Collation.h"
#include "Field.h"

#include <QDate>

namespace StoredValue
{

QVariant toStorage(const TFieldDef& def, const QVariant& value)
{
    // A null or invalid value is stored as null whatever the field type, so none of the cases
    // below sees it.
    if (value.isNull() || !value.isValid())
        return {};
    switch (def.type) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return value.toDouble();
    case ftAutoInc:
    case ftInteger:
    case ftSmallint:
    case ftWord:
        return qint64(value.toLongLong());
    case ftDate: {
        // A QDate is taken as it is; any other value goes through its date-time, so a date-time
        // keeps only its day. An invalid date is stored as null rather than as empty text.
        const QDate d = value.typeId() == QMetaType::QDate ? value.toDate() : value.toDateTime().date();
        return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
    }
    default: {
        // Only ftString fields pass their size; every other type passes 0. An empty result is
        // stored as null, so an empty text and a null read back alike.
        const QString s = cutToFieldSize(value.toString(), def.type == ftString ? def.size : 0);
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    }
}

QVariant fromStorage(const TFieldDef& def, const QVariant& stored)
{
    if (stored.isNull())
        return {};
    switch (def.type) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return stored.toDouble();
    case ftAutoInc:
    case ftInteger:
    case ftSmallint:
    case ftWord:
        return int(stored.toLongLong());
    case ftDate:
        return QDate::fromString(stored.toString(), Qt::ISODate);
    default:
        return stored.toString();
    }
}

namespace
{

// The rank is 0 for null, 2 for text and 3 for a byte array. Every other type, the numbers among
// them, gets 1.
int rank(const QVariant& v)
{
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::QString:
        return 2;
    case QMetaType::QByteArray:
        return 3;
    default:
        return 1;
    }
}

template <typename T> int sign(const T& a, const T& b)
{
    // This uses only operator<, so any type with a less-than works. For example, sign(3, 5) is -1
    // and sign(5, 5) is 0.
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int compare(const QVariant& a, const QVariant& b, TextOrder textOrder)
{
    // Values of different ranks are ordered by rank alone, so a null comes before the number 0 and
    // any number comes before any text.
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0:
        return 0;
    case 1:
        // Two qint64 values compare exactly. When either side is a double, both become long
        // double, so 2 against 2.5 gives -1.
        if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong)
            return sign(a.toLongLong(), b.toLongLong());
        return sign(
            a.typeId() == QMetaType::LongLong ? (long double)a.toLongLong() : (long double)a.toDouble(),
            b.typeId() == QMetaType::LongLong ? (long double)b.toLongLong() : (long double)b.toDouble());
    case 2: {
        // Reading constData as a QString is sound because rank 2 is only given when typeId is
        // QString; the default case relies on rank 3 being QByteArray in the same way.
        const QString& x = *static_cast<const QString*>(a.constData());
        const QString& y = *static_cast<const QString*>(b.constData());
        if (textOrder == TextOrder::German)
            return Collation::compareGerman(x, y);
        // In binary order, texts compare by their UTF-8 bytes.
        return sign(x.toUtf8(), y.toUtf8());
    }
    default:
        return sign(*static_cast<const QByteArray*>(a.constData()),
                    *static_cast<const QByteArray*>(b.constData()));
    }
}

} // namespace StoredValue

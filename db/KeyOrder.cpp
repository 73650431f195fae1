/*
 * Builds and compares the key rows of a record order. Each key's Kind decides the comparison.
 * SortKey replaces a non-null text by Collation::sortKey and compares it bytewise. GermanCollation
 * compares by German text order in C++ and adds COLLATE in SQL. Plain keys use SQLite's own order.
 * compare is meant to agree with orderBy, whose trailing rowid breaks ties.
 */
#include "KeyOrder.h"

#include "Collation.h"

QStringList TKeyOrder::fieldNames() const
{
    QStringList out;
    for (const Key& k : keys)
        out << k.field;
    return out;
}

QVariant TKeyOrder::keyValue(int position, const QVariant& stored) const
{
    // NULL stays NULL even for sort keys.
    if (keys[size_t(position)].kind != Kind::SortKey || stored.isNull())
        return stored;
    return Collation::sortKey(stored.toString());
}

TRow TKeyOrder::keyOf(const TRow& record) const
{
    TRow key;
    key.reserve(keys.size());
    for (int i = 0; i < size(); ++i) {
        const int at = keys[size_t(i)].fieldIndex;
        // A field index that is negative or past the record's end yields a NULL key value.
        key.push_back(keyValue(i, at >= 0 && size_t(at) < record.size() ? record[size_t(at)] : QVariant()));
    }
    return key;
}

int TKeyOrder::compare(const TRow& a, const TRow& b, int count) const
{
    const int n = count < 0 ? size() : std::min(count, size());
    // The comparison stops at the shorter row, so a row holding only a prefix of the keys compares
    // equal to any row that shares that prefix.
    for (int i = 0; i < n && i < int(a.size()) && i < int(b.size()); ++i) {
        const Key& k = keys[size_t(i)];
        int c = StoredValue::compare(a[size_t(i)], b[size_t(i)],
                                     k.kind == Kind::GermanCollation ? StoredValue::TextOrder::German
                                                                     : StoredValue::TextOrder::Binary);
        if (k.descending)
            c = -c;
        if (c)
            return c;
    }
    return 0;
}

QStringList TKeyOrder::columns() const
{
    QStringList out;
    for (const Key& k : keys)
        out << Schema::quoted(k.column);
    return out;
}

QString TKeyOrder::orderBy() const
{
    QStringList terms;
    for (const Key& k : keys) {
        QString t = Schema::quoted(k.column);
        if (k.kind == Kind::GermanCollation)
            t += QStringLiteral(" COLLATE ") + QLatin1String(Schema::GermanCollation);
        if (k.descending)
            t += QStringLiteral(" DESC");
        terms << t;
    }
    // The trailing rowid makes the order total, so records with equal keys still have one fixed
    // position.
    terms << QStringLiteral("rowid");
    return terms.join(QStringLiteral(", "));
}

#pragma once

#include "StoredValue.h"

#include <QStringList>

// The order of a table's records: its key fields, each read from a column
// of the file and compared the way that column is ordered, then the row id.
struct TKeyOrder {
    enum class Kind {
        Plain,           // the field's own column, SQLite's own order
        SortKey,         // the field's sort key column, bytewise
        GermanCollation, // the field's column under the collation of earlier tables
    };
    struct Key {
        QString field;
        int fieldIndex = -1; // position of the field in the record
        QString column;      // where the file keeps the key
        Kind kind = Kind::Plain;
        bool descending = false;
    };
    std::vector<Key> keys;

    bool empty() const { return keys.empty(); }
    int size() const { return int(keys.size()); }
    QStringList fieldNames() const;

    // The key of a record as the file's columns hold it.
    TRow keyOf(const TRow& record) const;
    // The stored form of a field's value as a key at `position`.
    QVariant keyValue(int position, const QVariant& stored) const;
    // Compares the first `count` keys (all when negative).
    int compare(const TRow& a, const TRow& b, int count = -1) const;

    // The columns to read a key, and the terms of an ORDER BY, row id last.
    QStringList columns() const;
    QString orderBy() const;
};

#pragma once

#include "RecordStore.h"
#include "RowIdSet.h"
#include "Sqlite.h"

#include <QVariant>
#include <functional>
#include <vector>

class TTableFile;
struct TFilterRange;

// One pass of a per-record filter over a whole table, in table order.
// Reading every column of a million records costs more than the handler
// itself, so the first records are read whole while noting which fields the
// handler looks at, and the rest of the table with those columns alone.
class TFilterScan : public TScanRecord
{
public:
    // Records outside the ranges are rejected without asking.
    TFilterScan(const TTableFile& file, const QList<TFilterRange>& ranges);

    // Asks `accept` about every record; while it runs, value() gives the
    // fields of the record it is asked about. Returns the row ids of the
    // records it accepted.
    TRowIdSet run(const std::function<bool()>& accept);

    QVariant value(int fieldIndex) const override;

private:
    // The records the scan hands to the handler: SQL over the ranges with
    // its parameters, numbered from ?2 on.
    void narrow(const QList<TFilterRange>& ranges);

    const TTableFile& m_file;
    QString m_where = QStringLiteral("1");
    QVariantList m_params;
    Sqlite::Statement* m_scan = nullptr; // positioned on the record asked about
    std::vector<int> m_columns;          // field index -> column of the scan, -1: not read
    mutable std::vector<bool> m_used;    // fields the handler looked at
};

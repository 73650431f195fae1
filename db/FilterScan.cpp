/*
 * Runs a per-record handler over a table in row id order and collects the row ids it accepts. The
 * SQL condition built by narrow from the filter ranges is shared by two statements. A probe reads
 * every column of the first 64 matching rows while value() notes which fields the handler reads. A
 * second statement then reads only those columns for the rest of the table. m_scan and m_columns
 * always describe the statement the handler is currently being asked about. ?1 is the row id
 * bound, so range parameters start at ?2.
 */
#include "FilterScan.h"

#include "StoredValue.h"
#include "TableFile.h"

#include "Table.h"

#include <algorithm>
#include <limits>
#include <sqlite3.h>

TFilterScan::TFilterScan(const TTableFile& file, const QList<TFilterRange>& ranges) : m_file(file)
{
    narrow(ranges);
}

void TFilterScan::narrow(const QList<TFilterRange>& ranges)
{
    QStringList terms;
    for (const TFilterRange& r : ranges) {
        const auto& fields = m_file.fields();
        const auto def = std::find_if(fields.begin(), fields.end(), [&r](const TFieldDef& f) {
            return f.name.compare(r.field, Qt::CaseInsensitive) == 0;
        });
        if (def == fields.end())
            continue;
        const QString column = Schema::quoted(def->name);
        // For text fields an initial range keeps rows whose first character is one of the
        // initials. Rows whose first code point is above 127 are handed to the handler instead of
        // being judged in SQL.
        if (!r.initial.isNull() && (def->type == ftString || def->type == ftMemo)) {
            const QStringList initials = r.initials();
            if (initials.isEmpty())
                continue;
            QStringList tests;
            for (const QString& i : initials) {
                m_params << i;
                // The parameter is appended first, so its number is the list size plus one; the
                // first one becomes ?2.
                tests << QStringLiteral("substr(%1, 1, 1) = ?%2").arg(column).arg(m_params.size() + 1);
            }
            terms << QStringLiteral("(unicode(%1) > 127 OR %2)")
                         .arg(column, tests.join(QStringLiteral(" OR ")));
            continue;
        }
        // A range with neither bound adds no term.
        if (r.from.isNull() && r.to.isNull())
            continue;
        QString stray; // stored values the order of SQL would not compare as the field does
        switch (def->type) {
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftInteger:
        case ftSmallint:
        case ftWord:
        case ftAutoInc:
            // Numbers stored as text or blob go to the handler. NULL is not stray: it fails both
            // bounds, so it is dropped unless emptyPasses.
            stray = QStringLiteral("typeof(%1) NOT IN ('integer', 'real', 'null')").arg(column);
            break;
        case ftDate:
            // ISO dates order as texts; anything else goes to the handler.
            stray = QStringLiteral("(%1 IS NOT NULL AND (typeof(%1) <> 'text' OR %1 NOT GLOB "
                                   "'[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]' OR length(%1) <> 10))")
                        .arg(column);
            break;
        default:
            continue; // texts compare by collation, which SQL does not know
        }
        QStringList bounds;
        // Example: from 5 with no to gives "col >= ?2"; with both bounds the result is "col >= ?2
        // AND col <= ?3".
        for (const auto& [value, op] : {std::pair{r.from, ">="}, std::pair{r.to, "<="}}) {
            if (value.isNull())
                continue;
            m_params << StoredValue::toStorage(*def, value);
            bounds << QStringLiteral("%1 %2 ?%3").arg(column, QLatin1String(op)).arg(m_params.size() + 1);
        }
        QString inRange = bounds.join(QStringLiteral(" AND "));
        // emptyPasses also admits rows whose column is NULL.
        if (r.emptyPasses)
            inRange = QStringLiteral("%1 OR %2 IS NULL").arg(inRange, column);
        // A row passes when it lies inside the bounds or holds a value SQL cannot order as the
        // field does; the terms of all ranges are ANDed.
        terms << QStringLiteral("((%1) OR %2)").arg(inRange, stray);
    }
    // With no terms m_where stays "1" and every row matches.
    if (!terms.isEmpty())
        m_where = terms.join(QStringLiteral(" AND "));
}

TRowIdSet TFilterScan::run(const std::function<bool()>& accept)
{
    std::vector<qint64> accepted; // in table order, which is ascending
    const QString table = Schema::quoted(m_file.sqlName());
    const auto& fields = m_file.fields();
    const int n = int(fields.size());

    // Clears m_scan on every way out of run, so it never points at a statement that has been
    // destroyed.
    struct Reset {
        TFilterScan* s;
        ~Reset() { s->m_scan = nullptr; }
    } reset{this};

    QStringList all;
    for (const TFieldDef& f : fields)
        all << Schema::quoted(f.name);
    // In the probe, field i sits at column i + 1, directly after the rowid.
    m_columns.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        m_columns[size_t(i)] = i + 1;
    // The set of fields the handler reads is gathered afresh on each run.
    m_used.assign(size_t(n), false);
    Sqlite::Statement probe(
        m_file.handle(),
        QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid > ?1 AND (%3) ORDER BY rowid LIMIT 64")
            .arg(all.join(QStringLiteral(", ")), table, m_where));
    probe.bindInt64(1, 0);
    for (int i = 0; i < m_params.size(); ++i)
        probe.bind(i + 2, m_params[i]);
    m_scan = &probe;
    qint64 lastId = 0;
    while (probe.step()) {
        lastId = probe.int64(0);
        if (accept())
            accepted.push_back(lastId);
    }

    QStringList needed;
    // Used fields get consecutive columns after the rowid; the others get -1. Example: if fields 0
    // and 3 were read, they map to columns 1 and 2.
    m_columns.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        if (m_used[size_t(i)]) {
            needed << Schema::quoted(fields[size_t(i)].name);
            m_columns[size_t(i)] = int(needed.size());
        }
    }
    Sqlite::Statement scan(
        m_file.handle(),
        QStringLiteral("SELECT rowid%1 FROM %2 WHERE rowid > ?1 AND (%3) ORDER BY rowid")
            .arg(needed.isEmpty() ? QString() : QStringLiteral(", ") + needed.join(QStringLiteral(", ")),
                 table, m_where));
    // The scan resumes past the last probed row id, so no row is asked about twice and the ids
    // stay ascending.
    scan.bindInt64(1, lastId);
    for (int i = 0; i < m_params.size(); ++i)
        scan.bind(i + 2, m_params[i]);
    m_scan = &scan;
    while (scan.step())
        if (accept())
            accepted.push_back(scan.int64(0));
    return TRowIdSet::fromSorted(std::move(accepted));
}

QVariant TFilterScan::value(int index) const
{
    // Fields are still marked during the second pass, but those marks are not read again.
    m_used[size_t(index)] = true;
    const TFieldDef& def = m_file.fields()[size_t(index)];
    const int col = m_columns[size_t(index)];
    // A field the handler first reads after the probe has no column, so its whole row is fetched
    // by row id for each record.
    if (col < 0) {
        // A field the first records did not need: read for this record.
        const auto row = m_file.readRow(m_scan->int64(0));
        return row ? StoredValue::fromStorage(def, (*row)[size_t(index)]) : QVariant();
    }
    sqlite3_stmt* s = m_scan->handle();
    // Text and float columns of matching field types are converted directly; every other case goes
    // through StoredValue::fromStorage.
    switch (sqlite3_column_type(s, col)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_TEXT:
        if (def.type == ftString || def.type == ftMemo)
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                                     sqlite3_column_bytes(s, col));
        break;
    case SQLITE_FLOAT:
        if (def.type == ftFloat)
            return sqlite3_column_double(s, col);
        break;
    default:
        break;
    }
    return StoredValue::fromStorage(def, m_scan->value(col));
}

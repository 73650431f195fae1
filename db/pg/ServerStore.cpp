/*
 * Serves one book table held on a PostgreSQL server as a record store. Reads run SQL directly on
 * the connection of the owned TServerBook. Writes (add, change, remove, storno, fixation) go
 * through that book, and each clears the receipt-mark cache. `reading()` wraps reads and retries
 * once after a lost connection outside a transaction. Two caches hold per-number sort keys
 * (`m_keptKeys`) and ordered number lists (`m_keptOrders`), the latter only when following.
 * `forgetKept` clears them on the store's own writes, on others' changes from `othersChanges` and
 * after a reconnect. Filter passes and ordered scans each run in a read-only repeatable-read
 * snapshot with a cursor.
 */
#include "ServerStore.h"

#include "Pg.h"
#include "ServerBook.h"
#include "base/Errors.h"
#include "db/Book.h"
#include "db/Table.h"

#include <QDateTime>
#include <algorithm>
#include <limits>

namespace
{

// Numbers per request when records are read by number.
constexpr size_t Batch = 4000;
// Records per fetch of a filter pass.
constexpr int FetchRows = 10000;
// How long the marks read for a list are kept: other seats may cancel or
// fix receipts meanwhile.
constexpr qint64 MarksKeptMs = 2000;
// When adding fetched keys would pass this many, the whole key cache is cleared first rather than
// thinned.
constexpr qsizetype MaxKeptKeys = 100000;
// At most three ordered number lists are kept; the oldest is dropped first.
constexpr size_t KeptOrders = 3;

bool isInteger(const TFieldDef& f)
{
    return f.type == ftAutoInc || f.type == ftInteger || f.type == ftSmallint || f.type == ftWord;
}

bool isReal(const TFieldDef& f)
{
    return f.type == ftFloat || f.type == ftCurrency || f.type == ftBCD;
}

// Everything that is neither integer, real nor date counts as text. Filters skip bounds on such
// fields, and `orderBy` sorts them by text.
bool isText(const TFieldDef& f)
{
    return !isInteger(f) && !isReal(f) && f.type != ftDate;
}

// Only the receipt, issuer and VAT tables qualify, matched by file name regardless of case. Any
// other name gives nullptr, and `open` throws.
const TTableDef* bookTable(const QString& fileName)
{
    for (const TTableDef* def : {&Schema::receiptTable(), &Schema::issuerTable(), &Schema::vatTable()})
        if (def->fileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return def;
    return nullptr;
}

// Writes an array literal for `$1::bigint[]`. Example: 3, 7, 12 give "{3,7,12}"; an empty range
// gives "{}".
QString idArray(std::vector<qint64>::const_iterator from, std::vector<qint64>::const_iterator to)
{
    QString out = QStringLiteral("{");
    for (auto it = from; it != to; ++it) {
        if (it != from)
            out += QLatin1Char(',');
        out += QString::number(*it);
    }
    return out + QLatin1Char('}');
}

// The record a filter pass looks at: a row of the fetch at hand.
class ServerScan final : public TScanRecord
{
public:
    // Starts with every field unread (-1) and none marked as used.
    ServerScan(const TServerStore& store, size_t fieldCount)
        : m_store(store), m_columns(fieldCount, -1), m_used(fieldCount, false)
    {
    }

    // Marks each field the filter handler asks for; `filter` uses these marks to pick the columns
    // it fetches after the probe. `m_used` is mutable so this const read can set it.
    QVariant value(int index) const override
    {
        m_used[size_t(index)] = true;
        const TFieldDef& def = m_store.fields()[size_t(index)];
        const int column = m_columns[size_t(index)];
        if (column < 0) {
            // A field the first records did not need: read for this record.
            const auto record = m_store.readRow(m_result->integer(m_row, 0));
            return record ? StoredValue::fromStorage(def, (*record)[size_t(index)]) : QVariant();
        }
        // Converts just the one column at `column` of the current row.
        return StoredValue::fromStorage(def, m_store.rowOf(*m_result, m_row, column, {index})[0]);
    }

    // Only a pointer is kept, so `result` must outlive the reads made through it.
    void at(const Pg::Result& result, int row)
    {
        m_result = &result;
        m_row = row;
    }
    // Column 0 of every fetch is the record's number.
    qint64 key() const { return m_result->integer(m_row, 0); }

    std::vector<int>& columns() { return m_columns; }
    const std::vector<bool>& used() const { return m_used; }

private:
    const TServerStore& m_store;
    const Pg::Result* m_result = nullptr;
    int m_row = 0;
    std::vector<int> m_columns; // field index -> column of the fetch, -1: not read
    mutable std::vector<bool> m_used;
};

} // namespace

// An unknown table file throws before any connection is made.
std::unique_ptr<TServerStore> TServerStore::open(const QString& connection, const QString& fileName,
                                                 bool forReading, bool follow)
{
    const TTableDef* def = bookTable(fileName);
    if (!def)
        throw EDatabaseError(
            QStringLiteral("Die Tabelle „%1“ gehört nicht zum Quittungsbuch auf dem Server %2")
                .arg(fileName, Pg::shown(connection)));
    return std::unique_ptr<TServerStore>(new TServerStore(connection, *def, forReading, follow));
}

// `m_allFields` lists every field index in order, 0 to n−1, for whole-row reads.
TServerStore::TServerStore(const QString& target, const TTableDef& def, bool forReading, bool follow)
    : m_connection(target), m_def(def), m_book(std::make_unique<TServerBook>(target)),
      m_table(TServerBook::qualified(def, def.sqlName)), m_key(Schema::quoted(TServerBook::keyOf(def)))
{
    for (const TFieldDef& f : def.fields) {
        m_allFields.push_back(int(m_fields.size()));
        m_fields.push_back(f);
    }
    // A role that may only read (an auditor's) reads.
    m_readOnly =
        forReading ||
        connection().exec(QStringLiteral("SELECT has_table_privilege($1, 'INSERT')"), {m_table}).text(0, 0) !=
            QLatin1String("t");
    // Builds the key-select statement for the empty order, so `readKeys` works before any order is
    // chosen.
    useKeyOrder({});
    // `m_follow` also turns on the number-list cache in `orderedIds` and the key cache in
    // `readKeys`.
    if (follow) {
        m_book->listen();
        m_follow = true;
    }
}

TServerStore::~TServerStore() = default;

// After this, `connection()` throws; `endEdit` and `othersChanges` check for the book first.
void TServerStore::close()
{
    m_book.reset();
}

Pg::Connection& TServerStore::connection() const
{
    if (!m_book)
        throw EDatabaseError(QStringLiteral("Operation bei geschlossener Datenmenge nicht ausführbar"));
    return m_book->connection();
}

// Only an error that left the connection lost outside a transaction is retried, and only once.
// Inside a transaction a reconnect would drop the transaction's earlier work, so the error passes
// on. After reconnecting, both caches are cleared. A second failure propagates.
template <typename Read> auto TServerStore::reading(Read&& read) const
{
    try {
        return read(connection());
    } catch (const EDatabaseError&) {
        if (!connection().lost() || connection().inTransaction())
            throw;
        m_book->reconnect();
        forgetKept(AllChanged); // what others changed meanwhile went unheard
        return read(connection());
    }
}

TBook TServerStore::book() const
{
    return TBook::onServer(m_connection);
}

// The server book as shown, a slash, then the table file's name.
QString TServerStore::where() const
{
    return TBook::onServer(m_connection).shown() + QLatin1Char('/') + m_def.fileName;
}

// Empty for fields that have no sort-key column.
QString TServerStore::sortKeyColumn(const QString& field) const
{
    return Schema::sortKeyedFields(m_def).contains(field) ? Schema::sortKeyColumn(field) : QString();
}

// The autoinc field is reported as a primary, unique index ahead of the table's own indexes.
QList<TIndexDef> TServerStore::readIndexDefs() const
{
    QList<TIndexDef> defs;
    for (const TFieldDef& f : m_fields)
        if (f.type == ftAutoInc)
            defs.append({QString(), f.name, ixPrimary | ixUnique});
    defs.append(m_def.indexes);
    return defs;
}

// Dates are read as "YYYY-MM-DD" text. An empty list selects a single NULL so the statement stays
// valid. Example: an integer field Nr and a date field Datum give `"Nr", to_char("Datum",
// 'YYYY-MM-DD')`.
QString TServerStore::columnsOf(const std::vector<int>& fields) const
{
    QStringList out;
    for (const int i : fields) {
        const TFieldDef& f = m_fields[size_t(i)];
        out << (f.type == ftDate ? QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(Schema::quoted(f.name))
                                 : Schema::quoted(f.name));
    }
    return out.isEmpty() ? QStringLiteral("NULL") : out.join(QStringLiteral(", "));
}

TRow TServerStore::rowOf(const Pg::Result& r, int row, int first, const std::vector<int>& fields) const
{
    TRow out;
    out.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const int column = first + int(i);
        const TFieldDef& f = m_fields[size_t(fields[i])];
        if (r.isNull(row, column))
            out.emplace_back();
        else if (isInteger(f))
            out.emplace_back(r.integer(row, column));
        else if (isReal(f))
            out.emplace_back(r.text(row, column).toDouble());
        else
            out.emplace_back(r.text(row, column));
    }
    return out;
}

// Plain keys on text fields are flagged for text ordering. The record number goes last, so rows
// with equal keys still have a fixed order.
QString TServerStore::orderBy(const TKeyOrder& order) const
{
    QStringList terms;
    for (const TKeyOrder::Key& k : order.keys) {
        const bool text =
            k.kind == TKeyOrder::Kind::Plain && k.fieldIndex >= 0 && isText(m_fields[size_t(k.fieldIndex)]);
        terms << TServerBook::orderTerm(k.column, text, k.descending);
    }
    terms << m_key;
    return terms.join(QStringLiteral(", "));
}

// The cache is keyed by the full ORDER BY text, so two orders that differ only in direction are
// kept apart. New lists are kept only while following.
std::vector<qint64> TServerStore::orderedIds(const TKeyOrder& order) const
{
    const QString by = orderBy(order);
    for (const auto& [kept, ids] : m_keptOrders)
        if (kept == by)
            return ids;
    std::vector<qint64> ids = reading([&](Pg::Connection& c) {
        const Pg::Result r = c.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(m_key, m_table, by));
        std::vector<qint64> ids;
        ids.reserve(size_t(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            ids.push_back(r.integer(i, 0));
        return ids;
    });
    if (m_follow) {
        if (m_keptOrders.size() >= KeptOrders)
            m_keptOrders.erase(m_keptOrders.begin());
        m_keptOrders.emplace_back(by, ids);
    }
    return ids;
}

// A single number drops only that number's key, and AllChanged drops every key. The ordered lists
// are always dropped, since any change can move rows.
void TServerStore::forgetKept(qint64 rowid) const
{
    if (rowid == AllChanged)
        m_keptKeys.clear();
    else
        m_keptKeys.remove(rowid);
    m_keptOrders.clear();
}

// Empty when no record has the number.
std::optional<TRow> TServerStore::readRow(qint64 rowid) const
{
    return reading([&](Pg::Connection& c) -> std::optional<TRow> {
        const Pg::Result r = c.exec(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1").arg(columnsOf(m_allFields), m_table, m_key),
            {rowid});
        if (!r.rows())
            return std::nullopt;
        return rowOf(r, 0, 0, m_allFields);
    });
}

// Sends 4000 numbers per query; 9000 numbers take three queries of 4000, 4000 and 1000. Rows come
// in number order within each batch, not in `ids` order. Numbers with no record produce no call to
// `each`.
void TServerStore::readRows(const std::vector<qint64>& ids, const std::vector<int>& fields,
                            const std::function<void(qint64, TRow&)>& each) const
{
    const QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 = ANY($1::bigint[]) ORDER BY %1")
                            .arg(m_key, columnsOf(fields), m_table);
    for (size_t from = 0; from < ids.size(); from += Batch) {
        const auto begin = ids.begin() + qsizetype(from);
        const auto end = ids.begin() + qsizetype(std::min(ids.size(), from + Batch));
        const Pg::Result r = reading([&](Pg::Connection& c) { return c.exec(sql, {idArray(begin, end)}); });
        for (int i = 0; i < r.rows(); ++i) {
            TRow row = rowOf(r, i, 1, fields);
            each(r.integer(i, 0), row);
        }
    }
}

// Plain field keys are read through `columnsOf`, so dates arrive as text; other keys read their
// column by name. `m_keyColumns` counts only real key columns, so the NULL placeholder is never
// read. Kept keys belong to the old order and are dropped.
void TServerStore::useKeyOrder(const TKeyOrder& order)
{
    QStringList columns;
    for (const TKeyOrder::Key& k : order.keys)
        columns << (k.kind == TKeyOrder::Kind::Plain && k.fieldIndex >= 0 ? columnsOf({k.fieldIndex})
                                                                          : Schema::quoted(k.column));
    m_keyColumns = int(columns.size());
    if (columns.isEmpty())
        columns << QStringLiteral("NULL");
    m_selectKeys = QStringLiteral("SELECT %3, %1 FROM %2 WHERE %3 = ANY($1::bigint[])")
                       .arg(columns.join(QStringLiteral(", ")), m_table, m_key);
    m_keyOrder = order;
    m_keptKeys.clear();
}

// Sort-key columns come back as raw bytes; other keys are converted as `rowOf` converts them.
TRow TServerStore::keyOf(const Pg::Result& r, int row, int first) const
{
    TRow key;
    for (int i = 0; i < m_keyColumns; ++i) {
        const TKeyOrder::Key& k = m_keyOrder.keys[size_t(i)];
        if (k.kind == TKeyOrder::Kind::SortKey)
            key.push_back(r.isNull(row, first + i) ? QVariant() : QVariant(r.bytes(row, first + i)));
        else
            key.push_back(rowOf(r, row, first + i, {k.fieldIndex})[0]);
    }
    return key;
}

// A number with no record gives an empty row.
TRow TServerStore::readKey(qint64 rowid) const
{
    return readKeys({rowid})[0];
}

// Returns keys in the order of `rowids`, repeats included. Numbers not in the cache are fetched
// once each, sorted and without duplicates. When not following, nothing is cached. A number the
// server lacks keeps an empty row either way.
std::vector<TRow> TServerStore::readKeys(const std::vector<qint64>& rowids) const
{
    std::vector<TRow> out(rowids.size());
    std::vector<qint64> missing;
    for (size_t i = 0; i < rowids.size(); ++i) {
        if (const auto kept = m_keptKeys.constFind(rowids[i]); kept != m_keptKeys.cend())
            out[i] = *kept;
        else
            missing.push_back(rowids[i]);
    }
    if (missing.empty())
        return out;
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    const Pg::Result r = reading(
        [&](Pg::Connection& c) { return c.exec(m_selectKeys, {idArray(missing.begin(), missing.end())}); });
    if (!m_follow) {
        QHash<qint64, int> at;
        for (int i = 0; i < r.rows(); ++i)
            at.insert(r.integer(i, 0), i);
        for (size_t i = 0; i < rowids.size(); ++i)
            if (const auto found = at.constFind(rowids[i]); found != at.cend())
                out[i] = keyOf(r, *found, 1);
        return out;
    }
    if (m_keptKeys.size() + r.rows() > MaxKeptKeys)
        m_keptKeys.clear();
    for (int i = 0; i < r.rows(); ++i)
        m_keptKeys.insert(r.integer(i, 0), keyOf(r, i, 1));
    // Also fills repeated numbers, which the lookup loop above left empty.
    for (size_t i = 0; i < rowids.size(); ++i)
        if (out[i].empty())
            if (const auto kept = m_keptKeys.constFind(rowids[i]); kept != m_keptKeys.cend())
                out[i] = *kept;
    return out;
}

namespace
{

// A cursor over the records in an order, in a read-only snapshot of its
// own, fetched a few thousand rows at a time.
class ServerOrderedScan final : public TRecordStore::TOrderedScan
{
public:
    // The transaction gives the scan its own read-only snapshot; the cursor lives inside it.
    ServerOrderedScan(const TServerStore& store, Pg::Connection& c, const QString& select,
                      std::vector<int> fields)
        : m_store(store), m_c(c), m_fields(std::move(fields)),
          m_transaction(c, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"))
    {
        m_c.exec(QStringLiteral("DECLARE rendalix_liste NO SCROLL CURSOR FOR ") + select);
    }

    // Fetches only when the current part is used up. A part shorter than 10000 rows marks the end,
    // so no empty fetch follows. Example: 25000 rows come as 10000, 10000 and 5000.
    bool next(qint64& rowid, TRow& row) override
    {
        if (m_at >= m_part.rows()) {
            if (m_done)
                return false;
            m_part = m_c.exec(QStringLiteral("FETCH %1 FROM rendalix_liste").arg(FetchRows));
            m_at = 0;
            m_done = m_part.rows() < FetchRows;
            if (m_part.rows() == 0)
                return false;
        }
        rowid = m_part.integer(m_at, 0);
        row = m_store.rowOf(m_part, m_at, 1, m_fields);
        ++m_at;
        return true;
    }

private:
    const TServerStore& m_store;
    Pg::Connection& m_c;
    std::vector<int> m_fields;
    Pg::Transaction m_transaction; // ends the cursor with it
    Pg::Result m_part;
    int m_at = 0;
    bool m_done = false;
};

} // namespace

// Column 0 is the number and the fields follow from column 1, as `next` reads them.
std::unique_ptr<TRecordStore::TOrderedScan> TServerStore::scanInOrder(const TKeyOrder& order,
                                                                      const std::vector<int>& fields) const
{
    return std::make_unique<ServerOrderedScan>(*this, connection(),
                                               QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %4")
                                                   .arg(m_key, columnsOf(fields), m_table, orderBy(order)),
                                               fields);
}

// Shares no snapshot between reads.
std::unique_ptr<TRecordStore::TReadScope> TServerStore::readScope() const
{
    return std::make_unique<TReadScope>(); // each read sees what is committed
}

// The ranges only narrow what the server sends back; `accept` still decides each record. A range
// naming an unknown field is ignored.
TRowIdSet TServerStore::filter(const QList<TFilterRange>& ranges,
                               const std::function<bool(const TScanRecord&)>& accept) const
{
    // The ranges as a condition, with their parameters.
    QStringList terms;
    QVector<QVariant> parameters;
    for (const TFilterRange& range : ranges) {
        const auto def = std::find_if(m_fields.begin(), m_fields.end(), [&range](const TFieldDef& f) {
            return f.name.compare(range.field, Qt::CaseInsensitive) == 0;
        });
        if (def == m_fields.end())
            continue;
        const QString column = Schema::quoted(def->name);
        // A text with an initial passes when its first character is one of the initials, or when
        // that character is not ASCII (code above 127), which is left to the handler. A range
        // whose initials list is empty adds no condition.
        if (!range.initial.isNull() && isText(*def)) {
            const QStringList initials = range.initials();
            if (initials.isEmpty())
                continue;
            QStringList tests;
            for (const QString& i : initials) {
                parameters << i;
                tests << QStringLiteral("left(%1, 1) = $%2").arg(column).arg(parameters.size());
            }
            terms
                << QStringLiteral("(ascii(%1) > 127 OR %2)").arg(column, tests.join(QStringLiteral(" OR ")));
            continue;
        }
        if ((range.from.isNull() && range.to.isNull()) || isText(*def))
            continue; // texts compare by collation, which the server does not know
        QStringList bounds;
        for (const auto& [value, op] : {std::pair{range.from, ">="}, std::pair{range.to, "<="}}) {
            if (value.isNull())
                continue;
            parameters << StoredValue::toStorage(*def, value);
            bounds << QStringLiteral("%1 %2 $%3").arg(column, QLatin1String(op)).arg(parameters.size());
        }
        QString inRange = bounds.join(QStringLiteral(" AND "));
        // AND binds tighter than OR. From 5 to 9 on a field F gives `("F" >= $1 AND "F" <= $2 OR
        // "F" IS NULL)`.
        if (range.emptyPasses)
            inRange = QStringLiteral("%1 OR %2 IS NULL").arg(inRange, column);
        terms << QStringLiteral("(%1)").arg(inRange);
    }
    // With no conditions, every record is scanned.
    const QString where = terms.isEmpty() ? QStringLiteral("true") : terms.join(QStringLiteral(" AND "));

    return reading([&](Pg::Connection& c) {
        std::vector<qint64> accepted; // by number, ascending
        ServerScan scan(*this, m_fields.size());
        // One snapshot for the pass. The first records are read whole while
        // noting which fields the handler looks at; the rest with those
        // columns alone, a fetch at a time.
        Pg::Transaction t(c, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
        // For the probe, field i sits in column i+1.
        for (size_t i = 0; i < m_fields.size(); ++i)
            scan.columns()[i] = int(i) + 1;
        // The first 64 matching records by number, read with all fields.
        const Pg::Result probe = c.exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 ORDER BY %1 LIMIT 64")
                                            .arg(m_key, columnsOf(m_allFields), m_table, where),
                                        parameters);
        qint64 last = std::numeric_limits<qint64>::min();
        for (int i = 0; i < probe.rows(); ++i) {
            scan.at(probe, i);
            last = scan.key();
            if (accept(scan))
                accepted.push_back(last);
        }
        // Only a full probe can leave more. Later fetches carry just the fields the handler used
        // on the probe; any other field is read row by row through `readRow` when asked for. The
        // cursor starts after `last`, the probe's highest number, passed as the final parameter.
        if (probe.rows() == 64) {
            std::vector<int> needed;
            for (size_t i = 0; i < m_fields.size(); ++i) {
                scan.columns()[i] = -1;
                if (scan.used()[i]) {
                    needed.push_back(int(i));
                    scan.columns()[i] = int(needed.size());
                }
            }
            QVector<QVariant> rest = parameters;
            rest << last;
            c.exec(QStringLiteral("DECLARE rendalix_filter NO SCROLL CURSOR FOR SELECT %1, %2 FROM %3 "
                                  "WHERE %1 > $%5 AND (%4) ORDER BY %1")
                       .arg(m_key, columnsOf(needed), m_table, where)
                       .arg(rest.size()),
                   rest);
            // Stops at the first fetch shorter than 10000 rows.
            for (;;) {
                const Pg::Result part =
                    c.exec(QStringLiteral("FETCH %1 FROM rendalix_filter").arg(FetchRows));
                for (int i = 0; i < part.rows(); ++i) {
                    scan.at(part, i);
                    if (accept(scan))
                        accepted.push_back(scan.key());
                }
                if (part.rows() < FetchRows)
                    break;
            }
        }
        // Both the probe and the cursor run by ascending number, and the cursor starts after the
        // probe, so `accepted` is already sorted.
        t.commit();
        return TRowIdSet::fromSorted(std::move(accepted));
    });
}

// Opens a separate store on the same server and table, read-only and not following.
std::function<std::unique_ptr<TRecordStore>()> TServerStore::readerOpener() const
{
    return [connection = m_connection, fileName = m_def.fileName]() -> std::unique_ptr<TRecordStore> {
        return open(connection, fileName, true, false);
    };
}

// Leaves out the autoinc field. Fields beyond the end of `row` become null.
QVariantList TServerStore::valuesOf(const TRow& row) const
{
    QVariantList out;
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].type != ftAutoInc)
            out << (i < row.size() ? row[i] : QVariant());
    return out;
}

// As the journal records a state: a later field that is empty is left out,
// numbers as the field's type holds them, days and texts as text.
ChangeJournal::Fields TServerStore::stateOf(const TRow& row) const
{
    // Fields with `since` 0 are always included, even when empty. Later fields are included only
    // when non-null.
    ChangeJournal::Fields out;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const TFieldDef& f = m_fields[i];
        const QVariant v = i < row.size() ? row[i] : QVariant();
        if (f.since == 0 || !v.isNull())
            out.append({f.name, v});
    }
    return out;
}

// The key of the new number is dropped from the cache.
qint64 TServerStore::add(const TRow& row)
{
    m_marks.clear();
    const qint64 id = m_book->add(m_def, valuesOf(row));
    forgetKept(id);
    return id;
}

// The number's cached key is dropped before the book writes the change.
bool TServerStore::change(qint64 rowid, const TRow& before, const TRow& row)
{
    m_marks.clear();
    forgetKept(rowid);
    m_book->change(m_def, rowid, stateOf(before), valuesOf(row));
    return true;
}

void TServerStore::remove(qint64 rowid, const TRow& before)
{
    m_marks.clear();
    forgetKept(rowid);
    m_book->remove(m_def, rowid, stateOf(before));
}

// Throws before writing when `nr` may not be cancelled. Returns the number of the new storno
// record.
qint64 TServerStore::insertStorno(qint64 nr, const TRow& row)
{
    checkCancellable(nr);
    m_marks.clear();
    const qint64 id = m_book->storno(nr, valuesOf(row));
    forgetKept(id);
    return id;
}

// Runs through `reading()` so that a lost connection is retried.
QString TServerStore::beginEdit(qint64 rowid)
{
    return reading([&](Pg::Connection&) { return m_book->beginEdit(m_def, rowid); });
}

// Does nothing once the store is closed.
void TServerStore::endEdit(qint64 rowid)
{
    if (m_book)
        m_book->endEdit(m_def, rowid);
}

// Returns the numbers of this table that others changed and drops their cached keys. After a lost
// connection it reconnects and returns AllChanged alone, since notices sent meanwhile are gone.
// Changes are matched to this table by its schema name.
std::vector<qint64> TServerStore::othersChanges()
{
    std::vector<qint64> out;
    if (!m_book)
        return out;
    QVector<TServerBook::Change> changes;
    try {
        changes = m_book->changes(0);
    } catch (const EDatabaseError&) {
        if (!connection().lost())
            throw;
        // Listening again on a new connection; what came meanwhile is lost.
        m_book->reconnect();
        m_marks.clear();
        forgetKept(AllChanged);
        return {AllChanged};
    }
    const QString schema = TServerBook::schemaOf(m_def);
    for (const TServerBook::Change& c : changes)
        if (c.table == schema) {
            out.push_back(c.key);
            forgetKept(c.key);
        }
    if (!out.empty())
        m_marks.clear();
    return out;
}

bool TServerStore::journaled() const
{
    return m_def.journaled;
}

// Empty when the table is not journaled or the journal has no entry; the time is read as ISO text
// with milliseconds.
JournalTable::Tip TServerStore::journalTip() const
{
    if (!m_def.journaled)
        return {};
    return reading([&](Pg::Connection& c) {
        const Pg::Result r =
            c.exec(QStringLiteral("SELECT \"Eintrag\", \"Hash\", \"Zeit\" FROM %1 ORDER BY "
                                  "\"Eintrag\" DESC LIMIT 1")
                       .arg(TServerBook::qualified(m_def, QString::fromLatin1(JournalTable::Name))));
        JournalTable::Tip tip;
        if (r.rows()) {
            tip.count = r.integer(0, 0);
            tip.hash = r.bytes(0, 1);
            tip.time = QDateTime::fromString(r.text(0, 2), Qt::ISODateWithMs);
        }
        return tip;
    });
}

// The server checks each entry as it is appended (its number, its chain,
// its user), and nobody may change one afterwards; the whole check is
// Rendalix_Sichern's.
QStringList TServerStore::checkJournal() const
{
    return {};
}

// Only the journaled receipt table can be fixed.
void TServerStore::fixUntil(const QDate& date)
{
    if (!m_def.journaled || m_def.fileName != Schema::receiptTable().fileName)
        throw EDatabaseError(QStringLiteral("Die %1 kann nicht festgeschrieben werden").arg(m_def.caption));
    m_marks.clear();
    m_book->fixUntil(date);
}

// Counts records that no journal entry below the fixation entry names, and whose date is empty or
// after the fixed day. The entry test always uses `$1`, since it is added first; the day test
// takes `$1` or `$2`.
qint64 TServerStore::changeableCount() const
{
    const Fixation fixed = fixation();
    QStringList where;
    QVector<QVariant> parameters;
    if (m_def.journaled && fixed.entry > 0) {
        parameters << fixed.entry;
        where << QStringLiteral(
                     "NOT EXISTS (SELECT 1 FROM %1 AS p WHERE p.\"Nr\" = r.%2 AND p.\"Eintrag\" < $1)")
                     .arg(TServerBook::qualified(m_def, QString::fromLatin1(JournalTable::Name)), m_key);
    }
    if (fixed.day.isValid()) {
        parameters << fixed.day.toString(Qt::ISODate);
        where << QStringLiteral("(r.\"Datum\" IS NULL OR r.\"Datum\" > $%1)").arg(parameters.size());
    }
    return reading([&](Pg::Connection& c) {
        return c
            .exec(QStringLiteral("SELECT count(*) FROM %1 AS r%2")
                      .arg(m_table, where.isEmpty()
                                        ? QString()
                                        : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "))),
                  parameters)
            .integer(0, 0);
    });
}

// Unjournaled tables are never refused.
void TServerStore::checkChangeable(qint64 rowid, bool deleting) const
{
    if (m_def.journaled)
        refuseFinal(reading([&](Pg::Connection&) { return m_book->stored(m_def, rowid); }), {},
                    deleting ? Deleting : Changing);
}

void TServerStore::checkCancellable(qint64 nr) const
{
    if (!m_def.journaled || m_def.fileName != Schema::receiptTable().fileName)
        throw EDatabaseError(QStringLiteral("In der %1 kann nichts storniert werden").arg(m_def.caption));
    refuseCancelling(nr, reading([&](Pg::Connection&) { return m_book->stored(m_def, nr); }));
}

// The mark cache is emptied when older than 2000 ms or over 4096 marks; the timer starts on first
// use.
TReceiptMark TServerStore::mark(qint64 nr, const QDate& date) const
{
    if (!m_def.journaled)
        return {};
    if (!m_marksAge.isValid() || m_marksAge.elapsed() > MarksKeptMs || m_marks.size() > 4096) {
        m_marks.clear();
        m_marksAge.start();
    }
    if (const auto kept = m_marks.constFind(nr); kept != m_marks.cend())
        return *kept;
    const TReceiptMark read = markOf(nr, date);
    m_marks.insert(nr, read);
    return read;
}

TRecordStore::Fixation TServerStore::fixation() const
{
    return reading([&](Pg::Connection&) { return m_book->fixation(m_def); });
}

qint64 TServerStore::cancelledBy(qint64 nr) const
{
    return m_def.journaled ? reading([&](Pg::Connection&) { return m_book->cancelledBy(m_def, nr); }) : 0;
}

qint64 TServerStore::cancels(qint64 nr) const
{
    return m_def.journaled ? reading([&](Pg::Connection&) { return m_book->cancels(m_def, nr); }) : 0;
}

// Always false for an unjournaled table.
bool TServerStore::recordedBefore(qint64 nr, qint64 entry) const
{
    return m_def.journaled &&
           reading([&](Pg::Connection&) { return m_book->recordedBefore(m_def, nr, entry); });
}

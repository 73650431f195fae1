/*
 * Implements TBookReader for a book whose tables are SQLite files in a folder. The constructor
 * opens one table file read-only, refuses a missing file or a layout that LayoutCheck faults, and
 * then begins a transaction that lives as long as the reader, so every later query reads the same
 * moment. Receipt queries return Rows wrapping an unstepped SqliteRows cursor that the caller
 * steps; journal queries read the journal table in the same file and return empty results when it
 * is absent. Some prepared statements and counts are kept in the Open state and reused across
 * calls.
 */
#include "BookReader.h"

#include "Backup.h"
#include "LayoutCheck.h"
#include "Schema.h"
#include "Sqlite.h"
#include "base/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <tuple>

namespace
{

QString journalName()
{
    return Schema::quoted(QString::fromLatin1(JournalTable::Name));
}

// The fields named, by their stored names, as a list of columns; one that
// the layout lacks is refused. A later field that a table from before it
// lacks (it is upgraded when the program writes it next) reads as empty.
QString columnList(const TTableDef& def, const QSet<QString>& stored, const QStringList& fields)
{
    QStringList columns;
    for (const QString& f : fields) {
        const auto d = std::find_if(def.fields.cbegin(), def.fields.cend(),
                                    [&f](const TFieldDef& d) { return d.name == f; });
        if (d == def.fields.cend())
            throw EDatabaseError(QStringLiteral("Feld „%1“ nicht gefunden").arg(f));
        // A field with since above 0 that the stored table lacks becomes the literal NULL, so
        // column count and positions stay as requested; a field with since 0 is quoted by name
        // even when the stored table lacks it.
        columns << (d->since > 0 && !stored.contains(f) ? QStringLiteral("NULL") : Schema::quoted(f));
    }
    return columns.join(QStringLiteral(", "));
}

} // namespace

namespace
{

class SqliteRows final : public TBookReader::Rows::Cursor
{
public:
    explicit SqliteRows(Sqlite::Statement s) : m_s(std::move(s)) {}
    Sqlite::Statement& statement() { return m_s; }
    bool next() override { return m_s.step(); }
    // Column indexes follow the order of the requested fields.
    bool isNull(int field) const override { return m_s.columnType(field) == SQLITE_NULL; }
    qint64 integer(int field) const override { return m_s.int64(field); }
    std::optional<double> number(int field) const override
    {
        const int type = m_s.columnType(field);
        // Text, blob and NULL values give no number rather than a converted one.
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
            return std::nullopt;
        return sqlite3_column_double(m_s.handle(), field);
    }
    QString text(int field) const override { return m_s.value(field).toString(); }
    QByteArrayView utf8(int field) const override
    {
        // The view points into SQLite's buffer and is valid only until the next step or reset of
        // the statement; a NULL column gives an empty view.
        const auto bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_s.handle(), field));
        return bytes ? QByteArrayView(bytes, sqlite3_column_bytes(m_s.handle(), field)) : QByteArrayView();
    }

private:
    Sqlite::Statement m_s;
};

// A table file of a book in a folder.
class TFileBookReader final : public TBookReader
{
public:
    TFileBookReader(const QString& bookFolder, const TTableDef& def, const QString& purpose,
                    int busyTimeoutMs);

    QStringList findings() const override;
    bool hasJournal() const override;
    JournalTable::Tip journalTip() const override;
    QDate fixedUntil() const override;
    void forEachAmounts(const QDate& from, const QDate& to,
                        const std::function<void(const Amounts&)>& take) const override;
    void forEachNumber(qint64 first, qint64 last, const std::function<void(qint64 nr)>& take) const override;
    std::optional<ChangeJournal::Entry> deletionOf(qint64 nr) const override;
    qint64 highestNumber() const override;
    qint64 countInPeriod(const QDate& from, const QDate& to) const override;
    QList<qint64> undatedNumbers() const override;
    // Read through the date index when they are a small part of the book,
    // else along the table, which needs no sorting.
    Receipts receipts(const QStringList& fields, const QDate& from, const QDate& to) const override;
    Rows rows(const QStringList& fields) const override;
    Rows receipt(const QStringList& fields, qint64 nr) const override;
    qint64 cancelledBy(qint64 storno) const override;
    std::vector<qint64> formerlyDatedIn(const QDate& from, const QDate& to) const override;
    std::optional<qint64> firstEntryAbout(qint64 nr) const override;
    std::optional<qint64> firstFestschreibungEntry() const override;
    void forEachEntryFrom(qint64 first, const std::function<bool(const StoredEntry&)>& take) const override;

private:
    struct Open {
        QString bookFolder;
        QString fileName;
        QString sqlName;
        const TTableDef* def = nullptr;
        Sqlite::Connection connection;
        std::optional<Sqlite::Transaction> moment;
        // Prepared on first use and reused with reset, hence mutable so that const methods can
        // fill them.
        mutable std::unique_ptr<Sqlite::Statement> deletion;
        mutable std::unique_ptr<Sqlite::Statement> firstAbout;
        // Read once: the reader sees one moment, so they cannot change.
        mutable std::optional<qint64> highest;
        // The last period asked for and its count; only one period is cached, so asking for
        // another replaces it.
        mutable std::optional<std::tuple<QDate, QDate, qint64>> counted;
        // Column names as found in the file, which columnList uses to read fields newer than the
        // file as NULL.
        QSet<QString> columns; // the table's, as stored
    };
    std::unique_ptr<Open> m;
};

} // namespace

std::unique_ptr<TBookReader> TBookReader::ofFolder(const QString& bookFolder, const TTableDef& def,
                                                   const QString& purpose, int busyTimeoutMs)
{
    return std::make_unique<TFileBookReader>(bookFolder, def, purpose, busyTimeoutMs);
}

TBookReader::~TBookReader() = default;

TFileBookReader::TFileBookReader(const QString& bookFolder, const TTableDef& def, const QString& purpose,
                                 int busyTimeoutMs)
    : m(std::make_unique<Open>())
{
    m->bookFolder = bookFolder;
    m->fileName = def.fileName;
    m->sqlName = Schema::quoted(def.sqlName);
    // Only the pointer is kept, so def must outlive the reader.
    m->def = &def;
    const QString path = QDir(bookFolder).filePath(def.fileName);
    // SQLite would create an empty file for a missing one; a reader never does.
    if (!QFileInfo(path).isFile())
        throw EDatabaseError(QStringLiteral("Die %1 fehlt").arg(Schema::shownTable(path)));
    Backup::openTable(m->connection, path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, busyTimeoutMs,
                      purpose);
    const QStringList problems = LayoutCheck::problems(m->connection.db(), def);
    if (!problems.isEmpty())
        throw EDatabaseError(LayoutCheck::refusal(path, problems));
    // The transaction begins only after the open and the layout check succeed, and all later
    // queries run inside it, so counts, maxima and rows agree with each other.
    m->moment.emplace(m->connection.db());
    // Read inside the transaction, so the stored columns match what the queries will see.
    m->columns = Sqlite::columnNames(m->connection.db(), def.sqlName);
}

QStringList TFileBookReader::findings() const
{
    return Backup::quickFindings(m->connection.db(), m->bookFolder, m->fileName);
}

bool TFileBookReader::hasJournal() const
{
    return JournalTable::present(m->connection.db());
}

JournalTable::Tip TFileBookReader::journalTip() const
{
    return JournalTable::tip(m->connection.db());
}

QDate TFileBookReader::fixedUntil() const
{
    return JournalTable::fixedUntil(m->connection.db());
}

void TFileBookReader::forEachAmounts(const QDate& from, const QDate& to,
                                     const std::function<void(const Amounts&)>& take) const
{
    // The bounds are bound as ISO strings and compared as text; both ends are inclusive.
    Sqlite::Statement s(
        m->connection.db(),
        QStringLiteral("SELECT \"Nr\", \"MwSt\", \"Brutto\", \"Netto\", \"Mwst_Euro\" FROM %1 "
                       "WHERE \"Datum\" >= ?1 AND \"Datum\" <= ?2")
            .arg(m->sqlName));
    s.bind(1, from.toString(Qt::ISODate));
    s.bind(2, to.toString(Qt::ISODate));
    // A NULL amount stays absent instead of becoming 0.
    const auto amount = [&s](int col) -> std::optional<double> {
        if (s.columnType(col) == SQLITE_NULL)
            return std::nullopt;
        return s.value(col).toDouble();
    };
    // One Amounts object is refilled for each row; take must copy whatever it keeps.
    Amounts a;
    while (s.step()) {
        a.nr = s.int64(0);
        a.rate = amount(1);
        a.gross = amount(2);
        a.net = amount(3);
        a.vat = amount(4);
        take(a);
    }
}

void TFileBookReader::forEachNumber(qint64 first, qint64 last, const std::function<void(qint64)>& take) const
{
    Sqlite::Statement s(m->connection.db(),
                        QStringLiteral("SELECT \"Nr\" FROM %1 WHERE \"Nr\" BETWEEN ?1 AND ?2 ORDER BY \"Nr\"")
                            .arg(m->sqlName));
    s.bindInt64(1, first);
    s.bindInt64(2, last);
    while (s.step())
        take(s.int64(0));
}

std::optional<ChangeJournal::Entry> TFileBookReader::deletionOf(qint64 nr) const
{
    // Without a journal nothing is prepared, so each call checks again and returns no entry.
    if (!m->deletion) {
        if (!hasJournal())
            return std::nullopt;
        m->deletion = std::make_unique<Sqlite::Statement>(
            m->connection.db(), QStringLiteral("SELECT \"Daten\" FROM %1 WHERE \"Nr\" = ?1 AND \"Art\" = %2 "
                                               "ORDER BY \"Eintrag\" DESC LIMIT 1")
                                    .arg(journalName())
                                    .arg(int(ChangeJournal::Kind::Deleted)));
    }
    Sqlite::Statement& s = *m->deletion;
    // Reset before binding in case an earlier call left it stepped, and again afterwards, so the
    // statement holds no open read between calls.
    s.reset();
    s.bindInt64(1, nr);
    std::optional<ChangeJournal::Entry> e;
    // When a number was deleted more than once, the entry with the highest Eintrag is the one
    // parsed.
    if (s.step())
        e = ChangeJournal::parse(s.value(0).toByteArray());
    s.reset();
    return e;
}

qint64 TFileBookReader::highestNumber() const
{
    if (!m->highest) {
        Sqlite::Statement s(m->connection.db(), QStringLiteral("SELECT max(\"Nr\") FROM %1").arg(m->sqlName));
        // The highest number, not the row count, is what receipts() compares the period's count
        // against.
        m->highest = s.step() ? s.int64(0) : 0;
    }
    return *m->highest;
}

qint64 TFileBookReader::countInPeriod(const QDate& from, const QDate& to) const
{
    // A cache hit needs the very same bounds; any other period is counted anew.
    if (m->counted && std::get<0>(*m->counted) == from && std::get<1>(*m->counted) == to)
        return std::get<2>(*m->counted);
    Sqlite::Statement s(
        m->connection.db(),
        QStringLiteral("SELECT count(*) FROM %1 WHERE \"Datum\" >= ?1 AND \"Datum\" <= ?2").arg(m->sqlName));
    s.bind(1, from.toString(Qt::ISODate));
    s.bind(2, to.toString(Qt::ISODate));
    m->counted.emplace(from, to, s.step() ? s.int64(0) : 0);
    return std::get<2>(*m->counted);
}

QList<qint64> TFileBookReader::undatedNumbers() const
{
    Sqlite::Statement s(
        m->connection.db(),
        QStringLiteral("SELECT \"Nr\" FROM %1 WHERE \"Datum\" IS NULL OR \"Datum\" = '' ORDER BY \"Nr\"")
            .arg(m->sqlName));
    QList<qint64> out;
    while (s.step())
        out << s.int64(0);
    return out;
}

TBookReader::Receipts TFileBookReader::receipts(const QStringList& fields, const QDate& from,
                                                const QDate& to) const
{
    const QString columns = columnList(*m->def, m->columns, fields);
    const qint64 inPeriod = countInPeriod(from, to);
    // A full scan is chosen when the period holds more than an eighth of the highest number: with
    // highest 8000, 1200 in the period gives 9600 > 8000, so NOT INDEXED is added; 500 gives 4000,
    // so the date index may be used.
    const bool wholeTable = inPeriod * 8 > highestNumber();
    auto statement = std::make_unique<SqliteRows>(Sqlite::Statement(
        m->connection.db(),
        QStringLiteral("SELECT %1 FROM %2%3 WHERE \"Datum\" >= ?1 AND \"Datum\" <= ?2 ORDER BY \"Nr\"")
            .arg(columns, m->sqlName, wholeTable ? QStringLiteral(" NOT INDEXED") : QString())));
    statement->statement().bind(1, from.toString(Qt::ISODate));
    statement->statement().bind(2, to.toString(Qt::ISODate));
    // The cursor is returned unstepped; the caller's first next() runs the query inside the
    // reader's transaction.
    return Rows(std::move(statement));
}

TBookReader::Rows TFileBookReader::rows(const QStringList& fields) const
{
    const QString columns = columnList(*m->def, m->columns, fields);
    auto statement = std::make_unique<SqliteRows>(Sqlite::Statement(
        m->connection.db(), QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(columns, m->sqlName)));
    return Rows(std::move(statement));
}

TBookReader::Rows TFileBookReader::receipt(const QStringList& fields, qint64 nr) const
{
    auto statement = std::make_unique<SqliteRows>(
        Sqlite::Statement(m->connection.db(), QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1")
                                                  .arg(columnList(*m->def, m->columns, fields), m->sqlName)));
    statement->statement().bindInt64(1, nr);
    return Rows(std::move(statement));
}

qint64 TFileBookReader::cancelledBy(qint64 storno) const
{
    // 0 means no cancellation found, both without a journal and without a Storno entry for the
    // number; otherwise the newest such entry's Bezug is returned.
    if (!hasJournal())
        return 0;
    Sqlite::Statement s(m->connection.db(),
                        QStringLiteral("SELECT \"Bezug\" FROM %1 WHERE \"Nr\" = ?1 AND \"Art\" = %2 ORDER BY "
                                       "\"Eintrag\" DESC LIMIT 1")
                            .arg(journalName())
                            .arg(int(ChangeJournal::Kind::Storno)));
    s.bindInt64(1, storno);
    return s.step() ? s.int64(0) : 0;
}

std::vector<qint64> TFileBookReader::formerlyDatedIn(const QDate& from, const QDate& to) const
{
    std::vector<qint64> out;
    if (!hasJournal())
        return out;
    // Bounds as bytes so that they compare directly with the stored field bytes.
    const QByteArray fromIso = from.toString(Qt::ISODate).toLatin1(),
                     toIso = to.toString(Qt::ISODate).toLatin1();
    Sqlite::Statement s(m->connection.db(),
                        QStringLiteral("SELECT \"Nr\", \"Daten\" FROM %1 WHERE \"Art\" IN (%2, %3)")
                            .arg(journalName())
                            .arg(int(ChangeJournal::Kind::Deleted))
                            .arg(int(ChangeJournal::Kind::Changed)));
    while (s.step()) {
        const QByteArrayView data(static_cast<const char*>(sqlite3_column_blob(s.handle(), 1)),
                                  sqlite3_column_bytes(s.handle(), 1));
        // Each deleted or changed entry's data is scanned for a Datum field of the tag checked
        // below whose bytes fall inside the bounds.
        ChangeJournal::readFields(data, false, [&](const ChangeJournal::RawField& f) {
            if (f.name == "Datum" && f.tag == 3 && f.bytes >= fromIso && f.bytes <= toIso)
                out.push_back(s.int64(0));
        });
    }
    // Numbers arrive in journal order, and one number can match several entries, so they are
    // sorted and duplicates dropped.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<qint64> TFileBookReader::firstEntryAbout(qint64 nr) const
{
    if (!hasJournal())
        return std::nullopt;
    if (!m->firstAbout)
        m->firstAbout = std::make_unique<Sqlite::Statement>(
            m->connection.db(),
            QStringLiteral("SELECT min(\"Eintrag\") FROM %1 WHERE \"Nr\" = ?1").arg(journalName()));
    Sqlite::Statement& s = *m->firstAbout;
    s.reset();
    s.bindInt64(1, nr);
    std::optional<qint64> first;
    // min() over no matching rows still yields one row holding NULL, so the type check tells no
    // entry apart from a real one.
    if (s.step() && s.columnType(0) != SQLITE_NULL)
        first = s.int64(0);
    s.reset();
    return first;
}

std::optional<qint64> TFileBookReader::firstFestschreibungEntry() const
{
    if (!hasJournal())
        return std::nullopt;
    Sqlite::Statement s(m->connection.db(),
                        QStringLiteral("SELECT min(\"Eintrag\") FROM %1 WHERE \"Nr\" = 0 AND \"Art\" = %2")
                            .arg(journalName())
                            .arg(int(ChangeJournal::Kind::Festschreibung)));
    // Same NULL check as in firstEntryAbout: no Festschreibung entry gives no value.
    if (s.step() && s.columnType(0) != SQLITE_NULL)
        return s.int64(0);
    return std::nullopt;
}

void TFileBookReader::forEachEntryFrom(qint64 first,
                                       const std::function<bool(const StoredEntry&)>& take) const
{
    if (!hasJournal())
        return;
    Sqlite::Statement s(m->connection.db(),
                        QStringLiteral("SELECT \"Eintrag\", \"Zeit\", \"Benutzer\", \"Art\", \"Nr\", "
                                       "\"Bestand\", \"Bezug\", \"Daten\", \"Hash\" FROM %1 "
                                       "WHERE \"Eintrag\" >= ?1 ORDER BY \"Eintrag\"")
                            .arg(journalName()));
    s.bindInt64(1, first);
    // Views into SQLite's buffers that are valid only until the next step; take must copy what it
    // keeps beyond its call.
    const auto bytes = [&s](int col) {
        return QByteArrayView(static_cast<const char*>(sqlite3_column_blob(s.handle(), col)),
                              sqlite3_column_bytes(s.handle(), col));
    };
    StoredEntry e;
    while (s.step()) {
        e.number = s.int64(0);
        e.time = bytes(1);
        e.user = bytes(2);
        e.kind = int(s.int64(3));
        e.nr = s.int64(4);
        e.count = s.int64(5);
        e.reference = s.int64(6);
        e.data = bytes(7);
        e.hash = bytes(8);
        // A false return from take ends the walk; no later rows are read.
        if (!take(e))
            return;
    }
}

// Rows takes sole ownership of the cursor; moving a Rows hands that ownership on.
TBookReader::Rows::Rows(std::unique_ptr<Cursor> c) : m(std::move(c)) {}
TBookReader::Rows::~Rows() = default;
TBookReader::Rows::Rows(Rows&&) noexcept = default;

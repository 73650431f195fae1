#include "BookReader.h"

#include "Backup.h"
#include "LayoutCheck.h"
#include "Schema.h"
#include "Sqlite.h"
#include "base/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <tuple>

struct TBookReader::Receipts::Statement {
    Sqlite::Statement s;
};

struct TBookReader::Open {
    QString bookFolder;
    QString fileName;
    QString sqlName;
    const TTableDef* def = nullptr;
    Sqlite::Connection connection;
    std::optional<Sqlite::Transaction> moment;
    mutable std::unique_ptr<Sqlite::Statement> deletion;
    // Read once: the reader sees one moment, so they cannot change.
    mutable std::optional<qint64> highest;
    mutable std::optional<std::tuple<QDate, QDate, qint64>> counted;
};

TBookReader::TBookReader(const QString& bookFolder, const TTableDef& def, const QString& purpose,
                         int busyTimeoutMs)
    : m(std::make_unique<Open>())
{
    m->bookFolder = bookFolder;
    m->fileName = def.fileName;
    m->sqlName = Schema::quoted(def.sqlName);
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
    m->moment.emplace(m->connection.db());
}

TBookReader::~TBookReader() = default;

QStringList TBookReader::findings() const
{
    return Backup::quickFindings(m->connection.db(), m->bookFolder, m->fileName);
}

bool TBookReader::hasJournal() const
{
    return JournalTable::present(m->connection.db());
}

JournalTable::Tip TBookReader::journalTip() const
{
    return JournalTable::tip(m->connection.db());
}

QDate TBookReader::fixedUntil() const
{
    return JournalTable::fixedUntil(m->connection.db());
}

void TBookReader::forEachAmounts(const QDate& from, const QDate& to,
                                 const std::function<void(const Amounts&)>& take) const
{
    Sqlite::Statement s(
        m->connection.db(),
        QStringLiteral("SELECT \"Nr\", \"MwSt\", \"Brutto\", \"Netto\", \"Mwst_Euro\" FROM %1 "
                       "WHERE \"Datum\" >= ?1 AND \"Datum\" <= ?2")
            .arg(m->sqlName));
    s.bind(1, from.toString(Qt::ISODate));
    s.bind(2, to.toString(Qt::ISODate));
    const auto amount = [&s](int col) -> std::optional<double> {
        if (s.columnType(col) == SQLITE_NULL)
            return std::nullopt;
        return s.value(col).toDouble();
    };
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

void TBookReader::forEachNumber(qint64 first, qint64 last, const std::function<void(qint64)>& take) const
{
    Sqlite::Statement s(m->connection.db(),
                        QStringLiteral("SELECT \"Nr\" FROM %1 WHERE \"Nr\" BETWEEN ?1 AND ?2 ORDER BY \"Nr\"")
                            .arg(m->sqlName));
    s.bindInt64(1, first);
    s.bindInt64(2, last);
    while (s.step())
        take(s.int64(0));
}

std::optional<ChangeJournal::Entry> TBookReader::deletionOf(qint64 nr) const
{
    if (!m->deletion) {
        if (!hasJournal())
            return std::nullopt;
        m->deletion = std::make_unique<Sqlite::Statement>(
            m->connection.db(), QStringLiteral("SELECT \"Daten\" FROM %1 WHERE \"Nr\" = ?1 AND \"Art\" = %2 "
                                               "ORDER BY \"Eintrag\" DESC LIMIT 1")
                                    .arg(Schema::quoted(QString::fromLatin1(JournalTable::Name)))
                                    .arg(int(ChangeJournal::Kind::Deleted)));
    }
    Sqlite::Statement& s = *m->deletion;
    s.reset();
    s.bindInt64(1, nr);
    std::optional<ChangeJournal::Entry> e;
    if (s.step())
        e = ChangeJournal::parse(s.value(0).toByteArray());
    s.reset();
    return e;
}

qint64 TBookReader::highestNumber() const
{
    if (!m->highest) {
        Sqlite::Statement s(m->connection.db(), QStringLiteral("SELECT max(\"Nr\") FROM %1").arg(m->sqlName));
        m->highest = s.step() ? s.int64(0) : 0;
    }
    return *m->highest;
}

qint64 TBookReader::countInPeriod(const QDate& from, const QDate& to) const
{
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

QList<qint64> TBookReader::undatedNumbers() const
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

TBookReader::Receipts TBookReader::receipts(const QStringList& fields, const QDate& from,
                                            const QDate& to) const
{
    QStringList columns;
    for (const QString& f : fields) {
        const bool known = std::any_of(m->def->fields.cbegin(), m->def->fields.cend(),
                                       [&f](const TFieldDef& d) { return d.name == f; });
        if (!known)
            throw EDatabaseError(QStringLiteral("Feld „%1“ nicht gefunden").arg(f));
        columns << Schema::quoted(f);
    }
    const qint64 inPeriod = countInPeriod(from, to);
    const bool wholeTable = inPeriod * 8 > highestNumber();
    auto statement = std::make_unique<Receipts::Statement>();
    statement->s = Sqlite::Statement(
        m->connection.db(),
        QStringLiteral("SELECT %1 FROM %2%3 WHERE \"Datum\" >= ?1 AND \"Datum\" <= ?2 ORDER BY \"Nr\"")
            .arg(columns.join(QStringLiteral(", ")), m->sqlName,
                 wholeTable ? QStringLiteral(" NOT INDEXED") : QString()));
    statement->s.bind(1, from.toString(Qt::ISODate));
    statement->s.bind(2, to.toString(Qt::ISODate));
    return Receipts(std::move(statement));
}

TBookReader::Receipts::Receipts(std::unique_ptr<Statement> s) : m(std::move(s)) {}
TBookReader::Receipts::~Receipts() = default;
TBookReader::Receipts::Receipts(Receipts&&) noexcept = default;

bool TBookReader::Receipts::next()
{
    return m->s.step();
}

bool TBookReader::Receipts::isNull(int field) const
{
    return m->s.columnType(field) == SQLITE_NULL;
}

qint64 TBookReader::Receipts::integer(int field) const
{
    return m->s.int64(field);
}

std::optional<double> TBookReader::Receipts::number(int field) const
{
    const int type = m->s.columnType(field);
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
        return std::nullopt;
    return sqlite3_column_double(m->s.handle(), field);
}

QString TBookReader::Receipts::text(int field) const
{
    return m->s.value(field).toString();
}

QByteArrayView TBookReader::Receipts::utf8(int field) const
{
    const auto bytes = reinterpret_cast<const char*>(sqlite3_column_text(m->s.handle(), field));
    return bytes ? QByteArrayView(bytes, sqlite3_column_bytes(m->s.handle(), field)) : QByteArrayView();
}

#include "BookReader.h"

#include "Backup.h"
#include "LayoutCheck.h"
#include "Schema.h"
#include "Sqlite.h"
#include "base/Errors.h"

#include <QDir>
#include <QFileInfo>

struct TBookReader::Open {
    QString bookFolder;
    QString fileName;
    QString sqlName;
    Sqlite::Connection connection;
    std::optional<Sqlite::Transaction> moment;
    mutable std::unique_ptr<Sqlite::Statement> deletion;
};

TBookReader::TBookReader(const QString& bookFolder, const TTableDef& def, const QString& purpose,
                         int busyTimeoutMs)
    : m(std::make_unique<Open>())
{
    m->bookFolder = bookFolder;
    m->fileName = def.fileName;
    m->sqlName = Schema::quoted(def.sqlName);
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

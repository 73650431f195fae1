/*
 * Presents a table's change journal as a filtered, ordered list of entry numbers and reads an
 * entry's contents only when a place in the list is asked for. The constructor picks a Source,
 * either a read-only SQLite file or a server connection. Every query is written once in SQLite
 * form against "protokoll" with ?N parameters, and ServerSource rewrites it for its engine. show()
 * turns the Filter into a WHERE clause, keeps the resulting numbers and notes the newest entry,
 * and narrow() and follow() both go through it. row() and whole() map a place to an entry number
 * and read that entry.
 */
#include "JournalList.h"

#include "JournalTable.h"
#include "JournalText.h"
#include "base/Errors.h"
#include "db/Book.h"
#include "db/LayoutCheck.h"
#include "db/Schema.h"
#include "db/Sqlite.h"
#include "db/pg/Pg.h"
#include "db/pg/ServerBook.h"

#include <QTimeZone>
#include <sqlite3.h>

namespace
{

// A local day's start as the journal writes its times (UTC).
QString storedTime(const QDate& day)
{
    // Local midnight is converted to UTC in the same fixed-width layout as the stored "Zeit", so
    // comparing the texts compares the instants.
    return QDateTime(day, QTime(0, 0)).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Column::Entry, and any value outside the enum, falls through to "Eintrag".
QString columnName(TJournalList::Column c)
{
    switch (c) {
    case TJournalList::Column::Time:
        return QStringLiteral("\"Zeit\"");
    case TJournalList::Column::User:
        return QStringLiteral("\"Benutzer\"");
    case TJournalList::Column::Kind:
        return QStringLiteral("\"Art\"");
    case TJournalList::Column::Nr:
        return QStringLiteral("\"Nr\"");
    case TJournalList::Column::Entry:
        break;
    }
    return QStringLiteral("\"Eintrag\"");
}

} // namespace

// Where the journal is read: the SQL below names the journal "protokoll"
// and its parameters ?1, ?2, …; a source says them as its engine does.
class TJournalList::Source
{
public:
    // One journal row as read: its entry number, the canonical bytes from "Daten" and the raw
    // hash.
    struct Entry {
        qint64 number = 0;
        QByteArray data, hash;
    };
    virtual ~Source() = default;
    // The first column's integers.
    virtual std::vector<qint64> numbers(const QString& sql, const QVector<QVariant>& parameters) = 0;
    // Entries read as "Eintrag", "Daten", "Hash".
    virtual std::vector<Entry> entries(const QString& sql, const QVector<QVariant>& parameters) = 0;
};

namespace
{

class FileSource final : public TJournalList::Source
{
public:
    explicit FileSource(const QString& path)
    {
        m_db.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 5000);
    }
    bool present() { return JournalTable::present(m_db.db()); }
    std::vector<qint64> numbers(const QString& sql, const QVector<QVariant>& parameters) override
    {
        Sqlite::Statement s = statement(sql, parameters);
        std::vector<qint64> out;
        while (s.step())
            out.push_back(s.int64(0));
        return out;
    }
    std::vector<Entry> entries(const QString& sql, const QVector<QVariant>& parameters) override
    {
        Sqlite::Statement s = statement(sql, parameters);
        std::vector<Entry> out;
        while (s.step())
            out.push_back({s.int64(0), s.value(1).toByteArray(), s.value(2).toByteArray()});
        return out;
    }

private:
    Sqlite::Statement statement(const QString& sql, const QVector<QVariant>& parameters)
    {
        Sqlite::Statement s(m_db.db(), sql);
        // SQLite parameters are 1-based, so vector element i becomes ?(i+1). show() relies on this
        // numbering.
        for (int i = 0; i < parameters.size(); ++i)
            s.bind(i + 1, parameters[i]);
        return s;
    }
    Sqlite::Connection m_db;
};

class ServerSource final : public TJournalList::Source
{
public:
    ServerSource(const QString& connection, const TTableDef& def)
        : m_c(connection), m_journal(TServerBook::qualified(def, QString::fromLatin1(JournalTable::Name)))
    {
    }
    std::vector<qint64> numbers(const QString& sql, const QVector<QVariant>& parameters) override
    {
        const Pg::Result r = m_c.exec(said(sql), parameters);
        std::vector<qint64> out;
        out.reserve(size_t(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            out.push_back(r.isNull(i, 0) ? 0 : r.integer(i, 0));
        return out;
    }
    std::vector<Entry> entries(const QString& sql, const QVector<QVariant>& parameters) override
    {
        const Pg::Result r = m_c.exec(said(sql), parameters);
        std::vector<Entry> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({r.integer(i, 0), r.bytes(i, 1), r.bytes(i, 2)});
        return out;
    }

private:
    // The journal in its schema, the parameters as $1, $2, …; the
    // statements hold no other "?".
    QString said(QString sql) const
    {
        // Only the quoted table name is replaced, so column names stay as they are. The
        // replacement is the name that TServerBook::qualified gave for this table.
        sql.replace(QStringLiteral("\"protokoll\""), m_journal);
        // ?1 becomes $1 in every place it appears, so a parameter used several times keeps its
        // single number.
        sql.replace(QLatin1Char('?'), QLatin1Char('$'));
        return sql;
    }
    Pg::Connection m_c;
    QString m_journal;
};

} // namespace

TJournalList::TJournalList(const TBook& book, const TTableDef& def) : m_def(&def)
{
    if (book.onServer()) {
        m_source = std::make_unique<ServerSource>(book.connection(), def);
    } else {
        const QString path = book.path(def);
        auto file = std::make_unique<FileSource>(path);
        // The file must pass the layout check and hold the journal table. Otherwise it gets the
        // same message as a table without a journal.
        if (!LayoutCheck::bookTable(path) || !file->present())
            throw EDatabaseError(
                QStringLiteral("Die %1 hat kein Änderungsprotokoll").arg(Schema::shownTable(path)));
        m_source = std::move(file);
    }
    // This check comes after the source is opened, so a file lacking the journal is reported first
    // under its file name.
    if (!def.journaled)
        throw EDatabaseError(QStringLiteral("Die %1 hat kein Änderungsprotokoll").arg(def.caption));
    // Starts with no filter, ordered by entry number, newest first, as the Order defaults give.
    show({}, {});
}

TJournalList::~TJournalList() = default;

qint64 TJournalList::newest() const
{
    const std::vector<qint64> n =
        m_source->numbers(QStringLiteral("SELECT max(\"Eintrag\") FROM \"protokoll\""), {});
    return n.empty() ? 0 : n.front();
}

void TJournalList::show(const Filter& filter, const Order& order)
{
    QStringList where;
    QVector<QVariant> parameters; // numbered in the order they are added
    // This must stay the first parameter added, because the clause names ?1 three times. The later
    // clauses number theirs from parameters.size(); with nr and from both set, nr is ?1 and from
    // is ?2.
    if (filter.nr != 0) {
        // The receipt, the Storno that cancels it, and the receipt a Storno
        // cancels.
        parameters << filter.nr;
        where << QStringLiteral(
                     "(\"Nr\" = ?1 OR \"Nr\" IN (SELECT \"Nr\" FROM \"protokoll\" WHERE \"Bezug\" = ?1 "
                     "AND \"Bezug\" <> 0 AND \"Art\" = %1) OR \"Nr\" IN (SELECT \"Bezug\" FROM "
                     "\"protokoll\" WHERE \"Nr\" = ?1 AND \"Art\" = %1 AND \"Bezug\" <> 0))")
                     .arg(int(ChangeJournal::Kind::Storno));
    }
    if (filter.from.isValid()) {
        parameters << storedTime(filter.from);
        where << QStringLiteral("\"Zeit\" >= ?%1").arg(parameters.size());
    }
    if (filter.to.isValid()) {
        // Uses the day after `to` with <, so the whole last local day is included. For from = to =
        // D, the range runs from the start of D up to the start of D+1.
        parameters << storedTime(filter.to.addDays(1));
        where << QStringLiteral("\"Zeit\" < ?%1").arg(parameters.size());
    }
    // The kind is inlined as its enum's integer rather than bound as a parameter.
    if (filter.kind)
        where << QStringLiteral("\"Art\" = %1").arg(int(*filter.kind));
    const QString direction = order.descending ? QStringLiteral(" DESC") : QString();
    // Ties on the chosen column are broken by entry number in the same direction. Ordering by
    // entry number itself needs no tie-break.
    m_numbers = m_source->numbers(
        QStringLiteral("SELECT \"Eintrag\" FROM \"protokoll\"%1 ORDER BY %2%3%4")
            .arg(where.isEmpty() ? QString()
                                 : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")),
                 columnName(order.column), direction,
                 order.column == Column::Entry ? QString() : QStringLiteral(", \"Eintrag\"") + direction),
        parameters);
    m_filter = filter;
    m_order = order;
    // Read after the list query, as the mark that follow() compares against.
    m_newest = newest();
}

void TJournalList::narrow(qint64 nr)
{
    Filter f = m_filter;
    f.nr = nr;
    show(f, m_order);
}

bool TJournalList::follow()
{
    // Only the highest entry number is compared, and the list is read again only when it differs
    // from the one noted at the last show().
    if (newest() == m_newest)
        return false;
    show(m_filter, m_order);
    return true;
}

qint64 TJournalList::indexOf(qint64 entry) const
{
    const auto it = std::find(m_numbers.begin(), m_numbers.end(), entry);
    return it == m_numbers.end() ? -1 : qint64(it - m_numbers.begin());
}

TJournalList::Row TJournalList::row(qint64 index) const
{
    // A place outside the list gives an empty Row with number 0.
    if (index < 0 || index >= count())
        return {};
    const qint64 number = m_numbers[size_t(index)];
    // The cache is keyed by entry number, not by place, so rows already read are reused after a
    // new filter or order.
    if (const Row* cached = m_rows.object(number))
        return *cached;
    const std::vector<Source::Entry> read = m_source->entries(
        QStringLiteral("SELECT \"Eintrag\", \"Daten\", \"Hash\" FROM \"protokoll\" WHERE \"Eintrag\" = ?1"),
        {number});
    Row row;
    row.number = number;
    // An entry the query does not return still yields a Row holding only its number, and that Row
    // is cached too.
    if (!read.empty()) {
        row.hash = QString::fromLatin1(read.front().hash.toHex());
        if (const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(read.front().data)) {
            row.time = e->time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            row.user = e->user;
            row.kind = ChangeJournal::kindName(e->kind);
            row.nr = e->nr;
            row.changes = JournalText::changes(*m_def, *e, JournalText::Names::Shown);
        } else {
            row.changes = QStringLiteral("(Eintrag nicht lesbar)");
        }
    }
    // QCache takes ownership of the new Row and drops older ones once it holds 2000.
    m_rows.insert(number, new Row(row));
    return row;
}

std::optional<TJournalList::Whole> TJournalList::whole(qint64 index) const
{
    if (index < 0 || index >= count())
        return std::nullopt;
    const qint64 number = m_numbers[size_t(index)];
    Whole w;
    bool found = false;
    // Reads the entry and entry number-1 in one query. For entry 1 there is no predecessor, and
    // previousHash stays empty.
    for (const Source::Entry& read :
         m_source->entries(QStringLiteral("SELECT \"Eintrag\", \"Daten\", \"Hash\" FROM \"protokoll\" WHERE "
                                          "\"Eintrag\" IN (?1 - 1, ?1) ORDER BY \"Eintrag\""),
                           {number})) {
        if (read.number == number - 1) {
            w.previousHash = QString::fromLatin1(read.hash.toHex());
            continue;
        }
        const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(read.data);
        // An unreadable entry makes the whole result empty rather than partial.
        if (!e)
            return std::nullopt;
        w.entry = *e;
        w.hash = QString::fromLatin1(read.hash.toHex());
        found = true;
    }
    // Only the entry itself sets found; a predecessor alone does not.
    if (!found)
        return std::nullopt;
    return w;
}

#include "JournalList.h"

#include "JournalTable.h"
#include "JournalText.h"
#include "base/Errors.h"
#include "db/LayoutCheck.h"
#include "db/Schema.h"
#include "db/Sqlite.h"

#include <QTimeZone>
#include <sqlite3.h>

namespace
{

// A local day's start as the journal writes its times (UTC).
QString storedTime(const QDate& day)
{
    return QDateTime(day, QTime(0, 0)).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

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

TJournalList::TJournalList(const QString& tablePath) : m_db(std::make_unique<Sqlite::Connection>())
{
    m_def = LayoutCheck::bookTable(tablePath);
    m_db->open(tablePath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 5000);
    if (!m_def || !JournalTable::present(m_db->db()))
        throw EDatabaseError(
            QStringLiteral("Die %1 hat kein Änderungsprotokoll").arg(Schema::shownTable(tablePath)));
    show({}, {});
}

TJournalList::~TJournalList() = default;

qint64 TJournalList::newest() const
{
    Sqlite::Statement s(m_db->db(), QStringLiteral("SELECT max(\"Eintrag\") FROM \"protokoll\""));
    return s.step() ? s.int64(0) : 0;
}

void TJournalList::show(const Filter& filter, const Order& order)
{
    QStringList where;
    if (filter.nr != 0) {
        // The receipt, the Storno that cancels it, and the receipt a Storno
        // cancels.
        where << QStringLiteral(
                     "(\"Nr\" = ?1 OR \"Nr\" IN (SELECT \"Nr\" FROM \"protokoll\" WHERE \"Bezug\" = ?1 "
                     "AND \"Bezug\" <> 0 AND \"Art\" = %1) OR \"Nr\" IN (SELECT \"Bezug\" FROM "
                     "\"protokoll\" WHERE \"Nr\" = ?1 AND \"Art\" = %1 AND \"Bezug\" <> 0))")
                     .arg(int(ChangeJournal::Kind::Storno));
    }
    if (filter.from.isValid())
        where << QStringLiteral("\"Zeit\" >= ?2");
    if (filter.to.isValid())
        where << QStringLiteral("\"Zeit\" < ?3");
    if (filter.kind)
        where << QStringLiteral("\"Art\" = %1").arg(int(*filter.kind));
    const QString direction = order.descending ? QStringLiteral(" DESC") : QString();
    Sqlite::Statement s(
        m_db->db(),
        QStringLiteral("SELECT \"Eintrag\" FROM \"protokoll\"%1 ORDER BY %2%3%4")
            .arg(where.isEmpty() ? QString()
                                 : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")),
                 columnName(order.column), direction,
                 order.column == Column::Entry ? QString() : QStringLiteral(", \"Eintrag\"") + direction));
    if (filter.nr != 0)
        s.bindInt64(1, filter.nr);
    if (filter.from.isValid())
        s.bind(2, storedTime(filter.from));
    if (filter.to.isValid())
        s.bind(3, storedTime(filter.to.addDays(1)));
    std::vector<qint64> numbers;
    while (s.step())
        numbers.push_back(s.int64(0));
    m_numbers = std::move(numbers);
    m_filter = filter;
    m_order = order;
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
    if (index < 0 || index >= count())
        return {};
    const qint64 number = m_numbers[size_t(index)];
    if (const Row* cached = m_rows.object(number))
        return *cached;
    Sqlite::Statement s(
        m_db->db(), QStringLiteral("SELECT \"Daten\", \"Hash\" FROM \"protokoll\" WHERE \"Eintrag\" = ?1"));
    s.bindInt64(1, number);
    Row row;
    row.number = number;
    if (s.step()) {
        row.hash = QString::fromLatin1(s.value(1).toByteArray().toHex());
        if (const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(s.value(0).toByteArray())) {
            row.time = e->time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            row.user = e->user;
            row.kind = ChangeJournal::kindName(e->kind);
            row.nr = e->nr;
            row.changes = JournalText::changes(*m_def, *e, JournalText::Names::Shown);
        } else {
            row.changes = QStringLiteral("(Eintrag nicht lesbar)");
        }
    }
    m_rows.insert(number, new Row(row));
    return row;
}

std::optional<TJournalList::Whole> TJournalList::whole(qint64 index) const
{
    if (index < 0 || index >= count())
        return std::nullopt;
    const qint64 number = m_numbers[size_t(index)];
    Sqlite::Statement s(m_db->db(),
                        QStringLiteral("SELECT \"Eintrag\", \"Daten\", \"Hash\" FROM \"protokoll\" WHERE "
                                       "\"Eintrag\" IN (?1 - 1, ?1) ORDER BY \"Eintrag\""));
    s.bindInt64(1, number);
    Whole w;
    bool found = false;
    while (s.step()) {
        if (s.int64(0) == number - 1) {
            w.previousHash = QString::fromLatin1(s.value(2).toByteArray().toHex());
            continue;
        }
        const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(s.value(1).toByteArray());
        if (!e)
            return std::nullopt;
        w.entry = *e;
        w.hash = QString::fromLatin1(s.value(2).toByteArray().toHex());
        found = true;
    }
    if (!found)
        return std::nullopt;
    return w;
}

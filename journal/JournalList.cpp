/*
 * Reads a table's change journal over a connection of its own that only reads. narrow() fills the
 * list of entry numbers, newest first, for all records or for one. row() reads and formats one
 * entry only when asked and keeps up to 2000 formatted rows in a cache keyed by entry number.
 */
#include "JournalList.h"

#include "JournalTable.h"
#include "JournalText.h"
#include "db/Errors.h"
#include "db/LayoutCheck.h"
#include "db/Sqlite.h"

#include <sqlite3.h>

TJournalList::TJournalList(const QString& tablePath) : m_db(std::make_unique<Sqlite::Connection>())
{
    m_def = LayoutCheck::bookTable(tablePath);
    m_db->open(tablePath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 5000);
    // The file must have a known book layout and a journal; otherwise construction fails.
    if (!m_def || !JournalTable::present(m_db->db()))
        throw EDatabaseError(QStringLiteral("Die Tabelle '%1' hat kein Änderungsprotokoll").arg(tablePath));
    // Starts with all entries.
    narrow(0);
}

TJournalList::~TJournalList() = default;

void TJournalList::narrow(qint64 nr)
{
    m_nr = nr;
    // The cache is emptied along with the list.
    m_numbers.clear();
    m_rows.clear();
    Sqlite::Statement s(
        m_db->db(), nr == 0
                        ? QStringLiteral("SELECT \"Eintrag\" FROM \"protokoll\" ORDER BY \"Eintrag\" DESC")
                        : QStringLiteral("SELECT \"Eintrag\" FROM \"protokoll\" WHERE \"Nr\" = ?1 "
                                         "ORDER BY \"Eintrag\" DESC"));
    if (nr != 0)
        s.bindInt64(1, nr);
    while (s.step())
        m_numbers.push_back(s.int64(0));
}

TJournalList::Row TJournalList::row(qint64 index) const
{
    // Outside the list, the result is an empty Row with number 0.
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
    // An entry gone since narrow() leaves a Row with only its number set.
    if (s.step()) {
        row.hash = QString::fromLatin1(s.value(1).toByteArray().toHex());
        if (const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(s.value(0).toByteArray())) {
            row.time = e->time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            row.user = e->user;
            row.kind = ChangeJournal::kindName(e->kind);
            row.nr = e->nr;
            row.changes = JournalText::changes(*m_def, *e);
        } else {
            // An entry whose bytes do not parse still shows its number and hash.
            row.changes = QStringLiteral("(Eintrag nicht lesbar)");
        }
    }
    // The cache owns the copy and may drop older rows to make room for it.
    m_rows.insert(number, new Row(row));
    return row;
}

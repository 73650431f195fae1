#pragma once

#include "ChangeJournal.h"

#include <QCache>
#include <QString>
#include <memory>
#include <vector>

namespace Sqlite
{
class Connection;
}
struct TTableDef;

// A table file's change journal for reading: its entries newest first, all
// of them or those of one record, on a connection of its own that only
// reads.
class TJournalList
{
public:
    struct Row {
        qint64 number = 0;
        QString time; // local, "TT.MM.JJJJ hh:mm:ss"
        QString user;
        QString kind;
        qint64 nr = 0;
        QString changes; // see JournalText::changes
        QString hash;    // hex
    };

    // Throws EDatabaseError when the file cannot be read or has no journal.
    explicit TJournalList(const QString& tablePath);
    ~TJournalList();
    TJournalList(const TJournalList&) = delete;
    TJournalList& operator=(const TJournalList&) = delete;

    // Only the entries of one record; 0: all.
    void narrow(qint64 nr);
    qint64 narrowedTo() const { return m_nr; }
    qint64 count() const { return qint64(m_numbers.size()); }
    // The entry at a place of the list (0: the newest).
    Row row(qint64 index) const;

private:
    std::unique_ptr<Sqlite::Connection> m_db;
    const TTableDef* m_def = nullptr;
    qint64 m_nr = 0;
    std::vector<qint64> m_numbers; // newest first
    mutable QCache<qint64, Row> m_rows{2000};
};

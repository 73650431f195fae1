#pragma once

#include "ChangeJournal.h"

#include <QCache>
#include <QDate>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class TBook;
struct TTableDef;

// The change journal of a book's table as a list for the journal window,
// its print and its CSV: the entries a filter lets through in an order,
// each read (and taken apart) only when it is shown. Read on a connection
// of its own, which a job may own.
class TJournalList
{
public:
    struct Row {
        qint64 number = 0;
        QString time; // local, "TT.MM.JJJJ hh:mm:ss"
        QString user;
        QString kind;
        qint64 nr = 0;
        QString changes; // see JournalText::changes, with the fields named as the receipt names them
        QString hash;    // hex
    };

    // Which entries: of one receipt (with the Storno that cancels it, or
    // the receipt a Storno cancels), made within a period (local days), of
    // one kind. Empty parts let everything through.
    struct Filter {
        qint64 nr = 0;
        QDate from, to;
        std::optional<ChangeJournal::Kind> kind;
        bool operator==(const Filter&) const = default;
    };
    // The columns the list can be ordered by.
    enum class Column { Entry, Time, User, Kind, Nr };
    struct Order {
        Column column = Column::Entry;
        bool descending = true; // newest first
        bool operator==(const Order&) const = default;
    };

    // The journal of table `def` of the book. Throws EDatabaseError when it
    // cannot be read or there is none.
    TJournalList(const TBook& book, const TTableDef& def);
    ~TJournalList();
    TJournalList(const TJournalList&) = delete;
    TJournalList& operator=(const TJournalList&) = delete;

    // Shows the entries `filter` lets through in `order`.
    void show(const Filter& filter, const Order& order);
    const Filter& filter() const { return m_filter; }
    const Order& order() const { return m_order; }
    // Only the entries of one receipt; 0: all (the rest of the filter stays).
    void narrow(qint64 nr);
    qint64 narrowedTo() const { return m_filter.nr; }
    // Reads the list again when the journal has grown since; true then.
    bool follow();

    qint64 count() const { return qint64(m_numbers.size()); }
    // The entry at a place of the list.
    Row row(qint64 index) const;
    // Its place in the list, -1 when the filter hides it.
    qint64 indexOf(qint64 entry) const;
    // The whole entry at a place, its fields before and after and the hash
    // before its own; none when it cannot be read.
    struct Whole {
        ChangeJournal::Entry entry;
        QString hash, previousHash; // hex
    };
    std::optional<Whole> whole(qint64 index) const;
    const TTableDef& table() const { return *m_def; }

    class Source;

private:
    qint64 newest() const;

    std::unique_ptr<Source> m_source;
    const TTableDef* m_def = nullptr;
    Filter m_filter;
    Order m_order;
    qint64 m_newest = 0;
    std::vector<qint64> m_numbers;
    mutable QCache<qint64, Row> m_rows{2000};
};

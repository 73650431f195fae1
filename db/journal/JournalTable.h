#pragma once

#include "ChangeJournal.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <memory>

struct sqlite3;
struct TTableDef;
namespace Sqlite
{
class Statement;
}

// The change journal as it lies in a table file, beside the table it
// records: the table "protokoll" with one row per entry. Each row holds the
// entry's canonical bytes and its chained hash, and for reading and
// narrowing some of the entry's parts again as columns (the check compares
// them with the bytes). "Bestand" is the number of records after the entry;
// "Bezug" the number of the receipt a Storno cancels (its state before is
// the entry's state before), else 0.
namespace JournalTable
{

inline constexpr char Name[] = "protokoll";

// The statements that create the journal in a table file.
QStringList createStatements();

// Whether the file has a journal.
bool present(sqlite3* db);

// What is wrong with the journal's layout, one German phrase each (see
// LayoutCheck); nothing when the file has no journal at all.
void layoutProblems(sqlite3* db, QStringList& out);

// The entry count and the newest entry's hash; {0, empty} for an empty or
// absent journal.
struct Tip {
    qint64 count = 0;
    QByteArray hash;
    QDateTime time; // of the newest entry, UTC; invalid where unknown
};
Tip tip(sqlite3* db);
// "Prüfsumme des Änderungsprotokolls: Eintrag 1.234 vom 13.12.2026 18:00,
// 3f2a…", the whole hash, to be handed to the tax advisor and kept.
QString describe(const Tip& tip);

// The field of a Festschreibung entry that holds the day up to which the
// book is festgeschrieben.
inline constexpr char FixedField[] = "Festgeschrieben bis";
// A restore's entry names, among the state before it, the highest number
// the replaced book had given out: none is given again.
inline QString highestNumberField()
{
    return QStringLiteral("Höchste Nummer");
}
// That day in fields of an entry; invalid when they do not hold one.
QDate fixedIn(const ChangeJournal::Fields& fields);
// The day of the newest Festschreibung; invalid when there is none.
QDate fixedUntil(sqlite3* db);

// The field of a restore's entry that names the states of the journal,
// recorded by kept backups, that the restore discarded ("count:hash", ";"
// between them): a check finds them in no chain any more, and rightly so.
inline QString discardedTipsField()
{
    return QStringLiteral("Verworfene Sicherungsstände");
}
// Whether a field is that one; earlier versions wrote its name with the
// „ä“ as two wrong characters, and their entries count as well.
inline bool isDiscardedTipsField(const QString& name)
{
    return name == discardedTipsField() || name == QString::fromLatin1(discardedTipsField().toUtf8());
}
QString tipKey(const Tip& tip);
QSet<QString> discardedTips(sqlite3* db);

// "SELECT rowid, <the table's fields> FROM <table> <rest>": records as the
// journal records them, their fields in the order of the book's table. A
// later field that a table from before it (read only as it is) lacks
// reads as empty.
QString stateQuery(sqlite3* db, const TTableDef& def, const QString& rest);
// The fields of a row that stateQuery() read.
ChangeJournal::Fields stateOf(const Sqlite::Statement& row, const TTableDef& def);

// How a kind of entry changes the number of records.
int countChange(ChangeJournal::Kind kind, qint64 nr);

// The next entry after the newest (`previous`: its number, the records
// after it and its hash), made now by `user`: the entry, its row's columns
// and its chained hash, as every store of a book writes it.
struct NextEntry {
    ChangeJournal::Entry entry;
    QString time; // "yyyy-MM-ddTHH:mm:ss.zzzZ", UTC
    QByteArray bytes, hash;
    qint64 count = 0; // records after it
};
NextEntry next(const Tip& previous, qint64 previousCount, const QString& user, ChangeJournal::Kind kind,
               qint64 nr, const ChangeJournal::Fields& before, const ChangeJournal::Fields& after);

// Appends entries within a write transaction of the caller's: start()
// reads the newest entry once per transaction, append() chains each new
// entry to the one before.
class TWriter
{
public:
    explicit TWriter(sqlite3* db);
    ~TWriter();
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    void start();
    void append(ChangeJournal::Kind kind, qint64 nr, const ChangeJournal::Fields& before,
                const ChangeJournal::Fields& after, qint64 reference = 0);

private:
    sqlite3* m_db;
    std::unique_ptr<Sqlite::Statement> m_newest;
    std::unique_ptr<Sqlite::Statement> m_insert;
    qint64 m_number = 0;
    qint64 m_count = 0;
    QByteArray m_hash;
    QString m_user;
};

} // namespace JournalTable

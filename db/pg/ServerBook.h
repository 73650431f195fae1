#pragma once

#include "Pg.h"
#include "db/journal/ChangeJournal.h"
#include "db/journal/Finality.h"

#include <QDate>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

struct TTableDef;

// The receipt book on a PostgreSQL server, as several seats write it. Each
// of the book's tables lies in a schema of its own, as each lies in a file
// of its own in a folder: the table, its change journal ("protokoll") and
// its head ("kopf": the last number given, the journal's count and newest
// hash, the Festschreibung). Every write takes one lock, on the head row,
// in the same transaction as the record and its journal entry: numbers
// stay gapless after a rollback and are never given twice, the hash chain
// is one chain in commit order, and the Festschreibung is checked under
// the same lock. Texts are ordered by the sort keys the program computes,
// stored as bytes, not by a server collation.
//
// A change or deletion names the state it was made from; when another seat
// changed the record in between, it is refused and says who, so that no
// seat overwrites another's change unseen.
class TServerBook
{
public:
    using Fields = ChangeJournal::Fields;

    // Connects; throws EDatabaseError when the database holds no receipt
    // book. The journal names the role the server knows the seat by (the
    // server refuses an entry under another name).
    explicit TServerBook(const QString& connection);
    // How long a write of its own connection waits for another seat's lock.
    static constexpr int LockWaitMs = 5000;
    // On a connection of the caller's, within its transaction (a move onto
    // the server); a lost connection is the caller's to handle.
    explicit TServerBook(Pg::Connection& c);
    ~TServerBook();

    // The schema that holds a table, with its journal and head.
    static QString schemaOf(const TTableDef& def);
    // The column that numbers a table's records: its autoincrement field,
    // else "Zeile" (what the folder book's row id was).
    static QString keyOf(const TTableDef& def);
    // A term of an ORDER BY or an index that orders a column as a folder
    // book orders it: texts by their bytes, not by a collation of the
    // server, and empty values first.
    static QString orderTerm(const QString& column, bool text, bool descending);
    // The fields a new record is given values of, in the declaration's
    // order (all but the number).
    static QStringList valueFields(const TTableDef& def);

    // A table of the book's schema for `def` ("kopf", "protokoll" or the
    // table's own name), as statements name it.
    static QString qualified(const TTableDef& def, const QString& table);
    // The table's fields as a SELECT reads them for the journal (days as ISO
    // text, as the folder book stores them), and the fields of a row read so
    // from column `first` on: as the journal records them.
    static QString stateColumns(const TTableDef& def);
    static Fields stateOf(const TTableDef& def, const Pg::Result& r, int row, int first);

    // The receipt book's tables, each with its journal and head.
    static QStringList createStatements();

    // A new record with its journal entry; its number. `rollBack` undoes it
    // all before committing (tests: a seat that gives up halfway).
    qint64 add(const TTableDef& def, const QVariantList& values, bool rollBack = false);
    // A receipt.
    qint64 add(const QVariantList& values, bool rollBack = false);
    // Record `key` from the state `expected` (as stored() gave it) to
    // `values`.
    void change(const TTableDef& def, qint64 key, const Fields& expected, const QVariantList& values);
    void remove(const TTableDef& def, qint64 key, const Fields& expected);
    // A new receipt that cancels receipt `nr`; its number.
    qint64 storno(qint64 nr, const QVariantList& values);
    // The book festgeschrieben up to `day`.
    void fixUntil(const QDate& day);

    // An entry about no record (Nr 0), as a move onto the server records
    // itself.
    void record(const TTableDef& def, ChangeJournal::Kind kind, const Fields& after);
    // The same with the state before it; no number up to `highest` is given
    // out afterwards (a restore's, which discards numbers given since).
    void record(const TTableDef& def, ChangeJournal::Kind kind, const Fields& before, const Fields& after,
                qint64 highest);

    // Takes the edit lock of record `key` for this seat: empty when it is
    // this seat's now; else who holds it: „Quittung Nr. 17 wird gerade von
    // anna auf büro-2 bearbeitet“. The lock goes with the seat's
    // connection: a seat that ends or loses its connection lets go of it.
    QString beginEdit(const TTableDef& def, qint64 key);
    void endEdit(const TTableDef& def, qint64 key);

    // Listens for the writes of other seats; each write, once committed,
    // tells its table's schema and the record's number.
    void listen();
    struct Change {
        QString table; // the schema: "rendalix", "name"
        qint64 key = 0;
    };
    // The writes of other seats that arrived, waiting up to `waitMs` for
    // the first.
    QVector<Change> changes(int waitMs);

    // A record's fields as the journal records them; empty when it is not
    // there.
    Fields stored(const TTableDef& def, qint64 key);
    QDate fixedUntil();
    // What makes a record final, as the journal says it now (see TFinality).
    TFinality::Fixation fixation(const TTableDef& def);
    qint64 cancelledBy(const TTableDef& def, qint64 nr);
    qint64 cancels(const TTableDef& def, qint64 nr);
    bool recordedBefore(const TTableDef& def, qint64 nr, qint64 entry);

    // Connects anew after the connection was lost (a server restarted);
    // false for a connection of the caller's.
    bool reconnect();

    Pg::Connection& connection() { return *m_c; }

private:
    struct Head;
    class Facts;
    // Runs one write; when the connection is lost with the commit's
    // answer, connects anew and asks the server whether the write's
    // transaction was committed: then it counts, else the error stands, so
    // that a seat never writes anything twice.
    template <typename Write> auto once(Write&& write);
    QString outcomeOf(qint64 transaction);
    // Locks the head and reads what a write goes on from; `begins`: the
    // transaction begins with it (Pg::Transaction made with no BEGIN).
    Head lockHead(const TTableDef& def, qint64& transaction, bool begins);
    Fields readState(const TTableDef& def, qint64 key, bool forUpdate);
    void refuseIfChanged(const TTableDef& def, qint64 key, const Fields& expected, const Fields& now);
    // The record as stored.
    Fields insert(const TTableDef& def, qint64 key, const QVariantList& values);
    // The journal's entry and the head's new state, sent with the commit.
    void append(const TTableDef& def, Head& head, ChangeJournal::Kind kind, qint64 nr, const Fields& before,
                const Fields& after, qint64 reference = 0);
    void commit(Pg::Transaction& t);
    void connect();
    // What the other seats are told of a record's write.
    static QString notice(const TTableDef& def, qint64 key);
    std::unique_ptr<Pg::Connection> m_own;
    Pg::Connection* m_c = nullptr;
    std::vector<Pg::Statement> m_queued; // what the write sends with its commit
    QString m_connection;                // empty for a connection of the caller's
    QString m_user;
    bool m_listening = false;
    QSet<QPair<int, qint64>> m_editing; // the edit locks held: table, key
};

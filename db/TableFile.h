#pragma once

#include "KeyOrder.h"
#include "ReceiptMark.h"
#include "RecordStore.h"
#include "Schema.h"
#include "Sqlite.h"
#include "StoredValue.h"
#include "db/journal/ChangeJournal.h"
#include "db/journal/Finality.h"
#include "db/journal/JournalTable.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

// One open table file: the SQLite connection, the statements that read and
// write its records, its transactions, and the upkeep of its sort keys.
//
// A file that cannot be written (read-only media, a folder without write
// permission) opens for reading; the caller learns it from readOnly().
// Tables of earlier versions are brought up to date when they open for
// writing. Every write is one transaction, synchronised to disk before it
// returns.
class TTableFile : public TRecordStore
{
public:
    TTableFile();
    ~TTableFile();
    TTableFile(const TTableFile&) = delete;
    TTableFile& operator=(const TTableFile&) = delete;

    // Throws EDatabaseError with the engine's message; then nothing is open.
    // `forReading`: a connection that only reads, whatever the file allows.
    // `takeOver`: a book from before the change journal gets its journal,
    // one entry "Übernahme" per record as found; without it, such a book
    // opens for reading only (needsTakeOver()). Only a file whose version
    // predates the journal and that no backup knows with a journal counts
    // as such a book.
    void open(const QString& path, bool forReading = false, bool takeOver = false);
    void close() override;
    bool isOpen() const override { return m_db != nullptr; }
    bool readOnly() const override { return m_readOnly; }
    // Why a journaled table opened for reading only although it could be
    // written: its journal is missing, emptied or of another layout. A
    // German message naming the newest sound backup; empty when whole.
    QString damage() const override { return m_damage; }
    // A book from before the journal that was opened without taking over.
    bool needsTakeOver() const override { return m_needsTakeOver; }
    const QString& path() const { return m_path; }
    QString where() const override { return m_path; }
    TBook book() const override;
    const QString& sqlName() const { return m_sqlName; }
    sqlite3* handle() const { return m_db; }

    // The fields in their stored order; sort key columns are not fields.
    const std::vector<TFieldDef>& fields() const override { return m_fields; }
    // The sort key column of a field; empty when it has none.
    QString sortKeyColumn(const QString& field) const override { return m_sortKeys.value(field); }
    QList<TIndexDef> readIndexDefs() const override;

    // The row ids in an order.
    std::vector<qint64> orderedIds(const TKeyOrder& order) const override;
    qint64 maxRowId() const;
    // A record by row id; nothing when no record has that id (any longer).
    std::optional<TRow> readRow(qint64 rowid) const override;
    // Some fields of many records at once, for reading a whole list: the
    // records with the given row ids (ascending) that still exist, each
    // handed to `each` with its row id, in ascending order. Ids lying close
    // together are read by one range scan, others one by one.
    void readRows(const std::vector<qint64>& ascendingIds, const std::vector<int>& fields,
                  const std::function<void(qint64, TRow&)>& each) const override;
    // A scan of every record in an order (an empty one: as the file keeps
    // them, by row id): the row id, then the fields.
    // `condition`: an SQL condition the records must meet (no values of the
    // user's in it).
    std::unique_ptr<Sqlite::Statement> orderedScan(const TKeyOrder& order, const std::vector<int>& fields,
                                                   const QString& condition = {}) const;
    // A scan of the records whose row ids lie in (?1, ?2], by row id: the
    // row id, then the fields. A long pass reads slice by slice, each in a
    // read transaction of its own, so that a writer never waits for it
    // long. `condition` as for orderedScan().
    std::unique_ptr<Sqlite::Statement> sliceScan(const std::vector<int>& fields,
                                                 const QString& condition = {}) const;
    // The key columns of a record in the order given to useKeyOrder().
    void useKeyOrder(const TKeyOrder& order) override;
    TRow readKey(qint64 rowid) const override;
    std::unique_ptr<TReadScope> readScope() const override;
    TRowIdSet filter(const QList<TFilterRange>& ranges,
                     const std::function<bool(const TScanRecord&)>& accept) const override;
    std::function<std::unique_ptr<TRecordStore>()> readerOpener() const override;

    // Writes, each in a transaction of its own. insertRow returns the new
    // row id (fields a short row does not reach are empty); updateRow
    // returns false when the record is gone and refuses a short row. In a table
    // of the book every write appends its entry to the change journal in
    // the same transaction: a record is never changed without its entry,
    // nor an entry written without its change.
    qint64 insertRow(const TRow& row, ChangeJournal::Kind kind = ChangeJournal::Kind::New);
    bool updateRow(qint64 rowid, const TRow& row);
    void deleteRow(qint64 rowid);
    // The same for the cursor: a folder book has one writer, so the state
    // a change was begun from is the stored one.
    qint64 add(const TRow& row) override { return insertRow(row); }
    bool change(qint64 rowid, const TRow&, const TRow& row) override { return updateRow(rowid, row); }
    void remove(qint64 rowid, const TRow&) override { deleteRow(rowid); }

    // The book's table this file holds; null for another file.
    const TTableDef* bookTable() const { return m_def; }
    bool journaled() const override { return m_journal != nullptr; }
    // A record's fields as stored, in the order of the book's table, as the
    // change journal records them; empty when it has none.
    ChangeJournal::Fields storedState(qint64 rowid) const;
    // The change journal's entry count and newest hash; none without one.
    JournalTable::Tip journalTip() const override;
    // What the quick check of the change journal finds, one German line each.
    QStringList checkJournal() const override;

    // Festschreibung: receipts dated on or before this day are final; they
    // can no longer be changed or deleted, and no receipt can be saved with
    // such a date. Invalid when the book has none. Kept in the change
    // journal; the day only moves forward.
    // Throws EDatabaseError when `date` is not after the day so far.
    void fixUntil(const QDate& date) override;
    // The receipts that can still be changed: neither dated within the
    // Festschreibung nor recorded before it. The next Festschreibung
    // makes them final.
    qint64 changeableCount() const override;
    // Throws EDatabaseError naming the receipt when it is final: dated
    // within the period, recorded before the Festschreibung, a Storno or
    // cancelled by one. `deleting` words it for deleting.
    void checkChangeable(qint64 rowid, bool deleting = false) const override;

    // Storno: a new receipt cancels one, recorded in the journal with the
    // cancelled receipt's state as its state before. A receipt is cancelled
    // once; a Storno itself is not.
    // Why receipt `nr`, of the day `date` as stored, is final. Asked for
    // each row a list paints: the answers are kept until this connection
    // writes or forgetMarks() is called, and a book locked by another
    // program is not waited for (EBusy: the mark is not known now).
    TReceiptMark mark(qint64 nr, const QDate& date) const override;
    // Drops the kept marks, as after reading what other programs wrote.
    void forgetMarks() const override { m_marks.clear(); }
    qint64 cancelledBy(qint64 nr) const override;
    qint64 cancels(qint64 nr) const override;
    // Throws EDatabaseError saying why `nr` cannot be cancelled.
    void checkCancellable(qint64 nr) const override;
    // Saves `row` as the Storno of `nr`; returns its number.
    qint64 insertStorno(qint64 nr, const TRow& row) override;

    // Reads within one read transaction: a rollback journal takes the
    // file's lock and checks the file afresh at the start of each, so a
    // search that reads twenty keys holds the lock once, not twenty times.
    Sqlite::Transaction reading() const { return Sqlite::Transaction(m_db); }

private:
    void openConnection(const QString& path, bool writable);
    void assessJournal(qint64 version);
    void bringUpToDate();
    QStringList addLaterFields();
    void readSortKeys();
    void maintainSortKeys();
    void writeSortKeys(qint64 rowid, const TRow& row);
    void prepareStatements();
    void takeOver();
    qint64 insertRecord(const TRow& row);
    Fixation fixation() const override;
    bool recordedBefore(qint64 nr, qint64 entry) const override;
    template <typename F> auto inTransaction(F&& write);

    QString m_path;
    const TTableDef* m_def = nullptr;
    sqlite3* m_db = nullptr;
    bool m_readOnly = false;
    QString m_damage;
    bool m_needsTakeOver = false;
    QString m_sqlName;
    std::vector<TFieldDef> m_fields;
    QHash<QString, QString> m_sortKeys; // field -> its sort key column

    std::unique_ptr<Sqlite::Statement> m_selectRow;
    std::unique_ptr<Sqlite::Statement> m_selectKey;
    std::unique_ptr<Sqlite::Statement> m_insert;
    std::unique_ptr<Sqlite::Statement> m_update;
    std::unique_ptr<Sqlite::Statement> m_delete;
    std::unique_ptr<Sqlite::Statement> m_updateSortKeys;
    std::unique_ptr<Sqlite::Statement> m_selectState;
    std::unique_ptr<Sqlite::Statement> m_selectFixed;       // the newest Festschreibung
    std::unique_ptr<Sqlite::Statement> m_selectEntryBefore; // a receipt's entry before a given one
    std::unique_ptr<Sqlite::Statement> m_selectCancelledBy;
    std::unique_ptr<Sqlite::Statement> m_selectCancels;
    std::unique_ptr<JournalTable::TWriter> m_journal;
    int m_keyColumns = 0;

    // The marks read so far, valid while this connection has written
    // nothing since (its count of changed rows is the same).
    struct KeptMarks {
        void clear() { marks.clear(); }
        QHash<qint64, TReceiptMark> marks;
        qint64 changes = -1;
    };
    mutable KeptMarks m_marks;
};

#pragma once

#include "KeyOrder.h"
#include "ReceiptMark.h"
#include "RowIdSet.h"
#include "Schema.h"
#include "StoredValue.h"
#include "db/journal/Finality.h"
#include "db/journal/JournalTable.h"

#include <QDate>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TBook;
struct TFilterRange;

// The record a filter pass is looking at: a field's value as the field
// gives it.
class TScanRecord
{
public:
    virtual QVariant value(int fieldIndex) const = 0;

protected:
    ~TScanRecord() = default;
};

// Where a table's records are kept, as the cursor (TTable) reaches them:
// a table file in a folder (TTableFile) or a table of a book on a server.
// Records are named by their row id (the number of a receipt) and handed
// over in their stored form (days as ISO text, amounts as reals), the same
// on every store, so that the cursor, its fields and its orders work alike
// on each.
//
// Writes are one transaction each with their journal entry. A change or a
// deletion names the state it was made from: a store that several seats
// write refuses it when another seat changed the record in between.
class TRecordStore : public TFinality
{
public:
    // Reads that belong together (the probes of one search) within one
    // scope; a store that has nothing to hold gives an empty one.
    class TReadScope
    {
    public:
        virtual ~TReadScope() = default;
    };

    ~TRecordStore() override = default;

    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Opened for reading only (forced, or the store does not allow writing).
    virtual bool readOnly() const = 0;
    // Why a journaled table reads only although it could be written; empty
    // when its journal is whole.
    virtual QString damage() const { return {}; }
    virtual bool needsTakeOver() const { return false; }
    // The book the table belongs to, for the parts that read it on their own.
    virtual TBook book() const = 0;
    // The table as messages and settings name it: its file, or its place
    // on the server.
    virtual QString where() const = 0;

    // The fields in their stored order.
    virtual const std::vector<TFieldDef>& fields() const = 0;
    // The sort key column of a field; empty when it has none.
    virtual QString sortKeyColumn(const QString& field) const = 0;
    virtual QList<TIndexDef> readIndexDefs() const = 0;

    // The row ids in an order (an empty one: by row id).
    virtual std::vector<qint64> orderedIds(const TKeyOrder& order) const = 0;
    // A record by row id; nothing when no record has that id (any longer).
    virtual std::optional<TRow> readRow(qint64 rowid) const = 0;
    // Some fields of the records with the given row ids (ascending) that
    // still exist, each handed to `each` with its row id, in ascending
    // order, a batch at a time.
    virtual void readRows(const std::vector<qint64>& ascendingIds, const std::vector<int>& fields,
                          const std::function<void(qint64, TRow&)>& each) const = 0;
    // The key columns of a record in the order given to useKeyOrder().
    virtual void useKeyOrder(const TKeyOrder& order) = 0;
    virtual TRow readKey(qint64 rowid) const = 0;
    // How many records or keys one read should ask for: 1 where a read is
    // cheap (a file on this machine), more where each read is a round trip
    // to a server.
    virtual int batchSize() const { return 1; }
    // Whether keys once read are kept until their record or the order
    // changes, so that reading them again costs no round trip.
    virtual bool keepsKeys() const { return false; }
    // The keys of several records at once, in the order of `rowids` (an
    // empty key for a record that is gone).
    virtual std::vector<TRow> readKeys(const std::vector<qint64>& rowids) const
    {
        std::vector<TRow> out;
        out.reserve(rowids.size());
        for (const qint64 id : rowids)
            out.push_back(readKey(id));
        return out;
    }
    virtual std::unique_ptr<TReadScope> readScope() const = 0;
    // A pass over every record in an order, within one snapshot, handed
    // out a batch at a time by the store; null where the store does not
    // stream in order (a table file reads a list by parts instead).
    class TOrderedScan
    {
    public:
        virtual ~TOrderedScan() = default;
        // The next record's row id and fields; false after the last.
        virtual bool next(qint64& rowid, TRow& row) = 0;
    };
    virtual std::unique_ptr<TOrderedScan> scanInOrder(const TKeyOrder& order,
                                                      const std::vector<int>& fields) const
    {
        Q_UNUSED(order)
        Q_UNUSED(fields)
        return nullptr;
    }
    // One pass of a per-record filter over every record: `accept` is asked
    // about each record within the ranges, and gets it to look at. The row
    // ids of those it accepted.
    virtual TRowIdSet filter(const QList<TFilterRange>& ranges,
                             const std::function<bool(const TScanRecord&)>& accept) const = 0;
    // The same table opened anew for reading only, for a whole list read on
    // another thread; opened by the first call of `open`, on that thread.
    virtual std::function<std::unique_ptr<TRecordStore>()> readerOpener() const = 0;

    // Writes. `before` is the record as the change was begun from.
    virtual qint64 add(const TRow& row) = 0;
    // False when the record is gone.
    virtual bool change(qint64 rowid, const TRow& before, const TRow& row) = 0;
    virtual void remove(qint64 rowid, const TRow& before) = 0;
    // Saves `row` as the Storno of receipt `nr`; its number.
    virtual qint64 insertStorno(qint64 nr, const TRow& row) = 0;

    // Edit locks of stores that several seats write: empty when this seat
    // may edit the record now, else who has it in edit.
    virtual QString beginEdit(qint64 rowid)
    {
        Q_UNUSED(rowid)
        return {};
    }
    virtual void endEdit(qint64 rowid) { Q_UNUSED(rowid) }

    // Whether other seats write the table, so that the cursor follows them.
    virtual bool seesOthers() const { return false; }
    // What other seats committed since the last call: the row ids of the
    // records they wrote, 0 for a change of the whole table (a
    // Festschreibung), AllChanged when what was missed is not known (the
    // connection was lost meanwhile). Reads nothing from the server when
    // nothing came.
    static constexpr qint64 AllChanged = -1;
    virtual std::vector<qint64> othersChanges() { return {}; }

    // The change journal (see TTableFile).
    virtual bool journaled() const = 0;
    virtual JournalTable::Tip journalTip() const = 0;
    virtual QStringList checkJournal() const = 0;
    QDate fixedUntil() const { return fixation().day; }
    virtual void fixUntil(const QDate& date) = 0;
    virtual qint64 changeableCount() const = 0;
    // Throws EDatabaseError naming the receipt when it is final.
    virtual void checkChangeable(qint64 rowid, bool deleting = false) const = 0;
    // Throws EDatabaseError saying why `nr` cannot be cancelled.
    virtual void checkCancellable(qint64 nr) const = 0;
    // Why receipt `nr`, of the day `date` as stored, is final; kept until
    // the store writes or forgetMarks() is called.
    virtual TReceiptMark mark(qint64 nr, const QDate& date) const = 0;
    virtual void forgetMarks() const = 0;

protected:
    // The mark as the journal says it now.
    TReceiptMark markOf(qint64 nr, const QDate& date) const;
};

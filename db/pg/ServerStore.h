#pragma once

#include "db/RecordStore.h"

#include <QElapsedTimer>
#include <QHash>
#include <memory>

class TServerBook;
namespace Pg
{
class Connection;
class Result;
} // namespace Pg

// A table of a book on a PostgreSQL server as the cursor reaches it. Reads
// ask the server for what the cursor needs (the numbers in an order, a
// record, a batch of records, one key), never one round trip per row of a
// list; writes go through TServerBook, which takes the book's lock for each
// and refuses a change another seat made meanwhile. Records come in the
// form a folder book stores them (days as ISO text), texts are ordered by
// their bytes and the sort keys the program computes, empty values first,
// as in a folder book.
class TServerStore : public TRecordStore
{
public:
    // Opens the table of the book's table file `fileName` ("rendalix.db")
    // on the server `connection` reaches. Throws EDatabaseError when the
    // database holds no book or the server cannot be reached.
    // `follow`: listen for the writes of other seats.
    static std::unique_ptr<TServerStore> open(const QString& connection, const QString& fileName,
                                              bool forReading, bool follow = true);
    ~TServerStore() override;

    void close() override;
    bool isOpen() const override { return m_book != nullptr; }
    bool readOnly() const override { return m_readOnly; }
    TBook book() const override;
    QString where() const override;

    const std::vector<TFieldDef>& fields() const override { return m_fields; }
    QString sortKeyColumn(const QString& field) const override;
    QList<TIndexDef> readIndexDefs() const override;

    std::vector<qint64> orderedIds(const TKeyOrder& order) const override;
    std::optional<TRow> readRow(qint64 rowid) const override;
    void readRows(const std::vector<qint64>& ascendingIds, const std::vector<int>& fields,
                  const std::function<void(qint64, TRow&)>& each) const override;
    void useKeyOrder(const TKeyOrder& order) override;
    TRow readKey(qint64 rowid) const override;
    int batchSize() const override { return 64; }
    std::vector<TRow> readKeys(const std::vector<qint64>& rowids) const override;
    // Only while it hears of the other seats' changes.
    bool keepsKeys() const override { return m_follow; }
    std::unique_ptr<TReadScope> readScope() const override;
    std::unique_ptr<TOrderedScan> scanInOrder(const TKeyOrder& order,
                                              const std::vector<int>& fields) const override;
    TRowIdSet filter(const QList<TFilterRange>& ranges,
                     const std::function<bool(const TScanRecord&)>& accept) const override;
    std::function<std::unique_ptr<TRecordStore>()> readerOpener() const override;

    qint64 add(const TRow& row) override;
    bool change(qint64 rowid, const TRow& before, const TRow& row) override;
    void remove(qint64 rowid, const TRow& before) override;
    qint64 insertStorno(qint64 nr, const TRow& row) override;
    QString beginEdit(qint64 rowid) override;
    void endEdit(qint64 rowid) override;
    bool seesOthers() const override { return m_follow; }
    std::vector<qint64> othersChanges() override;

    bool journaled() const override;
    JournalTable::Tip journalTip() const override;
    QStringList checkJournal() const override;
    void fixUntil(const QDate& date) override;
    qint64 changeableCount() const override;
    void checkChangeable(qint64 rowid, bool deleting = false) const override;
    void checkCancellable(qint64 nr) const override;
    TReceiptMark mark(qint64 nr, const QDate& date) const override;
    // A refresh reads everything anew: the keys and orders kept too.
    void forgetMarks() const override
    {
        m_marks.clear();
        forgetKept(AllChanged);
    }

    Fixation fixation() const override;
    qint64 cancelledBy(qint64 nr) const override;
    qint64 cancels(qint64 nr) const override;
    bool recordedBefore(qint64 nr, qint64 entry) const override;

    // Columns a SELECT reads a record's fields with, in their stored form,
    // and a record read so from column `first` on.
    QString columnsOf(const std::vector<int>& fields) const;
    TRow rowOf(const Pg::Result& r, int row, int first, const std::vector<int>& fields) const;

private:
    TServerStore(const QString& target, const TTableDef& def, bool forReading, bool follow);
    Pg::Connection& connection() const;
    // Runs a read; once more on a new connection when the server was
    // restarted in between.
    template <typename Read> auto reading(Read&& read) const;
    QVariantList valuesOf(const TRow& row) const;
    ChangeJournal::Fields stateOf(const TRow& row) const;
    QString orderBy(const TKeyOrder& order) const;
    // A key as useKeyOrder() chose its columns, read from column `first` on.
    TRow keyOf(const Pg::Result& r, int row, int first) const;

    QString m_connection;
    TTableDef m_def;
    std::unique_ptr<TServerBook> m_book;
    bool m_readOnly = false;
    bool m_follow = false;
    std::vector<TFieldDef> m_fields;
    std::vector<int> m_allFields;
    QString m_table; // schema-qualified
    QString m_key;   // the numbering column, quoted
    QString m_selectKeys;
    TKeyOrder m_keyOrder;
    int m_keyColumns = 0;
    // Keys read in the current order, until their record changes (here or
    // on another seat) or the order does; kept only when following.
    mutable QHash<qint64, TRow> m_keptKeys;
    // The orders read last, while nothing was written since; kept only when
    // following. Newest last.
    mutable std::vector<std::pair<QString, std::vector<qint64>>> m_keptOrders;
    void forgetKept(qint64 rowid) const;
    mutable QHash<qint64, TReceiptMark> m_marks;
    mutable QElapsedTimer m_marksAge;
};

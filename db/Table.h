#pragma once

#include "DataSource.h"
#include "Field.h"
#include "KeyOrder.h"
#include "KeySet.h"
#include "ReceiptMark.h"
#include "RecordStore.h"
#include "RowCache.h"
#include "RowIdSet.h"
#include "Schema.h"
#include "db/journal/JournalTable.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TRecordStore;
class TScanRecord;
class TTableFile;
class TBook;

// A range that every record the filter handler accepts lies in. The file
// leaves out the records outside it before the handler is asked, which
// spares the handler most of a large table. `from` and `to` are values of
// the field (null: no bound); a record whose field is empty lies in the
// range when `emptyPasses`. Records whose stored value is not of the
// field's type are always handed to the handler.
struct TFilterRange {
    QString field;
    QVariant from;
    QVariant to;
    bool emptyPasses = false;
    // For a text field: the ASCII letter or digit every accepted text
    // begins with, as the German collation compares (texts that begin
    // beyond ASCII are always handed to the handler).
    QChar initial;
    bool initialIgnoresCase = true;

    // The first characters an accepted text may begin with, as a store
    // tests them (both cases of a letter where case does not count); none
    // when the initial is no ASCII letter or digit, which narrows nothing.
    QStringList initials() const
    {
        const QChar c = initial;
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!letter && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return {};
        if (letter && initialIgnoresCase)
            return {QString(c.toUpper()), QString(c.toLower())};
        return {QString(c)};
    }
};

using TBookmark = qint64; // the record's row id; 0 means none

// A table of the receipt book, reached through a cursor with a current
// record: one SQLite file under the database alias, or the table of a book
// on a server that the alias names (see TRecordStore).
//
// The cursor holds the row ids of the visible records in the active order
// (the keyset); a record's values are read by row id when the cursor reaches
// it. Posting and deleting write one transaction each and move the record's
// row id within the keyset, so nothing is read again in full.
//
// The class is split by concern: Table.cpp (opening, fields,
// notifications), TableCursor.cpp (moving, rows, bookmarks),
// TableEditing.cpp (insert, edit, post, cancel, delete), TableOrder.cpp
// (indexes, keyset, search) and TableFilter.cpp (the per-record filter).
// The store is a TRecordStore; stored values are StoredValue's.
class TTable : public QObject
{
    Q_OBJECT
public:
    using FilterRecordEvent = std::function<void(TTable& dataSet, bool& accept)>;

    explicit TTable(QObject* parent = nullptr);
    ~TTable() override;

    // The database alias ("Ze-Rendalix") or a folder path, and the file name.
    void setDatabaseName(const QString& name);
    const QString& databaseName() const { return m_databaseName; }
    void setTableName(const QString& fileName);
    const QString& tableName() const { return m_tableName; }
    // The table's file; for a book on a server, the table there as settings
    // name it.
    QString filePath() const;
    // The book the table belongs to (a folder, or a book on a server).
    TBook book() const;
    // The table lies in a book on a server, which several seats write.
    bool onServer() const;

    void open();
    void close();
    // Opens the file for reading only, whatever it allows (another program
    // holds the book). Takes effect at the next opening.
    void setReadOnly(bool on) { m_forceReadOnly = on; }
    bool forcedReadOnly() const { return m_forceReadOnly; }
    // The next open() takes over a book from before the change journal
    // (see TTableFile::open); the user has been asked.
    void setTakeOver(bool on) { m_takeOver = on; }
    // Why the open table reads only: its change journal is damaged; empty
    // when it is whole.
    QString journalDamage() const;
    // The open table is a book from before the journal, not taken over.
    bool needsTakeOver() const;
    void setActive(bool on) { on ? open() : close(); }
    bool active() const { return m_state != TDataSetState::dsInactive; }
    TDataSetState state() const { return m_state; }
    bool canModify() const;
    // What the quick check of the file's change journal finds at this
    // moment, one German line each; empty when nothing or when closed.
    QStringList checkJournal() const;
    JournalTable::Tip journalTip() const;
    // Festschreibung of the file (see TTableFile); invalid when none.
    QDate fixedUntil() const;
    void fixUntil(const QDate& date);
    qint64 changeableCount() const;
    // Why the receipt of a row (as a grid shows them) is final.
    TReceiptMark rowMark(int row) const;
    // Storno (see TTableFile): the record being inserted is saved as the
    // Storno of `nr` when it is posted.
    void setInsertCancels(qint64 nr) { m_insertCancels = nr; }
    qint64 cancelledBy(qint64 nr) const;
    qint64 cancels(qint64 nr) const;
    void checkCancellable(qint64 nr) const;

    // Cursor
    void first();
    void last();
    void next() { moveBy(1); }
    void prior() { moveBy(-1); }
    int moveBy(int distance);
    // Moves to a row of the visible order (0-based), as a grid does.
    void moveTo(int row);
    // Moves to the record with this number; false when it is not among the
    // visible records (deleted, or filtered out).
    bool moveToNumber(qint64 nr);
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool isEmpty() const { return m_bof && m_eof; }
    int recordCount() const { return int(m_keys.size()); }
    int recNo() const; // 1-based position of the current record, 0 when none

    // Rows as a grid shows them: the visible records plus, while inserting,
    // the new record at its place. rowValue throws EDatabaseError when the
    // record cannot be read (a damaged file); a record another program
    // deleted gives null values.
    int rowCount() const;
    int currentRow() const;
    QVariant rowValue(int row, int fieldIndex) const;

    // Reads the visible records one after another in their order, for a
    // whole list, without moving the cursor (TableRowReader.cpp). It takes
    // the visible row ids and the order when it is made and reads through a
    // connection of its own, so that it may read on another thread while
    // the table goes on; what changes afterwards is not seen.
    class TVisibleRowReader
    {
    public:
        TVisibleRowReader(const TTable& table, std::vector<int> fields);
        ~TVisibleRowReader();
        TVisibleRowReader(const TVisibleRowReader&) = delete;
        TVisibleRowReader& operator=(const TVisibleRowReader&) = delete;
        // The next record's fields as stored; false after the last. Throws
        // EDatabaseError when the file cannot be read.
        bool next(TRow& row);
        void rewind();

    private:
        enum class Mode { Parts, ByRowId, InOrder };
        void prepare();
        void loadPart();
        bool nextById(TRow& row, size_t until);

        std::unique_ptr<TRecordStore> m_file; // opened by the first read
        // InOrder: the store's own pass in the list's order, keeping the
        // records still visible.
        std::unique_ptr<TRecordStore::TOrderedScan> m_scan;
        std::optional<TRowIdSet> m_visible;
        std::function<std::unique_ptr<TRecordStore>()> m_open;
        bool m_prepared = false;
        size_t m_allCount = 0;     // the records of the order, visible or not
        bool m_rowIdOrder = false; // the list is in the file's order
        std::vector<int> m_fields;
        std::vector<qint64> m_ids; // the visible records, in order
        TKeyOrder m_order;
        Mode m_startMode = Mode::ByRowId;
        Mode m_mode = Mode::ByRowId;
        size_t m_pos = 0;       // the next visible record to hand out
        size_t m_byIdUntil = 0; // the first records, read by row id
        // Parts: the records of a stretch of the order, gathered by one
        // pass over the file and kept compactly until handed out.
        std::vector<qint32> m_slot; // by row id: place in the part, -1: none
        std::vector<char> m_partData;
        std::vector<quint32> m_partOffset; // per place; ~0u: not found
        size_t m_partFirst = 0;
        // By row id: records read a chunk at a time.
        std::vector<TRow> m_chunk;
        size_t m_chunkAt = 0;
    };

    // Fields of the current record
    int fieldCount() const { return int(m_fields.size()); }
    TField* field(int index) const { return m_fields.at(size_t(index)).get(); }
    TField* findField(const QString& name) const;
    TField* fieldByName(const QString& name) const; // throws when missing
    QList<TFieldDef> fieldDefs() const;
    // The display format of a field ("0.00"), kept across closing and opening.
    void setFieldDisplayFormat(const QString& fieldName, const QString& format);

    // Editing
    void insert();
    void append() { insert(); }
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    // Throws EDatabaseError when the current record cannot be deleted (a
    // final receipt, a Storno pair), so that nobody is asked first.
    void checkDeletable() const;
    // Leaves an edit state as moving does: posts a changed record (after the
    // implicit-post hook), drops an unchanged one.
    void checkBrowseMode();
    void updateRecord(); // the controls write their texts into the fields
    bool modified() const { return m_modified; }
    // Editing or inserting, with a field changed or a control holding a
    // change it has not written yet: what closing would lose.
    bool hasPendingChanges() const;
    void refresh();

    // Indexes
    QList<TIndexDef> indexDefs(); // read afresh from the file
    void updateIndexDefs();
    const QList<TIndexDef>& cachedIndexDefs() const { return m_indexDefsCache; }
    const QString& indexName() const { return m_indexName; }
    void setIndexName(const QString& name);
    const QString& indexFieldNames() const { return m_indexFieldNames; }
    void setIndexFieldNames(const QString& fields);
    QList<TField*> indexFields() const;

    // Moves to the first record whose key in the active order is equal to or
    // after the given values (the leading key fields); to the last record
    // when none is. Texts are converted by their key field.
    void findNearest(const QVariantList& keyValues);

    // Filter
    bool filtered() const { return m_filtered; }
    void setFiltered(bool on);
    const FilterRecordEvent& onFilterRecord() const { return m_onFilterRecord; }
    // The handler, and the ranges its accepted records are known to lie in.
    void setOnFilterRecord(FilterRecordEvent handler, QList<TFilterRange> narrowing = {});
    // Drops the handler without reading anything (its owner goes); the
    // visible records stay as they are until the next evaluation.
    void forgetFilterHandler() noexcept
    {
        m_onFilterRecord = {};
        m_narrowing.clear();
        m_accepted.reset();
    }
    // Evaluates the filter afresh, e.g. after its conditions changed.
    void refilter();
    // Switches the filter and its handler at once, evaluates it once and
    // moves to the first record.
    void setFilter(bool on, FilterRecordEvent handler, QList<TFilterRange> narrowing = {});

    // Bookmarks
    TBookmark bookmark() const;
    bool bookmarkValid(TBookmark bookmark) const;
    void gotoBookmark(TBookmark bookmark);

    // Bytes the cursor's row ids take: the visible order, the whole order
    // while filtered and the filter's verdicts.
    size_t keysetMemory() const
    {
        return m_keys.memoryBytes() + m_order.memoryBytes() + (m_accepted ? m_accepted->memoryBytes() : 0);
    }

    // While disabled, attached controls hear nothing; enabling tells them
    // that everything changed.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // Runs before a changed record is posted implicitly (by moving, inserting,
    // searching or changing the order); may throw to keep the record in edit.
    void setBeforeImplicitPost(std::function<void()> hook) { m_beforeImplicitPost = std::move(hook); }

    const QList<TDataSource*>& dataSources() const { return m_sources; }

    // Takes in what other seats of a book on a server wrote: each record
    // they saved moves to its place in the order (or leaves it), the
    // cursor stays on its record, and the controls hear of it. Runs by
    // itself twice a second while browsing; a record in edit waits for
    // its save. TableFollow.cpp.
    void followOthers() noexcept;

private:
    friend class TField;
    friend class TDataSource;

    void checkActive() const;
    void setState(TDataSetState state);
    void dataEvent(TDataEvent event, qintptr info = 0);

    // Order and keyset
    TKeyOrder activeOrder() const;
    // Reads the keyset in the active order, or takes the row ids given in
    // that order, and narrows it by the filter.
    void loadKeys(std::optional<std::vector<qint64>> ordered = std::nullopt);
    void switchFilter(bool on); // TableFilter.cpp
    bool isRowIdOrder() const;
    // Every record's row id, in the active order (filtered or not).
    std::vector<qint64> wholeOrder() const;
    static std::vector<qint64> sortedIds(std::vector<qint64> ids);
    void switchOrder(const QString& indexName, const QString& fieldNames);
    size_t lowerBound(const TKeySet& keys, const TRow& key, qint64 rowid, int count = -1) const;
    void removeFromKeys(TKeySet& keys, qint64 rowid, const TRow& key);
    // Where the cursor stands after the order changed: on `rowid` when it is
    // still visible, else on the first record.
    void placeCursorOn(qint64 rowid);

    // Filter
    TRowIdSet evaluateFilter();
    bool acceptsStored(const TRow& row);

    // Cursor
    // The record with a row id, shared; null when no record has it.
    std::shared_ptr<const TRow> row(qint64 rowid) const;
    // The record at a position of the keyset; a store whose reads are
    // round trips reads its neighbours with it.
    std::shared_ptr<const TRow> rowAt(size_t pos) const;
    // Moves the cursor to a position of the keyset once its record has been
    // read; a failed read leaves the cursor where it was.
    void setPosition(int pos);
    qint64 currentRowId() const;
    // The current record vanished (another program deleted it): it leaves
    // the keyset and the cursor moves to its neighbour.
    void dropVanishedRecord();
    // Lets go of the edit lock of the record that was in edit.
    void releaseEditLock() noexcept;
    // A record another seat saved or deleted, taken into the keyset.
    void takeOthersChange(qint64 rowid);

    QVariant fieldValue(int index) const;
    void setFieldValue(TField* field, const QVariant& value);

    QString m_databaseName;
    QString m_tableName;
    bool m_forceReadOnly = false;
    bool m_takeOver = false;
    std::unique_ptr<TRecordStore> m_file; // while open
    TDataSetState m_state = TDataSetState::dsInactive;
    std::vector<std::unique_ptr<TField>> m_fields;
    int m_autoIncField = -1;
    QHash<QString, QString> m_displayFormats;

    // Cursor
    TKeySet m_order;            // every record, in the active order (only while filtered)
    TKeySet m_keys;             // the visible records, in the active order
    bool m_keysAreOrder = true; // no filter narrows m_order
    int m_pos = -1;
    bool m_bof = true;
    bool m_eof = true;
    TRow m_current;
    qint64 m_insertCancels = 0; // the record being inserted is a Storno of this
    qint64 m_editLock = 0;      // the record whose edit lock this table holds
    TRow m_buffer;              // the record in edit or insert
    bool m_modified = false;
    int m_insertRow = -1;
    mutable TRowCache m_rows{1024};

    QString m_indexName;
    QString m_indexFieldNames;
    TKeyOrder m_activeOrder;
    QList<TIndexDef> m_indexDefsCache;

    bool m_filtered = false;
    std::optional<TRowIdSet> m_accepted; // passed the filter when last evaluated; none: to evaluate
    FilterRecordEvent m_onFilterRecord;
    QList<TFilterRange> m_narrowing;
    const TScanRecord* m_filterScan = nullptr; // the scan whose record the filter looks at
    const TRow* m_filterRow = nullptr;         // a single record the filter looks at

    int m_disableCount = 0;
    TDataSetState m_disabledState = TDataSetState::dsInactive;
    std::function<void()> m_beforeImplicitPost;
    QList<TDataSource*> m_sources;
    QTimer m_follow; // asks for other seats' writes
};

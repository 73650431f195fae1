/*
 * Adds receipts to an existing SQLite table file, together with their change-journal entries. The
 * constructor opens the file for writing, checks the field names against the receipt table's
 * definition and prepares one INSERT. That INSERT also fills the sort-key columns that the file's
 * case-insensitive indexes need. begin() opens an immediate transaction and starts the journal
 * writer. add() and addStorno() both go through insert(), and commit() ends the batch, so begin()
 * must come before the adds.
 */
#include "ReceiptAppender.h"

#include "Collation.h"
#include "Schema.h"
#include "Sqlite.h"
#include "base/Errors.h"
#include "journal/JournalTable.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

struct TReceiptAppender::Open {
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db{nullptr, sqlite3_close};
    // `insert` is the prepared INSERT. `state` reads one row's journal state by row id and is
    // prepared only when the file has a journal.
    Sqlite::Statement insert, state;
    std::optional<JournalTable::TWriter> journal;
    std::optional<Sqlite::Transaction> batch;
    // For each sort key column, the value it is the key of.
    QList<int> sortKeyOf;
};

TReceiptAppender::TReceiptAppender(const QString& filePath, const QStringList& fields)
    : m(std::make_unique<Open>())
{
    const TTableDef& def = Schema::receiptTable();
    // A missing file gets its own message here. Without SQLITE_OPEN_CREATE in the flags below,
    // opening never creates a file.
    if (!QFileInfo(filePath).isFile())
        throw EDatabaseError(QStringLiteral("Die %1 existiert nicht").arg(Schema::shownTable(filePath)));
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(filePath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // The handle is owned before `rc` is checked, because SQLite can hand one out even when
    // opening fails, and it must still be closed.
    m->db.reset(db);
    if (rc != SQLITE_OK)
        throw EDatabaseError(Sqlite::describe(rc, filePath, db ? Sqlite::lastError(db) : QString()));
    // Waits up to 2000 ms on a locked database before a statement fails.
    sqlite3_busy_timeout(db, 2000);
    Collation::install(db);
    Sqlite::execute(db, QStringLiteral("PRAGMA synchronous = NORMAL"));

    QStringList columns;
    for (const QString& f : fields) {
        if (std::none_of(def.fields.cbegin(), def.fields.cend(),
                         [&f](const TFieldDef& d) { return d.name == f; }))
            throw EDatabaseError(QStringLiteral("Feld „%1“ nicht gefunden").arg(f));
        columns << Schema::quoted(f);
    }
    for (const TIndexDef& ix : def.indexes)
        if (ix.options.testFlag(ixCaseInsensitive))
            for (const QString& f : ix.fieldList())
                if (const int at = int(fields.indexOf(f)); at >= 0) {
                    columns << Schema::quoted(Schema::sortKeyColumn(f));
                    m->sortKeyOf << at;
                }
    QStringList places;
    // Placeholders ?1..?n, numbered to match the bind positions used in insert().
    for (int i = 1; i <= columns.size(); ++i)
        places << QStringLiteral("?%1").arg(i);
    m->insert =
        Sqlite::Statement(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(Schema::quoted(def.sqlName), columns.join(QStringLiteral(", ")),
                                       places.join(QStringLiteral(", "))));
    if (JournalTable::present(db)) {
        m->journal.emplace(db);
        m->state =
            Sqlite::Statement(db, JournalTable::stateQuery(db, def, QStringLiteral("WHERE rowid = ?1")));
    }
}

TReceiptAppender::~TReceiptAppender() = default;

void TReceiptAppender::begin()
{
    m->batch.emplace(m->db.get(), Sqlite::Transaction::Immediate);
    if (m->journal)
        m->journal->start();
}

qint64 TReceiptAppender::add(const QVariantList& values)
{
    return insert(values, 0);
}

qint64 TReceiptAppender::addStorno(qint64 cancelled, const QVariantList& values)
{
    return insert(values, cancelled);
}

qint64 TReceiptAppender::insert(const QVariantList& values, qint64 cancelled)
{
    Sqlite::Statement& insert = m->insert;
    insert.reset();
    for (int i = 0; i < values.size(); ++i)
        insert.bind(i + 1, values.at(i));
    // Each key is bound after the values, at values.size() + k + 1. This assumes one value per
    // field given to the constructor: with 2 values and one key, the key goes to ?3.
    for (int k = 0; k < m->sortKeyOf.size(); ++k)
        insert.bind(int(values.size()) + k + 1, Collation::sortKey(values.at(m->sortKeyOf.at(k)).toString()));
    insert.exec();
    // The new row id is the receipt number that is returned.
    const qint64 nr = sqlite3_last_insert_rowid(m->db.get());
    if (m->journal) {
        const TTableDef& def = Schema::receiptTable();
        // Reads a row's stored state as the journal records it. The statement is reset before and
        // after, so it can be reused for the next row.
        const auto state = [&](qint64 of) {
            m->state.reset();
            m->state.bindInt64(1, of);
            m->state.step();
            ChangeJournal::Fields fields = JournalTable::stateOf(m->state, def);
            m->state.reset();
            return fields;
        };
        // A Storno entry records the cancelled receipt's state and the new row's state. A new
        // receipt has no earlier state.
        if (cancelled != 0)
            m->journal->append(ChangeJournal::Kind::Storno, nr, state(cancelled), state(nr), cancelled);
        else
            m->journal->append(ChangeJournal::Kind::New, nr, {}, state(nr));
    }
    return nr;
}

void TReceiptAppender::commit()
{
    m->batch->commit();
    // Emptying the optional lets the next begin() emplace a fresh transaction.
    m->batch.reset();
}

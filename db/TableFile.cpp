/*
 * Keeps one SQLite file as a record store. open() connects, takes the first user table, refuses
 * files whose layout a known book definition rejects, and judges the change journal. When it may
 * write, it brings the file up to date in one immediate transaction before reading the field list
 * and preparing reusable statements. Every write runs through inTransaction, so the record, its
 * sort-key columns and its journal entry are committed together or not at all, and a throw from
 * refuseFinal undoes the change. Prepared statements are reset before and after use. The journal
 * queries exist only for a journaled, undamaged file, and the journal writer only when the file is
 * also writable.
 */
#include "TableFile.h"

#include "base/Shown.h"

#include "LayoutCheck.h"

#include "Backup.h"
#include "Book.h"
#include "Collation.h"
#include "FilterScan.h"
#include "base/Errors.h"
#include "db/journal/BookCheck.h"
#include "db/journal/JournalTable.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>
#include <limits>
#include <sqlite3.h>
#include <unistd.h>

namespace
{

// How long a write waits for another program's lock on the book.
constexpr int BusyTimeoutMs = 1000;

// An error of SQLite that came without the file's name gets it.
EDatabaseError naming(const EDatabaseError& e, const QString& path)
{
    // An error that already names the file passes unchanged.
    if (e.message().contains(path))
        return e;
    // The mask reduces an extended code to its primary one; for example SQLITE_IOERR_READ (266)
    // becomes SQLITE_IOERR (10). Only these file-level failures get a text naming the path.
    // Others, such as constraint errors, keep their message. The full extended code stays in the
    // new error.
    switch (e.code() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
        return EDatabaseError(Sqlite::describe(e.code(), path, {}), e.code());
    default:
        return e;
    }
}

// Whether the file is a table in write-ahead mode (file format 2).
bool inWriteAheadMode(const QString& path)
{
    // Reads the first 20 header bytes. Bytes 18 and 19 are the write and read format versions,
    // both 2 in write-ahead mode. A file that can't be opened or is shorter counts as not in that
    // mode.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header[18] == 2 && header[19] == 2;
}

} // namespace

TTableFile::TTableFile() = default;

TTableFile::~TTableFile()
{
    // open() also calls close() first, so reopening an object starts from nothing.
    close();
}

void TTableFile::close()
{
    // The statements go before sqlite3_close, which does not close a connection that still has
    // unfinalized statements. sqlite3_close on a null handle does nothing, so closing twice is
    // harmless.
    m_selectRow.reset();
    m_selectKey.reset();
    m_insert.reset();
    m_update.reset();
    m_delete.reset();
    m_updateSortKeys.reset();
    m_selectState.reset();
    m_selectFixed.reset();
    m_selectEntryBefore.reset();
    m_selectCancelledBy.reset();
    m_selectCancels.reset();
    m_journal.reset();
    m_def = nullptr;
    m_fields.clear();
    m_sortKeys.clear();
    m_keyColumns = 0;
    sqlite3_close(m_db);
    m_db = nullptr;
}

void TTableFile::open(const QString& path, bool forReading, bool takeOver)
{
    close();
    // Damage and take-over state from an earlier open must not carry over.
    m_damage.clear();
    m_needsTakeOver = false;
    if (!QFileInfo(path).isFile())
        throw EDatabaseError(QStringLiteral("Die %1 existiert nicht").arg(Schema::shownTable(path)));
    m_path = path;
    // Writing needs the file and, for the journal beside it, its folder.
    const bool writable = !forReading && ::access(QFile::encodeName(path).constData(), W_OK) == 0 &&
                          ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) == 0;
    qint64 fileVersion = 0;
    try {
        openConnection(path, writable);
        {
            // The data table is the first ordinary table by rowid, skipping SQLite's own tables
            // and the sort-key table. A file without one is reported as not a database.
            Sqlite::Statement tables(m_db,
                                     QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                                                    "name NOT LIKE 'sqlite!_%' ESCAPE '!' AND name <> ?1 "
                                                    "ORDER BY rowid"));
            tables.bind(1, QString::fromLatin1(Schema::SortKeyTable));
            if (!tables.step())
                throw EDatabaseError(Sqlite::describe(SQLITE_NOTADB, path, {}), SQLITE_NOTADB);
            m_sqlName = tables.value(0).toString();
            Sqlite::Statement version(m_db, QStringLiteral("PRAGMA user_version"));
            version.step();
            fileVersion = version.int64(0);
            // A file newer than Schema::Version is refused before anything changes. Older files
            // are upgraded in bringUpToDate, but only when the file is writable.
            if (fileVersion > Schema::Version)
                throw EDatabaseError(QStringLiteral("Die %1 hat ein unbekanntes Format (Version %2)")
                                         .arg(Schema::shownTable(path))
                                         .arg(fileVersion));
        } // no statement may stay open: the journal mode changes only without one
        // A file of another program is refused before anything in it changes.
        if (const TTableDef* def = LayoutCheck::bookTable(path)) {
            const QStringList problems = LayoutCheck::problems(m_db, *def, LayoutCheck::Journal::Excluded);
            if (!problems.isEmpty())
                throw EDatabaseError(LayoutCheck::refusal(path, problems));
            // m_def stays null for a file no book definition knows. Such a file skips the journal
            // assessment, addLaterFields and every journal statement.
            m_def = def;
            if (def->journaled)
                assessJournal(fileVersion);
        }
        // A damaged journal is never replaced, and a book from before the
        // journal is taken over only when asked to: until then, both read.
        m_readOnly = !writable || sqlite3_db_readonly(m_db, "main") == 1 || !m_damage.isEmpty() ||
                     (m_needsTakeOver && !takeOver);
        // bringUpToDate may still set m_readOnly itself, when the file refuses the write lock as
        // read-only.
        if (!m_readOnly)
            bringUpToDate();
        // Read here as well because a read-only open skips bringUpToDate.
        readSortKeys();
        QSet<QString> keyColumns;
        // Iterating m_sortKeys yields its values, the key column names. These columns are left out
        // of m_fields, so the field list never shows the derived key columns.
        for (const QString& c : std::as_const(m_sortKeys))
            keyColumns.insert(c);
        Sqlite::Statement columns(m_db, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1)"));
        columns.bind(1, m_sqlName);
        while (columns.step()) {
            const QString name = columns.value(0).toString();
            if (!keyColumns.contains(name))
                m_fields.push_back(
                    Schema::fieldFromSql(name, columns.value(1).toString(), columns.int64(2) != 0));
        }
        prepareStatements();
    } catch (const EDatabaseError& e) {
        // The error's own code wins, else the connection's last code. Both must be read before
        // close() drops m_db. A message already naming the path is rethrown as it is.
        const int code = e.code() ? e.code() : (m_db ? sqlite3_errcode(m_db) : 0);
        close();
        if (e.message().contains(path))
            throw;
        throw naming(EDatabaseError(e.message(), code), path);
    }
}

void TTableFile::openConnection(const QString& path, bool writable)
{
    QByteArray name = QFile::encodeName(path);
    // A table in write-ahead mode (as earlier versions wrote them) needs a
    // shared-memory file beside it even for reading; on media that cannot
    // be written it is read as it lies, when no unmerged log is beside it.
    if (!writable && inWriteAheadMode(path) && QFileInfo(path + QStringLiteral("-wal")).size() == 0)
        name = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    // For a read-only table in write-ahead mode with an empty or absent -wal file, name is a file:
    // URI with immutable=1. Only SQLITE_OPEN_URI makes SQLite read that parameter.
    const int flags =
        (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    // m_db may hold a handle even on failure. open()'s catch releases it through close().
    if (rc != SQLITE_OK) {
        const QString detail = m_db ? Sqlite::lastError(m_db) : QString();
        throw EDatabaseError(Sqlite::describe(rc, path, detail), rc);
    }
    // Extended codes are why naming() and bringUpToDate mask codes with 0xff.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    // Collations belong to a connection, so each new connection needs them before any statement
    // uses them.
    Collation::install(m_db);
}

// Whether the journal of a journaled table is whole in its layout and
// filled where there are records. A missing journal is damage in a file of
// the journal's version or in one a backup knows with its journal; only
// in a file from before the journal is it a book to take over.
void TTableFile::assessJournal(qint64 version)
{
    const QString fileName = QFileInfo(m_path).fileName();
    QString what;
    if (JournalTable::present(m_db)) {
        QStringList layout;
        // A journal whose layout differs is damage, and the message names its problems.
        JournalTable::layoutProblems(m_db, layout);
        if (!layout.isEmpty()) {
            what = QStringLiteral("hat ein anderes Format (%1)").arg(layout.join(QStringLiteral("; ")));
        } else {
            // A journal without entries while the table has records cannot be the journal of these
            // records.
            Sqlite::Statement emptied(
                m_db,
                QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM %1) AND EXISTS (SELECT 1 FROM %2)")
                    .arg(Schema::quoted(QString::fromLatin1(JournalTable::Name)), Schema::quoted(m_sqlName)));
            if (emptied.step() && emptied.int64(0))
                what = QStringLiteral("ist leer, obwohl die Tabelle Datensätze hat");
        }
    } else if (version >= Schema::JournalVersion) {
        // In a file of the journal's version, a missing journal is damage.
        what = QStringLiteral("fehlt");
    } else if (Backup::journalRecorded(QFileInfo(m_path).absolutePath(), fileName)) {
        what = QStringLiteral("fehlt, obwohl eine Sicherung es kennt");
    } else {
        // Only an old file that no backup knows with a journal is taken over. It gets no damage,
        // so open() may write to it when asked.
        m_needsTakeOver = true;
        return;
    }
    if (what.isEmpty())
        return;
    // Setting m_damage makes open() read-only and makes prepareStatements skip all journal
    // statements. The message names the newest sound backup when there is one.
    const QString backup = Backup::newestSound(QFileInfo(m_path).absolutePath());
    m_damage = QStringLiteral("Das Änderungsprotokoll der %1 %2. Das Quittungsbuch ist beschädigt "
                              "oder wurde außerhalb von Rendalix verändert; es wird nur zum Lesen geöffnet, "
                              "und nichts darin wird übernommen oder überschrieben. %3")
                   .arg(Schema::shownTable(m_path), what,
                        backup.isEmpty() ? QStringLiteral("Eine Sicherung dieses Buchs gibt es nicht.")
                                         : QStringLiteral("Spielen Sie die neueste Sicherung „%1“ mit „Datei "
                                                          "– Sicherung zurückspielen…“ zurück.")
                                               .arg(backup));
}

// Makes a writable table what this version expects: rollback journal,
// current format, sort keys built by the collation in use. Proves on the
// way that no other program holds the table, without changing it when
// nothing is to change.
void TTableFile::bringUpToDate()
{
    // A rollback journal lets a table be read from read-only media and
    // folders and is safe on any file system; earlier versions wrote a
    // write-ahead log. Converting needs the table alone; when another
    // program has it open, it stays as it is for now.
    {
        Sqlite::Statement mode(m_db, QStringLiteral("PRAGMA journal_mode"));
        const bool rollback = mode.step() && mode.value(0).toString().compare(QLatin1String("delete"),
                                                                              Qt::CaseInsensitive) == 0;
        mode.reset();
        if (!rollback)
            sqlite3_exec(m_db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    }
    // FULL syncs the file at every commit.
    Sqlite::execute(m_db, QStringLiteral("PRAGMA synchronous = FULL"));
    // Held in an optional so that a failed begin can end the upgrade quietly instead of
    // propagating.
    std::optional<Sqlite::Transaction> upgrade;
    try {
        upgrade.emplace(m_db, Sqlite::Transaction::Immediate);
    } catch (const EDatabaseError& e) {
        // Only a read-only refusal turns into read-only use. A busy or any other error is thrown
        // with the file named.
        if ((e.code() & 0xff) != SQLITE_READONLY)
            throw naming(e, m_path);
        m_readOnly = true;
        return;
    }
    bool changed = false;
    Sqlite::Statement version(m_db, QStringLiteral("PRAGMA user_version"));
    version.step();
    const qint64 current = version.int64(0);
    version.reset();
    // A file from before sort keys: every index is reread, and those in the German collation are
    // converted.
    if (current < Schema::SortKeyVersion) {
        // Version 1: name indexes in the collation GERMAN_CI, which
        // standard tools lack, become indexes over sort key columns.
        // Every index is made anew in its place, so that the indexes
        // keep their order.
        struct Index {
            QString name;
            QString sql;
            QStringList fields;
            TIndexOptions options;
            bool german = false;
        };
        std::vector<Index> indexes;
        {
            Sqlite::Statement list(m_db,
                                   QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type = 'index' "
                                                  "AND tbl_name = ?1 AND sql IS NOT NULL ORDER BY rowid"));
            list.bind(1, m_sqlName);
            Sqlite::Statement info(m_db, QStringLiteral("SELECT name, desc, coll FROM pragma_index_xinfo(?1) "
                                                        "WHERE key = 1 ORDER BY seqno"));
            Sqlite::Statement unique(
                m_db, QStringLiteral("SELECT \"unique\" FROM pragma_index_list(?1) WHERE name = ?2"));
            while (list.step()) {
                // Each index starts out case-insensitive. german records whether any of its key
                // columns used the German collation; only such indexes use these options.
                Index ix{list.value(0).toString(), list.value(1).toString(), {}, ixCaseInsensitive};
                info.reset();
                info.bind(1, ix.name);
                while (info.step()) {
                    ix.fields << info.value(0).toString();
                    if (info.int64(1))
                        ix.options |= ixDescending;
                    ix.german =
                        ix.german || info.value(2).toString() == QLatin1String(Schema::GermanCollation);
                }
                unique.reset();
                unique.bind(1, m_sqlName);
                unique.bind(2, ix.name);
                if (unique.step() && unique.int64(0))
                    ix.options |= ixUnique;
                indexes.push_back(ix);
            }
        }
        QStringList keyed;
        for (const Index& ix : indexes) {
            // Indexes are dropped and recreated one at a time in their stored order, so their
            // order in sqlite_schema, which readIndexDefs reports, is kept. Indexes that aren't
            // German get their stored SQL back unchanged.
            Sqlite::execute(m_db, QStringLiteral("DROP INDEX %1").arg(Schema::quoted(ix.name)));
            if (!ix.german) {
                Sqlite::execute(m_db, ix.sql);
                continue;
            }
            // A field shared by several indexes gets its sort-key column once. keyed remembers the
            // fields across indexes.
            for (const QString& f : ix.fields)
                if (!keyed.contains(f)) {
                    keyed << f;
                    for (const QString& sql : Schema::sortKeyStatements(m_sqlName, f, true))
                        Sqlite::execute(m_db, sql);
                }
            // The new index names its fields joined by ';'.
            Sqlite::execute(m_db, Schema::indexStatement(
                                      m_sqlName, {ix.name, ix.fields.join(QLatin1Char(';')), ix.options}));
        }
        changed = true;
    }
    // Read after the conversion, which may have created the sort-key table, and before
    // maintainSortKeys, which walks m_sortKeys.
    readSortKeys();
    maintainSortKeys();
    // Only a known layout can say which fields are missing.
    const QStringList added = m_def ? addLaterFields() : QStringList();
    // A book from before the journal, taken over as asked: the journal
    // begins with the records as they are found.
    if (m_needsTakeOver) {
        // The journal tables are created before takeOver() fills them with the records as they
        // stand.
        for (const QString& sql : JournalTable::createStatements())
            Sqlite::execute(m_db, sql);
        takeOver();
    }
    // The journal says when and by whom the layout changed, and how.
    if (!added.isEmpty() && m_def->journaled && JournalTable::present(m_db)) {
        // The layout change gets an entry only when fields were added and a journal is present,
        // including one just taken over. The before and after values hold the old and new format
        // numbers.
        JournalTable::TWriter writer(m_db);
        writer.start();
        writer.append(ChangeJournal::Kind::Umstellung, 0, {{QStringLiteral("Format"), current}},
                      {{QStringLiteral("Format"), qint64(Schema::Version)},
                       {QStringLiteral("Neue Felder"), added.join(QStringLiteral(", "))}});
    }
    if (current < Schema::Version) {
        Sqlite::execute(m_db, QStringLiteral("PRAGMA user_version = %1").arg(Schema::Version));
        changed = true;
    }
    // total_changes counts the rows this connection changed, so it also catches sort-key fills and
    // journal rows. Example: a current file whose keys are all built changes nothing, and the
    // transaction ends uncommitted.
    changed = changed || sqlite3_total_changes(m_db) > 0;
    if (changed)
        upgrade->commit(); // else nothing is written: the destructor lets go
    m_needsTakeOver = false;
}

// The fields a later layout declares that the table lacks, added empty;
// their captions, in the declaration's order.
QStringList TTableFile::addLaterFields()
{
    const QSet<QString> columns = Sqlite::columnNames(m_db, m_sqlName);
    QStringList added;
    for (const TFieldDef& f : m_def->fields) {
        // Fields with since 0 belong to the first layout and are never added. Present columns are
        // skipped, and missing ones are appended with no values.
        if (f.since == 0 || columns.contains(f.name))
            continue;
        Sqlite::execute(m_db,
                        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                            .arg(Schema::quoted(m_sqlName), Schema::quoted(f.name), Schema::sqlType(f)));
        added << f.shown();
    }
    return added;
}

void TTableFile::readSortKeys()
{
    m_sortKeys.clear();
    Sqlite::Statement exists(
        m_db, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1"));
    exists.bind(1, QString::fromLatin1(Schema::SortKeyTable));
    // Without the sort-key table the map stays empty, and no field has a key column.
    if (!exists.step())
        return;
    Sqlite::Statement keys(m_db, QStringLiteral("SELECT \"column\", \"field\" FROM %1")
                                     .arg(Schema::quoted(QString::fromLatin1(Schema::SortKeyTable))));
    // The map key is the field and the value is its sort-key column.
    while (keys.step())
        m_sortKeys.insert(keys.value(1).toString(), keys.value(0).toString());
}

// Builds the keys that are missing (a record another program added or
// renamed) and, when the collation is not the one that built them, all of
// them. Runs inside the transaction of bringUpToDate().
void TTableFile::maintainSortKeys()
{
    const QString table = Schema::quoted(m_sqlName);
    const QString keyTable = Schema::quoted(QString::fromLatin1(Schema::SortKeyTable));
    for (auto it = m_sortKeys.cbegin(); it != m_sortKeys.cend(); ++it) {
        const QString field = Schema::quoted(it.key());
        const QString column = Schema::quoted(it.value());
        Sqlite::Statement recorded(
            m_db, QStringLiteral("SELECT \"collation\" FROM %1 WHERE \"column\" = ?1").arg(keyTable));
        recorded.bind(1, it.value());
        // The keys are current when the recorded collation version equals the one in use. Then
        // only rows that have a text but no key are filled; otherwise every row's key is rebuilt.
        const bool current = recorded.step() && recorded.value(0).toString() == Collation::version();
        recorded.reset();
        Sqlite::Statement update(m_db,
                                 QStringLiteral("UPDATE %1 SET %2 = ?1 WHERE rowid = ?2").arg(table, column));
        // Read in slices, then written: a scan must not run over rows it
        // is changing.
        Sqlite::Statement slice(
            m_db, current
                      ? QStringLiteral("SELECT rowid, %1 FROM %2 WHERE %3 IS NULL AND %1 IS NOT NULL "
                                       "AND rowid > ?1 ORDER BY rowid LIMIT 20000")
                            .arg(field, table, column)
                      : QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid > ?1 ORDER BY rowid LIMIT 20000")
                            .arg(field, table));
        // Starts below every rowid, so the first slice begins at the lowest row. Each slice
        // continues after the last rowid read, and the loop ends on the first empty slice.
        // Example: 45000 rows give slices of 20000, 20000 and 5000, then an empty one.
        qint64 last = std::numeric_limits<qint64>::min();
        for (;;) {
            std::vector<std::pair<qint64, QVariant>> rows;
            slice.reset();
            slice.bindInt64(1, last);
            while (slice.step())
                rows.emplace_back(slice.int64(0), slice.value(1));
            if (rows.empty())
                break;
            for (const auto& [rowid, text] : rows) {
                update.reset();
                // A null field gets a null key.
                update.bind(1, text.isNull() ? QVariant() : QVariant(Collation::sortKey(text.toString())));
                update.bindInt64(2, rowid);
                update.exec();
            }
            last = rows.back().first;
        }
        // The collation version is recorded only after a full rebuild of that column's keys.
        if (!current) {
            Sqlite::Statement record(
                m_db, QStringLiteral("UPDATE %1 SET \"collation\" = ?1 WHERE \"column\" = ?2").arg(keyTable));
            record.bind(1, Collation::version());
            record.bind(2, it.value());
            record.exec();
        }
    }
}

// One entry "Übernahme" per record, in the order of their numbers.
void TTableFile::takeOver()
{
    // Each record gets one entry with an empty before state and its state as found as the after
    // state, in rowid order.
    Sqlite::Statement all(m_db, JournalTable::stateQuery(m_db, *m_def, QStringLiteral("ORDER BY rowid")));
    JournalTable::TWriter writer(m_db);
    writer.start();
    // Rows are appended to another table than the one read: the scan is
    // not disturbed by them.
    while (all.step())
        writer.append(ChangeJournal::Kind::Uebernahme, all.int64(0), {}, JournalTable::stateOf(all, *m_def));
}

ChangeJournal::Fields TTableFile::storedState(qint64 rowid) const
{
    ChangeJournal::Fields state;
    // Without the state query (no journal, or a damaged one) and for a missing row, the result is
    // empty Fields.
    if (!m_selectState)
        return state;
    Sqlite::Statement& s = *m_selectState;
    s.reset();
    s.bindInt64(1, rowid);
    if (s.step())
        state = JournalTable::stateOf(s, *m_def);
    // Reset after reading so that the statement keeps no read open between calls.
    s.reset();
    return state;
}

JournalTable::Tip TTableFile::journalTip() const
{
    // Without a usable journal the tip is default-constructed.
    return m_selectState ? JournalTable::tip(m_db) : JournalTable::Tip();
}

QStringList TTableFile::checkJournal() const
{
    // With nothing to check, the list of problems is empty.
    if (!m_db || !m_def || !m_def->journaled || !m_selectState)
        return {};
    return BookCheck::quick(m_db, *m_def);
}

void TTableFile::prepareStatements()
{
    QStringList all, names, placeholders, assignments;
    int n = 0;
    // Example with the fields Nr (ftAutoInc), Datum and Betrag. The SELECT reads all three. The
    // INSERT names Datum and Betrag as ?1 and ?2. The UPDATE sets Datum = ?1 and Betrag = ?2 WHERE
    // rowid = ?3. Number fields are left out of writes so that the engine numbers new rows.
    // m_selectRow keeps the m_fields order, so readRow's value i is field i.
    for (const TFieldDef& f : m_fields) {
        all << Schema::quoted(f.name);
        if (f.type == ftAutoInc)
            continue;
        ++n;
        names << Schema::quoted(f.name);
        placeholders << QStringLiteral("?%1").arg(n);
        assignments << QStringLiteral("%1 = ?%2").arg(Schema::quoted(f.name)).arg(n);
    }
    const QString table = Schema::quoted(m_sqlName);
    m_selectRow = std::make_unique<Sqlite::Statement>(
        m_db,
        QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1").arg(all.join(QStringLiteral(", ")), table));
    m_insert = std::make_unique<Sqlite::Statement>(
        m_db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))));
    m_update =
        std::make_unique<Sqlite::Statement>(m_db, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                                                      .arg(table, assignments.join(QStringLiteral(", ")))
                                                      .arg(n + 1));
    m_delete = std::make_unique<Sqlite::Statement>(
        m_db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(table));
    // Every later test of m_selectState, m_journal or the receipt statements depends on this
    // condition.
    if (m_def && m_def->journaled && m_damage.isEmpty() && JournalTable::present(m_db)) {
        m_selectState = std::make_unique<Sqlite::Statement>(
            m_db, JournalTable::stateQuery(m_db, *m_def, QStringLiteral("WHERE rowid = ?1")));
        if (m_def->fileName == Schema::receiptTable().fileName) {
            // Asked with every receipt shown and every write: which Storno
            // cancels it, which one it cancels, and the Festschreibung. The
            // index of the references holds only Stornos ("Bezug" <> 0);
            // SQLite takes it only when the query says so itself, since a
            // bound value implies nothing.
            const QString journal = Schema::quoted(QString::fromLatin1(JournalTable::Name));
            const int storno = int(ChangeJournal::Kind::Storno);
            // The record of the newest Storno entry that refers to nr, provided that record still
            // exists.
            m_selectCancelledBy = std::make_unique<Sqlite::Statement>(
                m_db, QStringLiteral("SELECT p.\"Nr\" FROM %1 p WHERE p.\"Bezug\" = ?1 AND p.\"Bezug\" <> 0 "
                                     "AND p.\"Art\" = %2 AND EXISTS (SELECT 1 FROM %3 WHERE rowid = "
                                     "p.\"Nr\") ORDER BY p.\"Eintrag\" "
                                     "DESC LIMIT 1")
                          .arg(journal)
                          .arg(storno)
                          .arg(table));
            // The reference of the newest Storno entry of nr, that is, the record nr cancels.
            m_selectCancels = std::make_unique<Sqlite::Statement>(
                m_db, QStringLiteral("SELECT \"Bezug\" FROM %1 WHERE \"Nr\" = ?1 AND \"Art\" = %2 ORDER BY "
                                     "\"Eintrag\" DESC LIMIT 1")
                          .arg(journal)
                          .arg(storno));
            // Whether nr has any journal entry older than the given entry number.
            m_selectEntryBefore = std::make_unique<Sqlite::Statement>(
                m_db, QStringLiteral("SELECT 1 FROM %1 WHERE \"Nr\" = ?1 AND \"Eintrag\" < ?2 LIMIT 1")
                          .arg(journal));
            // The newest Festschreibung entry. It has Nr 0 because it concerns the whole book.
            m_selectFixed = std::make_unique<Sqlite::Statement>(
                m_db,
                QStringLiteral("SELECT \"Daten\", \"Eintrag\" FROM %1 WHERE \"Nr\" = 0 AND \"Art\" = %2 "
                               "ORDER BY \"Eintrag\" DESC LIMIT 1")
                    .arg(journal)
                    .arg(int(ChangeJournal::Kind::Festschreibung)));
        }
        // The writer exists only when writable, so a read-only open journals nothing.
        if (!m_readOnly)
            m_journal = std::make_unique<JournalTable::TWriter>(m_db);
    }
    // Placeholders are numbered in m_fields order. writeSortKeys binds in that same order, with
    // ?k+1 as the rowid.
    if (!m_sortKeys.isEmpty()) {
        QStringList keys;
        int k = 0;
        for (const TFieldDef& f : m_fields)
            if (m_sortKeys.contains(f.name))
                keys << QStringLiteral("%1 = ?%2").arg(Schema::quoted(m_sortKeys.value(f.name))).arg(++k);
        m_updateSortKeys =
            std::make_unique<Sqlite::Statement>(m_db, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                                                          .arg(table, keys.join(QStringLiteral(", ")))
                                                          .arg(k + 1));
    }
}

QList<TIndexDef> TTableFile::readIndexDefs() const
{
    QList<TIndexDef> defs;
    // The automatic number field is reported as a primary, unique index without a name, since
    // sqlite_schema lists no index for it.
    for (const TFieldDef& f : m_fields)
        if (f.type == ftAutoInc)
            defs.append({QString(), f.name, ixPrimary | ixUnique});
    // Inverted so that a sort-key column leads back to its field.
    QHash<QString, QString> fieldOfKey;
    for (auto it = m_sortKeys.cbegin(); it != m_sortKeys.cend(); ++it)
        fieldOfKey.insert(it.value(), it.key());
    Sqlite::Statement list(
        m_db, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 "
                             "AND sql IS NOT NULL ORDER BY rowid"));
    list.bind(1, m_sqlName);
    Sqlite::Statement info(m_db, QStringLiteral("SELECT cid, name, desc, coll FROM pragma_index_xinfo(?1) "
                                                "WHERE key = 1 ORDER BY seqno"));
    Sqlite::Statement unique(m_db,
                             QStringLiteral("SELECT \"unique\" FROM pragma_index_list(?1) WHERE name = ?2"));
    while (list.step()) {
        TIndexDef def;
        def.name = list.value(0).toString();
        info.reset();
        info.bind(1, def.name);
        QStringList fields;
        bool ci = false;
        while (info.step()) {
            // A negative cid marks an expression term. It adds ixExpression and contributes no
            // field.
            if (info.int64(0) < 0) {
                def.options |= ixExpression;
                continue;
            }
            const QString column = info.value(1).toString();
            // A sort-key column is reported as its field and marks the index case-insensitive, so
            // a converted index reads like the German-collation index it replaced.
            if (fieldOfKey.contains(column)) {
                fields << fieldOfKey.value(column);
                ci = true;
            } else {
                fields << column;
                ci = ci || info.value(3).toString() == QLatin1String(Schema::GermanCollation);
            }
            if (info.int64(2))
                def.options |= ixDescending;
        }
        if (ci)
            def.options |= ixCaseInsensitive;
        unique.reset();
        unique.bind(1, m_sqlName);
        unique.bind(2, def.name);
        if (unique.step() && unique.int64(0))
            def.options |= ixUnique;
        // Fields are joined by ';', the same form the conversion in bringUpToDate writes.
        def.fields = fields.join(QLatin1Char(';'));
        defs.append(def);
    }
    return defs;
}

std::vector<qint64> TTableFile::orderedIds(const TKeyOrder& order) const
{
    // Reads the rowids of the whole table, in order.orderBy() order, into one vector.
    Sqlite::Statement scan(
        m_db,
        QStringLiteral("SELECT rowid FROM %1 ORDER BY %2").arg(Schema::quoted(m_sqlName), order.orderBy()));
    std::vector<qint64> ids;
    while (scan.step())
        ids.push_back(scan.int64(0));
    return ids;
}

qint64 TTableFile::maxRowId() const
{
    Sqlite::Statement max(m_db, QStringLiteral("SELECT max(rowid) FROM %1").arg(Schema::quoted(m_sqlName)));
    // An aggregate always yields one row.
    return max.step() ? max.int64(0) : 0;
}

std::optional<TRow> TTableFile::readRow(qint64 rowid) const
{
    Sqlite::Statement& s = *m_selectRow;
    s.reset();
    s.bindInt64(1, rowid);
    std::optional<TRow> row;
    try {
        // A row that doesn't exist leaves row empty, so the caller gets nullopt.
        if (s.step()) {
            row.emplace();
            row->reserve(m_fields.size());
            for (int i = 0; i < int(m_fields.size()); ++i)
                row->push_back(s.value(i));
        }
    } catch (const EDatabaseError& e) {
        throw naming(e, m_path);
    }
    s.reset();
    return row;
}

std::unique_ptr<Sqlite::Statement> TTableFile::orderedScan(const TKeyOrder& order,
                                                           const std::vector<int>& fields,
                                                           const QString& condition) const
{
    QStringList columns;
    for (int f : fields)
        columns << Schema::quoted(m_fields[size_t(f)].name);
    // With no fields the list is NULL, so the SELECT stays valid. Column 0 is always the rowid,
    // followed by the fields in the given order. An empty condition or order adds no clause.
    const QString list = columns.isEmpty() ? QStringLiteral("NULL") : columns.join(QStringLiteral(", "));
    const QString where = condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition;
    const QString orderBy = order.empty() ? QString() : QStringLiteral(" ORDER BY ") + order.orderBy();
    return std::make_unique<Sqlite::Statement>(
        m_db,
        QStringLiteral("SELECT rowid, %1 FROM %2%3%4").arg(list, Schema::quoted(m_sqlName), where, orderBy));
}

std::unique_ptr<Sqlite::Statement> TTableFile::sliceScan(const std::vector<int>& fields,
                                                         const QString& condition) const
{
    QStringList columns;
    for (int f : fields)
        columns << Schema::quoted(m_fields[size_t(f)].name);
    const QString list = columns.isEmpty() ? QStringLiteral("NULL") : columns.join(QStringLiteral(", "));
    // The condition is parenthesised so that an OR in it can't widen the range. The caller binds
    // ?1 as the exclusive lower and ?2 as the inclusive upper rowid.
    const QString extra = condition.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(condition);
    return std::make_unique<Sqlite::Statement>(
        m_db, QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid > ?1 AND rowid <= ?2%3 ORDER BY rowid")
                  .arg(list, Schema::quoted(m_sqlName), extra));
}

void TTableFile::readRows(const std::vector<qint64>& ids, const std::vector<int>& fields,
                          const std::function<void(qint64, TRow&)>& each) const
{
    if (ids.empty())
        return;
    QStringList columns;
    for (int f : fields)
        columns << Schema::quoted(m_fields[size_t(f)].name);
    const QString list = columns.isEmpty() ? QStringLiteral("NULL") : columns.join(QStringLiteral(", "));
    // Ids count as dense when their span is under twice their count; then one range query replaces
    // a lookup per id. Example: {10, 11, 13, 14} spans 4, which is less than 8, so it is dense.
    // {1, 1000} spans 999, which is not less than 4, so each id is looked up. The range and the
    // merge below expect ids in ascending order.
    const bool dense = ids.back() - ids.front() < qint64(ids.size()) * 2;
    const QString sql =
        dense ? QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid")
              : QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid = ?1");
    // One row object serves every callback, so each call finds it overwritten by the next.
    TRow row(fields.size());
    try {
        Sqlite::Statement s(m_db, sql.arg(list, Schema::quoted(m_sqlName)));
        const auto take = [&](qint64 rowid) {
            for (size_t i = 0; i < fields.size(); ++i)
                row[i] = s.value(int(i) + 1);
            each(rowid, row);
        };
        if (dense) {
            s.bindInt64(1, ids.front());
            s.bindInt64(2, ids.back());
            size_t at = 0;
            while (s.step() && at < ids.size()) {
                const qint64 rowid = s.int64(0);
                // The merge moves forward through ids. Rows that are not asked for are passed
                // over, and ids the table lacks are skipped.
                while (at < ids.size() && ids[at] < rowid)
                    ++at;
                if (at < ids.size() && ids[at] == rowid)
                    take(rowid);
            }
        } else {
            for (qint64 id : ids) {
                s.reset();
                s.bindInt64(1, id);
                if (s.step())
                    take(id);
            }
        }
    } catch (const EDatabaseError& e) {
        throw naming(e, m_path);
    }
}

TBook TTableFile::book() const
{
    return TBook(QFileInfo(m_path).absolutePath());
}

std::unique_ptr<TRecordStore::TReadScope> TTableFile::readScope() const
{
    struct Scope : TReadScope {
        explicit Scope(sqlite3* db) : reading(db) {}
        Sqlite::Transaction reading;
    };
    // The returned scope holds a Sqlite::Transaction on this connection for as long as the caller
    // keeps it.
    return std::make_unique<Scope>(m_db);
}

TRowIdSet TTableFile::filter(const QList<TFilterRange>& ranges,
                             const std::function<bool(const TScanRecord&)>& accept) const
{
    TFilterScan scan(*this, ranges);
    // The scan itself is the record passed to accept.
    return scan.run([&] { return accept(scan); });
}

std::function<std::unique_ptr<TRecordStore>()> TTableFile::readerOpener() const
{
    // Captures the path rather than this, so the opener still works after this object is gone.
    // Each call opens its own read-only connection.
    return [path = m_path] {
        auto file = std::make_unique<TTableFile>();
        file->open(path, true);
        return file;
    };
}

void TTableFile::useKeyOrder(const TKeyOrder& order)
{
    QStringList columns = order.columns();
    // Must run before readKey, which dereferences m_selectKey. With no columns the statement
    // selects NULL and readKey returns an empty key.
    m_keyColumns = int(columns.size());
    if (columns.isEmpty())
        columns << QStringLiteral("NULL");
    m_selectKey = std::make_unique<Sqlite::Statement>(
        m_db, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1")
                  .arg(columns.join(QStringLiteral(", ")), Schema::quoted(m_sqlName)));
}

TRow TTableFile::readKey(qint64 rowid) const
{
    TRow key;
    Sqlite::Statement& s = *m_selectKey;
    s.reset();
    s.bindInt64(1, rowid);
    try {
        // A missing row gives an empty key.
        if (s.step())
            for (int i = 0; i < m_keyColumns; ++i)
                key.push_back(s.value(i));
    } catch (const EDatabaseError& e) {
        throw naming(e, m_path);
    }
    s.reset();
    return key;
}

void TTableFile::writeSortKeys(qint64 rowid, const TRow& row)
{
    if (!m_updateSortKeys)
        return;
    Sqlite::Statement& s = *m_updateSortKeys;
    s.reset();
    int k = 0;
    // Binds in the same m_fields order in which m_updateSortKeys numbered its placeholders.
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (!m_sortKeys.contains(m_fields[i].name))
            continue;
        // A row shorter than the field list gives null keys for the missing fields.
        const QVariant text = i < row.size() ? row[i] : QVariant();
        s.bind(++k, text.isNull() ? QVariant() : QVariant(Collation::sortKey(text.toString())));
    }
    s.bindInt64(k + 1, rowid);
    s.exec();
}

template <typename F> auto TTableFile::inTransaction(F&& write)
{
    try {
        // Immediate takes the write lock at the start, waiting at most the busy timeout for
        // another program. An exception from write leaves t uncommitted, and the error is renamed
        // with the file.
        Sqlite::Transaction t(m_db, Sqlite::Transaction::Immediate);
        auto result = write();
        t.commit();
        // The result is returned only after the commit has succeeded.
        return result;
    } catch (const EDatabaseError& e) {
        throw naming(e, m_path);
    }
}

// Inside a write transaction: the record, its number and its sort keys.
qint64 TTableFile::insertRecord(const TRow& row)
{
    Sqlite::Statement& s = *m_insert;
    s.reset();
    int n = 0;
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].type != ftAutoInc)
            s.bind(++n, i < row.size() ? row[i] : QVariant()); // the engine numbers new records itself
    s.exec();
    const qint64 rowid = sqlite3_last_insert_rowid(m_db);
    // The number limit applies only to tables with an automatic number field. Exceeding it throws,
    // and the surrounding transaction undoes the insert.
    if (rowid > LayoutCheck::MaxNumber &&
        std::any_of(m_fields.begin(), m_fields.end(), [](const TFieldDef& f) { return f.type == ftAutoInc; }))
        throw EDatabaseError(QStringLiteral("Die höchste Nummer %1 ist vergeben; die %2 nimmt "
                                            "keinen weiteren Datensatz auf")
                                 .arg(LayoutCheck::MaxNumber)
                                 .arg(Schema::shownTable(m_path)));
    // The sort keys go to the new rowid inside the same transaction.
    writeSortKeys(rowid, row);
    return rowid;
}

qint64 TTableFile::insertRow(const TRow& row, ChangeJournal::Kind kind)
{
    return inTransaction([&] {
        const qint64 rowid = insertRecord(row);
        if (m_journal) {
            // The after state is read from the stored row, so it includes what the engine
            // assigned. refuseFinal may throw and undo the insert.
            const ChangeJournal::Fields after = storedState(rowid);
            refuseFinal({}, after);
            m_journal->start();
            m_journal->append(kind, rowid, {}, after);
        }
        return rowid;
    });
}

bool TTableFile::updateRow(qint64 rowid, const TRow& row)
{
    return inTransaction([&] {
        // A row that names fewer fields would empty the others unseen.
        if (row.size() < m_fields.size())
            throw EDatabaseError(QStringLiteral("Der Datensatz %1 der %2 nennt nicht alle Felder und wird "
                                                "nicht geschrieben")
                                     .arg(rowid)
                                     .arg(Schema::shownTable(m_path)));
        // The state is taken before the update overwrites it.
        const ChangeJournal::Fields before = m_journal ? storedState(rowid) : ChangeJournal::Fields();
        Sqlite::Statement& s = *m_update;
        s.reset();
        int n = 0;
        for (size_t i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].type != ftAutoInc)
                s.bind(++n, row[i]);
        s.bindInt64(n + 1, rowid);
        s.exec();
        // No changed row means the record is gone. Returning false leaves the sort keys and the
        // journal untouched.
        if (sqlite3_changes(m_db) != 1)
            return false;
        writeSortKeys(rowid, row);
        if (m_journal) {
            ChangeJournal::Fields after = storedState(rowid);
            refuseFinal(before, after); // what was final stays so; the change goes back
            if (after != before) {      // a record posted unchanged leaves no entry
                m_journal->start();
                m_journal->append(ChangeJournal::Kind::Changed, rowid, before, after);
            }
        }
        return true;
    });
}

void TTableFile::deleteRow(qint64 rowid)
{
    inTransaction([&] {
        const ChangeJournal::Fields before = m_journal ? storedState(rowid) : ChangeJournal::Fields();
        // Refused before the delete runs.
        if (m_journal)
            refuseFinal(before, {}, Deleting);
        m_delete->reset();
        m_delete->bindInt64(1, rowid);
        m_delete->exec();
        // A missing row deletes nothing, writes no entry and raises no error.
        if (m_journal && sqlite3_changes(m_db) == 1) {
            m_journal->start();
            m_journal->append(ChangeJournal::Kind::Deleted, rowid, before, {});
        }
        return true;
    });
}

namespace
{

const QString FixedField = QString::fromLatin1(JournalTable::FixedField);

} // namespace

void TTableFile::fixUntil(const QDate& date)
{
    // Only the receipt table with a journal writer can be fixed.
    if (!m_journal || m_def->fileName != Schema::receiptTable().fileName)
        throw EDatabaseError(
            QStringLiteral("Die %1 kann nicht festgeschrieben werden").arg(Schema::shownTable(m_path)));
    inTransaction([&] {
        const QDate before = fixedUntil();
        // Compares the new date with the one currently fixed.
        refuseFixing(before, date);
        m_journal->start();
        // The entry has Nr 0 because it concerns the whole book. Before is null on the first
        // fixation; the dates are stored as ISO text.
        m_journal->append(
            ChangeJournal::Kind::Festschreibung, 0,
            {{FixedField, before.isValid() ? QVariant(before.toString(Qt::ISODate)) : QVariant()}},
            {{FixedField, date.toString(Qt::ISODate)}});
        return true;
    });
}

void TTableFile::checkChangeable(qint64 rowid, bool deleting) const
{
    // Without journal statements nothing is refused.
    if (m_selectState)
        refuseFinal(storedState(rowid), {}, deleting ? Deleting : Changing);
}

TReceiptMark TTableFile::mark(qint64 nr, const QDate& date) const
{
    if (!m_journal)
        return {};
    const qint64 changes = sqlite3_total_changes64(m_db);
    // The cache is kept only while this connection's total change count is the one it was filled
    // at. It is also dropped past 4096 entries to bound its size.
    if (changes != m_marks.changes || m_marks.marks.size() > 4096) {
        m_marks.clear();
        m_marks.changes = changes;
    }
    if (const auto kept = m_marks.marks.constFind(nr); kept != m_marks.marks.cend())
        return *kept;
    // A painted row does not wait for another program's lock.
    sqlite3_busy_timeout(m_db, 0);
    // The guard restores the timeout even when markOf throws, and a throwing markOf caches
    // nothing.
    const auto restore = qScopeGuard([this] { sqlite3_busy_timeout(m_db, BusyTimeoutMs); });
    const TReceiptMark read = markOf(nr, date);
    m_marks.marks.insert(nr, read);
    return read;
}

qint64 TTableFile::changeableCount() const
{
    const Fixation fixed = fixation();
    QStringList where;
    // A record is left out when the journal has an entry of it older than the newest
    // Festschreibung entry.
    if (m_journal && fixed.entry > 0)
        where << QStringLiteral("NOT EXISTS (SELECT 1 FROM \"protokoll\" AS p WHERE p.\"Nr\" = r.\"Nr\" AND "
                                "p.\"Eintrag\" < %1)")
                     .arg(fixed.entry);
    // A record is also left out when it is dated on or before the fixed day; ISO dates compare as
    // text in date order. A record with a null or empty date always counts.
    if (fixed.day.isValid())
        where << QStringLiteral("(r.\"Datum\" IS NULL OR r.\"Datum\" = '' OR r.\"Datum\" > '%1')")
                     .arg(fixed.day.toString(Qt::ISODate));
    Sqlite::Statement s(
        m_db, QStringLiteral("SELECT count(*) FROM %1 AS r%2")
                  .arg(Schema::quoted(m_def ? m_def->sqlName : QStringLiteral("rendalix")),
                       where.isEmpty() ? QString()
                                       : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "))));
    return s.step() ? s.int64(0) : 0;
}

TTableFile::Fixation TTableFile::fixation() const
{
    Fixation fixed;
    if (!m_selectFixed)
        return fixed;
    Sqlite::Statement& newest = *m_selectFixed;
    newest.reset();
    // An unparsable newest entry leaves the defaults, an invalid day and entry 0, which
    // changeableCount treats as no fixation.
    if (newest.step())
        if (const std::optional<ChangeJournal::Entry> e =
                ChangeJournal::parse(newest.value(0).toByteArray())) {
            fixed.day = JournalTable::fixedIn(e->after);
            fixed.entry = newest.int64(1);
            fixed.time = e->time;
        }
    newest.reset();
    return fixed;
}

bool TTableFile::recordedBefore(qint64 nr, qint64 entry) const
{
    // Without the receipt journal, no record counts as recorded.
    if (!m_selectEntryBefore)
        return false;
    Sqlite::Statement& earlier = *m_selectEntryBefore;
    earlier.reset();
    earlier.bindInt64(1, nr);
    earlier.bindInt64(2, entry);
    const bool found = earlier.step();
    earlier.reset();
    return found;
}

qint64 TTableFile::cancelledBy(qint64 nr) const
{
    if (!m_selectCancelledBy)
        return 0;
    Sqlite::Statement& s = *m_selectCancelledBy;
    s.reset();
    s.bindInt64(1, nr);
    // 0 stands for none. The query itself excludes a reference of 0.
    const qint64 storno = s.step() ? s.int64(0) : 0;
    s.reset();
    return storno;
}

qint64 TTableFile::cancels(qint64 nr) const
{
    if (!m_selectCancels)
        return 0;
    Sqlite::Statement& s = *m_selectCancels;
    s.reset();
    s.bindInt64(1, nr);
    // 0 when nr is not a Storno.
    const qint64 original = s.step() ? s.int64(0) : 0;
    s.reset();
    return original;
}

void TTableFile::checkCancellable(qint64 nr) const
{
    // Only the receipt table with a journal writer allows cancelling.
    if (!m_journal || m_def->fileName != Schema::receiptTable().fileName)
        throw EDatabaseError(
            QStringLiteral("In der %1 kann nichts storniert werden").arg(Schema::shownTable(m_path)));
    refuseCancelling(nr, storedState(nr));
}

qint64 TTableFile::insertStorno(qint64 nr, const TRow& row)
{
    return inTransaction([&] {
        // The check, the original's state, the insert, refuseFinal and the Storno entry all share
        // one transaction, so any refusal undoes the new record.
        checkCancellable(nr);
        const ChangeJournal::Fields original = storedState(nr);
        const qint64 rowid = insertRecord(row);
        const ChangeJournal::Fields after = storedState(rowid);
        refuseFinal({}, after);
        m_journal->start();
        // The original's state is the before value, the new record's state the after value, and nr
        // the reference.
        m_journal->append(ChangeJournal::Kind::Storno, rowid, original, after, nr);
        return rowid;
    });
}

#include "Backup.h"

#include "base/Shown.h"

#include "Collation.h"
#include "LayoutCheck.h"
#include "Schema.h"
#include "Setup.h"
#include "Sqlite.h"
#include "base/Errors.h"
#include "db/journal/BookCheck.h"
#include "platform/BookLock.h"
#include "platform/Folders.h"
#include "platform/InstanceLock.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace Backup
{

namespace
{

const QString BackupsFolder = QStringLiteral("Sicherungen");
const QString AsideFolder = QStringLiteral("Ersetzt");
// In every backup folder this program made: only such folders are thinned.
const QString BackupMark = QStringLiteral(".rendalix-sicherung");
// In the book's folder while a restore moves tables: the folder the replaced
// tables go to, then the table files, a line each.
const QString RestoreJournal = QStringLiteral(".zurueckspielen");
const QString StagingPrefix = QStringLiteral(".neu-");
// The mark's line that says a backup's copies failed the quick check.
const QString FailedLine = QStringLiteral("Prüfung beim Sichern: nicht bestanden");
const QString StagedSuffix = QStringLiteral(".zurueck");

using Sqlite::Connection;

void open(Connection& c, const QString& path, int flags, int busyTimeoutMs)
{
    openTable(c, path, flags, busyTimeoutMs, QStringLiteral("sichern"));
}

// The record counts of the tables inside an open file.
QMap<QString, qint64> countRecords(sqlite3* db)
{
    QStringList names;
    {
        Sqlite::Statement s(db, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                                               "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
        while (s.step())
            names << s.value(0).toString();
    }
    QMap<QString, qint64> counts;
    for (const QString& name : names) {
        Sqlite::Statement s(db, QStringLiteral("SELECT count(*) FROM ") + Schema::quoted(name));
        s.step();
        counts.insert(name, s.int64(0));
    }
    return counts;
}

// SQLite's integrity check; empty when the file is sound, else its first
// complaint.
QString integrityProblem(sqlite3* db)
{
    try {
        Sqlite::Statement s(db, QStringLiteral("PRAGMA integrity_check(1)"));
        if (!s.step())
            return QStringLiteral("keine Antwort");
        const QString answer = s.value(0).toString();
        return answer == QLatin1String("ok") ? QString() : answer;
    } catch (const EDatabaseError& e) {
        return e.message();
    }
}

// Copies an open table file, as of one moment, into a new file; returns the
// counts at that moment.
QMap<QString, qint64> copyFile(Connection& from, const QString& sourceName, const QString& target,
                               int busyTimeoutMs)
{
    // The read transaction pins the moment: the counts and the copy see the
    // same records even while another program writes.
    const Sqlite::Transaction moment(from.db());
    const QMap<QString, qint64> counts = countRecords(from.db());
    QFile created(target);
    if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EDatabaseError(QStringLiteral("Die Datei „%1“ kann nicht angelegt werden (%2)")
                                 .arg(target, created.errorString()));
    created.close();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    Connection to;
    open(to, target, SQLITE_OPEN_READWRITE, busyTimeoutMs);
    sqlite3_backup* backup = sqlite3_backup_init(to.db(), "main", from.db(), "main");
    if (!backup)
        throw EDatabaseError(Sqlite::describe(sqlite3_errcode(to.db()), target, Sqlite::lastError(to.db())));
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        // Which side failed: a full disk is the target's, a damaged page the source's.
        const int targetRc = sqlite3_errcode(to.db());
        if (targetRc != SQLITE_OK)
            throw EDatabaseError(Sqlite::describe(targetRc, target, Sqlite::lastError(to.db())), targetRc);
        throw EDatabaseError(Sqlite::describe(rc, sourceName, {}), rc);
    }
    return counts;
}

// Checks a copy against the counts it must have.
void checkCopy(const QString& copy, const QString& fileName, const QMap<QString, qint64>& expected,
               int busyTimeoutMs)
{
    Connection c;
    open(c, copy, SQLITE_OPEN_READONLY, busyTimeoutMs);
    const QString problem = integrityProblem(c.db());
    if (!problem.isEmpty())
        throw EDatabaseError(QStringLiteral("Die Kopie der %1 ist fehlerhaft (%2)")
                                 .arg(Schema::shownTable(fileName), problem));
    if (countRecords(c.db()) != expected)
        throw EDatabaseError(
            QStringLiteral("Die Kopie der %1 hat nicht dieselben Datensätze wie das Original")
                .arg(Schema::shownTable(fileName)));
}

// Makes renames and new entries of a folder durable.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void renameOrThrow(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw EDatabaseError(QStringLiteral("„%1“ kann nicht nach „%2“ verschoben werden (%3)")
                                 .arg(from, to, QString::fromLocal8Bit(strerror(errno))));
}

QString stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

// A new folder name under `parent` from the current time; a second one in
// the same second gets "-2", "-3", …
QString freshName(const QString& parent)
{
    const QString base = stamp();
    QString name = base;
    for (int n = 2;
         QFileInfo::exists(QDir(parent).filePath(name)) || Folders::isLink(QDir(parent).filePath(name)); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    return QDir(parent).filePath(name);
}

// What a killed run left in the backups folder: half-made backups under
// their hidden name (and anything else planted under such a name, a link
// only as the link). Returns what was removed.
QStringList removeLeftovers(const QString& backups)
{
    QStringList removed;
    const QDir dir(backups);
    for (const QString& name :
         dir.entryList({StagingPrefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
        if (Folders::isRealFolder(path) ? Folders::removeTree(path) : QFile::remove(path))
            removed << path;
    }
    return removed;
}

const QRegularExpression& backupName()
{
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(-\\d+)?$"));
    return re;
}

QStringList tableFiles()
{
    QStringList files;
    for (const TTableDef& def : Schema::allTables())
        files << def.fileName;
    return files;
}

// A backup folder this program made: it carries the mark, or (made before
// there was one) holds nothing but plain files of the book's tables.
bool madeByTheBackupProgram(const QString& folder)
{
    const QDir dir(folder);
    const QString mark = dir.filePath(BackupMark);
    if (QFileInfo(mark).isFile() && !Folders::isLink(mark))
        return true;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.isEmpty())
        return false;
    const QStringList known = tableFiles();
    return std::all_of(entries.begin(), entries.end(), [&known](const QFileInfo& e) {
        return known.contains(e.fileName()) && !e.isSymLink() && e.isFile();
    });
}

Contents contentsOf(const QList<TableFile>& tables)
{
    Contents c;
    c.tables = tables;
    const TTableDef& receipts = Schema::receiptTable();
    for (const TableFile& t : tables)
        if (t.fileName == receipts.fileName)
            c.receipts = t.counts.value(receipts.sqlName);
    return c;
}

} // namespace

void openTable(Sqlite::Connection& c, const QString& path, int flags, int busyTimeoutMs,
               const QString& thenWhat)
{
    c.open(path, flags, busyTimeoutMs);
    Collation::install(c.db());
    // Opening does not read the file; this does, so that a file that is no
    // table or is locked says so here.
    const int rc = sqlite3_exec(c.db(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (rc == SQLITE_READONLY_ROLLBACK)
        throw EDatabaseError(QStringLiteral("Die %1 hat eine unterbrochene Änderung; öffnen Sie "
                                            "Rendalix einmal, damit sie zurückgenommen wird, und %2 Sie dann")
                                 .arg(Schema::shownTable(path), thenWhat),
                             rc);
    if (rc != SQLITE_OK)
        throw EDatabaseError(Sqlite::describe(rc, path, Sqlite::lastError(c.db())), rc);
}

int keepSetting()
{
    const QString file = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                             .filePath(QStringLiteral("Rendalix/rendalix.ini"));
    const QSettings settings(file, QSettings::IniFormat);
    bool ok = false;
    const int keep = settings.value(QStringLiteral("Sicherung/Aufbewahren")).toString().trimmed().toInt(&ok);
    return ok && keep > 0 ? keep : DefaultKeep;
}

QStringList list(const QString& bookFolder)
{
    const QDir backups(QDir(bookFolder).filePath(BackupsFolder));
    QStringList names;
    for (const QString& name : backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (backupName().match(name).hasMatch() && Folders::isRealFolder(backups.filePath(name)))
            names << backups.filePath(name);
    // "…-00-2" sorts after "…-00", as it was made after it.
    return names;
}

Saved save(const QString& bookFolder, const Options& options)
{
    const QDir book(bookFolder);
    if (!book.exists())
        throw EDatabaseError(
            QStringLiteral("Der Ordner „%1“ existiert nicht; es wurde nichts gesichert").arg(bookFolder));
    QStringList sources;
    for (const QString& fileName : tableFiles())
        if (QFileInfo::exists(book.filePath(fileName)))
            sources << fileName;
    // A backup that copied nothing is no backup.
    if (sources.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Im Ordner „%1“ liegt keine Tabelle; es wurde nichts gesichert").arg(bookFolder));

    const QString backups = book.filePath(BackupsFolder);
    Folders::ensureOwn(backups);
    Saved saved;
    saved.cleanedUp = removeLeftovers(backups);
    // Built under a hidden name of its own and renamed when every copy has
    // been checked: a folder with a date for a name is always a whole backup.
    QString staging;
    for (int attempt = 0; staging.isEmpty(); ++attempt) {
        const QString name = QDir(backups).filePath(
            StagingPrefix + stamp() +
            QStringLiteral("-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (Folders::createNew(name))
            staging = name;
        else if (attempt > 10)
            throw EDatabaseError(
                QStringLiteral("Im Ordner „%1“ kann keine Sicherung angelegt werden").arg(backups));
    }
    try {
        QList<TableFile> tables;
        for (const QString& fileName : sources) {
            Connection from;
            const QString source = book.filePath(fileName);
            open(from, source, SQLITE_OPEN_READONLY, options.busyTimeoutMs);
            const QString copy = QDir(staging).filePath(fileName);
            QMap<QString, qint64> counts;
            try {
                counts = copyFile(from, source, copy, options.busyTimeoutMs);
                checkCopy(copy, fileName, counts, options.busyTimeoutMs);
            } catch (const EDatabaseError& e) {
                if ((e.code() & 0xff) == SQLITE_FULL)
                    throw EDatabaseError(
                        QStringLiteral("Der Datenträger ist voll; die Sicherung in „%1“ hat keinen Platz")
                            .arg(backups),
                        e.code());
                // A copy is only as good as its original: say which is damaged.
                const QString problem = integrityProblem(from.db());
                if (!problem.isEmpty())
                    throw EDatabaseError(
                        QStringLiteral("Die %1 ist beschädigt (%2)").arg(Schema::shownTable(source), problem),
                        SQLITE_CORRUPT);
                throw;
            }
            tables.append({fileName, counts});
        }
        // The mark also holds the journals' newest entries, as the copies
        // have them, and what the quick check found in the copies.
        QByteArray mark = QByteArrayLiteral("Sicherung des Quittungsbuchs Rendalix\n");
        for (const QString& fileName : sources) {
            Connection copy;
            open(copy, QDir(staging).filePath(fileName), SQLITE_OPEN_READONLY, options.busyTimeoutMs);
            saved.findings << quickFindings(copy.db(), bookFolder, fileName);
            if (!JournalTable::present(copy.db()))
                continue;
            const JournalTable::Tip tip = JournalTable::tip(copy.db());
            mark += QStringLiteral("Änderungsprotokoll %1: %2 Einträge, neuester Hash %3\n")
                        .arg(fileName)
                        .arg(tip.count)
                        .arg(QString::fromLatin1(tip.hash.toHex()))
                        .toUtf8();
        }
        mark += (saved.findings.isEmpty() ? QStringLiteral("Prüfung beim Sichern: bestanden\n")
                                          : FailedLine + QStringLiteral("\n") +
                                                saved.findings.join(QLatin1Char('\n')) + QLatin1Char('\n'))
                    .toUtf8();
        QString error;
        if (!Folders::writePrivateFile(QDir(staging).filePath(BackupMark), mark, &error))
            throw EDatabaseError(error);
        syncFolder(staging);
        saved.folder = freshName(backups);
        renameOrThrow(staging, saved.folder);
        syncFolder(backups);
        saved.contents = contentsOf(tables);
    } catch (...) {
        Folders::removeTree(staging);
        throw;
    }

    // The oldest backups beyond the number to keep; never the new one, and
    // only folders this program made (a link or a folder of the user's
    // that merely looks like a backup stays).
    QStringList all;
    for (const QString& folder : list(bookFolder))
        if (madeByTheBackupProgram(folder))
            all << folder;
    // A backup of a damaged book does not push out the last sound one.
    const QString sound = newestSound(bookFolder);
    const qsizetype excess = all.size() - qMax(1, options.keep);
    for (qsizetype i = 0; i < excess; ++i) {
        if (all[i] == saved.folder || all[i] == sound)
            continue;
        if (Folders::removeTree(all[i]))
            saved.removed << all[i];
    }
    return saved;
}

QMap<QString, JournalTable::Tip> recordedTips(const QString& backupFolder)
{
    QMap<QString, JournalTable::Tip> tips;
    const QString mark = QDir(backupFolder).filePath(BackupMark);
    QFile file(mark);
    if (Folders::isLink(mark) || file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
        return tips;
    static const QRegularExpression line(
        QStringLiteral("^Änderungsprotokoll (\\S+): (\\d+) Einträge, neuester Hash ([0-9a-f]{64})$"));
    for (const QString& text : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            tips.insert(m.captured(1),
                        {m.captured(2).toLongLong(), QByteArray::fromHex(m.captured(3).toLatin1()), {}});
    }
    return tips;
}

QStringList quickFindings(sqlite3* db, const QString& bookFolder, const QString& fileName)
{
    const TTableDef* def = LayoutCheck::bookTable(fileName);
    if (!def || !def->journaled)
        return {};
    if (!JournalTable::present(db)) {
        Sqlite::Statement version(db, QStringLiteral("PRAGMA user_version"));
        version.step();
        if (version.int64(0) >= Schema::JournalVersion || journalRecorded(bookFolder, fileName))
            return {QStringLiteral("Das Änderungsprotokoll der %1 fehlt").arg(Schema::shownTable(fileName))};
        return {};
    }
    QStringList layout;
    JournalTable::layoutProblems(db, layout);
    if (!layout.isEmpty())
        return {QStringLiteral("Das Änderungsprotokoll der %1 hat ein anderes Format (%2)")
                    .arg(Schema::shownTable(fileName), layout.join(QStringLiteral("; ")))};
    QStringList out = BookCheck::quick(db, *def);
    // Each kept backup's newest entry is still in the chain, as it was:
    // entries taken out or written anew since are caught before a backup
    // of the changed book can push out the ones that know better.
    Sqlite::Statement at(db, QStringLiteral("SELECT \"Hash\" FROM %1 WHERE \"Eintrag\" = ?1")
                                 .arg(Schema::quoted(QString::fromLatin1(JournalTable::Name))));
    const QSet<QString> discarded = JournalTable::discardedTips(db);
    for (const QString& backup : list(bookFolder)) {
        const JournalTable::Tip tip = recordedTips(backup).value(fileName);
        if (tip.count <= 0 || discarded.contains(JournalTable::tipKey(tip)))
            continue;
        at.reset();
        at.bindInt64(1, tip.count);
        if (!at.step() || at.value(0).toByteArray() != tip.hash)
            out << QStringLiteral("Protokolleintrag %1 der %2 fehlt oder weicht von der Sicherung „%3“ "
                                  "ab")
                       .arg(tip.count)
                       .arg(Schema::shownTable(fileName), QFileInfo(backup).fileName());
    }
    return out;
}

bool journalRecorded(const QString& bookFolder, const QString& fileName)
{
    const QStringList backups = list(bookFolder);
    return std::any_of(backups.begin(), backups.end(),
                       [&fileName](const QString& b) { return recordedTips(b).contains(fileName); });
}

bool passedCheck(const QString& backupFolder)
{
    const QString mark = QDir(backupFolder).filePath(BackupMark);
    QFile file(mark);
    if (Folders::isLink(mark) || file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
        return false;
    return !QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).contains(FailedLine);
}

QString newestSound(const QString& bookFolder)
{
    const QStringList backups = list(bookFolder);
    for (auto it = backups.crbegin(); it != backups.crend(); ++it)
        if (madeByTheBackupProgram(*it) && passedCheck(*it))
            return *it;
    return {};
}

Contents verify(const QString& backupFolder)
{
    const QDir dir(backupFolder);
    if (!dir.exists())
        throw EDatabaseError(QStringLiteral("Die Sicherung „%1“ existiert nicht").arg(backupFolder));
    if (!QFileInfo::exists(dir.filePath(Schema::receiptTable().fileName)))
        throw EDatabaseError(
            QStringLiteral("Im Ordner „%1“ liegt keine Sicherung des Quittungsbuchs („%2“ fehlt)")
                .arg(backupFolder, Schema::receiptTable().fileName));
    QList<TableFile> tables;
    for (const TTableDef& def : Schema::allTables()) {
        const QString path = dir.filePath(def.fileName);
        if (!QFileInfo::exists(path))
            continue;
        // A journal beside a copy means it was not finished.
        if (QFileInfo::exists(path + QStringLiteral("-journal")) ||
            QFileInfo::exists(path + QStringLiteral("-wal")))
            throw EDatabaseError(QStringLiteral("Die Sicherung „%1“ ist unvollständig").arg(backupFolder));
        Connection c;
        try {
            open(c, path, SQLITE_OPEN_READONLY, 0);
        } catch (const EDatabaseError& e) {
            throw EDatabaseError(
                QStringLiteral("Die Sicherung „%1“ ist unbrauchbar: %2").arg(backupFolder, e.message()));
        }
        const QString problem = integrityProblem(c.db());
        if (!problem.isEmpty())
            throw EDatabaseError(QStringLiteral("Die %1 der Sicherung „%2“ ist beschädigt (%3)")
                                     .arg(Schema::shownTable(def), backupFolder, problem));
        // A file of another program is not put in place of the book's.
        const QStringList foreign = LayoutCheck::problems(c.db(), def);
        if (!foreign.isEmpty())
            throw EDatabaseError(QStringLiteral("„%1“ ist keine Sicherung dieses Quittungsbuchs: %2")
                                     .arg(backupFolder, foreign.join(QStringLiteral("; "))));
        TableFile t{def.fileName, countRecords(c.db())};
        if (!t.counts.contains(def.sqlName))
            throw EDatabaseError(QStringLiteral("Die Sicherung „%1“ enthält die %2 nicht")
                                     .arg(backupFolder, Schema::shownTable(def)));
        tables << t;
    }
    return contentsOf(tables);
}

namespace
{

const QStringList& journalSuffixes()
{
    static const QStringList suffixes{QString(), QStringLiteral("-journal"), QStringLiteral("-wal"),
                                      QStringLiteral("-shm")};
    return suffixes;
}

QString stagedName(const QDir& book, const QString& fileName)
{
    return book.filePath(QLatin1Char('.') + fileName + StagedSuffix);
}

bool present(const QString& path)
{
    return QFileInfo::exists(path) || Folders::isLink(path);
}

// Carries out what a restore journal names, from wherever an earlier run
// stopped: each live table (with its journal files) goes aside unless it
// went already, then the checked copy takes its place. Every step is a
// rename within one file system, and each can be repeated after a crash.
void completeRestore(const QString& bookFolder, const QString& asideFolder, const QStringList& fileNames)
{
    const QDir book(bookFolder);
    Folders::ensureOwn(asideFolder);
    for (const QString& fileName : fileNames) {
        const QString staged = stagedName(book, fileName);
        if (!present(staged))
            continue; // in place already
        const QString aside = QDir(asideFolder).filePath(fileName);
        for (const QString& suffix : journalSuffixes()) {
            const QString live = book.filePath(fileName + suffix);
            if (!present(live))
                continue;
            // A file made after the old table went aside (nothing of ours
            // makes one, but another program might) is kept beside it.
            QString target = QDir(asideFolder).filePath(fileName + suffix);
            if (present(target))
                target = aside + QStringLiteral(".danach") + suffix;
            renameOrThrow(live, target);
        }
        renameOrThrow(staged, book.filePath(fileName));
    }
    syncFolder(asideFolder);
    syncFolder(bookFolder);
}

// The lock the receipt book holds while it runs; the restore and its
// recovery take it too. -1 when another process holds it.
int takeBookLock()
{
    const int lock =
        InstanceLock::open(InstanceLock::path(QStringLiteral("Rendalix"), QStringLiteral("Default")));
    if (lock >= 0 && InstanceLock::tryLock(lock))
        return lock;
    if (lock >= 0)
        ::close(lock);
    return -1;
}

struct Unlock {
    int fd;
    ~Unlock()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The hash of a journal's entry; empty when there is none.
QByteArray hashAt(sqlite3* db, qint64 number)
{
    Sqlite::Statement at(db, QStringLiteral("SELECT \"Hash\" FROM %1 WHERE \"Eintrag\" = ?1")
                                 .arg(Schema::quoted(QString::fromLatin1(JournalTable::Name))));
    at.bindInt64(1, number);
    return at.step() ? at.value(0).toByteArray() : QByteArray();
}

// How two journals of one book part: the last entry both have alike. Once
// two chains part they never meet again, so the answer is found by halving.
qint64 commonEntries(sqlite3* live, sqlite3* backup, qint64 liveCount, qint64 backupCount)
{
    qint64 low = 0, high = std::min(liveCount, backupCount);
    while (low < high) {
        const qint64 mid = low + (high - low + 1) / 2;
        if (hashAt(live, mid) == hashAt(backup, mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

bool numbered(const TTableDef& def)
{
    return std::any_of(def.fields.begin(), def.fields.end(),
                       [](const TFieldDef& f) { return f.type == ftAutoInc; });
}

// The highest number a table ever gave out (AUTOINCREMENT keeps it).
qint64 highestNumber(sqlite3* db, const QString& table)
{
    Sqlite::Statement seq(db, QStringLiteral("SELECT (SELECT seq FROM sqlite_sequence WHERE name = ?1), "
                                             "(SELECT max(rowid) FROM %1)")
                                  .arg(Schema::quoted(table)));
    seq.bind(1, table);
    return seq.step() ? std::max(seq.int64(0), seq.int64(1)) : 0;
}

// What the journal of a live table holds beyond a backup of it.
struct Discard {
    bool journaled = false; // both have a journal
    JournalTable::Tip live, backup;
    qint64 common = 0;
    std::vector<qint64> lostReceipts; // made since, ascending
    qint64 changes = 0;
    QDate liveFixed, backupFixed;
    qint64 highest = 0; // the highest number the live table ever gave out
};

Discard discardOf(sqlite3* live, sqlite3* backup, const TTableDef& def)
{
    Discard d;
    if (numbered(def))
        d.highest = highestNumber(live, def.sqlName);
    d.journaled = JournalTable::present(live) && JournalTable::present(backup);
    if (!d.journaled)
        return d;
    d.live = JournalTable::tip(live);
    d.backup = JournalTable::tip(backup);
    d.liveFixed = JournalTable::fixedUntil(live);
    d.backupFixed = JournalTable::fixedUntil(backup);
    d.common = commonEntries(live, backup, d.live.count, d.backup.count);
    Sqlite::Statement since(live,
                            QStringLiteral("SELECT \"Art\", \"Nr\" FROM %1 WHERE \"Eintrag\" > ?1 ORDER BY "
                                           "\"Eintrag\"")
                                .arg(Schema::quoted(QString::fromLatin1(JournalTable::Name))));
    since.bindInt64(1, d.common);
    Sqlite::Statement inBackup(
        backup, QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ?1").arg(Schema::quoted(def.sqlName)));
    Sqlite::Statement inLive(
        live, QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ?1").arg(Schema::quoted(def.sqlName)));
    const auto has = [](Sqlite::Statement& s, qint64 nr) {
        s.reset();
        s.bindInt64(1, nr);
        return s.step();
    };
    while (since.step()) {
        const auto kind = ChangeJournal::Kind(since.int64(0));
        const qint64 nr = since.int64(1);
        const bool made = kind == ChangeJournal::Kind::New || kind == ChangeJournal::Kind::Storno;
        if (made && nr != 0 && !has(inBackup, nr) && has(inLive, nr))
            d.lostReceipts.push_back(nr);
        else
            ++d.changes;
    }
    std::sort(d.lostReceipts.begin(), d.lostReceipts.end());
    return d;
}

// "der Sicherung vom 12.12.2026 18:00:00" from a backup folder's name.
QString backupNamed(const QString& folder)
{
    const QString name = QFileInfo(folder).fileName();
    const QDateTime when = QDateTime::fromString(name.left(19), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    return when.isValid() ? QStringLiteral("der Sicherung vom %1")
                                .arg(when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
                          : QStringLiteral("der Sicherung „%1“").arg(name);
}

// Writes into the checked copy of a backup, before it takes the live
// table's place, what the restore discards: one entry "Zurückspielen", a
// Festschreibung entry that keeps the live table's later day, and the
// highest number given out so far, so that none is given twice.
void recordRestore(const QString& copyPath, const QString& livePath, const TTableDef& def,
                   const QString& backupFolder, const QString& asideFolder, int busyTimeoutMs)
{
    Connection copy;
    open(copy, copyPath, SQLITE_OPEN_READWRITE, busyTimeoutMs);
    if (!JournalTable::present(copy.db()))
        return; // a book from before the journal is taken over when it opens
    Discard d;
    QStringList discardedTips;
    if (QFileInfo::exists(livePath)) {
        Connection live;
        open(live, livePath, SQLITE_OPEN_READONLY, busyTimeoutMs);
        const Sqlite::Transaction moment(live.db());
        d = discardOf(live.db(), copy.db(), def);
        // The states kept backups recorded of the live chain that the
        // restored chain does not hold.
        if (d.journaled)
            for (const QString& backup : list(QFileInfo(livePath).absolutePath())) {
                const JournalTable::Tip tip = recordedTips(backup).value(def.fileName);
                if (tip.count > d.common && tip.count <= d.live.count &&
                    hashAt(live.db(), tip.count) == tip.hash)
                    discardedTips << JournalTable::tipKey(tip);
            }
    }
    const QString fixedField = QString::fromLatin1(JournalTable::FixedField);
    const auto day = [](const QDate& date) {
        return date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant();
    };
    Sqlite::Transaction entry(copy.db(), Sqlite::Transaction::Immediate);
    JournalTable::TWriter writer(copy.db());
    writer.start();
    const ChangeJournal::Fields before{
        {QStringLiteral("Einträge"), d.live.count},
        {QStringLiteral("Neuester Hash"), QString::fromLatin1(d.live.hash.toHex())},
        {fixedField, day(d.liveFixed)},
        {JournalTable::highestNumberField(), d.highest}};
    const ChangeJournal::Fields after{
        {QStringLiteral("Sicherung"), QFileInfo(backupFolder).fileName()},
        {QStringLiteral("Einträge der Sicherung"), JournalTable::tip(copy.db()).count},
        {QStringLiteral("Verworfene Einträge"),
         d.live.count > d.common ? QVariant(QStringLiteral("%1 bis %2").arg(d.common + 1).arg(d.live.count))
                                 : QVariant()},
        {QStringLiteral("Verworfene Quittungen"),
         d.lostReceipts.empty() ? QVariant() : QVariant(rangesText(ranges(d.lostReceipts)))},
        {QStringLiteral("Ersetzte Tabellen"), asideFolder},
        {JournalTable::discardedTipsField(),
         discardedTips.isEmpty() ? QVariant() : QVariant(discardedTips.join(QLatin1Char(';')))}};
    writer.append(ChangeJournal::Kind::Zurueckspielen, 0, before, after);
    // A Festschreibung never moves back.
    const QDate restoredFixed = JournalTable::fixedUntil(copy.db());
    if (d.liveFixed.isValid() && (!restoredFixed.isValid() || d.liveFixed > restoredFixed))
        writer.append(ChangeJournal::Kind::Festschreibung, 0, {{fixedField, day(restoredFixed)}},
                      {{fixedField, day(d.liveFixed)}});
    // Numbers are never given twice.
    if (numbered(def) && d.highest > highestNumber(copy.db(), def.sqlName)) {
        Sqlite::Statement upd(copy.db(),
                              QStringLiteral("UPDATE sqlite_sequence SET seq = ?1 WHERE name = ?2"));
        upd.bindInt64(1, d.highest);
        upd.bind(2, def.sqlName);
        upd.exec();
        if (sqlite3_changes(copy.db()) == 0) {
            Sqlite::Statement ins(copy.db(),
                                  QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)"));
            ins.bind(1, def.sqlName);
            ins.bindInt64(2, d.highest);
            ins.exec();
        }
    }
    entry.commit();
}

} // namespace

QList<QPair<qint64, qint64>> ranges(const std::vector<qint64>& numbers)
{
    QList<QPair<qint64, qint64>> out;
    for (const qint64 n : numbers) {
        if (!out.isEmpty() && out.last().second + 1 == n)
            out.last().second = n;
        else
            out.append({n, n});
    }
    return out;
}

QString rangesText(const QList<QPair<qint64, qint64>>& ranges)
{
    QStringList parts;
    for (const auto& [from, to] : ranges)
        parts << (from == to ? QString::number(from) : QStringLiteral("%1 bis %2").arg(from).arg(to));
    return parts.join(QStringLiteral(", "));
}

QString recover(const QString& bookFolder)
{
    const QDir book(bookFolder);
    const QString journal = book.filePath(RestoreJournal);
    const bool interrupted = present(journal);
    QStringList staged;
    for (const TTableDef& def : Schema::allTables())
        if (present(stagedName(book, def.fileName)))
            staged << stagedName(book, def.fileName);
    if (!interrupted && staged.isEmpty())
        return {};
    const Unlock lock{takeBookLock()};
    TBookLock bookLock;
    if (lock.fd < 0)
        return {}; // the book or a restore runs: not ours to finish
    switch (bookLock.acquire(bookFolder, Schema::receiptTable().fileName)) {
    case TBookLock::State::HeldByOther:
        return {};
    case TBookLock::State::Doubtful:
        throw EDatabaseError(
            QStringLiteral("Ein unterbrochenes Zurückspielen kann nicht abgeschlossen werden: %1")
                .arg(bookLock.doubt()));
    default:
        break;
    }
    if (!interrupted) {
        // Copies of a restore that stopped before any table moved.
        for (const QString& path : std::as_const(staged))
            QFile::remove(path);
        syncFolder(bookFolder);
        return QStringLiteral("Reste eines abgebrochenen Zurückspielens wurden entfernt; die Tabellen sind "
                              "unverändert");
    }
    if (Folders::isLink(journal))
        throw EDatabaseError(
            QStringLiteral("„%1“ ist eine symbolische Verknüpfung und wird nicht gelesen").arg(journal));
    QFile f(journal);
    if (!f.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("„%1“ kann nicht gelesen werden").arg(journal));
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    f.close();
    if (lines.isEmpty())
        throw EDatabaseError(QStringLiteral("„%1“ ist unvollständig").arg(journal));
    const QString asideFolder = lines.takeFirst();
    const QStringList known = tableFiles();
    for (const QString& fileName : std::as_const(lines))
        if (!known.contains(fileName))
            throw EDatabaseError(QStringLiteral("„%1“ nennt eine unbekannte Tabelle").arg(journal));
    if (QFileInfo(asideFolder).path() != QDir(book.filePath(AsideFolder)).absolutePath())
        throw EDatabaseError(QStringLiteral("„%1“ nennt einen fremden Ordner").arg(journal));
    completeRestore(bookFolder, asideFolder, lines);
    QFile::remove(journal);
    syncFolder(bookFolder);
    return QStringLiteral("Ein unterbrochenes Zurückspielen wurde abgeschlossen; die ersetzten Tabellen "
                          "liegen in: %1")
        .arg(asideFolder);
}

QString reorganise(const QString& bookFolder, qint64 minimumBytes)
{
    const QDir book(bookFolder);
    const QString path = book.filePath(Schema::receiptTable().fileName);
    const QFileInfo table(path);
    if (!table.isFile() || Folders::isLink(path) || table.size() < minimumBytes)
        return {};
    // The size after the last reorganisation: until the book has grown by
    // half of it again, its new pages are few.
    const QString mark = QDir(book.filePath(BackupsFolder)).filePath(QStringLiteral(".neu-geordnet"));
    QFile last(mark);
    qint64 lastSize = 0;
    if (!Folders::isLink(mark) && last.open(QIODevice::ReadOnly))
        lastSize = last.readAll().trimmed().toLongLong();
    last.close();
    if (lastSize > 0 && table.size() < lastSize + lastSize / 2)
        return {};
    // Only with the book to itself: no Rendalix runs, no other program holds it.
    const Unlock lock{takeBookLock()};
    TBookLock bookLock;
    if (lock.fd < 0 ||
        bookLock.acquire(bookFolder, Schema::receiptTable().fileName) != TBookLock::State::Ours)
        return {};
    Connection c;
    open(c, path, SQLITE_OPEN_READWRITE, 5000);
    const qint64 before = table.size();
    // Receipts and journal entries are written by turns, so each lies on
    // pages of its own between the other's; a cold read of the receipts
    // then reads the whole file. VACUUM writes each table's pages in one
    // run, changing no row and no number.
    Sqlite::execute(c.db(), QStringLiteral("VACUUM"));
    const qint64 after = QFileInfo(path).size();
    Folders::ensureOwn(book.filePath(BackupsFolder));
    QString error;
    if (!Folders::writePrivateFile(mark, QByteArray::number(after), &error))
        throw EDatabaseError(error);
    return QStringLiteral(
               "Das Quittungsbuch wurde neu geordnet, damit es schneller gelesen wird (%1 MB, vorher %2 MB)")
        .arg(after / 1000000)
        .arg(before / 1000000);
}

QString pendingRestore(const QString& bookFolder)
{
    const QDir book(bookFolder);
    if (present(book.filePath(RestoreJournal)))
        return QStringLiteral(
                   "Ein Zurückspielen ist nicht abgeschlossen („%1“ liegt noch da); die Tabellen sind "
                   "teils ersetzt. Starten Sie Rendalix oder Rendalix_Sichern, damit es abgeschlossen "
                   "wird, und prüfen Sie dann")
            .arg(book.filePath(RestoreJournal));
    for (const TTableDef& def : Schema::allTables())
        if (present(stagedName(book, def.fileName)))
            return QStringLiteral(
                       "Ein abgebrochenes Zurückspielen hat „%1“ hinterlassen; starten Sie Rendalix oder "
                       "Rendalix_Sichern, damit es aufgeräumt wird, und prüfen Sie dann")
                .arg(stagedName(book, def.fileName));
    return {};
}

bool restoreTraces(const QString& bookFolder)
{
    const QDir book(bookFolder);
    if (present(book.filePath(RestoreJournal)) || present(book.filePath(BackupsFolder)) ||
        present(book.filePath(AsideFolder)))
        return true;
    for (const TTableDef& def : Schema::allTables())
        if (present(stagedName(book, def.fileName)))
            return true;
    return false;
}

QString Loss::text() const
{
    const QLocale german(QLocale::German, QLocale::Germany);
    QStringList lost;
    qint64 receiptCount = 0;
    for (const auto& [from, to] : receipts)
        receiptCount += to - from + 1;
    if (receiptCount > 0)
        lost << (receiptCount == 1 ? QStringLiteral("Die Quittung Nr. %1").arg(rangesText(receipts))
                                   : QStringLiteral("Die Quittungen Nr. %1").arg(rangesText(receipts)));
    if (changes > 0)
        lost << (changes == 1 ? QStringLiteral("1 Änderung")
                              : QStringLiteral("%1 Änderungen").arg(german.toString(changes)));
    QString text;
    if (lost.isEmpty()) {
        text = QStringLiteral("Gegenüber %1 geht nichts verloren.").arg(backup);
    } else {
        if (receiptCount == 0)
            lost[0] = QStringLiteral("Die ") + lost[0];
        text = QStringLiteral("%1 seit %2 %3 verloren.")
                   .arg(lost.join(QStringLiteral(" und ")), backup,
                        receiptCount + changes == 1 ? QStringLiteral("geht") : QStringLiteral("gehen"));
    }
    if (fixedKept.isValid())
        text += QStringLiteral(" Die Festschreibung bis zum %1 bleibt bestehen.").arg(Shown::date(fixedKept));
    return text;
}

Loss assessRestore(const QString& backupFolder, const QString& bookFolder)
{
    Loss loss;
    loss.backup = backupNamed(backupFolder);
    for (const TTableDef& def : Schema::allTables()) {
        if (!def.journaled)
            continue;
        const QString livePath = QDir(bookFolder).filePath(def.fileName);
        const QString copyPath = QDir(backupFolder).filePath(def.fileName);
        if (!QFileInfo::exists(livePath) || !QFileInfo::exists(copyPath))
            continue;
        Connection live, copy;
        open(live, livePath, SQLITE_OPEN_READONLY, 5000);
        open(copy, copyPath, SQLITE_OPEN_READONLY, 5000);
        const Discard d = [&] {
            const Sqlite::Transaction moment(live.db());
            return discardOf(live.db(), copy.db(), def);
        }();
        if (def.fileName == Schema::receiptTable().fileName) {
            loss.receipts = ranges(d.lostReceipts);
            if (d.liveFixed.isValid() && (!d.backupFixed.isValid() || d.liveFixed > d.backupFixed))
                loss.fixedKept = d.liveFixed;
        }
        loss.changes += d.changes;
    }
    return loss;
}

QList<Kept> kept(const QString& bookFolder)
{
    QList<Kept> out;
    const QStringList backups = list(bookFolder);
    for (auto it = backups.crbegin(); it != backups.crend(); ++it) {
        Kept k;
        k.folder = *it;
        k.made =
            QDateTime::fromString(QFileInfo(*it).fileName().left(19), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        k.passed = madeByTheBackupProgram(*it) && passedCheck(*it);
        const QString receipts = QDir(*it).filePath(Schema::receiptTable().fileName);
        if (QFileInfo(receipts).isFile() && !Folders::isLink(receipts)) {
            try {
                Connection c;
                c.open(receipts, SQLITE_OPEN_READONLY, 1000);
                Sqlite::Statement count(c.db(), QStringLiteral("SELECT count(*) FROM %1")
                                                    .arg(Schema::quoted(Schema::receiptTable().sqlName)));
                if (count.step())
                    k.receipts = count.int64(0);
            } catch (const ERendalixError&) {
                // listed all the same; the restore checks it
            }
        }
        out << k;
    }
    return out;
}

bool waitForBookEnd(int ms)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int lock = takeBookLock();
        if (lock >= 0) {
            ::close(lock);
            return true;
        }
        if (waited.elapsed() >= ms)
            return false;
        QThread::msleep(100);
    }
}

Restored restore(const QString& backupFolder, const QString& bookFolder, const Options& options)
{
    Restored restored;
    restored.backup = QDir(backupFolder).absolutePath();
    restored.contents = verify(backupFolder);

    Folders::ensure(bookFolder);
    // What an earlier, interrupted restore left is finished first.
    recover(bookFolder);

    // The receipt book must not run meanwhile; holding its lock keeps a
    // start from opening the tables halfway.
    const Unlock lock{takeBookLock()};
    if (lock.fd < 0)
        throw EDatabaseError(
            QStringLiteral("Rendalix läuft noch; beenden Sie das Quittungsbuch, bevor Sie eine "
                           "Sicherung zurückspielen. Es wurde nichts geändert"));
    // The book's own lock, which a program on another machine or of another
    // user holds while it edits this book.
    TBookLock bookLock;
    const TBookLock::State state = bookLock.acquire(bookFolder, Schema::receiptTable().fileName);
    if (state == TBookLock::State::Doubtful)
        throw EDatabaseError(QStringLiteral("%1 Es wurde nichts geändert").arg(bookLock.doubt()));
    if (state == TBookLock::State::HeldByOther)
        throw EDatabaseError(
            QStringLiteral(
                "Das Quittungsbuch wird gerade in einem anderen Rendalix bearbeitet%1; beenden Sie "
                "es, bevor Sie eine Sicherung zurückspielen. Es wurde nichts geändert")
                .arg(bookLock.holder().isEmpty() ? QString()
                                                 : QStringLiteral(" (von %1)").arg(bookLock.holder())));

    const QDir book(bookFolder);
    const QDir backup(backupFolder);

    // 1. The backup's tables beside the live ones, under hidden names,
    //    copied and checked.
    QStringList staged;
    const auto dropStaged = [&] {
        for (const QString& s : staged)
            QFile::remove(s);
    };
    QStringList fileNames;
    try {
        for (const TableFile& t : restored.contents.tables) {
            Connection from;
            open(from, backup.filePath(t.fileName), SQLITE_OPEN_READONLY, options.busyTimeoutMs);
            const QString temp = stagedName(book, t.fileName);
            QFile::remove(temp); // a link as the link
            staged << temp;
            copyFile(from, backup.filePath(t.fileName), temp, options.busyTimeoutMs);
            checkCopy(temp, t.fileName, t.counts, options.busyTimeoutMs);
            fileNames << t.fileName;
        }
        // The restore is journaled in the copies themselves, so that the
        // tables and what they say of the restore go in place together.
        Folders::ensureOwn(book.filePath(AsideFolder));
        restored.asideFolder = freshName(book.filePath(AsideFolder));
        for (const QString& fileName : std::as_const(fileNames))
            if (const TTableDef* def = LayoutCheck::bookTable(fileName); def && def->journaled)
                recordRestore(stagedName(book, fileName), book.filePath(fileName), *def, backupFolder,
                              restored.asideFolder, options.busyTimeoutMs);
        syncFolder(bookFolder);
    } catch (...) {
        dropStaged();
        throw;
    }

    // 2. The journal, durable before any table moves: from here on, a run
    //    killed at any point is completed by the next run of the backup
    //    program or the next start of the receipt book.
    bool anyLive = false;
    for (const QString& fileName : std::as_const(fileNames))
        anyLive = anyLive || present(book.filePath(fileName));
    try {
        if (!Folders::createNew(restored.asideFolder))
            throw EDatabaseError(
                QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden").arg(restored.asideFolder));
        QString error;
        if (!Folders::writePrivateFile(
                book.filePath(RestoreJournal),
                (QStringList{restored.asideFolder} + fileNames).join(QLatin1Char('\n')).toUtf8(), &error))
            throw EDatabaseError(error);
        syncFolder(bookFolder);
    } catch (...) {
        dropStaged();
        throw;
    }

    // 3. The live tables aside, the copies in their place.
    completeRestore(bookFolder, restored.asideFolder, fileNames);
    QFile::remove(book.filePath(RestoreJournal));
    syncFolder(bookFolder);
    if (!anyLive) {
        Folders::removeTree(restored.asideFolder);
        restored.asideFolder.clear();
    }
    return restored;
}

} // namespace Backup

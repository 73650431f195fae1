#include "Backup.h"

#include "Collation.h"
#include "Errors.h"
#include "LayoutCheck.h"
#include "Schema.h"
#include "Setup.h"
#include "Sqlite.h"
#include "journal/BookCheck.h"
#include "platform/BookLock.h"
#include "platform/Folders.h"
#include "platform/InstanceLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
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
    Sqlite::execute(from.db(), QStringLiteral("BEGIN"));
    QMap<QString, qint64> counts;
    try {
        counts = countRecords(from.db());
        QFile created(target);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw EDatabaseError(QStringLiteral("Die Datei '%1' kann nicht angelegt werden (%2)")
                                     .arg(target, created.errorString()));
        created.close();
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        Connection to;
        open(to, target, SQLITE_OPEN_READWRITE, busyTimeoutMs);
        sqlite3_backup* backup = sqlite3_backup_init(to.db(), "main", from.db(), "main");
        if (!backup)
            throw EDatabaseError(
                Sqlite::describe(sqlite3_errcode(to.db()), target, Sqlite::lastError(to.db())));
        const int rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) {
            // Which side failed: a full disk is the target's, a damaged page the source's.
            const int targetRc = sqlite3_errcode(to.db());
            if (targetRc != SQLITE_OK)
                throw EDatabaseError(Sqlite::describe(targetRc, target, Sqlite::lastError(to.db())),
                                     targetRc);
            throw EDatabaseError(Sqlite::describe(rc, sourceName, {}), rc);
        }
    } catch (...) {
        sqlite3_exec(from.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    Sqlite::execute(from.db(), QStringLiteral("COMMIT"));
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
        throw EDatabaseError(
            QStringLiteral("Die Kopie der Tabelle '%1' ist fehlerhaft (%2)").arg(fileName, problem));
    if (countRecords(c.db()) != expected)
        throw EDatabaseError(
            QStringLiteral("Die Kopie der Tabelle '%1' hat nicht dieselben Datensätze wie das Original")
                .arg(fileName));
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
        throw EDatabaseError(QStringLiteral("'%1' kann nicht nach '%2' verschoben werden (%3)")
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

// What the quick check finds in a copy of a journaled table: a journal
// missing where the book had one, of another layout, emptied, or not
// matching the records.
QStringList quickFindings(sqlite3* db, const QString& bookFolder, const QString& fileName)
{
    const TTableDef* def = LayoutCheck::bookTable(fileName);
    if (!def || !def->journaled)
        return {};
    if (!JournalTable::present(db)) {
        Sqlite::Statement version(db, QStringLiteral("PRAGMA user_version"));
        version.step();
        if (version.int64(0) >= Schema::Version || journalRecorded(bookFolder, fileName))
            return {QStringLiteral("Das Änderungsprotokoll der Tabelle '%1' fehlt").arg(fileName)};
        return {};
    }
    QStringList layout;
    JournalTable::layoutProblems(db, layout);
    if (!layout.isEmpty())
        return {QStringLiteral("Das Änderungsprotokoll der Tabelle '%1' hat ein anderes Format (%2)")
                    .arg(fileName, layout.join(QStringLiteral("; ")))};
    QStringList out = BookCheck::quick(db, *def);
    // Each kept backup's newest entry is still in the chain, as it was:
    // entries taken out or written anew since are caught before a backup
    // of the changed book can push out the ones that know better.
    Sqlite::Statement at(db, QStringLiteral("SELECT \"Hash\" FROM %1 WHERE \"Eintrag\" = ?1")
                                 .arg(Schema::quoted(QString::fromLatin1(JournalTable::Name))));
    for (const QString& backup : list(bookFolder)) {
        const JournalTable::Tip tip = recordedTips(backup).value(fileName);
        if (tip.count <= 0)
            continue;
        at.reset();
        at.bindInt64(1, tip.count);
        if (!at.step() || at.value(0).toByteArray() != tip.hash)
            out << QStringLiteral(
                       "Protokolleintrag %1 der Tabelle '%2' fehlt oder weicht von der Sicherung '%3' "
                       "ab")
                       .arg(tip.count)
                       .arg(fileName, QFileInfo(backup).fileName());
    }
    return out;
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
        throw EDatabaseError(QStringLiteral("Die Tabelle '%1' hat eine unterbrochene Änderung; öffnen Sie "
                                            "Rendalix einmal, damit sie zurückgenommen wird, und %2 Sie dann")
                                 .arg(path, thenWhat),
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
            QStringLiteral("Der Ordner '%1' existiert nicht; es wurde nichts gesichert").arg(bookFolder));
    QStringList sources;
    for (const QString& fileName : tableFiles())
        if (QFileInfo::exists(book.filePath(fileName)))
            sources << fileName;
    // A backup that copied nothing is no backup.
    if (sources.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Im Ordner '%1' liegt keine Tabelle; es wurde nichts gesichert").arg(bookFolder));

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
                QStringLiteral("Im Ordner '%1' kann keine Sicherung angelegt werden").arg(backups));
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
                        QStringLiteral("Der Datenträger ist voll; die Sicherung in '%1' hat keinen Platz")
                            .arg(backups),
                        e.code());
                // A copy is only as good as its original: say which is damaged.
                const QString problem = integrityProblem(from.db());
                if (!problem.isEmpty())
                    throw EDatabaseError(
                        QStringLiteral("Die Tabelle '%1' ist beschädigt (%2)").arg(source, problem),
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
                        {m.captured(2).toLongLong(), QByteArray::fromHex(m.captured(3).toLatin1())});
    }
    return tips;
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
        throw EDatabaseError(QStringLiteral("Die Sicherung '%1' existiert nicht").arg(backupFolder));
    if (!QFileInfo::exists(dir.filePath(Schema::receiptTable().fileName)))
        throw EDatabaseError(
            QStringLiteral("Im Ordner '%1' liegt keine Sicherung des Quittungsbuchs ('%2' fehlt)")
                .arg(backupFolder, Schema::receiptTable().fileName));
    QList<TableFile> tables;
    for (const TTableDef& def : Schema::allTables()) {
        const QString path = dir.filePath(def.fileName);
        if (!QFileInfo::exists(path))
            continue;
        // A journal beside a copy means it was not finished.
        if (QFileInfo::exists(path + QStringLiteral("-journal")) ||
            QFileInfo::exists(path + QStringLiteral("-wal")))
            throw EDatabaseError(QStringLiteral("Die Sicherung '%1' ist unvollständig").arg(path));
        Connection c;
        try {
            open(c, path, SQLITE_OPEN_READONLY, 0);
        } catch (const EDatabaseError& e) {
            throw EDatabaseError(
                QStringLiteral("Die Sicherung '%1' ist unbrauchbar: %2").arg(path, e.message()));
        }
        const QString problem = integrityProblem(c.db());
        if (!problem.isEmpty())
            throw EDatabaseError(QStringLiteral("Die Sicherung '%1' ist beschädigt (%2)").arg(path, problem));
        // A file of another program is not put in place of the book's.
        const QStringList foreign = LayoutCheck::problems(c.db(), def);
        if (!foreign.isEmpty())
            throw EDatabaseError(QStringLiteral("'%1' ist keine Sicherung dieses Quittungsbuchs: %2")
                                     .arg(path, foreign.join(QStringLiteral("; "))));
        TableFile t{def.fileName, countRecords(c.db())};
        if (!t.counts.contains(def.sqlName))
            throw EDatabaseError(
                QStringLiteral("Die Sicherung '%1' enthält die Tabelle '%2' nicht").arg(path, def.sqlName));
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

} // namespace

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
            QStringLiteral("'%1' ist eine symbolische Verknüpfung und wird nicht gelesen").arg(journal));
    QFile f(journal);
    if (!f.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("'%1' kann nicht gelesen werden").arg(journal));
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    f.close();
    if (lines.isEmpty())
        throw EDatabaseError(QStringLiteral("'%1' ist unvollständig").arg(journal));
    const QString asideFolder = lines.takeFirst();
    const QStringList known = tableFiles();
    for (const QString& fileName : std::as_const(lines))
        if (!known.contains(fileName))
            throw EDatabaseError(QStringLiteral("'%1' nennt eine unbekannte Tabelle").arg(journal));
    if (QFileInfo(asideFolder).path() != QDir(book.filePath(AsideFolder)).absolutePath())
        throw EDatabaseError(QStringLiteral("'%1' nennt einen fremden Ordner").arg(journal));
    completeRestore(bookFolder, asideFolder, lines);
    QFile::remove(journal);
    syncFolder(bookFolder);
    return QStringLiteral("Ein unterbrochenes Zurückspielen wurde abgeschlossen; die ersetzten Tabellen "
                          "liegen in: %1")
        .arg(asideFolder);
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
        Folders::ensureOwn(book.filePath(AsideFolder));
        restored.asideFolder = freshName(book.filePath(AsideFolder));
        if (!Folders::createNew(restored.asideFolder))
            throw EDatabaseError(
                QStringLiteral("Der Ordner '%1' kann nicht angelegt werden").arg(restored.asideFolder));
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

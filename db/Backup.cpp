#include "Backup.h"

#include "Collation.h"
#include "Errors.h"
#include "Schema.h"
#include "Setup.h"
#include "Sqlite.h"
#include "platform/InstanceLock.h"
#include "platform/Folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

using Sqlite::Connection;

void open(Connection& c, const QString& path, int flags, int busyTimeoutMs)
{
    c.open(path, flags, busyTimeoutMs);
    Collation::install(c.db());
    // Opening does not read the file; this does, so that a file that is no
    // table or is locked says so here.
    const int rc = sqlite3_exec(c.db(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (rc == SQLITE_READONLY_ROLLBACK)
        throw EDatabaseError(
            QStringLiteral("Die Tabelle '%1' hat eine unterbrochene Änderung; öffnen Sie "
                           "Rendalix einmal, damit sie zurückgenommen wird, und sichern Sie dann")
                .arg(path),
            rc);
    if (rc != SQLITE_OK)
        throw EDatabaseError(Sqlite::describe(rc, path, Sqlite::lastError(c.db())), rc);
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
    for (int n = 2; QFileInfo::exists(QDir(parent).filePath(name)); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    return QDir(parent).filePath(name);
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
        if (backupName().match(name).hasMatch())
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
    Folders::ensure(backups);
    // Built under a hidden name and renamed when every copy has been checked:
    // a folder with a date for a name is always a whole backup.
    const QString staging = QDir(backups).filePath(QStringLiteral(".neu-") + stamp());
    QDir(staging).removeRecursively();
    Folders::ensure(staging);
    Saved saved;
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
        syncFolder(staging);
        saved.folder = freshName(backups);
        renameOrThrow(staging, saved.folder);
        syncFolder(backups);
        saved.contents = contentsOf(tables);
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }

    // The oldest backups beyond the number to keep; never the new one.
    const QStringList all = list(bookFolder);
    const qsizetype excess = all.size() - qMax(1, options.keep);
    for (qsizetype i = 0; i < excess; ++i) {
        if (all[i] == saved.folder)
            continue;
        if (QDir(all[i]).removeRecursively())
            saved.removed << all[i];
    }
    return saved;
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
        TableFile t{def.fileName, countRecords(c.db())};
        if (!t.counts.contains(def.sqlName))
            throw EDatabaseError(
                QStringLiteral("Die Sicherung '%1' enthält die Tabelle '%2' nicht").arg(path, def.sqlName));
        tables << t;
    }
    return contentsOf(tables);
}

Restored restore(const QString& backupFolder, const QString& bookFolder, const Options& options)
{
    Restored restored;
    restored.backup = QDir(backupFolder).absolutePath();
    restored.contents = verify(backupFolder);

    // The receipt book must not run meanwhile; holding its lock keeps a
    // start from opening the tables halfway.
    const int lock =
        InstanceLock::open(InstanceLock::path(QStringLiteral("Rendalix"), QStringLiteral("Default")));
    if (lock < 0 || !InstanceLock::tryLock(lock)) {
        if (lock >= 0)
            ::close(lock);
        throw EDatabaseError(
            QStringLiteral("Rendalix läuft noch; beenden Sie das Quittungsbuch, bevor Sie eine "
                           "Sicherung zurückspielen. Es wurde nichts geändert"));
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};

    Folders::ensure(bookFolder);
    const QDir book(bookFolder);
    const QDir backup(backupFolder);

    // 1. The backup's tables beside the live ones, under hidden names,
    //    copied and checked.
    QStringList staged;
    const auto dropStaged = [&] {
        for (const QString& s : staged)
            QFile::remove(s);
    };
    try {
        for (const TableFile& t : restored.contents.tables) {
            Connection from;
            open(from, backup.filePath(t.fileName), SQLITE_OPEN_READONLY, options.busyTimeoutMs);
            const QString temp = book.filePath(QStringLiteral(".") + t.fileName + QStringLiteral(".zurueck"));
            QFile::remove(temp);
            staged << temp;
            copyFile(from, backup.filePath(t.fileName), temp, options.busyTimeoutMs);
            checkCopy(temp, t.fileName, t.counts, options.busyTimeoutMs);
        }
    } catch (...) {
        dropStaged();
        throw;
    }

    // 2. The live tables (with any journal) moved aside, 3. the copies put
    //    in their place. Should a move fail, what was moved goes back.
    QList<QPair<QString, QString>> moved; // from, to
    QStringList placed;
    try {
        for (const TableFile& t : restored.contents.tables)
            for (const QString& suffix :
                 {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
                const QString live = book.filePath(t.fileName + suffix);
                if (!QFileInfo::exists(live))
                    continue;
                if (restored.asideFolder.isEmpty()) {
                    Folders::ensure(book.filePath(AsideFolder));
                    restored.asideFolder = freshName(book.filePath(AsideFolder));
                    Folders::ensure(restored.asideFolder);
                }
                const QString aside = QDir(restored.asideFolder).filePath(t.fileName + suffix);
                renameOrThrow(live, aside);
                moved.append({live, aside});
            }
        for (int i = 0; i < restored.contents.tables.size(); ++i) {
            const QString target = book.filePath(restored.contents.tables[i].fileName);
            renameOrThrow(staged[i], target);
            placed << target;
        }
        staged.clear();
    } catch (...) {
        for (const QString& p : placed)
            QFile::remove(p);
        for (const auto& [live, aside] : moved)
            ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(live).constData());
        dropStaged();
        throw;
    }
    if (!restored.asideFolder.isEmpty())
        syncFolder(restored.asideFolder);
    syncFolder(bookFolder);
    return restored;
}

} // namespace Backup

/*
 * Tests the backup tool from two sides: by starting the backup program as its own process and
 * reading its exit code and output, and by calling the Backup functions directly. Each test builds
 * a book in a temporary folder with makeBook, then saves, thins, reorganises or restores it, or
 * damages a table, a folder or the disk first. Results are checked with two helpers. rows reads
 * every value of a table file straight through sqlite3. snapshot records each file's time and
 * SHA-256, and is compared before and after to prove a refused or read-only run left the book
 * alone.
 */
#include "app/DemoReceipts.h"
#include "base/Errors.h"
#include "db/Backup.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "platform/BookLock.h"
#include "platform/Folders.h"
#include "platform/InstanceLock.h"
#include "support/BookFolder.h"
#include "support/DamagedTable.h"
#include "support/ScratchMount.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <unistd.h>

namespace
{

// A book with every table, `receipts` generated receipts and two issuers.
void makeBook(const QString& folder, int receipts)
{
    // The shared helper lays down the empty tables; the generated receipts then go straight into
    // rendalix.db, and the two issuers into Name.db through the table engine.
    TestSupport::makeBook(folder);
    DemoReceipts::add(QDir(folder).filePath("rendalix.db"), receipts);
    TTable issuers;
    issuers.setDatabaseName(folder);
    issuers.setTableName("Name.db");
    issuers.open();
    // The names hold umlauts, ß and a comma, so the value-by-value comparisons below also cover
    // non-ASCII text.
    for (const QString& name : {QStringLiteral("Müller, Köln"), QStringLiteral("Straße 1")}) {
        issuers.insert();
        issuers.fieldByName("Name")->setAsString(name);
        issuers.post();
    }
}

// Every row of every table in a file, value for value.
QList<QVariantList> rows(const QString& path)
{
    QList<QVariantList> all;
    sqlite3* db = nullptr;
    // Opened read-only through sqlite3 itself rather than the table engine, so reading the rows
    // writes nothing to the file.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList tables;
    sqlite3_stmt* s = nullptr;
    // Tables in name order, and below each table's rows in rowid order, so two files with the same
    // content give equal lists whatever order they were written in.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name", -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    for (const QString& t : tables) {
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + t + "\" ORDER BY rowid").toUtf8().constData(), -1, &s,
                           nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            // Each row starts with its table's name, so rows of different tables never compare
            // equal and asBackedUp can filter by table.
            QVariantList row{t};
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                // Values keep their storage class: integers as qint64, reals as double, NULL as an
                // invalid QVariant, and text and blobs alike as their raw bytes.
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_INTEGER:
                    row << qint64(sqlite3_column_int64(s, c));
                    break;
                case SQLITE_FLOAT:
                    row << sqlite3_column_double(s, c);
                    break;
                case SQLITE_NULL:
                    row << QVariant();
                    break;
                default:
                    row << QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(s, c)),
                                      sqlite3_column_bytes(s, c));
                }
            }
            all << row;
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return all;
}

// The rows as the backup had them: without what a restore adds, its
// journal's entry "Zurückspielen" and the highest number given out.
QList<QVariantList> asBackedUp(QList<QVariantList> rows)
{
    // sqlite_sequence is SQLite's own record of the highest AUTOINCREMENT number. The journal row
    // is picked out by row[4], the fourth column since row[0] is the table name, being 7; every
    // other row must match exactly.
    rows.removeIf([](const QVariantList& row) {
        return row[0] == QStringLiteral("sqlite_sequence") ||
               (row[0] == QStringLiteral("protokoll") && row[4].toLongLong() == 7);
    });
    return rows;
}

// The bytes and times of every file under a folder: what "changes nothing"
// is checked against.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Hidden entries and subfolders are included, so journals, marks and everything under the
    // backups' folder count too.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo info(p);
        // The mark is the modification time in milliseconds, followed for files by the hex SHA-256
        // of their bytes; folders get the time alone. A file rewritten with identical bytes still
        // shows as changed through its time.
        QByteArray mark = QByteArray::number(info.lastModified().toMSecsSinceEpoch());
        if (info.isFile()) {
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            mark += QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        }
        // Keys are relative to the folder, so two snapshots of it taken at different times compare
        // entry by entry.
        files.insert(QDir(folder).relativeFilePath(p), mark);
    }
    return files;
}

// One run of the backup program. The defaults, exit code -1 and empty texts, are what a run that
// did not end in time returns.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run backupProgram(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY the child has no X display to reach.
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    // The program's path comes from the RENDALIX_BACKUP_PROGRAM macro.
    p.start(QStringLiteral(RENDALIX_BACKUP_PROGRAM), args);
    // A run still going after 60 s yields exit code -1, so any comparison with 0 or 1 fails.
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Returns the message of an EDatabaseError the action throws, or an empty string when it returns
// normally; exceptions of other types pass through to the test.
QString expectFailure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EDatabaseError& e) {
        return e.message();
    }
    return {};
}

} // namespace

// Each slot is one test; a slot ending in _data supplies the rows for the slot of the same name.
class TestBackup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The program copies every table into a dated folder while the receipt
    // book still holds them open, reports what it saved, and reads the live
    // tables only.
    void copiesEveryTableIntoADatedFolder()
    {
        QTemporaryDir dir;
        makeBook(dir.path(), 500);
        // The handle stays open through the whole backup run, and the snapshot taken with it open
        // is what the program must leave untouched.
        TTable open; // the receipt book may still hold the table open
        open.setDatabaseName(dir.path());
        open.setTableName("rendalix.db");
        open.open();
        const auto before = snapshot(dir.path());

        const Run run = backupProgram({dir.path()});
        QCOMPARE(run.exitCode, 0);
        const auto after = snapshot(dir.path());
        // Only entries present before are compared: the Sicherungen folder the run adds appears in
        // after alone.
        for (auto it = before.begin(); it != before.end(); ++it)
            QCOMPARE(after.value(it.key()), it.value());

        const QStringList copies = Backup::list(dir.path());
        QCOMPARE(copies.size(), 1);
        // Exactly one entry, hidden ones included, may lie in the backups' folder after a
        // successful run.
        QCOMPARE(QDir(dir.filePath("Sicherungen"))
                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)
                     .size(),
                 1); // no half-made folder beside it
        // The folder's name is the time of the backup in digits: year-month-day, an underscore,
        // then hour-minute-second.
        QVERIFY(
            QRegularExpression("/\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$").match(copies[0]).hasMatch());
        QCOMPARE(QDir(copies[0]).entryList(QDir::Files), QStringList({"Mwst.DB", "Name.db", "rendalix.db"}));
        // 0x0077 masks the group and other permission bits; none may be set, so only the owner can
        // read the copy.
        QCOMPARE(QFile::permissions(copies[0] + "/rendalix.db") & 0x0077, QFileDevice::Permissions());
        QVERIFY2(run.out.contains("Gesichert und geprüft: 3 Tabellen mit 500 Quittungen"),
                 qPrintable(run.out));
        QVERIFY(run.out.contains(copies[0]));
        // Each copy must hold exactly the rows of its live table, compared without any filtering.
        for (const char* file : {"rendalix.db", "Name.db", "Mwst.DB"})
            QCOMPARE(rows(copies[0] + "/" + file), rows(dir.filePath(QLatin1String(file))));
    }

    // A backup that found nothing to copy says so and fails.
    void aFolderWithoutTablesIsNoBackup()
    {
        QTemporaryDir dir;
        const Run run = backupProgram({dir.path()});
        // An empty folder and a missing one both exit with 1 but with different messages; the
        // empty one must not get a Sicherungen folder.
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains("es wurde nichts gesichert"));
        QVERIFY(!QFileInfo::exists(dir.filePath("Sicherungen")));
        const Run missing = backupProgram({dir.filePath("fehlt")});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY(missing.err.contains("existiert nicht"));
    }

    void keepsTheNewestBackups_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<QStringList>("remaining"); // of the older ones
        // Old backups in name order; "remaining" lists those that must survive beside the new one.
        const QStringList old{"2025-01-01_10-00-00", "2025-06-01_10-00-00", "2025-06-01_10-00-00-2",
                              "2026-01-01_09-00-00"};
        // With 30 all four old ones stay.
        QTest::newRow("30") << 30 << old;
        // keep counts the new backup too: with 3, the two newest old ones stay beside it and 4 − 2
        // = 2 are removed.
        QTest::newRow("3") << 3 << old.mid(2);
        QTest::newRow("1: only the new one") << 1 << QStringList();
        // 0 removes as much as 1 does: the backup just made always stays.
        QTest::newRow("0 keeps the new one") << 0 << QStringList();
    }
    void keepsTheNewestBackups()
    {
        QFETCH(int, keep);
        QFETCH(QStringList, remaining);
        QTemporaryDir dir;
        makeBook(dir.path(), 10);
        const QStringList old{"2025-01-01_10-00-00", "2025-06-01_10-00-00", "2025-06-01_10-00-00-2",
                              "2026-01-01_09-00-00"};
        // Archiv and 2025-01-01 lack the full time in their names, so they must survive any value
        // of keep.
        for (const QString& name : old + QStringList{"Archiv", "2025-01-01"}) {
            QDir().mkpath(dir.filePath("Sicherungen/" + name));
            QFile(dir.filePath("Sicherungen/" + name + "/rendalix.db")).open(QIODevice::WriteOnly);
            // Made by the backup program, which marks its folders; the first
            // as made before there was a mark, with nothing but the tables.
            if (old.contains(name) && name != old.first())
                QFile(dir.filePath("Sicherungen/" + name + "/.rendalix-sicherung"))
                    .open(QIODevice::WriteOnly);
        }
        Backup::Options options;
        options.keep = keep;
        const Backup::Saved saved = Backup::save(dir.path(), options);
        QStringList expected;
        for (const QString& name : remaining)
            expected << dir.filePath("Sicherungen/" + name);
        // Backup::list gives the backups oldest first with the new one last; Archiv and 2025-01-01
        // never appear in it.
        QCOMPARE(Backup::list(dir.path()), expected + QStringList{saved.folder});
        // The number removed follows from the row, e.g. 4 − 0 = 4 for keep 1.
        QCOMPARE(saved.removed.size(), old.size() - remaining.size());
        // What is not a backup by its name is never touched.
        QVERIFY(QFileInfo::exists(dir.filePath("Sicherungen/Archiv/rendalix.db")));
        QVERIFY(QFileInfo::exists(dir.filePath("Sicherungen/2025-01-01/rendalix.db")));
    }

    // Thinning and staging never follow a link and never take a folder the
    // program did not make: a link named like a backup, a folder without
    // the backup's mark, a link planted under the hidden staging name.
    void linksAndForeignFoldersAreLeftAlone()
    {
        // documents lies outside the book; a link into it must never be followed when old backups
        // are removed.
        QTemporaryDir dir, documents;
        makeBook(dir.path(), 10);
        QFile letter(documents.filePath("Brief.odt"));
        QVERIFY(letter.open(QIODevice::WriteOnly));
        letter.write("wichtig");
        letter.close();
        const QString backups = dir.filePath("Sicherungen");
        // Named like a backup, but without the mark and holding a subfolder, so it counts as the
        // user's own.
        QVERIFY(QDir().mkpath(backups + "/2025-01-01_10-00-00/Briefe")); // the user's, not a backup
        // Two links to documents: one under a backup's name, one under the hidden staging prefix
        // .neu-.
        QVERIFY(QFile::link(documents.path(), backups + "/2024-01-01_10-00-00"));
        QVERIFY(QFile::link(documents.path(), backups + "/.neu-2024-01-01_10-00-00"));
        // A real folder under the staging prefix, as a killed run leaves it.
        QVERIFY(QDir().mkpath(backups + "/.neu-2024-02-02_10-00-00"));
        Backup::Options options;
        options.keep = 1;
        const Backup::Saved saved = Backup::save(dir.path(), options);
        // With keep 1 still nothing is removed: neither the unmarked folder nor the link counts as
        // an old backup.
        QVERIFY(saved.removed.isEmpty());
        QVERIFY(QFileInfo::exists(documents.filePath("Brief.odt")));
        QVERIFY(QFileInfo(backups + "/2024-01-01_10-00-00").isSymLink());
        QVERIFY(QFileInfo::exists(backups + "/2025-01-01_10-00-00"));
        // The leftovers of a killed run are gone, the planted link as a link.
        QCOMPARE(saved.cleanedUp.size(), 2);
        // The planted link was removed as a link; the letter checked above is still in documents.
        QVERIFY(!QFileInfo(backups + "/.neu-2024-01-01_10-00-00").isSymLink());
        QVERIFY(!QFileInfo::exists(backups + "/.neu-2024-02-02_10-00-00"));
        // The unmarked folder is listed, the link is not.
        QCOMPARE(Backup::list(dir.path()), QStringList({backups + "/2025-01-01_10-00-00", saved.folder}));
        // A backups folder that is itself a link is refused.
        QTemporaryDir other;
        makeBook(other.path(), 1);
        QVERIFY(QFile::link(documents.path(), other.filePath("Sicherungen")));
        QString error;
        // The refusal must come as an ERendalixError whose message names the symbolic link.
        try {
            Backup::save(other.path());
        } catch (const ERendalixError& e) {
            error = e.message();
        }
        QVERIFY2(error.contains("symbolische Verknüpfung"), qPrintable(error));
        // Nothing was written through the link: documents still holds only the letter.
        QCOMPARE(QDir(documents.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList({"Brief.odt"}));
    }

    void keepSetting_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("keep");
        // Unset, non-numeric and zero values all give 30; only 7 is taken as written.
        QTest::newRow("unset") << "" << 30;
        QTest::newRow("7") << "Aufbewahren=7" << 7;
        QTest::newRow("not a number") << "Aufbewahren=sieben" << 30;
        QTest::newRow("zero") << "Aufbewahren=0" << 30;
    }
    void keepSetting()
    {
        QFETCH(QString, line);
        QFETCH(int, keep);
        // The setting is read from Rendalix/rendalix.ini under the generic config location; the
        // file is written fresh with one [Sicherung] section per row and removed afterwards.
        const QString file = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                                 .filePath("Rendalix/rendalix.ini");
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(("[Sicherung]\n" + line + "\n").toUtf8());
        f.close();
        QCOMPARE(Backup::keepSetting(), keep);
        QFile::remove(file);
    }

    // Restored into an empty folder, the backup gives the same records,
    // value for value.
    void restoreIntoAnEmptyFolder()
    {
        QTemporaryDir dir;
        // The folder names hold an umlaut, a comma and a space, so backup and restore run end to
        // end on such a path.
        makeBook(dir.filePath("Bücher, 2026/Quittungen"), 300);
        const Run saved = backupProgram({dir.filePath("Bücher, 2026/Quittungen")});
        QCOMPARE(saved.exitCode, 0);
        const QString backup = Backup::list(dir.filePath("Bücher, 2026/Quittungen")).constFirst();

        const QString target = dir.filePath("neu/Quittungen");
        const Run restored = backupProgram({"--ja", "--restore", backup, target});
        QCOMPARE(restored.exitCode, 0);
        QVERIFY2(restored.out.contains("Zurückgespielt: 3 Tabellen mit 300 Quittungen"),
                 qPrintable(restored.out));
        // Into an empty target nothing is replaced, so the report mentions no replaced tables.
        QVERIFY(!restored.out.contains("ersetzten"));
        // Both sides are filtered, as the restore adds its journal entry and raises
        // sqlite_sequence in the target.
        for (const char* file : {"rendalix.db", "Name.db", "Mwst.DB"})
            QCOMPARE(asBackedUp(rows(target + "/" + file)),
                     asBackedUp(rows(
                         dir.filePath(QStringLiteral("Bücher, 2026/Quittungen/") + QLatin1String(file)))));
        TTable t;
        t.setDatabaseName(target);
        t.setTableName("rendalix.db");
        // Opened with the Name_ind index set, the restored table must count all 300 receipts.
        t.setIndexName("Name_ind");
        t.open();
        QCOMPARE(t.recordCount(), 300);
    }

    // A grown book is written anew with each table's pages in one run;
    // nothing in it changes, and not while another program holds it.
    void aGrownBookIsReorganised()
    {
        QTemporaryDir dir;
        makeBook(dir.path(), 300);
        const QString table = dir.filePath("rendalix.db");
        // Counts the runs of consecutive page numbers that the rendalix table's pages form, using
        // SQLite's dbstat view: a page not right after the one before starts a new run. Pages 2,
        // 3, 4, 9, 10 give 5 − 3 = 2. The result stays -1 when the query cannot be prepared.
        const auto runs = [&table] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(table).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* s = nullptr;
            qint64 n = -1;
            if (sqlite3_prepare_v2(
                    db,
                    "WITH p AS (SELECT pageno, lag(pageno) OVER (ORDER BY pageno) AS prev FROM dbstat "
                    "WHERE name = 'rendalix') SELECT count(*) - sum(pageno = prev + 1) FROM p",
                    -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                n = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
            sqlite3_close(db);
            return n;
        };
        const auto before = rows(table);
        const qint64 scattered = runs();
        {
            // While this lock holds the book, reorganise must return an empty text and do nothing.
            TBookLock other;
            QCOMPARE(other.acquire(dir.path(), "rendalix.db"), TBookLock::State::Ours);
            QCOMPARE(Backup::reorganise(dir.path(), 0), QString());
        }
        // Once the lock is gone, the same call reorganises the book and says so.
        QVERIFY(Backup::reorganise(dir.path(), 0).contains("neu geordnet"));
        // The rows must stay identical, unfiltered.
        QCOMPARE(rows(table), before);
        // Where SQLite can tell: the receipts' pages lie together (the
        // table's root may stand apart from its leaves).
        if (scattered >= 0)
            QVERIFY2(runs() <= 2 && runs() < scattered,
                     qPrintable(QStringLiteral("%1 → %2").arg(scattered).arg(runs())));
        // Until it has grown again, once is enough.
        QCOMPARE(Backup::reorganise(dir.path(), 0), QString());
    }

    // The tables a restore replaces are kept aside, not deleted.
    void restoreMovesTheReplacedTablesAside()
    {
        QTemporaryDir dir;
        makeBook(dir.path(), 40);
        // The backup holds 40 receipts; five more are added afterwards, so the live table differs
        // from it.
        const Backup::Saved saved = Backup::save(dir.path());
        DemoReceipts::add(dir.filePath("rendalix.db"), 5, 99);
        const auto newer = rows(dir.filePath("rendalix.db"));

        const Backup::Restored r = Backup::restore(saved.folder, dir.path());
        QCOMPARE(r.contents.receipts, 40);
        QCOMPARE(asBackedUp(rows(dir.filePath("rendalix.db"))),
                 asBackedUp(rows(saved.folder + "/rendalix.db")));
        // The replaced tables lie in a folder below Ersetzt and hold exactly the newer rows,
        // unfiltered.
        QVERIFY(r.asideFolder.startsWith(dir.filePath("Ersetzt/")));
        QCOMPARE(rows(r.asideFolder + "/rendalix.db"), newer);
        // The name filter matches hidden files ending in zurueck; none may be left once the
        // restore has finished.
        QCOMPARE(QDir(dir.path()).entryList({".*zurueck"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // The restore window's list: newest first, with the receipts and the check.
    void keptBackupsAreListedNewestFirst()
    {
        QTemporaryDir dir;
        makeBook(dir.path(), 40);
        const QString older = Backup::save(dir.path()).folder;
        DemoReceipts::add(dir.filePath("rendalix.db"), 5, 99);
        const QString newer = Backup::save(dir.path()).folder;
        // Backup::kept runs newest first, the reverse of Backup::list; the counts 45 and 40 tell
        // the two entries apart.
        const QList<Backup::Kept> kept = Backup::kept(dir.path());
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept[0].folder, newer);
        QCOMPARE(kept[0].receipts, 45);
        QCOMPARE(kept[1].folder, older);
        QCOMPARE(kept[1].receipts, 40);
        QVERIFY(kept[0].passed && kept[1].passed);
        // The newer backup's time must lie within a minute of now.
        QVERIFY(qAbs(kept[0].made.secsTo(QDateTime::currentDateTime())) < 60);
    }

    // Started by the receipt book as it ends: the restore waits for it to be
    // gone, then starts it again.
    void aRestoreFromTheBookWaitsForItAndStartsItAgain()
    {
        QTemporaryDir dir;
        makeBook(dir.path(), 40);
        const QString backup = Backup::save(dir.path()).folder;
        DemoReceipts::add(dir.filePath("rendalix.db"), 5, 99);
        const QString marker = dir.filePath("gestartet");
        const QString program = dir.filePath("quittungsbuch.sh");
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // When started, the script does nothing but create the marker file.
        script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // While this process holds the instance lock, the program started with --warten must wait;
        // after 700 ms the script has not run.
        const int lock = InstanceLock::open(InstanceLock::path("Rendalix", "Default"));
        QVERIFY(InstanceLock::tryLock(lock));
        QProcess p;
        p.start(QStringLiteral(RENDALIX_BACKUP_PROGRAM),
                {"--ja", "--warten", "--danach-starten", program, "--restore", backup, dir.path()});
        QVERIFY(p.waitForStarted());
        QTest::qWait(700);
        QVERIFY(!QFileInfo::exists(marker)); // still waiting for the book
        ::close(lock);
        // Closing the descriptor above released the lock; the restore then finishes and starts the
        // script.
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QString said = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(said.contains("Zurückgespielt: ") && said.contains("mit 40 Quittungen"), qPrintable(said));
        // The script runs on its own, so the marker may appear only after the program has ended;
        // QTRY_VERIFY polls for it.
        QTRY_VERIFY(QFileInfo::exists(marker));
    }

    void restoreRefusesABadBackup_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("damaged page") << "page"
                                      << "beschädigt";
        QTest::newRow("cut short") << "truncate"
                                   << "Sicherung";
        QTest::newRow("no table") << "text"
                                  << "keine Tabelle";
        QTest::newRow("receipts missing") << "missing"
                                          << "keine Sicherung des Quittungsbuchs";
        QTest::newRow("unfinished") << "journal"
                                    << "unvollständig";
        QTest::newRow("no such folder") << "folder"
                                        << "existiert nicht";
        QTest::newRow("foreign columns") << "columns"
                                         << "keine Sicherung dieses Quittungsbuchs: das Feld „Euro“ fehlt";
        QTest::newRow("trigger") << "trigger"
                                 << "ein fremder Trigger „wipe“";
    }
    void restoreRefusesABadBackup()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QTemporaryDir dir;
        makeBook(dir.filePath("buch"), 400);
        QString backup = Backup::save(dir.filePath("buch")).folder;
        const QString table = backup + "/rendalix.db";
        // Each branch spoils the saved rendalix.db in one way; the last instead points the restore
        // at a folder that does not exist.
        if (fault == "page") {
            QVERIFY(!TestSupport::damageOneRecordPage(table).isEmpty());
        } else if (fault == "truncate") {
            QFile f(table);
            // The table file is cut to half its size.
            QVERIFY(f.resize(f.size() / 2));
        } else if (fault == "text") {
            QFile f(table);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // 8192 bytes of one letter: no SQLite header at all.
            f.write(QByteArray(8192, 'Q'));
        } else if (fault == "missing") {
            QVERIFY(QFile::remove(table));
        } else if (fault == "journal") {
            // An empty journal file beside the table.
            QFile(table + "-journal").open(QIODevice::WriteOnly);
        } else if (fault == "columns" || fault == "trigger") {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(table).constData(), &db), SQLITE_OK);
            // Both changes leave a valid database, so only the restore's check of columns and
            // triggers can refuse it.
            const char* sql = fault == "columns" ? "ALTER TABLE rendalix DROP COLUMN Euro"
                                                 : "CREATE TRIGGER wipe AFTER INSERT ON rendalix BEGIN "
                                                   "DELETE FROM rendalix WHERE rowid <> NEW.rowid; END";
            QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else {
            backup = dir.filePath("keine");
        }
        // Every refusal must exit with 1, begin with the same prefix, contain the row's message,
        // and leave every file of the book with its bytes and time.
        const auto before = snapshot(dir.filePath("buch"));
        const Run run = backupProgram({"--ja", "--restore", backup, dir.filePath("buch")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("Zurückspielen fehlgeschlagen: "), qPrintable(run.err));
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(snapshot(dir.filePath("buch")), before);
    }

    // A restore killed before any of its renames, between two or before the
    // last: the next run (of the backup program or of the receipt book)
    // completes it, and the book holds the backup's receipts, never an
    // empty book or a mixture. The kill is real: strace sends SIGKILL as the
    // n-th rename begins.
    void restoreKilledBetweenRenamesIsCompleted_data()
    {
        QTest::addColumn<int>("when");
        // rename calls 1 to 6; with when=n, strace sends SIGKILL as the program's n-th rename
        // begins.
        for (int when = 1; when <= 6; ++when)
            QTest::addRow("killed at rename %d", when) << when;
    }
    void restoreKilledBetweenRenamesIsCompleted()
    {
        QFETCH(int, when);
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
            QSKIP("strace is not installed");
        QTemporaryDir dir;
        const QString book = dir.filePath("buch");
        makeBook(book, 5);
        makeBook(dir.filePath("quelle"), 12);
        const QString backup = Backup::save(dir.filePath("quelle")).folder;
        const auto expected = rows(backup + "/rendalix.db");
        const auto before = rows(book + "/rendalix.db");

        QProcess p;
        // -f follows child processes, -qq quiets strace's own notices and its trace goes to
        // /dev/null; only the injected signal matters.
        p.start(QStringLiteral("strace"),
                {"-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
                 QStringLiteral("inject=rename:signal=KILL:when=%1").arg(when),
                 QStringLiteral(RENDALIX_BACKUP_PROGRAM), "--ja", "--restore", backup, book});
        QVERIFY(p.waitForFinished(60000));
        // Where tracing is not permitted, strace exits with 1 and this message, and the test is
        // skipped rather than failed.
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 1 &&
            p.readAllStandardError().contains("Operation not permitted"))
            QSKIP("strace may not trace here");
        // A crash exit or a non-zero code shows the restore did not end normally.
        QVERIFY2(p.exitStatus() == QProcess::CrashExit || p.exitCode() != 0, "the restore was not killed");

        // The next start finds the restore cut short: no empty book is made.
        Setup::createBookIfNoTables(book);
        const Run next = backupProgram({book});
        QCOMPARE(next.exitCode, 0);
        // Whatever the kill point, the book ends with the backup's 12 receipts, and neither hidden
        // file is left.
        QCOMPARE(asBackedUp(rows(book + "/rendalix.db")), asBackedUp(expected));
        QVERIFY(!QFileInfo::exists(book + "/.zurueckspielen"));
        QVERIFY(!QFileInfo::exists(book + "/.rendalix.db.zurueck"));
        // Killed at the first rename, nothing has moved yet; from the second on, the book's own 5
        // receipts must lie in one folder under Ersetzt.
        if (when > 1) {
            QVERIFY2(next.out.contains("unterbrochenes Zurückspielen wurde abgeschlossen"),
                     qPrintable(next.out));
            const QStringList aside = QDir(book + "/Ersetzt").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            QCOMPARE(aside.size(), 1);
            QCOMPARE(rows(book + "/Ersetzt/" + aside[0] + "/rendalix.db"), before);
        }
    }

    // A folder whose tables are gone while backups or replaced tables lie
    // there gets no empty book at a start.
    void noEmptyBookWhereABookWas()
    {
        QTemporaryDir dir;
        makeBook(dir.path(), 3);
        // The backup left in Sicherungen shows that a book was here.
        Backup::save(dir.path());
        for (const TTableDef& def : Schema::allTables())
            QVERIFY(QFile::remove(dir.filePath(def.fileName)));
        // With every table file removed, the set-up must throw and create no rendalix.db.
        const QString error = expectFailure([&] { Setup::createBookIfNoTables(dir.path()); });
        QVERIFY2(error.contains("Es wird kein leeres Quittungsbuch angelegt"), qPrintable(error));
        QVERIFY(!QFileInfo::exists(dir.filePath("rendalix.db")));
    }

    // A table left with an interrupted change (its journal still "hot", as a
    // crash leaves it) is not rolled back by the backup, which only reads:
    // it says to open the receipt book first, and changes nothing.
    void anInterruptedChangeIsNotBackedUp()
    {
        QTemporaryDir dir;
        makeBook(dir.filePath("live"), 50);
        sqlite3* writer = nullptr;
        sqlite3_open(QFile::encodeName(dir.filePath("live/rendalix.db")).constData(), &writer);
        // The open transaction deletes every receipt with a one-page cache, so changed pages reach
        // the file while the journal holds the originals.
        sqlite3_exec(writer, "PRAGMA cache_size = 1; BEGIN IMMEDIATE; DELETE FROM rendalix;", nullptr,
                     nullptr, nullptr);
        // The files as a crash in the middle of that change leaves them.
        const QString crashed = dir.filePath("crashed");
        QDir().mkpath(crashed);
        // Copied mid-transaction, these files are what a crash at that moment leaves: the table
        // partly overwritten and its journal still hot.
        for (const char* f : {"rendalix.db", "rendalix.db-journal", "Name.db", "Mwst.DB"})
            QVERIFY(QFile::copy(dir.filePath("live/") + f, crashed + "/" + f));
        // The live book is rolled back and left alone; only the crashed copy is used from here on.
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);

        const auto before = snapshot(crashed);
        // Opening that table for writing would roll the journal back and change both files; the
        // program must refuse instead, leave both unchanged and make no backup.
        const Run run = backupProgram({crashed});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("unterbrochene Änderung"), qPrintable(run.err));
        QCOMPARE(snapshot(crashed).value("rendalix.db-journal"), before.value("rendalix.db-journal"));
        QCOMPARE(snapshot(crashed).value("rendalix.db"), before.value("rendalix.db"));
        QCOMPARE(Backup::list(crashed), QStringList());
    }

    // While the receipt book runs (it holds its instance lock), nothing is
    // put back.
    void restoreRefusedWhileTheBookRuns()
    {
        QTemporaryDir dir;
        makeBook(dir.path(), 20);
        const QString backup = Backup::save(dir.path()).folder;
        // The same instance lock the running receipt book holds; it is released right after the
        // run, before the checks.
        const int lock = InstanceLock::open(InstanceLock::path("Rendalix", "Default"));
        QVERIFY(InstanceLock::tryLock(lock));
        const auto before = snapshot(dir.path());
        const Run run = backupProgram({"--ja", "--restore", backup, dir.path()});
        ::close(lock);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Rendalix läuft noch"), qPrintable(run.err));
        QCOMPARE(snapshot(dir.path()), before);
    }

    // Another program holds the book itself (from another machine on a
    // shared drive, say): the restore names it and changes nothing.
    void restoreRefusedWhileAnotherProgramHoldsTheBook()
    {
        QTemporaryDir dir;
        makeBook(dir.path(), 20);
        const QString backup = Backup::save(dir.path()).folder;
        // A book lock taken in this process, as another program would hold it; the message must
        // name who holds it.
        TBookLock other;
        QCOMPARE(other.acquire(dir.path(), "rendalix.db"), TBookLock::State::Ours);
        const auto before = snapshot(dir.path());
        const Run run = backupProgram({"--ja", "--restore", backup, dir.path()});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("in einem anderen Rendalix bearbeitet (von "), qPrintable(run.err));
        QCOMPARE(snapshot(dir.path()), before);
    }

    // Faults while backing up: each says what went wrong, leaves no backup
    // folder behind and changes nothing in the book.
    void faultsLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("locked") << "locked"
                                << "von einem anderen Programm gesperrt";
        QTest::newRow("damaged") << "damaged"
                                 << "Quittungstabelle im Quittungsbuch „%1“ ist beschädigt";
        QTest::newRow("read-only media") << "readonly"
                                         << "kann nicht angelegt werden";
        QTest::newRow("full disk") << "full"
                                   << "Der Datenträger ist voll; die Sicherung in";
    }
    void faultsLeaveNothingBehind()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        // An 8 MB tmpfs when run as root, otherwise a plain temporary folder where the full-disk
        // case is skipped.
        TestSupport::ScratchMount scratch("8m");
        const QString book = scratch.filePath("buch");
        // The full-disk case gets 4000 receipts, the others 400.
        makeBook(book, fault == "full" ? 4000 : 400);
        sqlite3* holder = nullptr;
        if (fault == "locked") {
            sqlite3_open(QFile::encodeName(book + "/rendalix.db").constData(), &holder);
            // An exclusive transaction keeps every other connection from reading the table, so the
            // backup's reads fail once its busy timeout runs out.
            QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else if (fault == "damaged") {
            QVERIFY(!TestSupport::damageOneRecordPage(book + "/rendalix.db").isEmpty());
        } else if (fault == "readonly") {
            if (!scratch.readOnlyHolds())
                QSKIP("read-only permissions do not hold for root without a tmpfs of our own");
            scratch.setReadOnly();
        } else if (fault == "full") {
            if (!scratch.isTmpfs())
                QSKIP("a full disk needs a small tmpfs of our own (run the tests as root)");
            // The backups' folder is made before the disk is filled, so it already exists when
            // space runs out.
            QDir().mkpath(book + "/Sicherungen");
            QVERIFY(scratch.fill());
        }
        const auto before = snapshot(book);
        Backup::Options options;
        // 100 ms keeps the locked case short: the backup stops waiting for the held table quickly.
        options.busyTimeoutMs = 100;
        const QString error = expectFailure([&] { Backup::save(book, options); });
        // The holder is released right after the attempt, whether it failed or not.
        if (holder) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        }
        // arg puts the book's path into the damaged case's %1; the other messages have no
        // placeholder.
        QVERIFY2(!error.isEmpty() && error.contains(message.arg(book)), qPrintable(error));
        // The tables are as they were; the backups' folder holds nothing,
        // not even a half-made copy.
        auto after = snapshot(book);
        // The Sicherungen entry itself is dropped from both snapshots, but entries below it are
        // not, so any leftover there would still make them differ.
        after.remove("Sicherungen");
        auto tables = before;
        tables.remove("Sicherungen");
        QCOMPARE(after, tables);
        QCOMPARE(
            QDir(book + "/Sicherungen").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"

/*
 * Exercises TTable, the receipt book's data set, against a fresh book for each test. The book is a
 * SQLite file in a temporary folder, or, when RENDALIX_TEST_ENGINE is server, a book on the test
 * server reached through the alias file. init fixes today's date and builds the book; cleanup
 * destroys the table before its folder. open() replaces the single owned table, add() posts a
 * record and returns its assigned number, and names() reads the name column row by row. Cases that
 * work on the table file itself are skipped on a server, and changes by other programs go through
 * otherProgram with one SQL text per engine.
 */
#include "app/DemoReceipts.h"
#include "base/Errors.h"
#include "db/Alias.h"
#include "db/Collation.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "db/pg/Pg.h"
#include "db/pg/ServerSetup.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "support/BookFolder.h"
#include "support/DamagedTable.h"
#include "support/TestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Records every notification a link hears, in order.
class RecordingLink : public TDataLink
{
public:
    // Appended in the order the overridden hooks are called; notificationsInOrder empties it
    // between steps with std::exchange.
    QStringList events;

protected:
    void activeChanged() override { events << QStringLiteral("active"); }
    void dataSetChanged() override { events << QStringLiteral("dataSet"); }
    void dataSetScrolled(int distance) override { events << QStringLiteral("scroll %1").arg(distance); }
    // A change of one field is logged with that field's name; a null field pointer stands for the
    // whole record and is logged as record.
    void recordChanged(TField* f) override
    {
        events << (f ? QStringLiteral("field ") + f->fieldName() : QStringLiteral("record"));
    }
    void editingChanged() override { events << QStringLiteral("editing"); }
    void updateData() override { events << QStringLiteral("update"); }
};

// The file's SHA-256 lets a test prove that an operation left the file's bytes unchanged. A file
// that cannot be opened hashes to an empty array, so for a missing file the comparison only shows
// that nothing created it.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Runs SQL as another program would, without the engine's collation.
void otherProgram(const QString& path, const char* sql)
{
    // A separate connection with no collation installed. The QCOMPARE and QVERIFY2 macros return
    // from this void function on failure and mark the running test failed.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The SQLite error text becomes the failure message, so a refused statement shows why.
    QVERIFY2(rc == SQLITE_OK, error);
    sqlite3_close(db);
}

// The stock sqlite3 shell on a table file; its output.
QString sqliteShell(const QString& path, const QString& sql)
{
    // Output and errors share one channel, so a shell error such as a missing collation shows up
    // in the returned text.
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("sqlite3"), {path, sql});
    shell.waitForFinished(30000);
    // Trimming drops the trailing newline, so a single result compares equal to ok.
    return QString::fromUtf8(shell.readAll()).trimmed();
}

// Returns the message of an ERendalixError thrown by the action, or an empty string when the
// action completes. Tests compare against the empty string to assert success. Exceptions of other
// types pass through.
QString messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ERendalixError& e) {
        return e.message();
    }
    return {};
}

} // namespace

// The suite runs on a book in a folder, and once more (RENDALIX_TEST_ENGINE=
// server) on a book on the test server, where the cases that are about the
// table file itself are skipped.
#define FOLDER_BOOK_ONLY()                                                                                   \
    if (m_server)                                                                                            \
    QSKIP("about the table file of a folder book")

class TestTable : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The one table a test works on. open() replaces it, and tests reset it so the table is gone
    // before the file is hashed, changed directly or reopened.
    std::unique_ptr<TTable> m_table;
    // Read once when the test object is built, so the whole run uses one engine.
    const bool m_server = qEnvironmentVariable("RENDALIX_TEST_ENGINE") == QLatin1String("server");
    QString m_admin; // the test server
    QString m_book;  // the book on it

    // Where the book is: the folder, or the alias that names the book on
    // the server.
    QString databaseName() const { return m_server ? QString::fromLatin1(Alias::ReceiptBook) : folder(); }

    // Another program (on a server: another seat) changes the table.
    void otherProgram(const char* sqlite, const QString& server = {})
    {
        // A folder book gets the SQLite text through the free function. A server book splits the
        // server text on "; " and runs each part on its own connection to the book, so a single
        // statement must not contain that separator.
        if (!m_server) {
            ::otherProgram(receiptFile(), sqlite);
            return;
        }
        Pg::Connection c(m_book);
        for (const QString& statement : server.split(QStringLiteral("; ")))
            c.exec(statement);
    }

    // An empty book on the test server, in a database whose own collation
    // is German where the server has one: the book's order must not follow it.
    void makeServerBook()
    {
        // An empty connection string means no test server is configured, which fails the test
        // rather than skipping it.
        m_admin = TestSupport::testServer();
        if (m_admin.isEmpty())
            QFAIL("no test server (tests/pg/pg-server.sh)");
        {
            Pg::Connection admin(m_admin);
            // FORCE drops a database left over from an earlier run even while sessions are still
            // connected to it.
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS tabelle WITH (FORCE)"));
            try {
                // The ICU German locale is requested so that the book's order is shown not to
                // depend on the database collation. A server without ICU refuses this, and the
                // plain database is created instead.
                admin.exec(QStringLiteral("CREATE DATABASE tabelle TEMPLATE template0 LOCALE_PROVIDER icu "
                                          "ICU_LOCALE 'de-DE' LOCALE 'C.UTF-8'"));
            } catch (const EDatabaseError&) {
                admin.exec(QStringLiteral("CREATE DATABASE tabelle"));
            }
        }
        m_book = m_admin + QStringLiteral(" dbname=tabelle");
        ServerSetup::create(m_book);
        // The alias file maps Ze-Rendalix to the server book's connection string in the
        // Verbindungen section, which is how databaseName() reaches the server.
        QDir().mkpath(QFileInfo(Alias::aliasFile()).path());
        QFile file(Alias::aliasFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Verbindungen]\nZe-Rendalix=" + m_book.toUtf8() + "\n");
    }

    QString folder() const { return m_dir->path() + QStringLiteral("/Ze-Rendalix"); }
    QString receiptFile() const { return folder() + QStringLiteral("/rendalix.db"); }

    // The previous table is destroyed at the assignment, before the new one opens.
    TTable& open(const QString& index = QStringLiteral("Name_ind"))
    {
        m_table = std::make_unique<TTable>();
        m_table->setDatabaseName(databaseName());
        m_table->setTableName(QStringLiteral("rendalix.db"));
        m_table->setIndexName(index);
        // With this format, Brutto displays two decimals; fieldTexts relies on it when 12,5 shows
        // as 12,50.
        m_table->setFieldDisplayFormat(QStringLiteral("Brutto"), QStringLiteral("0.00"));
        m_table->open();
        return *m_table;
    }

    // Nr is read after post because the number is assigned only when the record is saved. Datum
    // stays empty unless a date text is given.
    static int add(TTable& t, const QString& name, double brutto = 10, const QString& datum = {})
    {
        t.insert();
        t.fieldByName(QStringLiteral("Name"))->setAsString(name);
        t.fieldByName(QStringLiteral("Brutto"))->setValue(brutto);
        if (!datum.isEmpty())
            t.fieldByName(QStringLiteral("Datum"))->setAsString(datum);
        t.post();
        return t.fieldByName(QStringLiteral("Nr"))->asInteger();
    }

    // Reads each row by its index through rowValue in the table's current order and filter, giving
    // the visible names in order.
    static QStringList names(TTable& t)
    {
        QStringList out;
        for (int row = 0; row < t.rowCount(); ++row)
            out << t.rowValue(row, t.fieldByName(QStringLiteral("Name"))->index()).toString();
        return out;
    }

private Q_SLOTS:
    // The fixed today makes year-less and two-digit date texts parse to the same day on every run,
    // and each test gets its own temporary folder and book.
    void init()
    {
        Clock::setTodayForTesting([] { return QDate(2026, 12, 12); });
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(TestSupport::makeBook(folder()));
        if (m_server)
            makeServerBook();
    }
    // The table is reset before the folder so it no longer uses the file when the folder is
    // deleted.
    void cleanup()
    {
        m_table.reset();
        m_dir.reset();
        if (m_server)
            QFile::remove(Alias::aliasFile());
    }

    void setupCreatesPrivateFilesAndNeverReplaces()
    {
        FOLDER_BOOK_ONLY();
        // The 0x0077 mask keeps the group and other bits, so the folder must grant nothing beyond
        // its owner. Among the read bits, only the owner's may be set on the file.
        QCOMPARE(QFile::permissions(folder()) & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(receiptFile()) & (QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther),
                 QFile::ReadOwner);
        add(open(), QStringLiteral("Meier"));
        m_table.reset();
        // Reset before hashing, so the closed file is what gets compared.
        const QByteArray before = fileHash(receiptFile());
        // createTable reports false on an existing file, and the unchanged hash shows the existing
        // file was left alone.
        QVERIFY(!Setup::createTable(folder(), Schema::receiptTable()));
        QCOMPARE(fileHash(receiptFile()), before);
    }

    // The alias file's value is the folder as written: commas, blanks and
    // umlauts belong to it, "~" is the home folder, relative counts from home.
    void aliasPointsWhereTheAliasFileSays_data()
    {
        QTest::addColumn<QString>("line");
        // Each row's line points to this path relative to the home folder; the comma, the blank
        // and the umlauts check that nothing splits or converts the value.
        QTest::addColumn<QString>("folder"); // under the home folder
        const QString odd = QStringLiteral("Bücher, 2026/Daten Büro");
        QTest::newRow("absolute") << "Ze-Rendalix=" + QDir::homePath() + "/" + odd << odd;
        QTest::newRow("tilde") << "Ze-Rendalix = ~/" + odd << odd;
        QTest::newRow("relative") << "Ze-Rendalix=" + odd << odd;
        QTest::newRow("quoted") << "Ze-Rendalix=\"~/" + odd + "\"" << odd;
        // An empty line tells the test to let QSettings write the value itself, checking that the
        // engine reads QSettings' own escaping.
        QTest::newRow("written by QSettings") << QString() << odd;
    }
    void aliasPointsWhereTheAliasFileSays()
    {
        FOLDER_BOOK_ONLY();
        QFETCH(QString, line);
        QFETCH(QString, folder);
        const QString alias = QString::fromLatin1(Alias::ReceiptBook);
        // Before any alias file exists, the alias resolves to the default folder, which ends in
        // Rendalix/Ze-Rendalix.
        QVERIFY(Alias::folder(alias).endsWith("/Rendalix/Ze-Rendalix"));
        const QString target = QDir::home().filePath(folder);
        QVERIFY(QDir().mkpath(target));
        QDir().mkpath(QFileInfo(Alias::aliasFile()).path());
        if (line.isEmpty()) {
            QSettings ini(Alias::aliasFile(), QSettings::IniFormat);
            ini.setValue("Aliases/Ze-Rendalix", target);
        } else {
            QFile file(Alias::aliasFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The first line is an ini comment and must be ignored; the value sits in the Aliases
            // section.
            file.write("; Ordner der Tabellen\n[Aliases]\n" + line.toUtf8() + "\n");
        }
        QCOMPARE(Alias::folder(alias), target);
        TestSupport::makeBook(target);
        TTable t;
        t.setDatabaseName(alias);
        t.setTableName("rendalix.db");
        t.open();
        add(t, QStringLiteral("Meier"));
        t.close();
        QVERIFY(QFileInfo::exists(target + "/rendalix.db"));
        QFile::remove(Alias::aliasFile());
        // Removes the top folder the odd path created under home, so the next row starts clean.
        QDir(QDir::home().filePath("Bücher, 2026")).removeRecursively();
    }

    // A configured folder that is missing (an unplugged disk, a typing
    // error) is reported; nothing falls back to the default folder.
    void aliasToAMissingFolderIsReported()
    {
        FOLDER_BOOK_ONLY();
        QDir().mkpath(QFileInfo(Alias::aliasFile()).path());
        {
            QFile file(Alias::aliasFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The folder named here is never created, so the alias points nowhere.
            file.write("[Aliases]\nZe-Rendalix=~/Daten, Büro\n");
        }
        const QString missing = QDir::home().filePath("Daten, Büro");
        QString message;
        TTable t;
        t.setDatabaseName(QString::fromLatin1(Alias::ReceiptBook));
        t.setTableName("rendalix.db");
        try {
            t.open();
        } catch (const EDatabaseError& e) {
            message = e.message();
        }
        // The message names the folder with ~ already expanded to the home folder.
        QCOMPARE(message, "Der Ordner „" + missing + "“ des Alias „Ze-Rendalix“ existiert nicht");
        // Opening did not create the missing folder, so nothing fell back or repaired silently.
        QVERIFY(!QFileInfo::exists(missing));
        QFile::remove(Alias::aliasFile());
    }

    void openFailsWithoutTouchingTheFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing"
                                 << "existiert nicht";
        QTest::newRow("not a table") << "text"
                                     << "liegt eine Datei, die keine Tabelle ist";
        QTest::newRow("damaged") << "damaged"
                                 << "beschädigt";
        QTest::newRow("locked") << "locked"
                                << "gesperrt";
    }
    void openFailsWithoutTouchingTheFile()
    {
        FOLDER_BOOK_ONLY();
        QFETCH(QString, kind);
        QFETCH(QString, message);
        {
            TTable& t = open();
            // 2000 records make the file large enough for the damaged case, which needs more than
            // 40000 bytes.
            for (int i = 0; i < 2000; ++i)
                add(t, QStringLiteral("Name %1").arg(i));
            m_table.reset();
        }
        sqlite3* other = nullptr;
        if (kind == QLatin1String("missing")) {
            QFile::remove(receiptFile());
        } else if (kind == QLatin1String("text")) {
            QFile f(receiptFile());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("Nr;Name\n1;Meier\n");
        } else if (kind == QLatin1String("damaged")) {
            QFile f(receiptFile());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 40000);
            // Writes 64 bytes of 0xA5 at every 4096-byte offset after the first, leaving the start
            // of the file intact and damaging the following blocks.
            for (qint64 page = 1; page * 4096 < f.size(); ++page) {
                f.seek(page * 4096);
                f.write(QByteArray(64, '\xA5'));
            }
        } else {
            // The other connection's exclusive transaction holds the file while the table opens;
            // it stays set so it is rolled back afterwards.
            QCOMPARE(sqlite3_open(receiptFile().toUtf8().constData(), &other), SQLITE_OK);
            QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        // The hash is taken after the damage, so the comparison shows only that opening changed
        // nothing further.
        const QByteArray before = fileHash(receiptFile());
        const QString error = messageOf([this] { open(); });
        QVERIFY2(error.contains(message), qPrintable(error));
        // m_table still points to the table whose open() threw, because open() assigns it before
        // opening.
        QVERIFY(!m_table->active());
        QCOMPARE(fileHash(receiptFile()), before);
        if (other) {
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        }
    }

    // A file changed by another program into something that is not the
    // book's table is refused with what is wrong, and nothing in it changes.
    void foreignLayoutsAreRefused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("field dropped") << "ALTER TABLE rendalix DROP COLUMN Euro"
                                       << "das Feld „Euro“ fehlt";
        // CREATE TABLE AS copies the columns without the primary key, and the final INSERT repeats
        // every Nr, so Nr values are no longer unique.
        QTest::newRow("no primary key") << "CREATE TABLE t2 AS SELECT * FROM rendalix; DROP TABLE rendalix; "
                                           "ALTER TABLE t2 RENAME TO rendalix; "
                                           "INSERT INTO rendalix (Nr, Name) SELECT Nr, Name FROM rendalix"
                                        << "das Feld „Nr“ ist nicht der Primärschlüssel";
        QTest::newRow("field of another type") << "ALTER TABLE rendalix RENAME COLUMN Brutto TO B2; "
                                                  "ALTER TABLE rendalix ADD COLUMN Brutto TEXT"
                                               << "das Feld „Brutto“ hat den Typ Memo statt Zahl";
        QTest::newRow("trigger") << "CREATE TRIGGER wipe AFTER INSERT ON rendalix BEGIN "
                                    "DELETE FROM rendalix WHERE rowid <> NEW.rowid; END"
                                 << "ein fremder Trigger „wipe“";
        // The trigger keeps an expected name but has a different body, so a known name alone does
        // not let it pass.
        QTest::newRow("changed sort key trigger")
            << "DROP TRIGGER Name_sortkey_stale; CREATE TRIGGER Name_sortkey_stale AFTER UPDATE OF Name ON "
               "rendalix BEGIN DELETE FROM rendalix; END"
            << "ein fremder Trigger „Name_sortkey_stale“";
        QTest::newRow("view") << "CREATE VIEW alle AS SELECT * FROM rendalix"
                              << "eine fremde Sicht „alle“";
        QTest::newRow("other table") << "CREATE TABLE notizen (x)"
                                     << "eine fremde Tabelle „notizen“";
        QTest::newRow("index dropped") << "DROP INDEX Datum_ind"
                                       << "der Index „Datum_ind“ fehlt";
        QTest::newRow("sort key row") << "INSERT INTO sortkeys VALUES ('Brutto', 'Name', '')"
                                      << "ein fremder Sortierschlüssel „Brutto“ für „Name“";
        // The accepted numbers run from 1 to 2147483647, the largest int; both a negative Nr and
        // the 64-bit maximum fall outside.
        QTest::newRow("negative number") << "INSERT INTO rendalix (Nr, Name) VALUES (-5, 'Minus')"
                                         << "Nummern außerhalb von 1 bis 2147483647";
        QTest::newRow("huge number") << "INSERT INTO rendalix (Nr, Name) VALUES (9223372036854775807, 'Groß')"
                                     << "Nummern außerhalb von 1 bis 2147483647";
    }
    void foreignLayoutsAreRefused()
    {
        FOLDER_BOOK_ONLY();
        QFETCH(QString, sql);
        QFETCH(QString, message);
        {
            TTable& t = open();
            add(t, QStringLiteral("Meier"), 100);
            add(t, QStringLiteral("Adler"), 200);
            m_table.reset();
        }
        ::otherProgram(receiptFile(), sql.toUtf8().constData());
        const QByteArray before = fileHash(receiptFile());
        const QString error = messageOf([this] { open(); });
        QVERIFY2(error.contains(message), qPrintable(error));
        // Besides the particular fault, the message names the folder the table lies in.
        QVERIFY2(error.contains(
                     QStringLiteral(
                         "An der Stelle der Quittungstabelle im Quittungsbuch „%1“ liegt eine fremde Tabelle")
                         .arg(QFileInfo(receiptFile()).path())),
                 qPrintable(error));
        QVERIFY(!m_table->active());
        QCOMPARE(fileHash(receiptFile()), before);
    }

    // Numbers up to 2147483647 are the book's; the filter handles one far
    // from the others without a table sized by it, and a record after the
    // highest number is refused instead of numbered past it.
    void numbersUpToTheHighest()
    {
        {
            TTable& t = open();
            add(t, QStringLiteral("Meier"));
            m_table.reset();
        }
        // Nr 1 and the highest number 2147483647 are now the only two records, far apart.
        otherProgram("INSERT INTO rendalix (Nr, Name) VALUES (2147483647, 'Letzter')",
                     "INSERT INTO rendalix.rendalix (\"Nr\", \"Name\") VALUES (2147483647, 'Letzter')");
        TTable& t = open();
        t.setFiltered(true);
        t.setOnFilterRecord([](TTable& ds, bool& accept) {
            accept = ds.fieldByName(QStringLiteral("Name"))->asString() != QLatin1String("Meier");
        });
        QCOMPARE(names(t), QStringList({"Letzter"}));
        // The keyset stays under 64 KiB even though the numbers span about two billion, so its
        // size follows the records and not the gap between them.
        QVERIFY(t.keysetMemory() < 64 * 1024);
        t.insert();
        t.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Zuviel"));
        // The next number would lie past 2147483647, so the post is refused and the record stays
        // in insert.
        const QString error = messageOf([&] { t.post(); });
        QVERIFY2(error.contains(QStringLiteral("höchste Nummer 2147483647")), qPrintable(error));
        QCOMPARE(t.state(), TDataSetState::dsInsert);
        t.cancel();
        t.setFiltered(false);
        // Without the filter, both stored records count again; the refused record was not added.
        QCOMPARE(t.recordCount(), 2);
    }

    // Another program deleted the record in the list: editing it says so,
    // the list lets it go and the cursor moves on to its neighbour.
    void editingARecordAnotherProgramDeletedReportsIt()
    {
        TTable& t = open();
        for (const char* n : {"Adler", "Bauer", "Christ"})
            add(t, QString::fromLatin1(n));
        t.first();
        t.next();
        // Name order is Adler, Bauer, Christ, so the second record is Bauer.
        QCOMPARE(t.fieldByName("Name")->asString(), QStringLiteral("Bauer"));
        otherProgram("DELETE FROM rendalix WHERE Name = 'Bauer'",
                     "DELETE FROM rendalix.rendalix WHERE \"Name\" = 'Bauer'");
        QCOMPARE(messageOf([&] { t.edit(); }),
                 QStringLiteral("Der Datensatz wurde von einem anderen Programm gelöscht"));
        QCOMPARE(t.state(), TDataSetState::dsBrowse);
        // The refused edit also removes Bauer from the list and moves the cursor on to Christ.
        QCOMPARE(names(t), QStringList({"Adler", "Christ"}));
        QCOMPARE(t.fieldByName("Name")->asString(), QStringLiteral("Christ"));
        // After the refused edit the table is browsing, so field changes are refused as well.
        QCOMPARE(messageOf([&] { t.fieldByName("Name")->setAsString("x"); }),
                 QStringLiteral("Datenmenge weder im Editier- noch im Einfügemodus"));

        // Deleted while in edit: the save says so and keeps the texts;
        // "Abbrechen" lets the record go.
        t.edit();
        t.fieldByName("Name")->setAsString("Christa");
        otherProgram("DELETE FROM rendalix WHERE Name = 'Christ'",
                     "DELETE FROM rendalix.rendalix WHERE \"Name\" = 'Christ'");
        // Christ was the third record added, hence Nr. 3 in the server's message.
        QCOMPARE(messageOf([&] { t.post(); }),
                 m_server
                     ? QStringLiteral("Die Quittung Nr. 3 wurde inzwischen gelöscht; Ihre Änderung ist nicht "
                                      "gespeichert.")
                     : QStringLiteral("Der Datensatz wurde von einem anderen Programm gelöscht"));
        QCOMPARE(t.state(), TDataSetState::dsEdit);
        QCOMPARE(t.fieldByName("Name")->asString(), QStringLiteral("Christa"));
        // Cancel drops the deleted record, leaving Adler as the only record and the current one.
        t.cancel();
        QCOMPARE(names(t), QStringList({"Adler"}));
        QCOMPARE(t.fieldByName("Name")->asString(), QStringLiteral("Adler"));
    }

    // A record on a damaged page cannot be read: moving to it reports the
    // damage and leaves the cursor, and what the fields show, where it was.
    void aDamagedRecordLeavesTheCursorWhereItWas()
    {
        FOLDER_BOOK_ONLY();
        {
            TTable& t = open();
            // Zero-padded three-digit numbers make name order equal Nr order, so row r holds Nr r
            // + 1. The 30 x's lengthen each record so the records spread over many pages.
            for (int i = 0; i < 600; ++i)
                add(t, QStringLiteral("Name %1 ").arg(i, 3, 10, QLatin1Char('0')) +
                           QString(30, QLatin1Char('x')));
            m_table.reset();
        }
        // Returns the Nr values on the page it damaged.
        const QSet<qint64> damaged = TestSupport::damageOneRecordPage(receiptFile());
        QVERIFY(!damaged.isEmpty());
        const qint64 first = *std::min_element(damaged.begin(), damaged.end());
        // first > 2 keeps row first - 3 at zero or above.
        QVERIFY(first > 2);
        TTable& t = open(); // Name_ind: row r holds record r + 1
        // For example, with first = 10, row 7 is Nr 8. Moving to row 9, Nr 10, fails and leaves
        // the cursor on Nr 8. next reaches Nr 9, and the next step to Nr 10 fails with recNo one
        // past the start.
        t.moveTo(int(first) - 3);
        const QString before = t.fieldByName("Name")->asString();
        const int recNo = t.recNo();
        const QString error = messageOf([&] { t.moveTo(int(first) - 1); });
        QVERIFY2(error.contains("beschädigt"), qPrintable(error));
        QCOMPARE(t.recNo(), recNo);
        QCOMPARE(t.fieldByName("Name")->asString(), before);
        QVERIFY(messageOf([&] { t.next(); }).isEmpty()); // the record before the damage
        QVERIFY(messageOf([&] { t.next(); }).contains("beschädigt"));
        QCOMPARE(t.recNo(), recNo + 1);
        // Reading the damaged row directly through rowValue reports the damage too.
        QVERIFY(messageOf([&] { t.rowValue(int(first) - 1, 0); }).contains("beschädigt"));
    }

    // Standard SQLite tools can check the receipt table and change it; the
    // engine keeps the German order over what they changed.
    void standardToolsCanCheckAndChangeTheTable()
    {
        FOLDER_BOOK_ONLY();
        {
            TTable& t = open();
            for (const char* n : {"Meier", "Zorn", "Becker"})
                add(t, QString::fromLatin1(n));
            m_table.reset();
        }
        // The stock shell knows none of the engine's collations, yet it can check the file and
        // change it.
        QCOMPARE(sqliteShell(receiptFile(), "PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(sqliteShell(receiptFile(), "UPDATE rendalix SET Name = 'aaron' WHERE Name = 'Zorn'; "
                                            "INSERT INTO rendalix (Name) VALUES ('Ärger'); "
                                            "DELETE FROM rendalix WHERE Name = 'Meier'; "
                                            "PRAGMA integrity_check"),
                 QStringLiteral("ok"));
        TTable& t = open();
        // The shell's changes come out in German order: aaron, then Ärger, with Ä standing with A
        // and no regard to case.
        QCOMPARE(names(t), QString::fromUtf8("aaron,Ärger,Becker").split(QLatin1Char(',')));
        t.findNearest({QStringLiteral("b")});
        QCOMPARE(t.fieldByName("Name")->asString(), QStringLiteral("Becker"));
        add(t, QStringLiteral("Adler"));
        // Adler goes between aaron and Ärger: aa sorts before ad, and Adler before Ärger because d
        // sorts before r.
        QCOMPARE(names(t), QString::fromUtf8("aaron,Adler,Ärger,Becker").split(QLatin1Char(',')));
        m_table.reset();
        QCOMPARE(sqliteShell(receiptFile(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    }

    // Keys built by another version of the collation are built anew.
    void sortKeysFollowTheCollationVersion()
    {
        FOLDER_BOOK_ONLY();
        {
            TTable& t = open();
            for (const char* n : {"Zorn", "Müller", "adler", "Becker"})
                add(t, QString::fromUtf8(n));
            m_table.reset();
        }
        ::otherProgram(receiptFile(), "UPDATE sortkeys SET collation = 'icu-71'; "
                                      "UPDATE rendalix SET Name_sortkey = randomblob(6)");
        TTable& t = open();
        QCOMPARE(names(t), QString::fromUtf8("adler,Becker,Müller,Zorn").split(QLatin1Char(',')));
        m_table.reset();
        // After rebuilding, sortkeys records the current collation version.
        QCOMPARE(sqliteShell(receiptFile(), "SELECT collation FROM sortkeys"), Collation::version());
    }

    // A table written by the first version (name index in the collation
    // GERMAN_CI, write-ahead log) is brought up to date when it opens.
    void tablesOfTheFirstVersionAreBroughtUpToDate()
    {
        FOLDER_BOOK_ONLY();
        QFile::remove(receiptFile());
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(receiptFile()).constData(), &db), SQLITE_OK);
        // The collation must be installed here so the GERMAN_CI index can be built.
        Collation::install(db);
        const char* v1 =
            "PRAGMA journal_mode = WAL;"
            "CREATE TABLE rendalix (Nr INTEGER PRIMARY KEY AUTOINCREMENT, Euro REAL, Cent REAL, "
            "Netto REAL, MwSt REAL, Datum DATE, Vorname VARCHAR(40), Name VARCHAR(40), "
            "Zusatz VARCHAR(40), Stasse VARCHAR(40), PLZ VARCHAR(10), Ort VARCHAR(40), Land VARCHAR(30), "
            "Zweck VARCHAR(50), Reserve_1 VARCHAR(40), Reserve_2 VARCHAR(40), Worte VARCHAR(150), "
            "\"Steuer-Nr\" VARCHAR(30), Finanzamt VARCHAR(40), Mwst_Euro REAL, Brutto REAL);"
            "CREATE INDEX Name_ind ON rendalix (Name COLLATE GERMAN_CI);"
            "CREATE INDEX Datum_ind ON rendalix (Datum);"
            "CREATE INDEX Brutto_ind ON rendalix (Brutto);"
            "INSERT INTO rendalix (Name, Brutto) VALUES ('Zorn', 1), ('Öztürk', 2), ('becker', 3);"
            "PRAGMA user_version = 1;";
        QCOMPARE(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // Without that collation, the stock shell cannot check the old name index.
        QVERIFY(sqliteShell(receiptFile(), "PRAGMA integrity_check").contains("no such collation"));

        // It reads at once; it is written only once taken over into the
        // change journal, as the user is asked.
        QVERIFY(open().needsTakeOver());
        QVERIFY(!m_table->canModify());
        QCOMPARE(names(*m_table), QString::fromUtf8("becker,Öztürk,Zorn").split(QLatin1Char(',')));
        m_table->close();
        m_table->setTakeOver(true);
        m_table->open();
        TTable& t = *m_table;
        QVERIFY(!t.needsTakeOver());
        QVERIFY(t.canModify());
        QCOMPARE(names(t), QString::fromUtf8("becker,Öztürk,Zorn").split(QLatin1Char(',')));
        const QList<TIndexDef> defs = t.indexDefs();
        // After take-over, Name_ind is a case-insensitive index on Name.
        QCOMPARE(defs[1].name, QStringLiteral("Name_ind"));
        QCOMPARE(defs[1].fields, QStringLiteral("Name"));
        QVERIFY(defs[1].options & ixCaseInsensitive);
        QCOMPARE(t.fieldCount(), Schema::receiptTable().fields.size());
        add(t, QStringLiteral("Adler"));
        m_table.reset();
        // The converted file passes the stock check, carries the current Schema::Version and uses
        // the delete journal mode instead of the write-ahead log.
        QCOMPARE(
            sqliteShell(receiptFile(), "PRAGMA integrity_check; PRAGMA user_version; PRAGMA journal_mode"),
            QStringLiteral("ok\n%1\ndelete").arg(Schema::Version));
    }

    void postRefusedByALockKeepsTheRecord()
    {
        FOLDER_BOOK_ONLY();
        TTable& t = open();
        add(t, QStringLiteral("Meier"));
        t.insert();
        t.fieldByName("Name")->setAsString(QStringLiteral("Adler"));
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(receiptFile().toUtf8().constData(), &other), SQLITE_OK);
        // Another connection's exclusive transaction blocks the write while the record waits in
        // insert.
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        const QString error = messageOf([&] { t.post(); });
        QVERIFY2(error.contains("gesperrt"), qPrintable(error));
        QCOMPARE(t.state(), TDataSetState::dsInsert);
        QCOMPARE(t.fieldByName("Name")->asString(), QStringLiteral("Adler"));
        QCOMPARE(t.recordCount(), 1);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        // The kept record posts unchanged once the lock is gone, and takes Nr 2.
        t.post(); // the same record, once the other program lets go
        QCOMPARE(t.recordCount(), 2);
        QCOMPARE(t.fieldByName("Nr")->asInteger(), 2);
    }

    void nrIsAssignedOnPostAndNeverReused()
    {
        TTable& t = open();
        t.insert();
        TField* nr = t.fieldByName(QStringLiteral("Nr"));
        QVERIFY(nr->isNull());
        // A number set before posting does not survive: the post assigns 1.
        nr->setValue(999); // a copied number is accepted and ignored
        t.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Adler"));
        t.post();
        QCOMPARE(nr->asInteger(), 1);
        QCOMPARE(add(t, QStringLiteral("Bauer")), 2);
        // Deletes Bauer, the record just posted. Its number 2 is not reused, so Christ gets 3 and
        // Dorn, after reopening, gets 4.
        t.deleteRecord();
        QCOMPARE(add(t, QStringLiteral("Christ")), 3);
        m_table.reset();
        QCOMPARE(add(open(), QStringLiteral("Dorn")), 4);
    }

    // As the help says: case does not count, an umlaut stands with its base
    // letter (ß as ss), and a name with one follows the same without.
    void nameOrderIsGermanAndCaseInsensitive()
    {
        TTable& t = open();
        for (const char* n :
             {"Zander", "Müßig", "müller", "Muller", "Möller", "adler", "Muff", "Ärger", "Bäcker", "Becker"})
            add(t, QString::fromUtf8(n));
        // Worked order: Bäcker before Becker because a sorts before e. Möller before Muff because
        // o sorts before u. Muller before müller because the name without the umlaut comes first.
        // Müßig as Mussig follows Mul.
        QCOMPARE(names(t),
                 QString::fromUtf8("adler,Ärger,Bäcker,Becker,Möller,Muff,Muller,müller,Müßig,Zander")
                     .split(QLatin1Char(',')));
        // After posting, the cursor stays on the record just saved.
        QCOMPARE(t.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Becker")); // posted last
    }

    void nearestSearch_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("eof");
        QTest::newRow("prefix") << "M"
                                << "Meier" << false;
        QTest::newRow("lower case") << "sch"
                                    << "Schulz" << false;
        QTest::newRow("exact") << "Adler"
                               << "Adler" << false;
        // No name begins with N through R, so the search lands on the next one, Schulz.
        QTest::newRow("between") << "N"
                                 << "Schulz" << false;
        // A key after every name leaves the cursor on the last record, with eof set.
        QTest::newRow("after all") << "Zz"
                                   << "Zorn" << true;
        QTest::newRow("cleared") << ""
                                 << "Adler" << false;
    }
    void nearestSearch()
    {
        QFETCH(QString, key);
        QFETCH(QString, found);
        QFETCH(bool, eof);
        TTable& t = open();
        for (const char* n : {"Zorn", "Meier", "Adler", "Schulz", "Müller"})
            add(t, QString::fromUtf8(n));
        t.findNearest({key});
        QCOMPARE(t.fieldByName(QStringLiteral("Name"))->asString(), found);
        QCOMPARE(t.eof(), eof);
    }

    void searchByNrConvertsTheKey()
    {
        TTable& t = open();
        for (const char* n : {"Zorn", "Meier", "Adler"})
            add(t, QString::fromUtf8(n));
        t.setIndexFieldNames(QStringLiteral("Nr"));
        // With Nr as the index, the key text is converted to an integer: 2 finds Meier, and M
        // fails the conversion.
        t.findNearest({QStringLiteral("2")});
        QCOMPARE(t.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Meier"));
        QCOMPARE(messageOf([&] { t.findNearest({QStringLiteral("M")}); }),
                 QStringLiteral("'M' ist kein gültiger Integerwert für Feld 'Nr'"));
    }

    void indexDefinitionsAndSwitchingKeepTheRecord()
    {
        TTable& t = open();
        const QList<TIndexDef> defs = t.indexDefs();
        QCOMPARE(defs.size(), 4);
        // The primary index on Nr has no name.
        QCOMPARE(defs[0].name, QString());
        QCOMPARE(defs[0].fields, QStringLiteral("Nr"));
        QVERIFY(defs[0].options & ixPrimary);
        QCOMPARE(defs[1].name, QStringLiteral("Name_ind"));
        QCOMPARE(defs[1].fields, QStringLiteral("Name"));
        QVERIFY(defs[1].options & ixCaseInsensitive);
        QCOMPARE(defs[2].fields, QStringLiteral("Datum"));
        QCOMPARE(defs[3].fields, QStringLiteral("Brutto"));

        for (const char* n : {"Zorn", "Meier", "Adler", "Schulz"})
            add(t, QString::fromUtf8(n), 100 - n[0]);
        t.findNearest({QStringLiteral("Meier")});
        t.setIndexFieldNames(QStringLiteral("Nr"));
        QCOMPARE(t.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Meier"));
        // In Nr order the records appear as added.
        QCOMPARE(names(t), QStringList({"Zorn", "Meier", "Adler", "Schulz"}));
        t.setIndexName(QStringLiteral("Brutto_ind"));
        QCOMPARE(names(t), QStringList({"Zorn", "Schulz", "Meier", "Adler"}));
        // An empty index name means Nr order, so Zorn comes first.
        t.setIndexName(QString());
        QCOMPARE(names(t).first(), QStringLiteral("Zorn"));
        t.setIndexName(QStringLiteral("Name_ind"));
        QCOMPARE(t.indexFields().first()->fieldName(), QStringLiteral("Name"));
        QCOMPARE(t.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Meier"));
        QCOMPARE(messageOf([&] { t.setIndexName(QStringLiteral("Gibtsnicht")); }),
                 QStringLiteral("Index „Gibtsnicht“ nicht gefunden"));
        // A failed switch keeps the previous index.
        QCOMPARE(t.indexName(), QStringLiteral("Name_ind"));
    }

    void postedRecordTakesItsPlaceInTheOrder()
    {
        TTable& t = open();
        for (const char* n : {"Adler", "Meier", "Zorn"})
            add(t, QString::fromUtf8(n));
        t.findNearest({QStringLiteral("Zorn")});
        t.edit();
        t.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Bauer"));
        t.post();
        // Renaming Zorn to Bauer moves it to second place, and the cursor follows it: recNo counts
        // from 1.
        QCOMPARE(names(t), QStringList({"Adler", "Bauer", "Meier"}));
        QCOMPARE(t.recNo(), 2);
    }

    void cursorBeginningAndEnd()
    {
        TTable& t = open();
        // An empty table is at both its beginning and its end.
        QVERIFY(t.bof() && t.eof());
        for (const char* n : {"A", "B", "C"})
            add(t, QString::fromUtf8(n));
        t.last();
        // last sets eof while bof stays clear; the next step then does not move past record 3.
        QVERIFY(t.eof() && !t.bof());
        t.next();
        QVERIFY(t.eof());
        QCOMPARE(t.recNo(), 3);
        t.first();
        QVERIFY(t.bof() && !t.eof());
        QCOMPARE(t.moveBy(1), 1);
        QVERIFY(!t.bof() && !t.eof());
        // moveBy returns how far it really moved: from the second record, -5 stops after one step
        // at bof.
        QCOMPARE(t.moveBy(-5), -1);
        QVERIFY(t.bof());
        QCOMPARE(t.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("A"));
    }

    void statesAndTheirMessages()
    {
        TTable& t = open();
        QCOMPARE(messageOf([&] { t.post(); }),
                 QStringLiteral("Datenmenge weder im Editier- noch im Einfügemodus"));
        QCOMPARE(messageOf([&] { t.deleteRecord(); }),
                 QStringLiteral("Operation bei leerer Datenmenge nicht ausführbar"));
        // On an empty table, edit starts a new record instead of failing.
        t.edit(); // an empty table begins a new record
        QCOMPARE(t.state(), TDataSetState::dsInsert);
        QCOMPARE(t.rowCount(), 1);
        // Deleting a record still being inserted just drops it; nothing was stored.
        t.deleteRecord(); // while inserting: drops the new record
        QCOMPARE(t.state(), TDataSetState::dsBrowse);
        QCOMPARE(t.rowCount(), 0);
        t.cancel(); // browsing: nothing

        add(t, QStringLiteral("Meier"));
        add(t, QStringLiteral("Adler"));
        t.edit();
        t.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Zorn"));
        t.cancel();
        QCOMPARE(names(t), QStringList({"Adler", "Meier"}));

        t.first();
        t.edit();
        t.fieldByName(QStringLiteral("Vorname"))->setAsString(QStringLiteral("Anna"));
        // Leaving a changed record posts it first.
        t.next(); // moving posts a changed record
        QCOMPARE(t.state(), TDataSetState::dsBrowse);
        t.first();
        QCOMPARE(t.fieldByName(QStringLiteral("Vorname"))->asString(), QStringLiteral("Anna"));
        t.insert();
        // An unchanged new record is dropped when the cursor leaves it, so the count stays 2.
        t.last(); // an unchanged new record is dropped
        QCOMPARE(t.recordCount(), 2);
        QCOMPARE(messageOf([&] { t.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("x")); }),
                 QStringLiteral("Datenmenge weder im Editier- noch im Einfügemodus"));
    }

    void fieldTexts_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("error");
        QTest::newRow("cent 5") << "Cent"
                                << "5"
                                << "5"
                                << "";
        QTest::newRow("brutto 12,5") << "Brutto"
                                     << "12,5"
                                     << "12,50"
                                     << "";
        QTest::newRow("date 1.2.3") << "Datum"
                                    << "1.2.3"
                                    << "01.02.03"
                                    << "";
        QTest::newRow("empty clears a number") << "Euro"
                                               << ""
                                               << ""
                                               << "";
        QTest::newRow("empty clears a date") << "Datum"
                                             << ""
                                             << ""
                                             << "";
        QTest::newRow("float error") << "Euro"
                                     << "12,50,5"
                                     << ""
                                     << "'12,50,5' ist kein gültiger Fließkommawert für Feld 'Euro'";
        QTest::newRow("integer error") << "Nr"
                                       << "x1"
                                       << ""
                                       << "'x1' ist kein gültiger Integerwert für Feld 'Nr'";
        QTest::newRow("date error") << "Datum"
                                    << "31.2.26"
                                    << ""
                                    << "'31.2.26' ist kein gültiges Datum";
        // PLZ holds 10 characters, so 14 typed digits keep their first 10.
        QTest::newRow("text cut to size") << "PLZ"
                                          << "12345678901234"
                                          << "1234567890"
                                          << "";
        // The emoji takes two UTF-16 units, positions 10 and 11; cutting at 10 would split it, so
        // it goes whole and 9 digits remain.
        QTest::newRow("emoji at the limit") << "PLZ"
                                            << "123456789😀"
                                            << "123456789"
                                            << "";
        // The accent combines with the e, so the pair is dropped together rather than leaving a
        // bare e at the limit.
        QTest::newRow("accent at the limit") << "PLZ"
                                             << "123456789e\u0301"
                                             << "123456789"
                                             << "";
        // A flag is two regional indicators of two units each; starting at unit 9, it cannot fit
        // and is dropped whole.
        QTest::newRow("flag across the limit") << "PLZ"
                                               << "12345678🇩🇪"
                                               << "12345678"
                                               << "";
        // A lone high surrogate, as an editor may leave it, is dropped.
        QTest::newRow("half an emoji from an editor") << "Ort" << QString("Köln") + QChar(0xd83d) << "Köln"
                                                      << "";
        QTest::newRow("umlauts") << "Ort"
                                 << "Großröhrsdorf"
                                 << "Großröhrsdorf"
                                 << "";
    }
    void fieldTexts()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, display);
        QFETCH(QString, error);
        TTable& t = open();
        t.insert();
        TField* f = t.fieldByName(field);
        // A value is set first, so the rows with empty text show that clearing works on a filled
        // field.
        f->setAsString(field == "Datum" ? QStringLiteral("1.1.20")
                                        : QStringLiteral("1")); // something to clear
        QCOMPARE(messageOf([&] { f->setAsString(typed); }), error);
        if (!error.isEmpty())
            return;
        t.post();
        QCOMPARE(f->displayText(), display);
        // Empty text stores null, not zero or an empty date.
        QCOMPARE(f->isNull(), typed.isEmpty());
    }

    void datesAreStoredAsIsoText()
    {
        FOLDER_BOOK_ONLY();
        TTable& t = open();
        add(t, QStringLiteral("Meier"), 1, QStringLiteral("1.2.3"));
        m_table.reset();
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(receiptFile().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT Datum FROM rendalix", -1, &stmt, nullptr);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        // The typed 1.2.3 is stored as the ISO text 2003-02-01.
        QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
                 QStringLiteral("2003-02-01"));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }

    void filterNarrowsAndFollowsPosts()
    {
        TTable& t = open();
        for (const char* n : {"Meier", "Adler", "Müller", "Zorn"})
            add(t, QString::fromUtf8(n));
        t.setFiltered(true);
        // Turning the filter on with no handler lets every record through.
        QCOMPARE(t.recordCount(), 4); // no handler: every record passes
        t.setOnFilterRecord([](TTable& ds, bool& accept) {
            accept = ds.fieldByName(QStringLiteral("Name"))->asString().startsWith(QLatin1Char('M'));
        });
        QCOMPARE(names(t), QStringList({"Meier", "Müller"}));
        // Setting a handler re-reads the list and puts the cursor at its beginning.
        QVERIFY(t.bof());
        add(t, QStringLiteral("Mahler"));
        QCOMPARE(names(t), QStringList({"Mahler", "Meier", "Müller"}));
        add(t, QStringLiteral("Bauer")); // stored, but filtered out
        QCOMPARE(t.recordCount(), 3);
        t.setIndexFieldNames(QStringLiteral("Nr"));
        // In Nr order: Meier is 1, Müller 3 and Mahler 5.
        QCOMPARE(names(t), QStringList({"Meier", "Müller", "Mahler"}));
        t.setFiltered(false);
        QCOMPARE(t.recordCount(), 6);
    }

    // A whole list read without the cursor gives the visible records in
    // their order, whichever way it reads (passes over the file for a long
    // list in name order, a scan in number order, by row id under a narrow
    // filter), and leaves out a record deleted meanwhile; another program
    // saves during the pass without waiting.
    void visibleRowsAreReadInOrder_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<int>("keepEvery"); // 0: no filter
        QTest::newRow("names, long list") << "Name_ind" << 0;
        QTest::newRow("names, every second") << "Name_ind" << 2;
        QTest::newRow("names, every tenth") << "Name_ind" << 10;
        QTest::newRow("numbers") << "" << 0;
        QTest::newRow("numbers, every third") << "" << 3;
    }
    void visibleRowsAreReadInOrder()
    {
        QFETCH(QString, index);
        QFETCH(int, keepEvery);
        {
            TTable& t = open();
            QStringList surnames{"Meier", "Adler", "Müller", "Zorn", "Özdemir", "Bauer", "ärger", "Schmidt"};
            // 1500 records from eight surnames with a suffix of i % 97, so names repeat and
            // umlauts and case mix.
            for (int i = 0; i < 1500; ++i)
                add(t, surnames[i % surnames.size()] + QString::number(i % 97));
        }
        TTable& t = open(index);
        if (keepEvery)
            t.setFilter(true, [keepEvery](TTable& ds, bool& accept) {
                accept = ds.fieldByName(QStringLiteral("Nr"))->asInteger() % keepEvery == 0;
            });
        const int nr = t.fieldByName(QStringLiteral("Nr"))->index();
        const int name = t.fieldByName(QStringLiteral("Name"))->index();
        QList<qint64> expected;
        // The expected numbers come from rowValue in the table's own order and filter.
        for (int row = 0; row < t.rowCount(); ++row)
            expected << t.rowValue(row, nr).toLongLong();
        TTable::TVisibleRowReader reader(t, {nr, name});
        // Another program deletes records after the list was taken: among
        // the first read by row id, and among those a pass gathers.
        for (const qint64 gone : {expected.at(expected.size() / 4), expected.at(expected.size() * 3 / 4)}) {
            otherProgram(QStringLiteral("DELETE FROM rendalix WHERE Nr = %1").arg(gone).toUtf8().constData(),
                         QStringLiteral("DELETE FROM rendalix.rendalix WHERE \"Nr\" = %1").arg(gone));
            expected.removeOne(gone);
        }
        for (int pass = 0; pass < 2; ++pass) { // and again after rewinding
            QList<qint64> read;
            TRow row;
            while (reader.next(row)) {
                read << row[0].toLongLong();
                QVERIFY(!row[1].toString().isEmpty());
                // Halfway through, another program saves at once: between
                // rows the pass holds no lock on the file.
                if (pass == 0 && read.size() == expected.size() / 2)
                    otherProgram("UPDATE rendalix SET Zweck = 'geändert' WHERE Nr = 1",
                                 "UPDATE rendalix.rendalix SET \"Zweck\" = 'geändert' WHERE \"Nr\" = 1");
            }
            QCOMPARE(read, expected);
            // After rewind, the second pass must read the same list.
            reader.rewind();
        }
    }

    void filterSeesFieldsItAsksForLate()
    {
        // The first records are read whole; a field the handler needs only
        // for later records must still give their own values.
        TTable& t = open(QString());
        // Nrs 1 to 150, odd in Berlin and even in Köln.
        for (int i = 1; i <= 150; ++i) {
            t.insert();
            t.fieldByName("Ort")->setAsString(i % 2 ? "Berlin" : "Köln");
            t.post();
        }
        t.setFiltered(true);
        t.setOnFilterRecord([](TTable& ds, bool& accept) {
            const int nr = ds.fieldByName("Nr")->asInteger();
            // Only the even Nrs from 102 to 150 pass, which is 25 records, the first being 102.
            accept = nr > 100 && ds.fieldByName("Ort")->asString() == QStringLiteral("Köln");
        });
        QCOMPARE(t.recordCount(), 25);
        QCOMPARE(t.fieldByName("Nr")->asInteger(), 102);
    }

    // Ranges the handler's accepted records lie in let the file leave out
    // the others first; the result is the handler's alone, also for empty
    // amounts and dates and for values another program stored as text.
    void narrowingRangesChangeNoResult_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("from");
        QTest::addColumn<QVariant>("to");
        QTest::newRow("amount range") << "Brutto" << QVariant(20.0) << QVariant(40.0);
        QTest::newRow("amount from") << "Brutto" << QVariant(30.0) << QVariant();
        QTest::newRow("amount to, empty ones pass") << "Brutto" << QVariant() << QVariant(30.0);
        QTest::newRow("date range") << "Datum" << QVariant(QDate(2021, 1, 2)) << QVariant(QDate(2021, 1, 4));
        QTest::newRow("date to") << "Datum" << QVariant() << QVariant(QDate(2021, 1, 3));
        QTest::newRow("number") << "Nr" << QVariant(3) << QVariant(5);
    }
    void narrowingRangesChangeNoResult()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, from);
        QFETCH(QVariant, to);
        {
            TTable& t = open(QString());
            for (int i = 1; i <= 6; ++i)
                add(t, QStringLiteral("N%1").arg(i), i * 10.0, QStringLiteral("%1.1.21").arg(i));
            // ohne gets the default Brutto of 10 and no date; the update below makes both null.
            add(t, QStringLiteral("ohne"));
            m_table.reset();
        }
        // A server's typed columns hold no text in a number's place.
        otherProgram(
            "UPDATE rendalix SET Brutto = ' 25', Datum = '3.1.21' WHERE Nr = 3; "
            "UPDATE rendalix SET Brutto = NULL, Datum = NULL WHERE Nr = 7",
            "UPDATE rendalix.rendalix SET \"Brutto\" = 25, \"Datum\" = '2021-01-03' WHERE \"Nr\" = 3; "
            "UPDATE rendalix.rendalix SET \"Brutto\" = NULL, \"Datum\" = NULL WHERE \"Nr\" = 7");
        // The handler: the range as the filter conditions compare it.
        const auto inRange = [=](TTable& ds, bool& accept) {
            const QVariant v = ds.fieldByName(field)->value();
            const auto less = [](const QVariant& a, const QVariant& b) {
                return QVariant::compare(a, b) == QPartialOrdering::Less;
            };
            // A null value fails a lower bound but passes an upper bound, which is why the to-only
            // amount row lets empty amounts through.
            accept = (from.isNull() || (!v.isNull() && !less(v, from))) &&
                     (to.isNull() || v.isNull() || !less(to, v));
        };
        const auto run = [&](QList<TFilterRange> narrowing) {
            TTable& t = open(QString());
            t.setFiltered(true);
            t.setOnFilterRecord(inRange, narrowing);
            QStringList out = names(t);
            m_table.reset();
            return out;
        };
        const QStringList plain = run({});
        // Adding a narrowing range for the same field and bounds must leave the handler's result
        // unchanged; for example, Nr 3 to 5 gives N3, N4, N5 either way.
        QCOMPARE(run({{field, from, to, from.isNull(), {}, true}}), plain);
        // Fewer than all seven records pass, so the handler really excludes some.
        QVERIFY(plain.size() < 7);
    }

    void notificationsInOrder()
    {
        TTable& t = open();
        add(t, QStringLiteral("Meier"));
        TDataSource source;
        source.setDataSet(&t);
        RecordingLink link;
        link.setDataSource(&source);
        // Attaching to an open data set announces it as active.
        QCOMPARE(link.events, QStringList({"active"}));

        const auto take = [&link] { return std::exchange(link.events, {}); };
        take();
        t.insert();
        QCOMPARE(take(), QStringList({"editing", "dataSet"}));
        t.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Adler"));
        QCOMPARE(take(), QStringList({"field Name"}));
        t.post();
        // Posting first asks links to write their data back (update), then reports the end of
        // editing and the changed data.
        QCOMPARE(take(), QStringList({"update", "editing", "dataSet"}));
        t.next();
        QCOMPARE(take(), QStringList({"scroll 1"}));
        t.edit();
        QCOMPARE(take(), QStringList({"editing", "record"}));
        t.cancel();
        QCOMPARE(take(), QStringList({"editing", "dataSet"}));
        // While controls are disabled, moves send nothing; enabling them sends a single dataSet.
        t.disableControls();
        t.first();
        t.last();
        QVERIFY(take().isEmpty());
        t.enableControls();
        QCOMPARE(take(), QStringList({"dataSet"}));
        t.close();
        QCOMPARE(take(), QStringList({"active"}));
    }

    // Two seats on one book on a server: what one saves, changes or deletes
    // appears in the other's order within a second, its cursor staying on
    // its record; a record one has in edit the other may only read, until
    // it is saved; a change made from an outdated record is refused.
    void seatsFollowEachOther()
    {
        if (!m_server)
            QSKIP("a folder book has one writer");
        TTable& a = open();
        TTable b;
        b.setDatabaseName(databaseName());
        b.setTableName(QStringLiteral("rendalix.db"));
        b.setIndexName(QStringLiteral("Name_ind"));
        b.open();
        add(a, QStringLiteral("Meier"));
        // b learns of a's save without being moved; QTRY polls for up to 2000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!b.isEmpty(), 2000); // an empty table is one no longer
        QCOMPARE(b.fieldByName("Name")->asString(), QStringLiteral("Meier"));
        for (const char* n : {"Adler", "Zorn"})
            add(a, QString::fromLatin1(n));
        QTRY_COMPARE_WITH_TIMEOUT(b.recordCount(), 3, 2000);
        add(a, QStringLiteral("Bauer"));
        QTRY_COMPARE_WITH_TIMEOUT(names(b), QStringList({"Adler", "Bauer", "Meier", "Zorn"}), 2000);
        // New records arrive in b's order while its cursor stays on Meier.
        QCOMPARE(b.fieldByName("Name")->asString(), QStringLiteral("Meier"));

        a.findNearest({QStringLiteral("Zorn")});
        a.edit();
        a.fieldByName("Name")->setAsString(QStringLiteral("Christ"));
        // Zorn, Nr 3, is in edit on seat a, so b may read it but its edit is refused with a
        // message naming the number.
        b.last();
        QVERIFY2(messageOf([&] { b.edit(); }).contains(QStringLiteral("Quittung Nr. 3 wird gerade von ")),
                 qPrintable(messageOf([&] { b.edit(); })));
        QCOMPARE(b.state(), TDataSetState::dsBrowse);
        a.post();
        QTRY_COMPARE_WITH_TIMEOUT(names(b), QStringList({"Adler", "Bauer", "Christ", "Meier"}), 2000);
        // After a saves, b's cursor is still on Nr 3, now shown as Christ.
        QCOMPARE(b.fieldByName("Name")->asString(), QStringLiteral("Christ")); // still on Nr. 3
        b.edit();                                                              // free again
        b.cancel();

        // A change made meanwhile past the edit lock (by a program of its
        // own) is not overwritten: the save is refused, its texts stay.
        b.first();
        b.edit();
        b.fieldByName("Vorname")->setAsString(QStringLiteral("Berta"));
        a.findNearest({QStringLiteral("Adler")});
        QVERIFY(messageOf([&] { a.edit(); }).contains(QStringLiteral("wird gerade von ")));
        otherProgram("", "UPDATE rendalix.rendalix SET \"Vorname\" = 'Anna' WHERE \"Nr\" = 2");
        // b's save is refused because the record changed since it was read; the typed Berta stays
        // in edit, and cancel shows Anna.
        QCOMPARE(messageOf([&] { b.post(); }),
                 QStringLiteral(
                     "Die Quittung Nr. 2 wurde inzwischen geändert; Ihre Änderung ist nicht gespeichert."));
        QCOMPARE(b.state(), TDataSetState::dsEdit);
        QCOMPARE(b.fieldByName("Vorname")->asString(), QStringLiteral("Berta"));
        b.cancel();
        QCOMPARE(b.fieldByName("Vorname")->asString(), QStringLiteral("Anna"));

        // A lock held elsewhere (a program of the administrator's) is waited
        // for a while, then the save is refused and the texts stay in edit.
        {
            // holder keeps rows of rendalix.kopf locked for update inside its transaction. a's
            // post waits and is refused with a message about the book, its texts staying in edit.
            // After the block, the same post succeeds.
            Pg::Connection holder(m_book);
            Pg::Transaction t(holder);
            holder.exec(QStringLiteral("SELECT 1 FROM rendalix.kopf FOR UPDATE"));
            a.first();
            a.edit();
            a.fieldByName("Vorname")->setAsString(QStringLiteral("Agathe"));
            QVERIFY(
                messageOf([&] { a.post(); }).startsWith(QStringLiteral("Das Quittungsbuch „tabelle auf ")));
            QCOMPARE(a.state(), TDataSetState::dsEdit);
        }
        a.post();
        QCOMPARE(a.fieldByName("Vorname")->asString(), QStringLiteral("Agathe"));

        a.findNearest({QStringLiteral("Meier")});
        a.deleteRecord();
        QTRY_COMPARE_WITH_TIMEOUT(names(b), QStringList({"Adler", "Bauer", "Christ"}), 2000);

        // An order read before is read anew once the other seat wrote.
        b.setIndexFieldNames(QStringLiteral("Nr"));
        b.setIndexName(QStringLiteral("Name_ind"));
        b.setIndexFieldNames(QStringLiteral("Nr"));
        add(a, QStringLiteral("Dorn"));
        QTRY_COMPARE_WITH_TIMEOUT(b.recordCount(), 4, 2000);
        b.setIndexName(QStringLiteral("Name_ind"));
        QCOMPARE(names(b), QStringList({"Adler", "Bauer", "Christ", "Dorn"}));
    }

    // A table of some thousand receipts, in several blocks: a search lands
    // on the first record not before the key, and a saved record between
    // its neighbours in the order. On a server, what another seat renamed
    // is found under its new name.
    void searchAndSaveInALargeTable()
    {
        // 5000 demo receipts go into the folder file. On a server, ServerSetup::moveFolder is
        // called with the book and that folder before opening, and the count of 5001 below shows
        // the records arrived.
        DemoReceipts::add(receiptFile(), 5000, 17);
        if (m_server)
            ServerSetup::moveFolder(m_book, folder());
        TTable& t = open();
        const int name = t.fieldByName(QStringLiteral("Name"))->index();
        const auto nameAt = [&](int row) { return t.rowValue(row, name).toString(); };
        // A search lands right when the found record is not before the key, or is the last one,
        // and the record before it is before the key.
        const auto landsRight = [&](const QString& key) {
            t.findNearest({key});
            const int at = t.recNo() - 1;
            // past the last record, on the last one
            return (Collation::compareGerman(nameAt(at), key) >= 0 || at == t.recordCount() - 1) &&
                   (at == 0 || Collation::compareGerman(nameAt(at - 1), key) < 0);
        };
        for (const char* key : {"A", "Bäcker", "Huber", "M", "Müller", "Schmidt", "Weiß", "Zz"})
            QVERIFY2(landsRight(QString::fromUtf8(key)), key);

        add(t, QStringLiteral("Mittelmann"));
        const int at = t.recNo() - 1;
        QCOMPARE(nameAt(at), QStringLiteral("Mittelmann"));
        // The added record sits between its neighbours in German order.
        QVERIFY(Collation::compareGerman(nameAt(at - 1), nameAt(at)) <= 0);
        QVERIFY(Collation::compareGerman(nameAt(at), nameAt(at + 1)) <= 0);
        QCOMPARE(t.recordCount(), 5001);

        if (!m_server)
            return;
        t.findNearest({QStringLiteral("M")});
        const qint64 renamed = t.fieldByName(QStringLiteral("Nr"))->asInteger();
        TTable other;
        other.setDatabaseName(databaseName());
        other.setTableName(QStringLiteral("rendalix.db"));
        other.setIndexName(QStringLiteral("Name_ind"));
        other.open();
        // A second seat renames the record the search for M found to Aaaa, which moves it to row 0
        // of t once t hears of the change.
        QVERIFY(other.moveToNumber(renamed));
        other.edit();
        other.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Aaaa"));
        other.post();
        QTRY_COMPARE_WITH_TIMEOUT(nameAt(0), QStringLiteral("Aaaa"), 2000);
        QVERIFY(landsRight(QStringLiteral("Aab")));
        // Searching the new name lands on the renamed record, so t's cursor ends on its number.
        QVERIFY(landsRight(QStringLiteral("Aaaa")));
        QCOMPARE(t.fieldByName(QStringLiteral("Nr"))->asInteger(), renamed);
    }

    void bookmarks()
    {
        TTable& t = open();
        add(t, QStringLiteral("Meier"));
        const TBookmark b = t.bookmark();
        add(t, QStringLiteral("Adler"));
        // A bookmark stays valid while other records are added and leads back to Meier; deleting
        // Meier makes it invalid.
        QVERIFY(t.bookmarkValid(b));
        t.gotoBookmark(b);
        QCOMPARE(t.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Meier"));
        t.deleteRecord();
        QVERIFY(!t.bookmarkValid(b));
    }

    void readOnlyFileOpensForReading()
    {
        FOLDER_BOOK_ONLY();
        add(open(), QStringLiteral("Meier"));
        m_table.reset();
        QFile::setPermissions(receiptFile(), QFile::ReadOwner);
        // If the file is still writable, the process ignores permissions, as root does, and the
        // case cannot be tested.
        if (::access(receiptFile().toUtf8().constData(), W_OK) == 0)
            QSKIP("running as root: file permissions do not apply");
        TTable& t = open();
        QVERIFY(!t.canModify());
        QCOMPARE(messageOf([&] { t.insert(); }), QStringLiteral("Die Datenmenge kann nicht geändert werden"));
    }

    void killedWriterLosesNoPostedRecord()
    {
        FOLDER_BOOK_ONLY();
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        // The child process saves records without end and writes each Nr to the pipe only after
        // its post returned.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            try {
                TTable t;
                t.setDatabaseName(folder());
                t.setTableName(QStringLiteral("rendalix.db"));
                t.open();
                for (int i = 0;; ++i) {
                    const int nr = add(t, QStringLiteral("Kunde %1").arg(i));
                    // A failed write to the pipe ends the loop. Any exception is swallowed and
                    // _exit skips destructors and exit handlers, so the child never returns into
                    // the test runner.
                    if (::write(fds[1], &nr, sizeof nr) != sizeof nr)
                        break;
                }
            } catch (...) {
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        QList<int> posted;
        int nr = 0;
        // Each read takes one complete int, so posted holds exactly the numbers whose posts had
        // returned before the kill.
        while (posted.size() < 60 && ::read(fds[0], &nr, sizeof nr) == sizeof nr)
            posted << nr;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(fds[0]);
        QCOMPARE(posted.size(), 60);

        // An empty index name means Nr order, so findNearest with a number lands on that Nr.
        TTable& t = open(QString());
        QVERIFY(t.recordCount() >= posted.size());
        for (int n : posted) {
            t.findNearest({n});
            QCOMPARE(t.fieldByName(QStringLiteral("Nr"))->asInteger(), n);
        }
        m_table.reset();
        sqlite3* db = nullptr;
        sqlite3_open(receiptFile().toUtf8().constData(), &db);
        // Installing the collation lets the integrity check also verify the name index's order.
        Collation::install(db); // the name index is checked in its own order
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const QString result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        QCOMPARE(result, QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestTable)
#include "tst_table.moc"

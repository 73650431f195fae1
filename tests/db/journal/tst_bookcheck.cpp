#include "app/DemoReceipts.h"
#include "base/Errors.h"
#include "db/Backup.h"
#include "db/LayoutCheck.h"
#include "db/Setup.h"
#include "db/Sqlite.h"
#include "db/Table.h"
#include "db/TableFile.h"
#include "db/journal/BookCheck.h"
#include "db/journal/JournalText.h"
#include "platform/Folders.h"
#include "support/BookFolder.h"
#include "support/ReceiptRow.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <sqlite3.h>
#include <thread>

using ChangeJournal::Kind;

// The change journal in the book's files: every write of the program leaves
// its entry, a book from before the journal is taken over, and what another
// program changes behind its back is found and named, by the backup
// program's --pruefen and by the quick check at opening.
class TestBookCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_book;

    static const TTableDef& receipts() { return Schema::receiptTable(); }

    static TRow receipt(double gross, const QString& name, const QString& date = QStringLiteral("2026-03-03"))
    {
        return TestSupport::receiptRow(
            {{"Brutto", gross}, {"Euro", double(qint64(gross))}, {"Name", name}, {"Datum", date}});
    }

    QString path(const QString& file = QStringLiteral("rendalix.db")) const
    {
        return QDir(m_book).filePath(file);
    }

    // The stock sqlite3 shell, as another program would change the book.
    static void shell(const QString& file, const QString& sql)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("the sqlite3 shell is not installed");
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {file, sql});
        QVERIFY(p.waitForFinished(10000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }

    struct Pruefen {
        int exitCode = -1;
        QString out;
    };
    Pruefen pruefen() const
    {
        QProcess p;
        p.start(QStringLiteral(RENDALIX_BACKUP_PROGRAM), {QStringLiteral("--pruefen"), m_book});
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }

    struct Row {
        qint64 number, nr, count;
        ChangeJournal::Entry entry;
    };
    std::vector<Row> journal(const QString& file) const
    {
        Sqlite::Connection c;
        c.open(file, SQLITE_OPEN_READONLY, 1000);
        Sqlite::Statement s(c.db(), QStringLiteral("SELECT \"Eintrag\", \"Nr\", \"Bestand\", \"Daten\" FROM "
                                                   "protokoll ORDER BY \"Eintrag\""));
        std::vector<Row> out;
        while (s.step())
            out.push_back(
                {s.int64(0), s.int64(1), s.int64(2), *ChangeJournal::parse(s.value(3).toByteArray())});
        return out;
    }

    bool hasJournal() const
    {
        Sqlite::Connection c;
        c.open(path(), SQLITE_OPEN_READONLY, 1000);
        return JournalTable::present(c.db());
    }

    static QVariant field(const ChangeJournal::Fields& fields, const QString& name)
    {
        for (const auto& [n, v] : fields)
            if (n == name)
                return v;
        return {};
    }

private Q_SLOTS:
    // Receipts 1 to 5 and one issuer: 2 changed, 4 deleted, 5 the newest;
    // then a backup, which records the journals' newest entries.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_book = m_dir.filePath(QStringLiteral("Bücher, 2026/Quittungen %1").arg(QTest::currentDataTag()));
        QVERIFY(TestSupport::makeBook(m_book));
        TTableFile file;
        file.open(path());
        QVERIFY(file.journaled());
        for (const char* name : {"Meier", "Müller", "Schulz", "Weber"})
            file.insertRow(receipt(100, QString::fromUtf8(name)));
        file.updateRow(2, receipt(120, QStringLiteral("Müller")));
        file.updateRow(3, receipt(100, QStringLiteral("Schulz"))); // unchanged: no entry
        file.deleteRow(4);
        file.insertRow(receipt(50, QStringLiteral("Zimmer")));
        TTableFile issuer;
        issuer.open(path(QStringLiteral("Name.db")));
        TRow me(2);
        me[0] = QStringLiteral("Muster GmbH");
        me[1] = QStringLiteral("Köln");
        issuer.insertRow(me);
        Backup::save(m_book);
    }

    void everyWriteLeavesItsEntry()
    {
        const std::vector<Row> rows = journal(path());
        QCOMPARE(rows.size(), size_t(7));
        const Kind kinds[] = {Kind::New,     Kind::New,     Kind::New, Kind::New,
                              Kind::Changed, Kind::Deleted, Kind::New};
        const qint64 nrs[] = {1, 2, 3, 4, 2, 4, 5};
        const qint64 counts[] = {1, 2, 3, 4, 4, 3, 4};
        for (size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].number, qint64(i + 1));
            QCOMPARE(rows[i].entry.number, qint64(i + 1));
            QCOMPARE(rows[i].entry.kind, kinds[i]);
            QCOMPARE(rows[i].nr, nrs[i]);
            QCOMPARE(rows[i].entry.nr, nrs[i]);
            QCOMPARE(rows[i].count, counts[i]);
            QVERIFY(!rows[i].entry.user.isEmpty());
            QVERIFY(qAbs(rows[i].entry.time.secsTo(QDateTime::currentDateTimeUtc())) < 600);
        }
        // Before and after as stored, every field of the record; a field
        // of a later layout only when it holds something.
        const ChangeJournal::Entry& changed = rows[4].entry;
        QCOMPARE(changed.before.size(),
                 qsizetype(std::count_if(receipts().fields.begin(), receipts().fields.end(),
                                         [](const TFieldDef& f) { return f.since == 0; })));
        QCOMPARE(field(changed.before, "Brutto"), QVariant(100.0));
        QCOMPARE(field(changed.after, "Brutto"), QVariant(120.0));
        QCOMPARE(field(changed.after, "Nr"), QVariant(qint64(2)));
        // Read as the user reads it: amounts as on the receipt, euros as typed.
        QCOMPARE(JournalText::changes(receipts(), changed),
                 QStringLiteral("Euro 100 → 120; Brutto 100,00 → 120,00"));
        QCOMPARE(field(rows[5].entry.before, "Name"), QVariant(QStringLiteral("Weber")));
        QVERIFY(rows[5].entry.after.isEmpty());
        QCOMPARE(journal(path(QStringLiteral("Name.db"))).size(), size_t(1));

        const BookCheck::Result r = [&] {
            Sqlite::Connection c;
            c.open(path(), SQLITE_OPEN_READONLY, 1000);
            return BookCheck::full(c.db(), receipts());
        }();
        QVERIFY2(r.deviations.isEmpty(), qPrintable(r.deviations.join('\n')));
        QCOMPARE(r.entries, 7);
        QCOMPARE(r.records, 4);

        const Pruefen p = pruefen();
        QVERIFY2(p.exitCode == 0, qPrintable(p.out));
        QVERIFY2(p.out.contains("Quittungstabelle: 4 Quittungen, 7 Protokolleinträge"), qPrintable(p.out));
        QVERIFY2(p.out.contains("Ergebnis: keine Abweichungen"), qPrintable(p.out));
        // The newest hash with its entry and day, to be kept elsewhere.
        QVERIFY2(p.out.contains("Prüfsumme des Änderungsprotokolls: Eintrag 7 vom "), qPrintable(p.out));
    }

    // A change that fails leaves neither the change nor its entry.
    void aFailedWriteLeavesNoEntry()
    {
        TTableFile file;
        file.open(path());
        sqlite3* holder = nullptr;
        sqlite3_open(QFile::encodeName(path()).constData(), &holder);
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, file.updateRow(1, receipt(1, QStringLiteral("X"))));
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        QCOMPARE(journal(path()).size(), size_t(7));
        QCOMPARE(pruefen().exitCode, 0);
    }

    // A book from before the journal (its version says so, and no backup
    // knows a journal of it) reads until it is taken over as asked; then
    // one entry "Übernahme" per record as found.
    void aBookFromBeforeIsTakenOverOnlyWhenAsked()
    {
        shell(path(), QStringLiteral("DROP TABLE protokoll; UPDATE rendalix SET Zweck = 'alt' WHERE Nr = 3; "
                                     "PRAGMA user_version = 2;"));
        for (const QString& backup : Backup::list(m_book))
            QVERIFY(Folders::removeTree(backup));
        {
            TTableFile file;
            file.open(path());
            QVERIFY(file.needsTakeOver());
            QVERIFY(file.readOnly());
            QVERIFY(file.damage().isEmpty());
            QVERIFY(file.readRow(3));
        }
        QVERIFY(!hasJournal());
        {
            TTableFile file;
            file.open(path(), false, true);
            QVERIFY(!file.needsTakeOver());
            QVERIFY(file.journaled());
        }
        const std::vector<Row> rows = journal(path());
        QCOMPARE(rows.size(), size_t(4));
        const qint64 nrs[] = {1, 2, 3, 5};
        for (size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].entry.kind, Kind::Uebernahme);
            QCOMPARE(rows[i].nr, nrs[i]);
            QCOMPARE(rows[i].count, qint64(i + 1));
        }
        QCOMPARE(field(rows[2].entry.after, "Zweck"), QVariant(QStringLiteral("alt")));
        Backup::save(m_book);
        const Pruefen p = pruefen();
        QVERIFY2(p.exitCode == 0, qPrintable(p.out));
    }

    // A book of the layout before the e-invoice: it reads as it is; opened
    // for writing it gains the new fields, empty, and the journal says so.
    // Its receipts and entries keep their form, so the check stays clean;
    // a value put into a new field behind the program's back is named.
    void aBookOfTheLastLayoutGainsTheNewFields()
    {
        for (const TTableDef* def : {&receipts(), &Schema::issuerTable()}) {
            QString sql;
            for (const TFieldDef& f : def->fields)
                if (f.since == Schema::EInvoiceVersion)
                    sql += QStringLiteral("ALTER TABLE \"%1\" DROP COLUMN \"%2\";").arg(def->sqlName, f.name);
            shell(path(def->fileName), sql + QStringLiteral("PRAGMA user_version = 3;"));
        }
        {
            TTableFile file;
            file.open(path(), true);
            QVERIFY(file.damage().isEmpty());
            QCOMPARE(file.fields().size(), size_t(21));
            QVERIFY(file.readRow(2));
        }
        QCOMPARE(journal(path()).size(), size_t(7));
        for (const QString& name : {QStringLiteral("rendalix.db"), QStringLiteral("Name.db")}) {
            TTableFile file;
            file.open(path(name));
            QVERIFY(!file.readOnly());
            QCOMPARE(file.fields().size(), size_t(LayoutCheck::bookTable(name)->fields.size()));
            const ChangeJournal::Entry last = journal(path(name)).back().entry;
            QCOMPARE(last.kind, Kind::Umstellung);
            QCOMPARE(last.nr, 0);
            QCOMPARE(field(last.before, "Format"), QVariant(qint64(3)));
            QCOMPARE(field(last.after, "Format"), QVariant(qint64(Schema::Version)));
            QVERIFY(field(last.after, "Neue Felder")
                        .toString()
                        .startsWith(name == QLatin1String("Name.db") ? "Straße, PLZ"
                                                                     : "Geschäftskunde, Land-Code"));
        }
        QCOMPARE(journal(path()).size(), size_t(8));
        {
            // Opened again: nothing more to say.
            TTableFile file;
            file.open(path());
            TRow row = receipt(120, QStringLiteral("Müller"));
            for (int i = 0; i < receipts().fields.size(); ++i)
                if (receipts().fields[i].name == QLatin1String("Zahlungsart"))
                    row[size_t(i)] = QStringLiteral("Überweisung");
            QVERIFY(file.updateRow(2, row));
        }
        QCOMPARE(journal(path()).size(), size_t(9));
        QCOMPARE(field(journal(path()).back().entry.after, "Zahlungsart"),
                 QVariant(QStringLiteral("Überweisung")));
        Pruefen p = pruefen();
        QVERIFY2(p.exitCode == 0, qPrintable(p.out));

        shell(path(), QStringLiteral("UPDATE rendalix SET Kunde_UStId = 'ATU12345678' WHERE Nr = 1"));
        p = pruefen();
        QCOMPARE(p.exitCode, 1);
        QVERIFY2(p.out.contains("Quittung Nr. 1") && p.out.contains("ATU12345678"), qPrintable(p.out));
    }

    // Tried as someone who wants the book to lie: each way of laundering it
    // through the stock shell and the program's own commands ends in a
    // check that fails and names what happened. A damaged journal is never
    // taken over: the book reads only and names the backup to restore from.
    void launderingIsCaught_data()
    {
        QTest::addColumn<QString>("before"); // what the program does first
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("atOpening");
        QTest::addColumn<QString>("found");
        QTest::newRow("Protokoll entfernt, Quittung geändert")
            << ""
            << "DROP TABLE protokoll; UPDATE rendalix SET Brutto = 1 WHERE Nr = 2"
            << "Das Änderungsprotokoll der Quittungstabelle im Quittungsbuch „%1“ fehlt."
            << "Die Quittungstabelle hat kein Änderungsprotokoll";
        QTest::newRow("Protokoll entfernt, Version zurückgesetzt")
            << ""
            << "DROP TABLE protokoll; PRAGMA user_version = 2"
            << "Das Änderungsprotokoll der Quittungstabelle im Quittungsbuch „%1“ fehlt, obwohl eine "
               "Sicherung es kennt"
            << "Die Quittungstabelle hat kein Änderungsprotokoll";
        QTest::newRow("Protokoll geleert") << ""
                                           << "DELETE FROM protokoll"
                                           << "ist leer, obwohl die Tabelle Datensätze hat"
                                           << "Quittung Nr. 1 ist dem Änderungsprotokoll unbekannt";
        QTest::newRow("Protokoll umgebaut")
            << ""
            << "ALTER TABLE protokoll ADD COLUMN x"
            << "hat ein anderes Format (das Änderungsprotokoll hat andere Felder)"
            << "andere Felder";
        // The newest entries go with their change, and a backup is made of
        // what is left: the earlier backup still knows better.
        QTest::newRow("neueste Einträge entfernt, danach gesichert")
            << ""
            << "DELETE FROM rendalix WHERE Nr = 5; DELETE FROM protokoll WHERE Eintrag = 7"
            << ""
            << "Das Änderungsprotokoll endet mit Eintrag 6, die Sicherung vom ";
        // Festschreibung and Nr. 6, a backup of them, then the earlier backup
        // copied back by hand and a final receipt changed: the later backup
        // still knows the history.
        QTest::newRow("ältere Sicherung von Hand zurück, Quittung geändert")
            << "restore by hand"
            << "UPDATE rendalix SET Brutto = 1 WHERE Nr = 1"
            << ""
            << "Das Änderungsprotokoll endet mit Eintrag 7, die Sicherung vom ";
        // A Storno whose minus went: it no longer cancels.
        QTest::newRow("Minus des Stornos entfernt")
            << "storno"
            << "UPDATE rendalix SET Euro = 100, Brutto = 100 WHERE Nr = 6"
            << ""
            << "Das Storno Quittung Nr. 6 hebt Quittung Nr. 1 nicht auf: Brutto 100,00 gegen 100,00";
    }
    void launderingIsCaught()
    {
        QFETCH(QString, before);
        QFETCH(QString, sql);
        QFETCH(QString, atOpening);
        QFETCH(QString, found);
        const QString first = Backup::newestSound(m_book);
        if (before == QLatin1String("storno")) {
            TTableFile file;
            file.open(path());
            QCOMPARE(
                file.insertStorno(1, receipt(-100, QStringLiteral("Meier"), QStringLiteral("2026-04-01"))),
                6);
            file.close();
            Backup::save(m_book);
        } else if (before == QLatin1String("restore by hand")) {
            {
                TTableFile file;
                file.open(path());
                file.fixUntil(QDate(2026, 6, 30));
                QCOMPARE(file.insertRow(receipt(60, QStringLiteral("Neu"), QStringLiteral("2026-07-02"))), 6);
            }
            Backup::save(m_book);
            for (const QString& file : {QStringLiteral("rendalix.db"), QStringLiteral("Name.db")}) {
                QFile::remove(path(file));
                QVERIFY(QFile::copy(first + '/' + file, path(file)));
            }
        }
        const QString sound = Backup::newestSound(m_book);
        QVERIFY(!sound.isEmpty());
        shell(path(), sql);
        {
            TTableFile file;
            file.open(path());
            if (atOpening.isEmpty()) {
                QVERIFY2(file.damage().isEmpty(), qPrintable(file.damage()));
            } else {
                QVERIFY2(file.damage().contains(atOpening.arg(m_book)), qPrintable(file.damage()));
                QVERIFY2(file.damage().contains("nur zum Lesen") && file.damage().contains(sound),
                         qPrintable(file.damage()));
                QVERIFY(file.readOnly());
                QVERIFY(!file.needsTakeOver());
            }
        }
        // The next backup of a damaged book says so, is marked, and pushes
        // out no sound one, however few are kept.
        QProcess backup;
        backup.start(QStringLiteral(RENDALIX_BACKUP_PROGRAM),
                     {QStringLiteral("--anzahl"), QStringLiteral("1"), m_book});
        QVERIFY(backup.waitForFinished(60000));
        const QString said =
            QString::fromUtf8(backup.readAllStandardOutput() + backup.readAllStandardError());
        if (!atOpening.isEmpty()) {
            QCOMPARE(backup.exitCode(), 1);
            QVERIFY2(said.contains("besteht die Prüfung nicht"), qPrintable(said));
            QCOMPARE(Backup::list(m_book).size(), 2); // the sound one and this one
            QVERIFY(!Backup::passedCheck(Backup::list(m_book).last()));
            QCOMPARE(Backup::newestSound(m_book), sound);
        }
        // Nothing was taken over, and the check says what happened.
        QVERIFY(!atOpening.contains("fehlt") || !hasJournal());
        const Pruefen p = pruefen();
        QCOMPARE(p.exitCode, 1);
        QVERIFY2(p.out.contains(found), qPrintable(p.out));
    }

    void changesBehindTheProgramsBackAreNamed_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("atOpening");
        QTest::newRow("Betrag geändert")
            << "rendalix.db"
            << "UPDATE rendalix SET Brutto = 101 WHERE Nr = 2"
            << "Quittung Nr. 2 wurde außerhalb von Rendalix geändert: Brutto 120,00 → 101,00" << false;
        QTest::newRow("Betrag unter einem Cent geändert")
            << "rendalix.db"
            << "UPDATE rendalix SET Brutto = Brutto + 1e-13 WHERE Nr = 2"
            << "Quittung Nr. 2 wurde außerhalb von Rendalix geändert: Brutto 120 → 120,0000000000001"
            << false;
        QTest::newRow("neueste Quittung geändert")
            << "rendalix.db"
            << "UPDATE rendalix SET Name = 'Zimmermann' WHERE Nr = 5"
            << "Quittung Nr. 5 wurde außerhalb von Rendalix geändert: Name Zimmer → Zimmermann" << true;
        QTest::newRow("Quittung gelöscht") << "rendalix.db"
                                           << "DELETE FROM rendalix WHERE Nr = 1"
                                           << "Quittung Nr. 1 fehlt (zuletzt angelegt am " << true;
        QTest::newRow("Quittung eingefügt") << "rendalix.db"
                                            << "INSERT INTO rendalix (Nr, Brutto) VALUES (9, 5)"
                                            << "Quittung Nr. 9 ist dem Änderungsprotokoll unbekannt" << true;
        QTest::newRow("gelöschte Quittung wieder eingefügt")
            << "rendalix.db"
            << "INSERT INTO rendalix (Nr, Brutto) VALUES (4, 5)"
            << "Quittung Nr. 4 wurde am " << true;
        QTest::newRow("Eintrag verändert") << "rendalix.db"
                                           << "UPDATE protokoll SET Daten = X'52444A5801' WHERE Eintrag = 2"
                                           << "Protokolleintrag 2 wurde verändert" << false;
        QTest::newRow("Zeit eines Eintrags verändert")
            << "rendalix.db"
            << "UPDATE protokoll SET Zeit = '2020-01-01T00:00:00.000Z' WHERE Eintrag = 7"
            << "Protokolleintrag 7 wurde verändert" << true;
        QTest::newRow("Eintrag entfernt") << "rendalix.db"
                                          << "DELETE FROM protokoll WHERE Eintrag = 3"
                                          << "Protokolleintrag 3 fehlt" << false;
        QTest::newRow("letzter Eintrag mit seiner Änderung entfernt")
            << "rendalix.db"
            << "DELETE FROM rendalix WHERE Nr = 5; DELETE FROM protokoll WHERE Eintrag = 7"
            << "Das Änderungsprotokoll endet mit Eintrag 6, die Sicherung vom " << false;
        QTest::newRow("Aussteller geändert") << "Name.db"
                                             << "UPDATE Name SET Ort = 'Bonn'"
                                             << "Ausstellerzeile 1 wurde außerhalb von Rendalix "
                                                "geändert: Ort Köln → Bonn"
                                             << true;
    }
    void changesBehindTheProgramsBackAreNamed()
    {
        QFETCH(QString, file);
        QFETCH(QString, sql);
        QFETCH(QString, found);
        QFETCH(bool, atOpening);
        shell(path(file), sql);
        const Pruefen p = pruefen();
        QCOMPARE(p.exitCode, 1);
        QVERIFY2(p.out.contains(found), qPrintable(p.out));
        // Only what was done is named; an entry taken out also leaves its
        // receipt unknown.
        const QString result = QTest::currentDataTag() == QLatin1String("Eintrag entfernt")
                                   ? QStringLiteral("Ergebnis: 2 Abweichungen.")
                                   : QStringLiteral("Ergebnis: 1 Abweichung.");
        QVERIFY2(p.out.contains(result), qPrintable(p.out));

        // Where the newest entries or the count show it, opening says so.
        const TTableDef& def = file == "Name.db" ? Schema::issuerTable() : receipts();
        Sqlite::Connection c;
        c.open(path(file), SQLITE_OPEN_READONLY, 1000);
        const QStringList quick = BookCheck::quick(c.db(), def);
        if (atOpening)
            QVERIFY2(!quick.isEmpty(), qPrintable(p.out));
    }

    // A whole check beside a program that saves: the check reads in short
    // transactions, so no save waits long enough to fail, and what was
    // saved meanwhile is explained by its entry, not taken for a deviation.
    void aCheckBesideSavesFindsNothingAndStopsNothing()
    {
        DemoReceipts::add(path(), 20000, 5);
        std::atomic<bool> done{false};
        BookCheck::Result result;
        QString failed;
        std::thread checker([&] {
            try {
                Sqlite::Connection c;
                c.open(path(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 5000);
                result = BookCheck::full(c.db(), receipts());
            } catch (const ERendalixError& e) {
                failed = e.message();
            }
            done = true;
        });
        TTableFile file;
        file.open(path());
        int saves = 0;
        try {
            for (int i = 0; !done; ++i) {
                const qint64 nr = file.insertRow(receipt(10 + i, QStringLiteral("Neu %1").arg(i)));
                file.updateRow(2, receipt(200 + i, QStringLiteral("Müller")));
                if (i % 3 == 0)
                    file.deleteRow(nr);
                saves += 2 + (i % 3 == 0);
                // Hundreds of saves a second, far beyond any typist, yet a
                // pause in which a reader that waits gets its turn: a
                // writer that never lets go would starve any reader.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } catch (const EDatabaseError& e) {
            checker.join();
            QFAIL(qPrintable(e.message()));
        }
        checker.join();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(saves > 0);
        QVERIFY2(result.deviations.isEmpty(), qPrintable(result.deviations.join('\n')));
        QVERIFY(result.records >= 20004);
        qInfo("%d saves during the check", saves);
    }

    // What runs with every receipt shown, every key press and every write
    // finds its rows through an index: none of these statements scans the
    // receipts or the journal, which grows with every change. Checked on
    // every statement the table file keeps prepared after a round of the
    // work it does per record.
    void noStatementPerRecordScansTheBook()
    {
        DemoReceipts::add(path(), 3000, 11);
        TTableFile file;
        file.open(path());
        const qint64 nr = file.insertRow(receipt(30, QStringLiteral("Neu")));
        file.updateRow(nr, receipt(31, QStringLiteral("Neu")));
        const qint64 storno = file.insertStorno(nr, receipt(-31, QStringLiteral("Neu")));
        file.fixUntil(QDate(2020, 1, 1));
        for (const qint64 shown : {qint64(1), nr, storno}) {
            QVERIFY(file.readRow(shown));
            file.cancelledBy(shown);
            file.cancels(shown);
            try {
                file.checkChangeable(shown);
            } catch (const EDatabaseError&) {
                // final since the Festschreibung, which is what is asked
            }
        }
        file.deleteRow(file.insertRow(receipt(1, QStringLiteral("Weg"))));

        sqlite3* db = file.handle();
        QStringList scans;
        int checked = 0;
        for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
            const QString sql = QString::fromUtf8(sqlite3_sql(s));
            Sqlite::Statement plan(db, QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
            ++checked;
            while (plan.step()) {
                const QString detail = plan.value(3).toString();
                if (detail.startsWith(QLatin1String("SCAN ")) && !detail.contains(QLatin1String("CONSTANT")))
                    scans << QStringLiteral("%1\n    %2").arg(sql, detail);
            }
        }
        QVERIFY(checked >= 10);
        QVERIFY2(scans.isEmpty(), qPrintable(scans.join('\n')));
    }

    // Festschreibung: a final receipt is neither changed nor deleted, none is
    // saved with a date in the final period, the day only moves forward;
    // and a refused write leaves the file as it was.
    void finalReceiptsAreRefused_data()
    {
        QTest::addColumn<int>("write");
        QTest::addColumn<QString>("message");
        const QString final = "Die Quittung Nr. 1 vom 03.03.2026 ist festgeschrieben und kann nicht mehr "
                              "geändert werden. Stornieren Sie sie stattdessen.";
        const QString period =
            "Das Buch ist bis zum 30.06.2026 festgeschrieben. Eine Quittung vom 01.06.2026 "
            "kann nicht mehr gespeichert werden";
        const QString recordedBefore =
            "Die Quittung Nr. %1 wurde vor der Festschreibung am %2 erfasst und ist "
            "damit festgeschrieben; sie kann nicht mehr geändert werden.";
        QTest::newRow("ändern") << 0 << final;
        QTest::newRow("löschen") << 1 << QString(final).replace("geändert", "gelöscht");
        QTest::newRow("neu im Zeitraum") << 2 << period;
        QTest::newRow("in den Zeitraum verlegt") << 3 << period;
        QTest::newRow("Festschreibung zurückgenommen") << 4 << "bereits bis zum 30.06.2026 festgeschrieben";
        QTest::newRow("in Bearbeitung nehmen") << 5 << final;
        // Recorded before the Festschreibung, it is final whatever its date.
        QTest::newRow("vorher erfasst, später datiert") << 6 << recordedBefore.arg(6);
        QTest::newRow("vorher ohne Datum erfasst") << 7 << recordedBefore.arg(7);
    }
    void finalReceiptsAreRefused()
    {
        QFETCH(int, write);
        QFETCH(QString, message);
        if (message.contains("%2")) // the day of the Festschreibung
            message = message.arg(QDate::currentDate().toString("dd.MM.yyyy"));
        qint64 later = 0;
        {
            TTableFile file;
            file.open(path());
            QCOMPARE(file.insertRow(receipt(8, QStringLiteral("Vorher"), QStringLiteral("2026-07-01"))), 6);
            QCOMPARE(file.insertRow(receipt(9, QStringLiteral("Ohne Datum"), QString())), 7);
            file.fixUntil(QDate(2026, 6, 30));
            QCOMPARE(file.fixedUntil(), QDate(2026, 6, 30));
            later = file.insertRow(receipt(7, QStringLiteral("Später"), QStringLiteral("2026-07-02")));
        }
        const auto contents = [this] {
            QFile f(path());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = contents();
        TTableFile file;
        file.open(path());
        try {
            switch (write) {
            case 0:
                file.updateRow(1, receipt(101, QStringLiteral("Meier")));
                break;
            case 1:
                file.deleteRow(1);
                break;
            case 2:
                file.insertRow(receipt(5, QStringLiteral("Neu"), QStringLiteral("2026-06-01")));
                break;
            case 3:
                file.updateRow(later, receipt(7, QStringLiteral("Später"), QStringLiteral("2026-06-01")));
                break;
            case 4:
                file.fixUntil(QDate(2026, 5, 1));
                break;
            case 6:
                file.updateRow(6, receipt(8, QStringLiteral("Vorher"), QStringLiteral("2026-07-05")));
                break;
            case 7:
                file.updateRow(7, receipt(9, QStringLiteral("Ohne Datum"), QStringLiteral("2026-07-05")));
                break;
            default: {
                TTable table;
                table.setDatabaseName(m_book);
                table.setTableName(QStringLiteral("rendalix.db"));
                table.open();
                table.edit();
                break;
            }
            }
            QFAIL("not refused");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        file.close();
        QCOMPARE(contents(), before);

        // After the period everything goes on as before, and the check
        // shows the day.
        file.open(path());
        file.updateRow(later, receipt(8, QStringLiteral("Später"), QStringLiteral("2026-07-03")));
        const Pruefen p = pruefen();
        QVERIFY2(p.exitCode == 0 && p.out.contains("Festgeschrieben bis: 30.06.2026"), qPrintable(p.out));
    }

    // A restore keeps history: it asks first and names what will be gone,
    // is journaled in the restored book with what it discarded, never moves
    // a Festschreibung back and never gives a number twice. (The same
    // backup copied back by hand is one of the laundering cases.)
    void aRestoreKeepsHistoryAndNumbers()
    {
        const QString a = Backup::list(m_book).constLast();
        {
            TTableFile file;
            file.open(path());
            file.fixUntil(QDate(2026, 6, 30));
            QCOMPARE(file.insertRow(receipt(60, QStringLiteral("Neu"), QStringLiteral("2026-07-02"))), 6);
        }
        Backup::save(m_book); // B, which knows the Festschreibung and Nr. 6
        const auto restore = [&](const QStringList& extra) {
            QProcess p;
            p.start(QStringLiteral(RENDALIX_BACKUP_PROGRAM),
                    extra + QStringList{QStringLiteral("--restore"), a, m_book});
            p.waitForFinished(60000);
            return Pruefen{p.exitCode(),
                           QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
        };
        // Asked first: without a yes nothing changes.
        const QString lost = QStringLiteral("Die Quittung Nr. 6 und 1 Änderung seit der Sicherung vom ");
        const Pruefen refused = restore({});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.out.contains(lost) &&
                     refused.out.contains("gehen verloren. Die Festschreibung bis zum "
                                          "30.06.2026 bleibt bestehen.") &&
                     refused.out.contains("--ja"),
                 qPrintable(refused.out));
        QCOMPARE(journal(path()).size(), size_t(9));
        const Pruefen done = restore({QStringLiteral("--ja")});
        QVERIFY2(done.exitCode == 0 && done.out.contains(lost), qPrintable(done.out));

        const std::vector<Row> rows = journal(path());
        QCOMPARE(rows.size(), size_t(9)); // A's 7, the restore, the Festschreibung kept
        const ChangeJournal::Entry& restored = rows[7].entry;
        QCOMPARE(restored.kind, Kind::Zurueckspielen);
        QCOMPARE(field(restored.after, "Sicherung"), QVariant(QFileInfo(a).fileName()));
        QCOMPARE(field(restored.after, "Verworfene Einträge"), QVariant(QStringLiteral("8 bis 9")));
        QCOMPARE(field(restored.after, "Verworfene Quittungen"), QVariant(QStringLiteral("6")));
        QCOMPARE(field(restored.before, "Festgeschrieben bis"), QVariant(QStringLiteral("2026-06-30")));
        QVERIFY(field(restored.after, "Ersetzte Tabellen").toString().contains("/Ersetzt/"));
        QCOMPARE(rows[8].entry.kind, Kind::Festschreibung);
        {
            TTableFile file;
            file.open(path());
            QCOMPARE(file.fixedUntil(), QDate(2026, 6, 30));
            QVERIFY_THROWS_EXCEPTION(EDatabaseError, file.updateRow(1, receipt(1, QStringLiteral("Meier"))));
            // Nr. 6 was given out before the restore: the next is 7.
            QCOMPARE(file.insertRow(receipt(70, QStringLiteral("Danach"), QStringLiteral("2026-07-03"))), 7);
        }
        // The later backup's state was discarded openly: the check is clean
        // against every kept backup, and a new backup passes.
        QCOMPARE(Backup::save(m_book).findings, QStringList());
        const Pruefen p = pruefen();
        QVERIFY2(p.exitCode == 0, qPrintable(p.out));
    }

    // A book whose restore was cut short is not called sound.
    void aPendingRestoreIsNamed()
    {
        QVERIFY(QFile::copy(path(), QDir(m_book).filePath(QStringLiteral(".rendalix.db.zurueck"))));
        const Pruefen p = pruefen();
        QCOMPARE(p.exitCode, 1);
        QVERIFY2(p.out.contains("Ein abgebrochenes Zurückspielen hat"), qPrintable(p.out));
        QVERIFY2(!p.out.contains("keine Abweichungen"), qPrintable(p.out));
    }

    // A Storno and the receipt it cancels stay as they are, so that the
    // pair always cancels: the program changes and deletes neither, and a
    // pair changed behind its back is named by the check.
    void aStornoPairStaysAsItIs()
    {
        TTableFile file;
        file.open(path());
        const qint64 storno =
            file.insertStorno(1, receipt(-100, QStringLiteral("Meier"), QStringLiteral("2026-04-01")));
        for (const qint64 nr : {qint64(1), storno}) {
            const QString what = nr == 1 ? QStringLiteral("ist durch Quittung Nr. %1 storniert").arg(storno)
                                         : QStringLiteral("ist das Storno zu Quittung Nr. 1");
            try {
                file.updateRow(nr, receipt(100, QStringLiteral("Meier"), QStringLiteral("2026-04-01")));
                QFAIL("changed");
            } catch (const EDatabaseError& e) {
                QVERIFY2(e.message().contains(what) && e.message().contains("nicht mehr geändert werden"),
                         qPrintable(e.message()));
            }
            try {
                file.deleteRow(nr);
                QFAIL("deleted");
            } catch (const EDatabaseError& e) {
                QVERIFY2(e.message().contains(what) && e.message().contains("nicht mehr gelöscht werden"),
                         qPrintable(e.message()));
            }
        }
        file.close();
        QCOMPARE(pruefen().exitCode, 0); // changed behind the program's back: see launderingIsCaught
    }

    // A receipt's mark follows this connection's writes; while another
    // program locks the book it is not known, rather than read as none.
    void marksFollowWritesAndAreNotGuessedUnderALock()
    {
        TTableFile file;
        file.open(path());
        const QDate april(2026, 4, 1);
        QCOMPARE(file.mark(1, april).kind, TReceiptMark::None);
        const qint64 storno =
            file.insertStorno(1, receipt(-100, QStringLiteral("Meier"), QStringLiteral("2026-04-01")));
        QCOMPARE(file.mark(1, april).text, QStringLiteral("storniert durch Nr. %1").arg(storno));
        QCOMPARE(file.mark(2, april).kind, TReceiptMark::None);

        sqlite3* holder = nullptr;
        sqlite3_open(QFile::encodeName(path()).constData(), &holder);
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(file.mark(2, april).kind, TReceiptMark::None); // kept from before the lock
        file.forgetMarks();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, file.mark(2, april));
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);

        file.fixUntil(QDate(2026, 6, 30));
        QCOMPARE(file.mark(2, april).text, QStringLiteral("festgeschrieben bis 30.06.2026"));
    }

    // The journal's table is the book's own: a trigger of another program
    // is refused outright; a journal of another layout makes the book one
    // that reads only, as a damaged one.
    void aForeignJournalIsRefused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("refused");
        QTest::newRow("Feld ergänzt") << "ALTER TABLE protokoll ADD COLUMN x"
                                      << "andere Felder" << false;
        QTest::newRow("Trigger") << "CREATE TRIGGER t BEFORE DELETE ON protokoll BEGIN SELECT 1; END"
                                 << "ein fremder Trigger „t“" << true;
        QTest::newRow("Index entfernt") << "DROP INDEX protokoll_Nr"
                                        << "protokoll_Nr" << false;
    }
    void aForeignJournalIsRefused()
    {
        QFETCH(QString, sql);
        QFETCH(QString, found);
        QFETCH(bool, refused);
        shell(path(), sql);
        TTableFile file;
        try {
            file.open(path());
            QVERIFY(!refused);
            QVERIFY2(file.damage().contains(found), qPrintable(file.damage()));
            QVERIFY(file.readOnly());
        } catch (const EDatabaseError& e) {
            QVERIFY(refused);
            QVERIFY2(e.message().contains(found), qPrintable(e.message()));
        }
    }

    void cleanup() { Folders::removeTree(m_book); }
};

QTEST_GUILESS_MAIN(TestBookCheck)
#include "tst_bookcheck.moc"

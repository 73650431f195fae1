#include "db/Alias.h"
#include "db/Table.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <qplatformdefs.h>
#include <sys/stat.h>

// The set-up program as an installer or the README's start command runs it.
class TestSetup : public QObject
{
    Q_OBJECT

    static QProcess::ExitStatus run(const QStringList& arguments, int* exitCode = nullptr,
                                    QString* output = nullptr)
    {
        QProcess setup;
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(QStringLiteral(RENDALIX_SETUP_PROGRAM), arguments);
        if (!setup.waitForFinished(60000))
            qFatal("rendalix-setup did not finish");
        if (exitCode)
            *exitCode = setup.exitCode();
        if (output)
            *output = QString::fromUtf8(setup.readAll());
        return setup.exitStatus();
    }

    static void writeAlias(const QString& value)
    {
        QDir().mkpath(QFileInfo(Alias::aliasFile()).path());
        QFile file(Alias::aliasFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Aliases]\nZe-Rendalix=" + value.toUtf8() + "\n");
    }

    static QString defaultFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               "/Rendalix/Ze-Rendalix";
    }

private Q_SLOTS:
    // The command-line programs speak German, in their help and in their
    // refusal of an option they do not know.
    void commandLinesSpeakGerman_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("rendalix-setup") << QStringLiteral(RENDALIX_SETUP_PROGRAM);
        QTest::newRow("Rendalix_Sichern") << QStringLiteral(RENDALIX_BACKUP_PROGRAM);
        QTest::newRow("rendalix-export") << QStringLiteral(RENDALIX_EXPORT_PROGRAM);
    }
    void commandLinesSpeakGerman()
    {
        QFETCH(QString, program);
        QProcess p;
        p.start(program, {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString help = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(help.startsWith("Aufruf: ") && help.contains("\nOptionen:\n") &&
                     help.contains("Zeigt diese Hilfe.") && !help.contains("Usage") &&
                     !help.contains("Displays"),
                 qPrintable(help));
        p.start(program, {QStringLiteral("--bogus")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains("Unbekannte Option 'bogus'.") && !err.contains("Unknown"), qPrintable(err));
    }

    void cleanup()
    {
        QFile::remove(Alias::aliasFile());
        QDir(defaultFolder()).removeRecursively();
    }

    // A folder with a comma, blanks and umlauts is the folder the user meant.
    void tablesGoIntoTheAliasFolderAsWritten()
    {
        const QString folder = QDir::home().filePath("Daten, Büro");
        QVERIFY(QDir().mkpath(folder));
        writeAlias("~/Daten, Büro");
        int code = -1;
        QString out;
        run({"--if-no-tables"}, &code, &out);
        QVERIFY2(code == 0, qPrintable(out));
        QVERIFY(QFileInfo::exists(folder + "/rendalix.db"));
        QVERIFY(!QFileInfo::exists(defaultFolder()));
        QDir(folder).removeRecursively();
    }

    // A shared folder keeps its group access and setgid bit; only the files
    // the set-up creates are the user's alone.
    void anExistingFolderKeepsItsPermissions()
    {
        QTemporaryDir dir;
        const QString shared = dir.filePath("Gemeinsam");
        QVERIFY(QDir().mkdir(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 02770) == 0);
        int code = -1;
        QString out;
        run({"--folder", shared}, &code, &out);
        QVERIFY2(code == 0, qPrintable(out));
        QT_STATBUF st;
        QVERIFY(QT_STAT(QFile::encodeName(shared).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(02770));
        QVERIFY(QT_STAT(QFile::encodeName(shared + "/rendalix.db").constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));

        // A new folder below it, and the one between, are created private.
        run({"--folder", shared + "/Neu/Quittungen"}, &code, &out);
        QVERIFY2(code == 0, qPrintable(out));
        for (const QString& created : {shared + "/Neu", shared + "/Neu/Quittungen"}) {
            QVERIFY(QT_STAT(QFile::encodeName(created).constData(), &st) == 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0700));
        }
        QVERIFY(QT_STAT(QFile::encodeName(shared).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(02770));
    }

    // A configured folder that is not there is reported, and no empty book
    // appears in its place or in the default folder.
    void aMissingAliasFolderIsReported()
    {
        writeAlias("~/Daten, Büro");
        int code = -1;
        QString out;
        run({"--if-no-tables"}, &code, &out);
        QCOMPARE(code, 1);
        QVERIFY2(out.contains("Der Ordner „" + QDir::home().filePath("Daten, Büro") +
                              "“ des Alias „Ze-Rendalix“ existiert nicht"),
                 qPrintable(out));
        QVERIFY(!QFileInfo::exists(QDir::home().filePath("Daten, Büro")));
        QVERIFY(!QFileInfo::exists(defaultFolder()));
    }

    // The generated receipts carry their cents under the suite's German
    // locale too: gross = euros + cents, net and VAT add up to it.
    void demoReceiptsKeepTheirCents()
    {
        QTemporaryDir dir;
        int code = -1;
        QString out;
        run({"--folder", dir.path(), "--demo", "300"}, &code, &out);
        QVERIFY2(code == 0, qPrintable(out));

        TTable t;
        t.setDatabaseName(dir.path());
        t.setTableName("rendalix.db");
        t.open();
        QCOMPARE(t.recordCount(), 300);
        int withCents = 0;
        for (t.first(); !t.eof(); t.next()) {
            const double euro = t.fieldByName("Euro")->asFloat();
            const double cent = t.fieldByName("Cent")->asFloat();
            const double brutto = t.fieldByName("Brutto")->asFloat();
            QCOMPARE(std::llround(brutto * 100), std::llround(euro * 100 + cent));
            QVERIFY(std::fabs(t.fieldByName("Netto")->asFloat() + t.fieldByName("Mwst_Euro")->asFloat() -
                              brutto) < 1e-9);
            if (cent != 0)
                ++withCents;
        }
        QVERIFY(withCents > 150);
    }
};

QTEST_GUILESS_MAIN(TestSetup)
#include "tst_setup.moc"

#include "app/DemoReceipts.h"
#include "db/Setup.h"
#include "db/Table.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestBackup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void copiesEveryTableIntoADatedFolder()
    {
        QTemporaryDir dir;
        for (const TTableDef& def : Schema::allTables())
            Setup::createTable(dir.path(), def);
        DemoReceipts::add(dir.filePath("rendalix.db"), 500);
        TTable open; // the receipt book may still hold the table open
        open.setDatabaseName(dir.path());
        open.setTableName("rendalix.db");
        open.open();

        QProcess backup;
        backup.start(QStringLiteral(RENDALIX_BACKUP_PROGRAM), {dir.path()});
        QVERIFY(backup.waitForFinished(30000));
        QCOMPARE(backup.exitCode(), 0);

        const QStringList copies =
            QDir(dir.filePath("Sicherungen")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(copies.size(), 1);
        QVERIFY(
            QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$").match(copies[0]).hasMatch());
        const QString target = dir.filePath("Sicherungen/" + copies[0]);
        QCOMPARE(QDir(target).entryList(QDir::Files), QStringList({"Mwst.DB", "Name.db", "rendalix.db"}));
        QCOMPARE(QFile::permissions(target + "/rendalix.db") & 0x0077, QFileDevice::Permissions());
        TTable copy;
        copy.setDatabaseName(target);
        copy.setTableName("rendalix.db");
        copy.setIndexName("Name_ind");
        copy.open();
        QCOMPARE(copy.recordCount(), 500);
    }

    // A backup that found nothing to copy says so and fails.
    void aFolderWithoutTablesIsNoBackup()
    {
        QTemporaryDir dir;
        QProcess backup;
        backup.setProcessChannelMode(QProcess::MergedChannels);
        backup.start(QStringLiteral(RENDALIX_BACKUP_PROGRAM), {dir.path()});
        QVERIFY(backup.waitForFinished(30000));
        QCOMPARE(backup.exitCode(), 1);
        QVERIFY(QString::fromUtf8(backup.readAll()).contains("es wurde nichts gesichert"));
        QVERIFY(!QFileInfo::exists(dir.filePath("Sicherungen")));
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"

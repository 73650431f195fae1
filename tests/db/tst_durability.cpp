#include "base/Errors.h"
#include "db/Setup.h"
#include "db/Sqlite.h"
#include "db/Table.h"
#include "db/journal/BookCheck.h"
#include "support/BookFolder.h"
#include "support/ScratchMount.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

namespace
{

struct Receipt {
    QString name;
    double gross = 0;
};

QString integrity(const QString& path)
{
    sqlite3* db = nullptr;
    // Read-write, as the program opens it: an interrupted change is rolled
    // back first.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* s = nullptr;
    QString answer;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            answer += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    else
        answer = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return answer;
}

QMap<qint64, Receipt> stored(const QString& path)
{
    QMap<qint64, Receipt> all;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT Nr, Name, Brutto FROM rendalix", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        all.insert(sqlite3_column_int64(s, 0),
                   {QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))),
                    sqlite3_column_double(s, 2)});
    sqlite3_finalize(s);
    sqlite3_close(db);
    return all;
}

// What the whole check of the change journal finds.
QStringList journalDeviations(const QString& path)
{
    Sqlite::Connection c;
    c.open(path, SQLITE_OPEN_READONLY, 1000);
    return BookCheck::full(c.db(), Schema::receiptTable()).deviations;
}

void makeTables(const QString& folder)
{
    TestSupport::makeBook(folder);
}

} // namespace

// What a receipt book must survive: its process killed at any moment while
// saving, a full disk and a table locked by another program.
class TestDurability : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // 200 kills at random moments of a process that saves receipts: after
    // each, the table passes the integrity check, every receipt whose post
    // had returned is there with its values, and every receipt equals the
    // last entry of the change journal.
    void killedWhileSaving()
    {
        QTemporaryDir dir;
        makeTables(dir.path());
        const quint32 seed = qEnvironmentVariableIsSet("RENDALIX_CRASH_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("RENDALIX_CRASH_SEED"))
                                 : QRandomGenerator::global()->generate();
        qInfo("seed %u (RENDALIX_CRASH_SEED repeats a run)", seed);
        QRandomGenerator random(seed);
        // 200 kills while receipts are being saved, and every eleventh
        // round one more while the table is still opening.
        const int duringSaves = qEnvironmentVariableIsSet("RENDALIX_CRASH_ROUNDS")
                                    ? qEnvironmentVariableIntValue("RENDALIX_CRASH_ROUNDS")
                                    : 200;
        QMap<qint64, Receipt> confirmed;
        int killedInPost = 0;
        int rounds = 0;
        for (int round = 0; killedInPost < duringSaves; ++round, ++rounds) {
            QVERIFY2(round < 2 * duringSaves + 20, "the writer did not get to saving");
            QProcess writer;
            writer.start(QStringLiteral(RENDALIX_CRASH_WRITER), {dir.path(), QString::number(round)});
            QVERIFY(writer.waitForStarted());
            if (round % 11 == 10) {
                QTest::qWait(int(random.bounded(0, 40)));
            } else {
                // Once the first receipt is saved, at a random moment of the
                // saves that follow.
                writer.waitForReadyRead(10000);
                QTest::qWait(int(random.bounded(0, 60)));
            }
            writer.kill();
            QVERIFY(writer.waitForFinished());
            const QList<QByteArray> lines = writer.readAllStandardOutput().split('\n');
            // The last piece is either empty or a line cut by the kill.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                const QList<QByteArray> f = lines[i].split('\t');
                QCOMPARE(f.size(), 3);
                confirmed.insert(f[0].toLongLong(), {QString::fromUtf8(f[1]), f[2].toDouble()});
            }
            if (lines.size() > 1)
                ++killedInPost;

            const QString table = dir.filePath("rendalix.db");
            QCOMPARE(integrity(table), QStringLiteral("ok"));
            // Every receipt equals its last entry: no change without its
            // entry, no entry without its change.
            const QStringList deviations = journalDeviations(table);
            QVERIFY2(deviations.isEmpty(), qPrintable(deviations.join('\n')));
            const QMap<qint64, Receipt> now = stored(table);
            for (auto it = confirmed.cbegin(); it != confirmed.cend(); ++it) {
                const auto found = now.constFind(it.key());
                QVERIFY2(found != now.cend(),
                         qPrintable(QStringLiteral("Nr %1 lost in round %2").arg(it.key()).arg(round)));
                QCOMPARE(found->name, it->name);
                QCOMPARE(found->gross, it->gross);
            }
        }
        qInfo("%d kills, %d of them while saving; %lld receipts confirmed", rounds, killedInPost,
              qint64(confirmed.size()));
        // And the engine opens what the kills left, in every order.
        TTable t;
        t.setDatabaseName(dir.path());
        t.setTableName("rendalix.db");
        t.setIndexName("Name_ind");
        t.open();
        QVERIFY(t.recordCount() >= confirmed.size());
    }

    // A full disk: the post fails with its message, the record stays in
    // edit, and the table is as before.
    void postOnAFullDisk()
    {
        TestSupport::ScratchMount scratch("1m");
        if (!scratch.isTmpfs())
            QSKIP("a full disk needs a small tmpfs of our own (run the tests as root)");
        makeTables(scratch.path());
        TTable t;
        t.setDatabaseName(scratch.path());
        t.setTableName("rendalix.db");
        t.open();
        for (int i = 0; i < 3; ++i) {
            t.insert();
            t.fieldByName("Name")->setAsString(QStringLiteral("Vorher %1").arg(i));
            t.post();
        }
        const QMap<qint64, Receipt> before = stored(scratch.filePath("rendalix.db"));
        QVERIFY(scratch.fill());
        QString message;
        for (int i = 0; i < 200 && message.isEmpty(); ++i) { // the free pages of the file come first
            t.insert();
            t.fieldByName("Name")->setAsString(QString(200, QLatin1Char('x')) + QString::number(i));
            try {
                t.post();
            } catch (const EDatabaseError& e) {
                message = e.message();
            }
        }
        QVERIFY2(message.contains("Der Datenträger ist voll"), qPrintable(message));
        QCOMPARE(t.state(), TDataSetState::dsInsert);
        QVERIFY(t.fieldByName("Name")->asString().startsWith("xxx"));
        t.cancel();
        t.close();
        QFile::remove(scratch.filePath(".filler"));
        QCOMPARE(integrity(scratch.filePath("rendalix.db")), QStringLiteral("ok"));
        const QMap<qint64, Receipt> after = stored(scratch.filePath("rendalix.db"));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(after.value(it.key()).name, it->name);
    }

    // Another program holds the table: the post says so and nothing changes.
    void postOnALockedTable()
    {
        QTemporaryDir dir;
        makeTables(dir.path());
        TTable t;
        t.setDatabaseName(dir.path());
        t.setTableName("rendalix.db");
        t.open();
        sqlite3* other = nullptr;
        sqlite3_open(QFile::encodeName(dir.filePath("rendalix.db")).constData(), &other);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        t.insert();
        t.fieldByName("Name")->setAsString("Gesperrt");
        QString message;
        try {
            t.post();
        } catch (const EDatabaseError& e) {
            message = e.message();
        }
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QVERIFY2(message.contains("von einem anderen Programm gesperrt"), qPrintable(message));
        QCOMPARE(t.state(), TDataSetState::dsInsert);
        QVERIFY(stored(dir.filePath("rendalix.db")).isEmpty());
        t.post(); // the same record, once the lock is gone
        QCOMPARE(stored(dir.filePath("rendalix.db")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"

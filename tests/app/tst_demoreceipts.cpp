/*
 * Builds demonstration receipt books in a temporary folder and reads them back, to check their
 * shape and that they repeat. book() makes a folder, gives it the receipt table and has
 * DemoReceipts::add fill the database file there. rows() reads every receipt back through the
 * SQLite C API in number order. One test counts how often each payer and each surname recurs; the
 * other hashes whole books made from equal and from different seeds.
 */
#include "app/DemoReceipts.h"
#include "db/Schema.h"
#include "db/Setup.h"
#include "platform/Folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <sqlite3.h>

// Demonstration books look like a real business's: a few regulars, and a
// long tail of payers seen once or twice; the same seed gives the same book.
class TestDemoReceipts : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the path of the filled database file. The folder and its table are set up before
    // add() is given that path.
    QString book(const QString& name, int receipts, quint32 seed)
    {
        const QString folder = m_dir.filePath(name);
        Folders::ensure(folder);
        Setup::createTable(folder, Schema::receiptTable());
        const QString file = QDir(folder).filePath(QStringLiteral("rendalix.db"));
        DemoReceipts::add(file, receipts, seed);
        return file;
    }

    // Each receipt's payer and everything it holds, in number order.
    static QList<QStringList> rows(const QString& file)
    {
        QList<QStringList> out;
        sqlite3* db = nullptr;
        // The database is opened read-only. The loop below reads columns by position, so it must
        // follow the SELECT's column order.
        sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(
            db, "SELECT Vorname, Name, Stasse, PLZ, Ort, Brutto, Datum, Zweck FROM rendalix ORDER BY Nr", -1,
            &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            QStringList row;
            // A NULL column gives a null pointer, which QString::fromUtf8 turns into an empty
            // string.
            for (int c = 0; c < 8; ++c)
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
            out << row;
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }

private Q_SLOTS:
    void payersHaveALongTail()
    {
        const int receipts = 10000;
        const QList<QStringList> all = rows(book(QStringLiteral("zehntausend"), receipts, 4711));
        QCOMPARE(all.size(), receipts);
        QHash<QString, int> perPayer, perSurname;
        for (const QStringList& r : all) {
            // A payer is keyed by the first five columns, first name through town, joined with
            // '|'. Namesakes at different addresses therefore count apart.
            ++perPayer[r.mid(0, 5).join(QLatin1Char('|'))];
            ++perSurname[r[1]];
        }
        const QList<int> counts = perPayer.values();
        const auto seenAtMostTwice =
            std::count_if(counts.begin(), counts.end(), [](int n) { return n <= 2; });
        const int most = *std::max_element(counts.begin(), counts.end());
        const QList<int> surnames = perSurname.values();
        const auto rareNames = std::count_if(surnames.begin(), surnames.end(), [](int n) { return n <= 3; });
        // Most payers are seen once or twice, and together they bring a
        // good part of the receipts; regulars come back often, none takes
        // more than a small share.
        QVERIFY2(seenAtMostTwice * 2 > counts.size(),
                 qPrintable(QStringLiteral("%1 of %2").arg(seenAtMostTwice).arg(counts.size())));
        // receipts / 5 is 2000, so more than 2000 payers must be seen once or twice.
        QVERIFY2(seenAtMostTwice > receipts / 5, qPrintable(QString::number(seenAtMostTwice)));
        // receipts / 50 is 200, so the busiest payer must have between 30 and 200 receipts.
        QVERIFY2(most >= 30 && most <= receipts / 50, qPrintable(QString::number(most)));
        // Surnames are counted on their own: more than half of them must appear at most three
        // times.
        QVERIFY2(rareNames * 2 > surnames.size(),
                 qPrintable(QStringLiteral("%1 of %2").arg(rareNames).arg(surnames.size())));
    }

    void theSameSeedGivesTheSameBook()
    {
        const auto digest = [](const QList<QStringList>& rows) {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            for (const QStringList& r : rows)
                hash.addData(r.join(QLatin1Char('\x1f')).toUtf8());
            return hash.result();
        };
        const QByteArray a = digest(rows(book(QStringLiteral("a"), 3000, 17)));
        const QByteArray b = digest(rows(book(QStringLiteral("b"), 3000, 17)));
        // Seed 18 must give a different content. The book names only keep the folders apart and
        // are not part of the hash.
        const QByteArray c = digest(rows(book(QStringLiteral("c"), 3000, 18)));
        QCOMPARE(a, b);
        QVERIFY(a != c);
    }
};

QTEST_MAIN(TestDemoReceipts)
#include "tst_demoreceipts.moc"

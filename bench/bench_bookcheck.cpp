// What the change journal costs on a generated receipt table with its
// journal: a post with its entry against the same post without a journal,
// the whole check against SQLite's integrity check of the same file (both in
// this run, each the faster of two), the quick check at opening, and the
// one-time takeover of a book from before the journal.
#include "base/Errors.h"
#include "db/Schema.h"
#include "db/Sqlite.h"
#include "db/TableFile.h"
#include "db/journal/BookCheck.h"

#include "Timing.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sqlite3.h>

namespace
{

// Copies the source afresh under the given name. QFile::copy refuses an existing target, so the
// old copy is removed first, and so is a rollback journal left beside it, which could not belong
// to the new file. A failed copy throws EDatabaseError.
QString copyOf(const QString& source, const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(name);
    QFile::remove(target);
    QFile::remove(target + QStringLiteral("-journal"));
    if (!QFile::copy(source, target))
        throw EDatabaseError(QStringLiteral("cannot copy %1").arg(source));
    return target;
}

// Reads the whole file in 1 MiB blocks and discards them, so the timings that follow start with
// the file in the operating system's cache.
void readWhole(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    while (!f.read(1 << 20).isEmpty()) {
    }
}

// Builds a row with one value per field of the file, chosen by field name; fields of other names
// keep what the row's constructor gave them. The name cycles through 1000 values: i = 3 gives
// 23757 % 1000, so "Neumann 757".
TRow receipt(const TTableFile& file, int i)
{
    TRow row(file.fields().size());
    for (size_t f = 0; f < row.size(); ++f) {
        const QString& name = file.fields()[f].name;
        if (name == QLatin1String("Name"))
            row[f] = QStringLiteral("Neumann %1").arg(i * 7919 % 1000);
        else if (name == QLatin1String("Brutto") || name == QLatin1String("Euro"))
            row[f] = 12.0 + i;
        else if (name == QLatin1String("Datum"))
            row[f] = QStringLiteral("2026-12-01");
        else if (name == QLatin1String("Zweck"))
            row[f] = QStringLiteral("Beratung");
    }
    return row;
}

// Median and 90th percentile of 100 posts: new receipts and changes, alternately.
std::pair<double, double> posts(const QString& path)
{
    // Even rounds insert a new receipt and remember its row. Odd rounds change that same row with
    // the next round's values, so 50 inserts and 50 changes alternate.
    TTableFile file;
    file.open(path);
    std::vector<double> times;
    qint64 last = 0;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer t;
        t.start();
        if (i % 2 == 0)
            last = file.insertRow(receipt(file, i));
        else
            file.updateRow(last, receipt(file, i + 1));
        times.push_back(Timing::ms(t));
    }
    // With 100 sorted times, index 50 is the median and index 90 is the 90th percentile.
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 9 / 10]};
}

double timed(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return Timing::ms(t);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without the table's path it prints the usage and ends with 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_bookcheck <receipt table with its journal>\n");
        return 2;
    }
    try {
        const QString source = QString::fromLocal8Bit(argv[1]);
        const QString work = QFileInfo(source).absolutePath() + QStringLiteral("/bookcheck-work");
        const QString journaled = copyOf(source, work, QStringLiteral("rendalix.db"));
        // The same table as before the journal: a file of another name is
        // no table of the book, so nothing is journaled.
        const QString plain = copyOf(source, work, QStringLiteral("ohne-protokoll.db"));
        {
            // The braces close this connection before any timing. Dropping protokoll and running
            // VACUUM leave the plain copy without the journal's rows or their freed pages, so its
            // printed size is the table alone.
            Sqlite::Connection c;
            c.open(plain, SQLITE_OPEN_READWRITE, 1000);
            Sqlite::execute(c.db(), QStringLiteral("DROP TABLE protokoll"));
            Sqlite::execute(c.db(), QStringLiteral("VACUUM"));
        }
        qint64 receipts = 0, entries = 0;
        {
            Sqlite::Connection c;
            // The connection is read-only, so counting receipts and journal entries in one
            // statement changes nothing in the file being measured.
            c.open(journaled, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 1000);
            Sqlite::Statement n(c.db(), QStringLiteral("SELECT (SELECT count(*) FROM rendalix), "
                                                       "(SELECT count(*) FROM protokoll)"));
            n.step();
            receipts = n.int64(0);
            entries = n.int64(1);
        }
        std::printf("### %lld receipts, %lld journal entries, %.0f MB (%.0f MB without the journal)\n",
                    receipts, entries, QFileInfo(journaled).size() / 1e6, QFileInfo(plain).size() / 1e6);

        // Each copy is read into the cache right before its posts, so neither of them pays for
        // reading from disk.
        readWhole(plain);
        const auto [plainMedian, plainP90] = posts(plain);
        readWhole(journaled);
        const auto [median, p90] = posts(journaled);
        std::printf("post (synchronous = FULL), median / 90 %%: without journal %.2f / %.2f ms, "
                    "with its entry %.2f / %.2f ms (%.2f times)\n",
                    plainMedian, plainP90, median, p90, median / plainMedian);

        Sqlite::Connection c;
        c.open(journaled, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 1000);
        readWhole(journaled);
        // Both start so high that the first round's time replaces them; over the two rounds each
        // keeps the faster.
        double integrity = 1e300, check = 1e300;
        qint64 deviations = 0;
        for (int round = 0; round < 2; ++round) {
            integrity = std::min(integrity, timed([&] {
                                     Sqlite::Statement s(c.db(), QStringLiteral("PRAGMA integrity_check"));
                                     s.step();
                                 }));
            check = std::min(check, timed([&] {
                                 deviations = BookCheck::full(c.db(), Schema::receiptTable()).deviationCount;
                             }));
        }
        std::printf("whole check %.0f ms (%lld deviations), SQLite's integrity check %.0f ms (%.2f times)\n",
                    check, deviations, integrity, check / integrity);

        // Twenty quick checks on the same connection, reported by their median and the slowest.
        std::vector<double> quick;
        for (int i = 0; i < 20; ++i)
            quick.push_back(timed([&] { BookCheck::quick(c.db(), Schema::receiptTable()); }));
        std::printf("quick check at opening: median %.2f ms, slowest %.2f ms\n", Timing::median(quick),
                    *std::max_element(quick.begin(), quick.end()));

        // A book from before the journal, opened for the first time.
        const QString before = copyOf(plain, work + QStringLiteral("/vorher"), QStringLiteral("rendalix.db"));
        // The copy is named rendalix.db again, so the open below treats it as a book table and
        // takes it over; only that open is timed.
        readWhole(before);
        const double takeOver = timed([&] {
            TTableFile file;
            file.open(before);
        });
        std::printf("takeover of a book from before the journal: %.0f ms\n", takeOver);
        // The work folder is removed only when every step succeeded; after an error it stays.
        QDir(work).removeRecursively();
    } catch (const ERendalixError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

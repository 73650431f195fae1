// Start-up and the receipt shown, on a journaled receipt table: what a start
// reads (open, last receipt, quick check, the shown receipt's Storno
// lookups), warm and with the page cache dropped, beside SQLite's own read of
// the name keys; each step to the next receipt with the lookups the window
// makes for it; and the two statements that used to scan the book, in their
// former and their present form side by side.
//
//   bench_startup TABLE [--cold]
//
// --cold drops the page cache before each cold measurement (root only).
#include "base/Errors.h"
#include "db/Table.h"

#include "Timing.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace
{

// Bytes and read calls of this process so far, as the kernel counts them.
struct Io {
    qint64 bytes = 0, calls = 0;
};
Io io()
{
    Io out;
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            out.bytes = line.mid(7).toLongLong();
        else if (line.startsWith("syscr: "))
            out.calls = line.mid(7).toLongLong();
    }
    return out;
}

bool dropCaches()
{
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("3\n") == 2;
}

void warm(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    while (!f.read(1 << 20).isEmpty()) {
    }
}

// Runs a statement with one bound number to its end, `times` times with
// numbers spread over the table; the median in milliseconds.
double median(sqlite3* db, const char* sql, qint64 highest, int times)
{
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    QRandomGenerator rng(7);
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < times; ++i) {
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, 1 + qint64(rng.bounded(quint32(std::max<qint64>(1, highest)))));
        t.start();
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        ms.push_back(Timing::ms(t));
    }
    sqlite3_finalize(s);
    return Timing::median(ms);
}

double once(sqlite3* db, const char* sql)
{
    QElapsedTimer t;
    t.start();
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return Timing::ms(t);
}

// SQLite's own read of the keys the list is ordered by.
double keyRead(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const double ms =
        once(db, "SELECT count(rowid) FROM (SELECT rowid FROM rendalix ORDER BY \"Name_sortkey\", rowid)");
    sqlite3_close(db);
    return ms;
}

struct Start {
    double ms = 0;
    Io read;
};

// A start as the window makes it: open in name order, the last receipt, the
// quick check of the journal, the Storno lookups of the receipt shown.
Start start(const QString& path)
{
    const Io before = io();
    QElapsedTimer t;
    t.start();
    TTable table;
    table.setDatabaseName(QFileInfo(path).absolutePath());
    table.setTableName(QStringLiteral("rendalix.db"));
    table.setIndexName(QStringLiteral("Name_ind"));
    table.setFiltered(true);
    table.open();
    table.last();
    table.checkJournal();
    const qint64 nr = table.fieldByName(QStringLiteral("Nr"))->asInteger();
    table.cancelledBy(nr);
    table.cancels(nr);
    Start s{Timing::ms(t), {}};
    const Io after = io();
    s.read = {after.bytes - before.bytes, after.calls - before.calls};
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "bench_startup TABLE [--cold]\n");
        return 1;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const bool cold = argc > 2 && qstrcmp(argv[2], "--cold") == 0;
    try {
        warm(path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT (SELECT max(rowid) FROM rendalix), (SELECT max(rowid) FROM protokoll)",
                           -1, &s, nullptr);
        sqlite3_step(s);
        const qint64 highest = sqlite3_column_int64(s, 0), entries = sqlite3_column_int64(s, 1);
        sqlite3_finalize(s);
        const QFileInfo info(path);
        std::printf("%s: %lld receipts, %lld journal entries, %.0f MB\n\n", qPrintable(info.fileName()),
                    highest, entries, double(info.size()) / 1e6);

        std::printf("| statement | before ms | now ms |\n|---|---|---|\n");
        const int times = highest > 200000 ? 5 : 20;
        std::printf(
            "| Storno that cancels the receipt shown | %.3f | %.4f |\n",
            median(db,
                   "SELECT p.\"Nr\" FROM protokoll p WHERE p.\"Bezug\" = ?1 AND p.\"Art\" = 4 AND EXISTS "
                   "(SELECT 1 FROM rendalix WHERE rowid = p.\"Nr\") ORDER BY p.\"Eintrag\" DESC LIMIT 1",
                   highest, times),
            median(db,
                   "SELECT p.\"Nr\" FROM protokoll p WHERE p.\"Bezug\" = ?1 AND p.\"Bezug\" <> 0 AND "
                   "p.\"Art\" = 4 AND EXISTS (SELECT 1 FROM rendalix WHERE rowid = p.\"Nr\") ORDER BY "
                   "p.\"Eintrag\" DESC LIMIT 1",
                   highest, 200));
        std::printf("| lowest and highest number | %.3f | %.4f |\n",
                    once(db, "SELECT min(rowid), max(rowid) FROM rendalix"),
                    once(db, "SELECT (SELECT min(rowid) FROM rendalix), (SELECT max(rowid) FROM rendalix)"));
        sqlite3_close(db);

        // Steps as the window takes them: the next receipt and its lookups.
        {
            TTable table;
            table.setDatabaseName(info.absolutePath());
            table.setTableName(QStringLiteral("rendalix.db"));
            table.setIndexName(QStringLiteral("Name_ind"));
            table.setFiltered(true);
            table.open();
            table.first();
            TField* nr = table.fieldByName(QStringLiteral("Nr"));
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < 1000; ++i) {
                table.next();
                table.cancelledBy(nr->asInteger());
                table.cancels(nr->asInteger());
            }
            std::printf("\nOne step to the next receipt with its Storno lookups: %.4f ms\n",
                        Timing::ms(t) / 1000);
        }

        warm(path);
        const double keysWarm = keyRead(path);
        const Start startWarm = start(path);
        std::printf("\n| start | ms | SQLite's key read ms | ratio | read MB | read calls "
                    "|\n|---|---|---|---|---|---|\n");
        std::printf("| warm | %.1f | %.1f | %.2f | %.1f | %lld |\n", startWarm.ms, keysWarm,
                    startWarm.ms / keysWarm, double(startWarm.read.bytes) / 1e6, startWarm.read.calls);
        if (cold) {
            if (!dropCaches()) {
                std::printf("| cold | (the page cache can only be dropped as root) | | | | |\n");
                return 0;
            }
            const double keysCold = keyRead(path);
            dropCaches();
            const Start startCold = start(path);
            std::printf("| cold | %.1f | %.1f | %.2f | %.1f | %lld |\n", startCold.ms, keysCold,
                        startCold.ms / keysCold, double(startCold.read.bytes) / 1e6, startCold.read.calls);
        }
    } catch (const ERendalixError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

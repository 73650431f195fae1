// Measures the DATEV booking batch and the folder for the tax audit on a
// generated receipt book whose receipts all lie in one fiscal year, beside
// the bare read of the same rows through SQLite without writing anything,
// which both are measured against.
#include "db/Schema.h"
#include "db/Setup.h"
#include "db/Sqlite.h"
#include "export/DatevExport.h"
#include "export/GdpduExport.h"

#include "Timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace
{

// Adds up the sizes of the files an export reports. A file that does not exist counts as 0 bytes,
// because QFileInfo::size() gives 0 for it.
qint64 bytesIn(const QStringList& files)
{
    qint64 n = 0;
    for (const QString& f : files)
        n += QFileInfo(f).size();
    return n;
}

} // namespace

// Takes one argument, the path of a receipt table. The table is copied into a temporary book
// folder, so the given file is never written. Then three rounds each time a bare read, the booking
// batch and the audit folder, and the medians are printed beside each other.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without a table there is nothing to measure. Exit code 2 marks the usage error.
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_taxexports <receipt table>\n");
        return 2;
    }
    // QTemporaryDir deletes the copied book and every export written under it when main returns.
    QTemporaryDir scratch;
    const QString book = scratch.filePath(QStringLiteral("Buch"));
    QDir().mkpath(book);
    QFile::copy(QString::fromLocal8Bit(argv[1]), QDir(book).filePath(QStringLiteral("rendalix.db")));
    Setup::createTable(book, Schema::issuerTable());
    qint64 receipts = 0;
    {
        // Every receipt into 2026, spread over its days.
        Sqlite::Connection c;
        c.open(QDir(book).filePath(QStringLiteral("rendalix.db")), SQLITE_OPEN_READWRITE, 5000);
        // Example of the date spread: Nr 0 gives 2026-01-01, Nr 364 gives 2026-12-31, and Nr 365
        // wraps round to 2026-01-01. So every receipt lies inside the from/to range set below.
        Sqlite::execute(c.db(), QStringLiteral("UPDATE rendalix SET Datum = date('2026-01-01', '+' || (Nr % 365) || "
                                               "' days')"));
        // The count is taken after the update, on the same read-write connection. The enclosing
        // scope closes that connection before the timed rounds open their own.
        Sqlite::Statement count(c.db(), QStringLiteral("SELECT count(*) FROM rendalix"));
        count.step();
        receipts = count.int64(0);
    }
    const QDate from(2026, 1, 1), to(2026, 12, 31);
    DatevExport::Settings settings = DatevExport::defaults(DatevExport::Chart::SKR03);
    settings.advisor = 29098;
    settings.client = 55003;
    settings.revenue[0] = QStringLiteral("8200");
    // One timestamp serves all rounds and both exports, so each round gets the same input.
    const QDateTime now = QDateTime::currentDateTime();

    std::vector<double> datev, gdpdu, read;
    qint64 datevBytes = 0, gdpduBytes = 0, bookings = 0, entries = 0;
    // Three rounds. The printed figures are Timing::median over them, so a single slow round does
    // not decide the result.
    for (int round = 0; round < 3; ++round) {
        {
            QElapsedTimer t;
            t.start();
            // Opening the connection falls inside the timed span, so the baseline includes the
            // open.
            Sqlite::Connection c;
            c.open(QDir(book).filePath(QStringLiteral("rendalix.db")), SQLITE_OPEN_READONLY, 5000);
            Sqlite::Statement s(c.db(), QStringLiteral("SELECT * FROM rendalix WHERE Datum >= ?1 AND Datum <= ?2 "
                                                       "ORDER BY Nr"));
            s.bind(1, from.toString(Qt::ISODate));
            s.bind(2, to.toString(Qt::ISODate));
            qint64 n = 0;
            // Asking for the size of column 7 makes SQLite fetch each row rather than only step
            // past it. n counts the rows.
            while (s.step())
                n += sqlite3_column_bytes(s.handle(), 7) >= 0;
            read.push_back(Timing::ms(t));
        }
        {
            // Each round writes the exporter's own file name into the same datev folder. mkpath
            // creates that folder first.
            const QString target = QDir(scratch.filePath(QStringLiteral("datev"))).filePath(DatevExport::fileName(from, to));
            QDir().mkpath(QFileInfo(target).path());
            QElapsedTimer t;
            t.start();
            const DatevExport::Result r = DatevExport::write(TBook(book), from, to, settings, target, now);
            datev.push_back(Timing::ms(t));
            // The byte and booking counts are overwritten each round, so the printed values are
            // those of the last round.
            datevBytes = bytesIn(r.files);
            bookings = r.bookings;
        }
        {
            QElapsedTimer t;
            t.start();
            const GdpduExport::Result r =
                GdpduExport::write(TBook(book), from, to, scratch.filePath(QStringLiteral("gdpdu")), now);
            gdpdu.push_back(Timing::ms(t));
            gdpduBytes = bytesIn(r.files);
            entries = r.entries;
        }
    }
    // The "× read" column of the export rows divides each median by this read median.
    const double base = Timing::median(read);
    std::printf("%lld receipts (%lld bookings, %lld journal entries)\n", static_cast<long long>(receipts),
                static_cast<long long>(bookings), static_cast<long long>(entries));
    std::printf("| %-34s | %10s | %8s | %10s |\n", "", "median ms", "× read", "MB");
    std::printf("| %-34s | %10.1f | %8s | %10s |\n", "bare SQLite read of the rows", base, "1.00", "");
    // MB here is bytes divided by 10^6.
    std::printf("| %-34s | %10.1f | %8.2f | %10.1f |\n", "DATEV booking batch", Timing::median(datev),
                Timing::median(datev) / base, datevBytes / 1e6);
    std::printf("| %-34s | %10.1f | %8.2f | %10.1f |\n", "GDPdU folder (with the journal)", Timing::median(gdpdu),
                Timing::median(gdpdu) / base, gdpduBytes / 1e6);
    return 0;
}

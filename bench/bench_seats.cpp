// Saving a receipt on the server book beside the folder book: one seat,
// then four seats at once, each save with its journal entry in one
// transaction under the head's lock, synchronised to disk (the server's
// fsync, the folder book's synchronous=FULL). Then the move of a folder
// book of N generated receipts onto the server.
//
//   bench_seats CONNECTION WORK-FOLDER [N]
//
// CONNECTION reaches a server on which a database "bench_sitze" may be made
// (and is made anew).
#include "app/DemoReceipts.h"
#include "base/Errors.h"
#include "db/Schema.h"
#include "db/Setup.h"
#include "db/TableFile.h"
#include "db/pg/Pg.h"
#include "db/pg/ServerBook.h"
#include "db/pg/ServerSetup.h"
#include "platform/Folders.h"

#include "Timing.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <mutex>
#include <thread>

namespace
{

// Saves per seat: 200 samples for one seat, 800 for four.
constexpr int Saves = 200;

// Builds a receipt's values in the order valueFields gives: a name unique per seat and save, such
// as Neumann 2-5 for seat 2's sixth save, a fixed date and amounts, and null for every other
// field.
QVariantList values(int seat, int k)
{
    QVariantList out;
    for (const QString& f : TServerBook::valueFields(Schema::receiptTable()))
        out << (f == QLatin1String("Name")     ? QVariant(QStringLiteral("Neumann %1-%2").arg(seat).arg(k))
                : f == QLatin1String("Datum")  ? QVariant(QStringLiteral("2026-12-14"))
                : f == QLatin1String("Brutto") ? QVariant(12.5)
                : f == QLatin1String("Euro")   ? QVariant(qint64(12))
                                               : QVariant());
    return out;
}

// Fills slots 1 onwards from values(0, k), one place on, leaving slot 0 at its default; it relies
// on valueFields listing one entry per field after the first.
TRow row(int k)
{
    const TTableDef& def = Schema::receiptTable();
    TRow r(size_t(def.fields.size()));
    const QVariantList v = values(0, k);
    for (int i = 1; i < def.fields.size(); ++i)
        r[size_t(i)] = v[i - 1];
    return r;
}

// Takes the times by value and sorts them; the 90 % value is the element at size*9/10, index 180
// of 200 and 720 of 800.
void print(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("| %s | %.2f | %.2f | %zu |\n", what, Timing::median(times), times[times.size() * 9 / 10],
                times.size());
}

// Drops bench_sitze, forcing off any connections, creates it anew, lays out the book with
// ServerSetup::create and returns the admin connection with the database name appended; each call
// leaves an empty book.
QString freshDatabase(const QString& admin)
{
    Pg::Connection c(admin);
    c.exec(QStringLiteral("DROP DATABASE IF EXISTS bench_sitze WITH (FORCE)"));
    c.exec(QStringLiteral("CREATE DATABASE bench_sitze"));
    const QString book = admin + QStringLiteral(" dbname=bench_sitze");
    ServerSetup::create(book);
    return book;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_seats CONNECTION WORK-FOLDER [N]\n");
        return 2;
    }
    const QString admin = QString::fromLocal8Bit(argv[1]);
    const QString work = QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("seats-folder-book"));
    try {
        std::printf("| save | ms (median) | ms (90 %%) | saves |\n|---|---|---|---|\n");
        // The folder book, one seat.
        QDir(work).removeRecursively();
        // The work folder, emptied just above, is remade with every table, so the folder book's
        // saves start on an empty book.
        Folders::ensure(work);
        for (const TTableDef& def : Schema::allTables())
            Setup::createTable(work, def);
        {
            TTableFile file;
            file.open(QDir(work).filePath(Schema::receiptTable().fileName));
            std::vector<double> times;
            QElapsedTimer t;
            for (int k = 0; k < Saves; ++k) {
                t.restart();
                file.insertRow(row(k));
                times.push_back(Timing::ms(t));
            }
            print("folder book, one seat", times);
        }
        // The server book, one seat.
        const QString book = freshDatabase(admin);
        {
            TServerBook seat(book);
            std::vector<double> times;
            QElapsedTimer t;
            for (int k = 0; k < Saves; ++k) {
                t.restart();
                seat.add(values(0, k));
                times.push_back(Timing::ms(t));
            }
            print("server book, one seat", times);
        }
        // Four seats at once.
        {
            // Each thread has its own TServerBook and its own sample list, merged under the mutex
            // only after its loop, so the lock lies outside every timed save; s is captured by
            // value so the names differ per seat.
            std::vector<double> times;
            std::mutex m;
            std::vector<std::thread> seats;
            for (int s = 1; s <= 4; ++s)
                seats.emplace_back([&, s] {
                    TServerBook seat(book);
                    std::vector<double> own;
                    QElapsedTimer t;
                    for (int k = 0; k < Saves; ++k) {
                        t.restart();
                        seat.add(values(s, k));
                        own.push_back(Timing::ms(t));
                    }
                    const std::lock_guard<std::mutex> hold(m);
                    times.insert(times.end(), own.begin(), own.end());
                });
            for (std::thread& t : seats)
                t.join();
            print("server book, four seats at once (each save)", times);
        }
        // The move runs only when N is given; the generated folder is kept and reused while its
        // Name.db exists, so receipts are generated only for a new N.
        if (argc > 3) {
            const int count = QByteArray(argv[3]).toInt();
            const QString folder =
                QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("seats-move-%1").arg(count));
            if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Name.db")))) {
                QDir(folder).removeRecursively();
                Folders::ensure(folder);
                for (const TTableDef& def : Schema::allTables())
                    Setup::createTable(folder, def);
                DemoReceipts::add(QDir(folder).filePath(Schema::receiptTable().fileName), count);
                DemoReceipts::addIssuer(QDir(folder).filePath(Schema::issuerTable().fileName));
            }
            // The move goes into a fresh database, not the one the seats wrote to.
            const QString target = freshDatabase(admin);
            QElapsedTimer t;
            t.start();
            // Only moveFolder is timed; the lines it returns are printed after the time.
            const QStringList done = ServerSetup::moveFolder(target, folder);
            std::printf(
                "\nmove of a folder book of %d receipts onto the server (with both books' checks): %.0f ms\n",
                count, Timing::ms(t));
            for (const QString& line : done)
                std::printf("  %s\n", line.toUtf8().constData());
        }
    } catch (const ERendalixError& e) {
        // Any ERendalixError ends the run with exit code 1 after its message.
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}

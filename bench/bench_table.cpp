// Measures the table engine on generated receipt tables of 10,000, 100,000
// and 1,000,000 records. Each size runs in a process of its own, so that its
// peak memory is its own. The generated tables are kept in the bench data
// folder and reused by later runs. With --server CONNECTION each size runs
// a second time on the same book moved onto that PostgreSQL server, through
// the same cursor.
#include "app/DemoReceipts.h"
#include "base/Errors.h"
#include "db/Alias.h"
#include "db/Schema.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "db/pg/Pg.h"
#include "db/pg/ServerSetup.h"

#include "Timing.h"
#include "platform/Folders.h"
#include <QCoreApplication>
#include <QDir>

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

QString prepare(const QString& dataDir, int count)
{
    const QString source = QStringLiteral("%1/receipts-%2").arg(dataDir).arg(count);
    if (!QFile::exists(source + QStringLiteral("/rendalix.db"))) {
        std::fprintf(stderr, "generating %d receipts ...\n", count);
        Folders::ensure(source);
        Setup::createTable(source, Schema::receiptTable());
        DemoReceipts::add(source + QStringLiteral("/rendalix.db"), count);
    }
    // Posting changes the table: measure on a copy.
    const QString work = QStringLiteral("%1/work-%2").arg(dataDir).arg(count);
    QDir(work).removeRecursively();
    Folders::ensure(work);
    QFile::copy(source + QStringLiteral("/rendalix.db"), work + QStringLiteral("/rendalix.db"));
    return work;
}

// The generated book of `count` receipts on the server (moved there once
// per server), named by the receipt book's alias in a configuration of the
// bench's own.
void useServerBook(const QString& dataDir, int count, const QString& server)
{
    const QString database = QStringLiteral("bench_tabelle_%1").arg(count);
    const QString book = server + QStringLiteral(" dbname=") + database;
    {
        Pg::Connection admin(server);
        if (admin.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = $1"), {database}).rows() ==
            0) {
            // Moved under another name, named once the move is done.
            std::fprintf(stderr, "moving %d receipts onto the server ...\n", count);
            const QString moving = database + QStringLiteral("_neu");
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(moving));
            admin.exec(QStringLiteral("CREATE DATABASE %1").arg(moving));
            const QString target = server + QStringLiteral(" dbname=") + moving;
            const QString source = QStringLiteral("%1/receipts-%2").arg(dataDir).arg(count);
            for (const TTableDef& def : Schema::allTables())
                Setup::createTable(source, def); // the book's other tables, empty
            ServerSetup::create(target);
            ServerSetup::moveFolder(target, source);
            Pg::Connection(target).exec(QStringLiteral("VACUUM ANALYZE"));
            admin.exec(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(moving, database));
        }
    }
    const QString config = QStringLiteral("%1/server-config").arg(dataDir);
    Folders::ensure(config + QStringLiteral("/Rendalix"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    QFile alias(Alias::aliasFile());
    alias.open(QIODevice::WriteOnly | QIODevice::Truncate);
    alias.write("[Verbindungen]\nZe-Rendalix=" + book.toUtf8() + "\n");
}

void runSize(const QString& dataDir, int count, const QString& server)
{
    const QString folder = prepare(dataDir, count);
    // Warm the page cache as a second start would find it.
    {
        QFile f(folder + QStringLiteral("/rendalix.db"));
        f.open(QIODevice::ReadOnly);
        while (!f.read(1 << 20).isEmpty()) {
        }
    }
    if (!server.isEmpty())
        useServerBook(dataDir, count, server);
    TTable t;
    t.setDatabaseName(server.isEmpty() ? folder : QString::fromLatin1(Alias::ReceiptBook));
    t.setTableName(QStringLiteral("rendalix.db"));
    t.setIndexName(QStringLiteral("Name_ind"));
    t.setFiltered(true);

    QElapsedTimer timer;
    timer.start();
    t.open();
    t.last();
    const double openMs = Timing::ms(timer);

    QRandomGenerator rng(1);
    const QStringList keys = {QStringLiteral("M"),      QStringLiteral("Sch"), QStringLiteral("Kö"),
                              QStringLiteral("Zimmer"), QStringLiteral("a"),   QStringLiteral("Weiß")};
    std::vector<double> search;
    for (int i = 0; i < 200; ++i) {
        const QString key = keys[i % keys.size()];
        timer.restart();
        t.findNearest({key});
        search.push_back(Timing::ms(timer) * 1000);
    }

    t.first();
    timer.restart();
    for (int i = 0; i < 1000; ++i)
        t.next();
    const double stepsMs = Timing::ms(timer);

    TField* name = t.fieldByName(QStringLiteral("Name"));
    TField* euro = t.fieldByName(QStringLiteral("Euro"));
    std::vector<double> post;
    for (int i = 0; i < 100; ++i) {
        timer.restart();
        t.insert();
        name->setAsString(QStringLiteral("Neumann %1").arg(rng.bounded(1000)));
        euro->setAsString(QStringLiteral("12"));
        t.post();
        post.push_back(Timing::ms(timer));
    }

    std::vector<double> order;
    for (int i = 0; i < 3; ++i) {
        timer.restart();
        t.setIndexFieldNames(QStringLiteral("Nr"));
        t.setIndexName(QStringLiteral("Name_ind"));
        order.push_back(Timing::ms(timer));
    }

    std::vector<double> filter;
    int accepted = 0;
    for (int i = 0; i < 3; ++i) {
        timer.restart();
        t.setOnFilterRecord(
            [name](TTable&, bool& accept) { accept = name->asString().startsWith(QLatin1Char('M')); });
        filter.push_back(Timing::ms(timer));
        accepted = t.recordCount();
        t.setOnFilterRecord({});
    }

    // The whole list in name order, every field, as the list print and its
    // CSV read it.
    std::vector<int> fields;
    for (int i = 0; i < t.fieldCount(); ++i)
        fields.push_back(i);
    timer.restart();
    qint64 listed = 0;
    {
        TTable::TVisibleRowReader reader(t, fields);
        TRow row;
        while (reader.next(row))
            ++listed;
    }
    const double listMs = Timing::ms(timer);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "| %-6s | %9d | %8.1f | %8.1f | %8.1f | %8.2f | %7.2f | %7.1f / %5.1f | %8.1f | %7d | %8.0f (%lld) | "
        "%7.1f |\n",
        server.isEmpty() ? "Ordner" : "Server", count, openMs, search.front(), Timing::median(search),
        stepsMs, Timing::median(post), order.front(), Timing::median(order), Timing::median(filter), accepted,
        listMs, static_cast<long long>(listed), double(usage.ru_maxrss) / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString dataDir =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench-data")).absolutePath();
    QList<int> sizes;
    QString server;
    for (int i = 2; i < argc; ++i) {
        if (QLatin1String(argv[i]) == QLatin1String("--server") && i + 1 < argc)
            server = QString::fromLocal8Bit(argv[++i]);
        else
            sizes << QString::fromLocal8Bit(argv[i]).toInt();
    }
    if (sizes.isEmpty())
        sizes = {10000, 100000, 1000000};
    std::printf("| book | records   | open+last ms | first search µs | search µs | 1000 next ms | post ms | "
                "Name_ind→Nr→Name_ind ms (first / median) | "
                "filter ms | passed | whole list ms (rows) | peak MB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (int size : sizes) {
        QStringList engines{QString()}; // the folder book, then the same on the server
        if (!server.isEmpty())
            engines << server;
        for (const QString& engine : std::as_const(engines)) {
            const pid_t child = ::fork();
            if (child == 0) {
                try {
                    runSize(dataDir, size, engine);
                } catch (const ERendalixError& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    ::_exit(1);
                }
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return 1;
        }
    }
    return 0;
}

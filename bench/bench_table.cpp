// Measures the table engine on generated receipt tables of 10,000, 100,000
// and 1,000,000 records. Each size runs in a process of its own, so that its
// peak memory is its own. The generated tables are kept in the bench data
// folder and reused by later runs.
#include "app/DemoReceipts.h"
#include "base/Errors.h"
#include "db/Schema.h"
#include "db/Setup.h"
#include "db/Table.h"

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

void runSize(const QString& dataDir, int count)
{
    const QString folder = prepare(dataDir, count);
    // Warm the page cache as a second start would find it.
    {
        QFile f(folder + QStringLiteral("/rendalix.db"));
        f.open(QIODevice::ReadOnly);
        while (!f.read(1 << 20).isEmpty()) {
        }
    }
    TTable t;
    t.setDatabaseName(folder);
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

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("| %9d | %8.1f | %8.1f | %8.2f | %7.2f | %9.1f | %8.1f | %7d | %7.1f |\n", count, openMs,
                Timing::median(search), stepsMs, Timing::median(post), Timing::median(order),
                Timing::median(filter), accepted, double(usage.ru_maxrss) / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString dataDir =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench-data")).absolutePath();
    QList<int> sizes = {10000, 100000, 1000000};
    if (argc > 2) {
        sizes.clear();
        for (int i = 2; i < argc; ++i)
            sizes << QString::fromLocal8Bit(argv[i]).toInt();
    }
    std::printf("| records   | open+last ms | search µs | 1000 next ms | post ms | Name_ind→Nr→Name_ind ms | "
                "filter ms | passed | peak MB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (int size : sizes) {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                runSize(dataDir, size);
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
    return 0;
}

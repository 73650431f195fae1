// Measures "Speichern" while a long pass reads the whole receipt list on a
// thread of its own, as the list print and the CSV export do: how long each
// post takes and how many fail at the table's busy timeout.
#include "base/Errors.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "platform/Folders.h"

#include "Timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_savewhilereading <receipt table>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The table file goes into a folder of its own inside the temporary directory, and that folder
    // is opened as the table's database.
    const QString folder = dir.filePath(QStringLiteral("Ze-Rendalix"));
    Folders::ensure(folder);
    QFile::copy(QString::fromLocal8Bit(argv[1]), folder + QStringLiteral("/rendalix.db"));

    TTable table;
    table.setDatabaseName(folder);
    table.setTableName(QStringLiteral("rendalix.db"));
    table.setIndexName(QStringLiteral("Name_ind"));
    table.open();
    std::vector<int> fields;
    for (int i = 0; i < table.fieldCount(); ++i)
        fields.push_back(i);

    // One reader serves both uses: first a full pass on the main thread, timed as the baseline,
    // then the background passes, each begun with rewind.
    auto reader = std::make_unique<TTable::TVisibleRowReader>(table, fields);
    double alone = 0;
    {
        QElapsedTimer t;
        t.start();
        TRow row;
        while (reader->next(row)) {
        }
        alone = Timing::ms(t);
    }
    std::atomic<bool> stop{false};
    // stop is checked inside each pass too, so the thread ends soon after it is set instead of
    // finishing the pass.
    std::thread pass([&] {
        TRow row;
        while (!stop) {
            reader->rewind();
            while (!stop && reader->next(row)) {
            }
        }
    });
    QThread::msleep(200); // the pass is under way

    std::vector<double> posts;
    int failed = 0;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer t;
        t.start();
        // A post that throws counts as failed and is cancelled, so the next insert starts afresh;
        // its time still joins the samples, and 25 ms pass between posts.
        try {
            table.insert();
            table.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Währenddessen %1").arg(i));
            table.fieldByName(QStringLiteral("Brutto"))->setValue(12.5);
            table.post();
        } catch (const ERendalixError&) {
            ++failed;
            table.cancel();
        }
        posts.push_back(Timing::ms(t));
        QThread::msleep(25);
    }
    // The thread is stopped and joined before the table is asked for its count.
    stop = true;
    pass.join();
    // Sorted so that back() is the slowest post.
    std::sort(posts.begin(), posts.end());
    std::printf("Speichern during a whole-list pass over %d receipts: median %.1f ms, slowest %.1f ms, "
                "%d of 40 failed; a pass alone takes %.0f ms\n",
                table.recordCount(), Timing::median(posts), posts.back(), failed, alone);
    return 0;
}

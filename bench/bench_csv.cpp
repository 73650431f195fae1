// Measures "Liste exportieren (CSV)" on a generated receipt book: the whole
// list in the name order through the main window's table, written to a
// file, with the file's size and the process's peak memory; and, in the
// same run, reading the same rows in the same order through the engine
// without formatting them, which the export is measured against. With
// --server CONNECTION the same on that book on a PostgreSQL server.
#include "app/Application.h"
#include "app/Unit1.h"
#include "db/Table.h"
#include "export/ListExport.h"

#include "BenchBook.h"
#include "Timing.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_csv <receipt table> | --server CONNECTION\n");
        return 2;
    }
    QTemporaryDir home;
    BenchBook::useScratchHome(home);
    TApplication app(argc, argv);
    const bool server = QLatin1String(argv[1]) == QLatin1String("--server") && argc > 2;
    if (server)
        BenchBook::useServerBook(QString::fromLocal8Bit(argv[2]));
    else
        BenchBook::copyReceipts(QString::fromLocal8Bit(argv[1]));
    TForm1 form;
    form.FormCreate();
    form.Table1->setIndexName(QStringLiteral("Name_ind"));
    const QString file = home.filePath(QStringLiteral("liste.csv"));
    std::vector<double> times;
    qint64 rows = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        rows = ListExport::writeFile(*form.Table1, file);
        times.push_back(Timing::ms(timer));
    }
    std::vector<double> reads;
    {
        std::vector<int> fields;
        for (int i = 0; i < form.Table1->fieldCount(); ++i)
            fields.push_back(i);
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer timer;
            timer.start();
            TTable::TVisibleRowReader reader(*form.Table1, fields);
            TRow row;
            qint64 n = 0;
            while (reader.next(row))
                ++n;
            reads.push_back(Timing::ms(timer));
            if (n != rows)
                std::fprintf(stderr, "read %lld rows, exported %lld\n", static_cast<long long>(n),
                             static_cast<long long>(rows));
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "CSV export%s, %lld receipts in name order: %.0f ms (median of 3), %.1f MB file, peak %.0f MB\n",
        server ? " from the server" : "", static_cast<long long>(rows), Timing::median(times),
        double(QFileInfo(file).size()) / 1e6, double(usage.ru_maxrss) / 1024.0);
    std::printf(
        "  reading the same rows in the same order through the engine: %.0f ms; export %.2f times that\n",
        Timing::median(reads), Timing::median(times) / Timing::median(reads));
    return 0;
}

// Measures the list print on a generated receipt book (offscreen): the
// receipt list recorded into the preview window from the command until
// the first page shows and until the last is recorded, painting a page in
// the preview, and saving the recorded list as PDF; with the memory the
// recording takes and the process's peak.
#include "app/Application.h"
#include "app/Unit1.h"
#include "db/Alias.h"
#include "db/Schema.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "listprint/GridListPrint.h"
#include "listprint/ListPreviewForm.h"
#include "listprint/PreviewArea.h"

#include "BenchBook.h"
#include "Timing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace
{

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_listprint <receipt table> [--no-pdf]\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const bool pdf = !(argc > 2 && QByteArray(argv[2]) == "--no-pdf");
    QTemporaryDir home;
    BenchBook::useScratchHome(home);
    TApplication app(argc, argv);
    // The offscreen platform warns at every raise of the preview window.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtWarningMsg && type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    BenchBook::copyReceipts(source);

    TForm1 form;
    form.FormCreate();
    form.show();
    QCoreApplication::processEvents();
    const double baseMB = peakMegabytes();
    const int receipts = form.Table1->recordCount();

    std::vector<double> whole, first;
    // The longest the window goes without handling its events during a run:
    // a timer that would fire every 5 ms, and the gaps between its ticks.
    double longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, Timing::ms(sinceTick));
        sinceTick.restart();
    });
    for (int round = 0; round < 3; ++round) {
        TListPreviewForm* preview = TGridListPrint::previewForm();
        double firstMs = -1;
        QElapsedTimer timer;
        preview->ListPreview1->OnOpenPreviewer = [&](QObject*) {
            preview->ListPreview1OpenPreviewer();
            if (firstMs < 0) {
                preview->ListPreview1->pagePanel()->repaint(); // the first page on screen
                firstMs = Timing::ms(timer);
            }
        };
        timer.start();
        sinceTick.start();
        ticker.start();
        form.ListeDrucken1Click();
        ticker.stop();
        whole.push_back(Timing::ms(timer));
        first.push_back(firstMs < 0 ? Timing::ms(timer) : firstMs);
    }
    TPageRecorder& recorder = TGridListPrint::recorder();
    const TPageRecording& pages = *recorder.recording();
    std::printf("%d receipts: %d pages, %zu texts, %d shaped runs, %zu composed numbers\n", receipts,
                pages.pageCount(), pages.textCount(), pages.texts().shapedRuns(),
                pages.texts().composedTexts());
    std::printf("  recorded into the preview: %.0f ms (median of 3), first page shown after %.1f ms\n",
                Timing::median(whole), Timing::median(first));
    std::printf("  longest the window did not answer during a run: %.0f ms\n", longestGap);
    std::printf("  recording %.1f MB; peak RSS %.0f MB (window and table before: %.0f MB)\n",
                double(pages.memoryBytes()) / 1048576.0, peakMegabytes(), baseMB);

    // A page painted in the preview at 100 %.
    {
        QImage image(800, 1150, QImage::Format_RGB32);
        std::vector<double> paint;
        for (int i = 0; i < 10; ++i) {
            image.fill(Qt::white);
            QElapsedTimer t;
            t.start();
            QPainter p(&image);
            p.scale(800.0 / 4936, 1150.0 / 7044);
            recorder.DrawPage(p, 1 + i % pages.pageCount());
            p.end();
            paint.push_back(Timing::ms(t));
        }
        std::printf("  one page painted at 100 %%: %.1f ms\n", Timing::median(paint));
    }
    if (pdf) {
        const QString file = home.filePath("liste.pdf");
        QElapsedTimer t;
        t.start();
        const bool saved = TGridListPrint::previewForm()->savePdf(file);
        if (qEnvironmentVariableIsSet("RENDALIX_BENCH_KEEP_PDF"))
            QFile::copy(file, qEnvironmentVariable("RENDALIX_BENCH_KEEP_PDF"));
        std::printf("  saved as PDF: %.0f ms, %.1f MB%s; peak RSS %.0f MB\n", Timing::ms(t),
                    double(QFileInfo(file).size()) / 1048576.0, saved ? "" : " (FAILED)", peakMegabytes());
    }
    return 0;
}

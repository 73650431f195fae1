// Measures the list print on a generated receipt book (offscreen): the
// receipt list recorded into the preview window from the command until
// the first page shows and until the last is recorded, painting a page in
// the preview, and saving the recorded list as PDF; with the memory the
// recording takes and the process's peak. Beside it, the reference: a
// minimal Qt program that reads the same rows and columns with SQLite and
// draws them straight onto a PDF writer.
#include "app/Application.h"
#include "app/Unit1.h"
#include "db/Alias.h"
#include "db/Schema.h"
#include "db/Setup.h"
#include "db/Sqlite.h"
#include "db/Table.h"
#include "jobs/Job.h"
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
#include <QPdfWriter>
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

// The reference: the rows of `fields` in the list's order, each cell drawn
// with QPainter::drawText into its column on an A4 PDF, a line under each
// row, a new page when one is full; amounts with two decimals and dates as
// TT.MM.JJJJ, as the list shows them. Returns the pages written.
int straightPdf(const QString& table, const QStringList& fields, const QString& file)
{
    Sqlite::Connection c;
    c.open(table, SQLITE_OPEN_READONLY, 5000);
    QStringList columns;
    for (const QString& f : fields)
        columns << Schema::quoted(f);
    Sqlite::Statement s(c.db(), QStringLiteral("SELECT %1 FROM rendalix ORDER BY \"Name_sortkey\", \"Nr\"")
                                    .arg(columns.join(QStringLiteral(", "))));
    QPdfWriter pdf(file);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(600);
    QPainter p(&pdf);
    p.setFont(QFont(QStringLiteral("Arial"), 8));
    const int rowHeight = p.fontMetrics().height() + 20;
    const QRect page = p.viewport();
    const int width = page.width() / int(fields.size());
    int y = 0, pages = 1;
    while (s.step()) {
        if (y + rowHeight > page.height()) {
            pdf.newPage();
            y = 0;
            ++pages;
        }
        for (int i = 0; i < fields.size(); ++i) {
            QString text;
            switch (s.columnType(i)) {
            case SQLITE_FLOAT:
            case SQLITE_INTEGER:
                text = i == 0 ? QString::number(s.int64(i))
                              : QString::number(s.value(i).toDouble(), 'f', 2)
                                    .replace(QLatin1Char('.'), QLatin1Char(','));
                break;
            case SQLITE_TEXT: {
                text = s.value(i).toString();
                if (text.size() == 10 && text.at(4) == QLatin1Char('-'))
                    text =
                        text.mid(8, 2) + QLatin1Char('.') + text.mid(5, 2) + QLatin1Char('.') + text.left(4);
                break;
            }
            default:
                break;
            }
            p.drawText(QRect(i * width + 10, y, width - 20, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       text);
        }
        y += rowHeight;
        p.drawLine(0, y, page.width(), y);
    }
    p.end();
    return pages;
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
        // The run is a job: the window goes on until it has ended.
        while (TBusy::instance().active())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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
        const double savedMs = Timing::ms(t);
        std::printf("  saved as PDF: %.0f ms, %.1f MB%s; peak RSS %.0f MB\n", savedMs,
                    double(QFileInfo(file).size()) / 1048576.0, saved ? "" : " (FAILED)", peakMegabytes());

        if (qEnvironmentVariableIsSet("RENDALIX_BENCH_NO_REFERENCE"))
            return 0;
        // The same rows and columns straight to a PDF, as a minimal program writes them.
        QStringList fields;
        const QList<TGridColumn>& columns = form.ListGrid2->dataModel().columns();
        for (int i = 0; i < columns.size(); ++i)
            if (!form.ListGrid2->isColumnHidden(i))
                fields << columns[i].fieldName;
        const QString straight = home.filePath("gerade.pdf");
        std::vector<double> reference;
        int referencePages = 0;
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer r;
            r.start();
            referencePages = straightPdf(QDir(Alias::folder(QString::fromLatin1(Alias::ReceiptBook)))
                                             .filePath(QStringLiteral("rendalix.db")),
                                         fields, straight);
            reference.push_back(Timing::ms(r));
        }
        const double ours = Timing::median(whole) + savedMs;
        std::printf("  reference, %lld fields straight to PDF with QPainter: %.0f ms (median of 3), %d "
                    "pages, %.1f MB\n",
                    qlonglong(fields.size()), Timing::median(reference), referencePages,
                    double(QFileInfo(straight).size()) / 1048576.0);
        std::printf("  list recorded and saved as PDF: %.0f ms = %.2f x the reference\n", ours,
                    ours / Timing::median(reference));
    }
    return 0;
}

#include "app/DemoReceipts.h"
#include "base/Errors.h"
#include "jobs/Job.h"
#include "listprint/GridListPrint.h"
#include "listprint/ListLayout.h"
#include "listprint/ListPreviewForm.h"
#include "listprint/PdfExport.h"
#include "listprint/PreviewArea.h"
#include "listprint/RecordingTarget.h"
#include "listprint/TextRuns.h"
#include "support/ListLockStep.h"
#include "support/MainWindowFixture.h"
#include "support/PdfInfo.h"

#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <atomic>
#include <thread>

namespace
{

// Rows and columns given by the test; the font is the receipt list's.
class FakeSource : public TListSource
{
public:
    std::vector<TListColumn> columns;
    std::vector<std::vector<QString>> rows;
    std::function<void()> onRow; // called before each row is read
    size_t next = 0;
    int runs = 0;
    bool inRun = false;

    static QFont font() { return QFont(QStringLiteral("Arial"), 8, QFont::Bold); }
    void addColumn(const QString& title, int width, quint8 alignment = TextFlags::Left)
    {
        TListColumn c;
        c.title = title;
        c.font = c.titleFont = font();
        c.width = width;
        c.alignment = alignment;
        columns.push_back(c);
    }
    bool ready() const override { return true; }
    QFont gridFont() const override { return font(); }
    QFont titleFont() const override { return font(); }
    QColor fixedColor() const override { return Qt::lightGray; }
    bool flat() const override { return false; }
    int screenDpiX() const override { return 96; }
    int screenDpiY() const override { return 96; }
    std::vector<TListColumn> printedColumns() override { return columns; }
    void endRun() noexcept override { inRun = false; }
    void first() override
    {
        if (!inRun)
            ++runs;
        inRun = true;
        next = 0;
    }
    bool readRow(std::vector<QString>& cells) override
    {
        if (onRow)
            onRow();
        if (next >= rows.size())
            return false;
        cells = rows[next++];
        return true;
    }
};

// Two columns too wide for one page, and rows "a1"/"b1" and on.
FakeSource twoStrips(int rows)
{
    FakeSource source;
    source.addColumn(QStringLiteral("A"), 400);
    source.addColumn(QStringLiteral("B"), 400);
    for (int i = 1; i <= rows; ++i)
        source.rows.push_back({QStringLiteral("a%1").arg(i), QStringLiteral("b%1").arg(i)});
    return source;
}

// The receipt numbers on a page of the first strip: the texts in the
// first column below its title.
QStringList numbersOn(const TPageRecording& r, int page)
{
    QStringList out;
    for (const auto& t : r.texts(page))
        if (t.origin.x() < 400 && t.text != QLatin1String("Nr") && t.text != QLatin1String("Zadozevozi"))
            out << t.text;
    return out;
}

// The texts of a recorded page, in the order drawn.
QStringList textsOf(const TPageRecording& r, int page)
{
    QStringList out;
    for (const auto& t : r.texts(page))
        out << t.text;
    return out;
}

} // namespace

// The list print: shaping and replaying texts, the page recorder, the
// layout of the receipt list and its options, stopping a run.
class TestListPrint : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    std::unique_ptr<TPreviewArea> m_area;

    TPageRecorder& recorder() { return m_area->recorder(); }
    const TPageRecording& pages() { return *recorder().recording(); }

    // Prints a fake source with the receipt list's margins.
    TListLayout::Geometry print(FakeSource& source, TListPrintSettings& settings)
    {
        TListLayout layout(settings, source);
        layout.printTo(recorder());
        return layout.geometry();
    }
    static TListPrintSettings receiptSettings()
    {
        TListPrintSettings s;
        s.Page.TopMargin = marginFromDouble(2.0);
        s.Page.BottomMargin = marginFromDouble(2.0);
        s.Page.LeftMargin = marginFromDouble(1.0);
        s.Page.RightMargin = marginFromDouble(0.5);
        s.PageHeader.CenterText = QStringList{QStringLiteral("Zadozevozi")};
        s.PageHeader.Font = QFont(QStringLiteral("Arial"), 12, QFont::Bold);
        s.PrintFontName = QStringLiteral("Arial");
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        InstalledPrinters::setForTesting(QStringList());
        m_boxes.install();
        m_area = std::make_unique<TPreviewArea>();
        m_area->resize(800, 600);
    }
    void cleanupTestCase() { m_area.reset(); }
    void init() { m_boxes.reset(); }

    // Numbers composed from the digit glyphs draw exactly as Qt shapes and
    // draws them; so do shaped texts, umlauts included.
    void textsReplayAsQtDrawsThem()
    {
        TTextRuns runs(600);
        const QFont font(QStringLiteral("Arial"), 8, QFont::Bold);
        const int id = runs.fontId(font);
        QImage device(1, 1, QImage::Format_RGB32);
        device.setDotsPerMeterX(23622);
        device.setDotsPerMeterY(23622);
        QStringList samples{QStringLiteral("11"), QStringLiteral("1.111,11"), QStringLiteral("-0,5"),
                            QStringLiteral("Müller-Lüdenscheidt"), QStringLiteral("Łukasz Öztürk")};
        QRandomGenerator random(7);
        for (int i = 0; i < 200; ++i) {
            QString s;
            for (int k = 0, n = 1 + random.bounded(10); k < n; ++k)
                s += QStringLiteral("0123456789,.-").at(random.bounded(13));
            samples << s;
        }
        for (const QString& s : samples) {
            QTextLayout layout(s, font, &device);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setPosition(QPointF(0, 0));
            layout.endLayout();
            QCOMPARE(runs.width64(id, s), qint64(std::lround(line.naturalTextWidth() * 64)));

            QImage expected(1200, 100, QImage::Format_RGB32), actual(1200, 100, QImage::Format_RGB32);
            for (QImage* image : {&expected, &actual}) {
                image->setDotsPerMeterX(23622);
                image->setDotsPerMeterY(23622);
                image->fill(Qt::white);
            }
            {
                QPainter p(&expected);
                p.setPen(Qt::black);
                layout.draw(&p, QPointF(10, 10));
            }
            {
                TPageRecording recording(600);
                recording.beginPage();
                const int rid = recording.texts().fontId(font);
                recording.addText(recording.texts().place(rid, s, QRect(10, 10, 1180, 80), TextFlags::Left));
                QPainter p(&actual);
                recording.drawPage(p, 0);
            }
            QVERIFY2(expected == actual, qPrintable(s));
        }
    }

    void marginUnits_data()
    {
        QTest::addColumn<double>("mm");
        QTest::addColumn<double>("inches");
        QTest::addColumn<double>("back");
        QTest::newRow("2 cm") << 2.0 << 0.7874 << 2.0;
        QTest::newRow("1 cm") << 1.0 << 0.3937 << 1.0;
        QTest::newRow("0.5 cm") << 0.5 << 0.1969 << 0.5001;
        QTest::newRow("0") << 0.0 << 0.0 << 0.0;
    }
    void marginUnits()
    {
        QFETCH(double, mm);
        QFETCH(double, inches);
        QFETCH(double, back);
        TListPrintSettings s;
        s.Page.LeftMargin = marginFromDouble(mm);
        s.setUnits(TMeasureUnits::Inches);
        QCOMPARE(s.Page.LeftMargin, marginFromDouble(inches));
        s.setUnits(TMeasureUnits::MM);
        QCOMPARE(s.Page.LeftMargin, marginFromDouble(back));
        // Loading the stored form does not convert.
        s.setUnits(TMeasureUnits::Inches, true);
        QCOMPARE(s.Page.LeftMargin, marginFromDouble(back));
    }

    void macros_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("page of pages") << "Seite &[Page] von &[Pages]"
                                       << "Seite 3 von 7";
        QTest::newRow("any case") << "&[PAGE]/&[pages]"
                                  << "3/7";
        QTest::newRow("every occurrence") << "&[Page]-&[Page]"
                                          << "3-3";
        QTest::newRow("doubled ampersand stays") << "&&[page] &[Page]"
                                                 << "&&[Page] 3";
        QTest::newRow("dates") << "&[Date] &[ShortDate] &[LongDate] &[Time]"
                               << "12.12.26 12.12.26 Samstag, 12. Dezember 2026 09:05:00";
        QTest::newRow("no macro") << "Zadozevozi"
                                  << "Zadozevozi";
    }
    void macros()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        TListMacroValues v;
        v.page = QStringLiteral("3");
        v.pages = QStringLiteral("7");
        v.now = QDateTime(QDate(2026, 12, 12), QTime(9, 5));
        QCOMPARE(ListMacros::replace(text, v), expected);
        QCOMPARE(ListMacros::usesPages(QStringLiteral("&[Pages]")), true);
        QCOMPARE(ListMacros::usesPages(QStringLiteral("&[pages]")), false);
    }

    // A run records on a thread of its own while the preview draws the
    // pages already complete; what it records is what a run on the
    // window's thread records.
    void liveRecordingIsDrawnWhileRecorded()
    {
        TListPrintSettings settings = receiptSettings();
        FakeSource here = twoStrips(1500);
        print(here, settings);
        const TPageRecording& expected = pages();

        auto live = std::make_shared<TLiveRecording>(600);
        std::atomic<bool> ended{false};
        std::thread run([&] {
            FakeSource there = twoStrips(1500);
            TRecordingTarget target(live, TPrinterFacts());
            TListLayout layout(settings, there);
            layout.printTo(target);
            ended = true;
        });
        QImage image(120, 170, QImage::Format_RGB32);
        while (!ended.load()) {
            if (const int complete = live->pagesBegun() - 1; complete > 0) {
                QPainter painter(&image);
                live->read([&](const TPageRecording& recorded) { recorded.drawPage(painter, complete - 1); });
            }
        }
        run.join();
        const TPageRecording& recorded = live->finished();
        QCOMPARE(recorded.pageCount(), expected.pageCount());
        for (int p : {0, expected.pageCount() / 2, expected.pageCount() - 1})
            QCOMPARE(textsOf(recorded, p), textsOf(expected, p));
    }

    // The substitute page without a printer; the page count lags one behind
    // the pages started, and a one-page document is laid out once.
    void recorderCountsPages()
    {
        TPageRecorder& r = recorder();
        QCOMPARE(r.FullPageWidth(), 4936);
        QCOMPARE(r.FullPageHeight(), 7044);
        QCOMPARE(r.PageWidth(), 4676);
        QCOMPARE(r.XResolution(), 600);
        int changes = 0;
        m_area->OnPrinterPreviewChanged = [&](QObject*) { ++changes; };
        r.BeginDoc();
        QVERIFY(r.Printing());
        QCOMPARE(m_area->PageCount(), 1);
        QCOMPARE(m_area->PageIndex(), 1);
        r.NewPage();
        QCOMPARE(m_area->PageCount(), 1);
        r.NewPage();
        QCOMPARE(m_area->PageCount(), 2);
        QCOMPARE(r.PageNumber(), 3);
        r.EndDoc();
        QCOMPARE(m_area->PageCount(), 3);
        QCOMPARE(r.PageNumber(), -1);
        QVERIFY(!r.Printing());
        QCOMPARE(changes, 4);

        m_area->pagePanel()->resize(5, 5);
        r.BeginDoc();
        r.EndDoc();
        QCOMPARE(m_area->PageCount(), 1);
        QVERIFY(m_area->pagePanel()->width() > 5); // laid out
        m_area->OnPrinterPreviewChanged = nullptr;
    }

    // A table wider than the page goes on in strips: with 2 strips and 30
    // rows a page, 70 rows give 6 pages, across before down.
    void stripsRunAcrossBeforeDown()
    {
        FakeSource source = twoStrips(70);
        TListPrintSettings s = receiptSettings();
        // A bottom margin that leaves room for exactly 30 rows.
        TListLayout::Geometry g = print(source, s);
        const int room = g.titleRowHeight + 30 * g.rowHeight + g.rowHeight / 2;
        const int bottomEdge = g.tableArea.top() + room + 150; // on the sheet
        s.Page.BottomMargin = marginFromDouble((7044 - bottomEdge) * 2.54 / 600);
        g = print(source, s);
        QCOMPARE(int(g.stripEnds.size()), 2);
        QCOMPARE(pages().pageCount(), 6);
        const QStringList expectFirst{"a1", "b1", "a31", "b31", "a61", "b61"};
        for (int p = 0; p < 6; ++p) {
            const QStringList texts = textsOf(pages(), p);
            QCOMPARE(texts.first(), QStringLiteral("Zadozevozi"));
            QCOMPARE(texts.at(1),
                     p % 2 == 0 ? QStringLiteral("A") : QStringLiteral("B")); // title on every page
            QCOMPARE(texts.at(2), expectFirst[p]);
            QCOMPARE(texts.size(), 2 + (p < 4 ? 30 : 10));
        }
        // The border lines of a page: the title row's top, one line under
        // the titles and under each row, and the column edges from the
        // title's top to the last row; pages with the same lines share them.
        const auto lines = pages().lines(0);
        const int titleTop = g.tableArea.top(), bottom = titleTop + g.titleRowHeight + 30 * g.rowHeight;
        QCOMPARE(int(lines.size()), 32 + 2);
        const QLine left(g.content.left(), titleTop, g.content.left(), bottom);
        QVERIFY(std::any_of(lines.begin(), lines.end(),
                            [&](const auto& l) { return l.line == left && l.width == 6; }));
        QCOMPARE(pages().lines(2).size(), lines.size());
        QVERIFY(!source.inRun);
    }

    // A single column wider than the page is cut to the page width; the
    // text in it is cut where the cell ends.
    void columnWiderThanPage()
    {
        FakeSource source;
        source.addColumn(QStringLiteral("Breit"), 2000);
        source.rows.push_back({QString(300, QLatin1Char('W'))});
        TListPrintSettings s = receiptSettings();
        const TListLayout::Geometry g = print(source, s);
        QCOMPARE(g.widths[0], 12506);
        QCOMPARE(int(g.stripEnds.size()), 1);
        const auto lines = pages().lines(0);
        int right = 0;
        for (const auto& l : lines)
            right = std::max({right, l.line.x1(), l.line.x2()});
        QCOMPARE(right, g.content.left() + g.content.width());
    }

    // Fitting: by column widths the widths add up exactly to the room; the
    // whole table scaled keeps everything in place on paper.
    void fitToPageWidth()
    {
        FakeSource source;
        for (int i = 0; i < 4; ++i)
            source.addColumn(QStringLiteral("Spalte %1").arg(i), 300 + 17 * i);
        source.rows.push_back(
            {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
        TListPrintSettings s = receiptSettings();
        s.Options = lpoFitGridToPageWidth | lpoFitingByColWidths;
        TListLayout::Geometry g = print(source, s);
        const int room = g.content.width() - g.lineWidth;
        QCOMPARE(std::accumulate(g.widths.begin(), g.widths.end(), 0), room);
        QCOMPARE(int(g.stripEnds.size()), 1);

        s.Options = lpoFitGridToPageWidth;
        g = print(source, s);
        const int tableWidth = g.lineWidth + std::accumulate(g.widths.begin(), g.widths.end(), 0);
        QCOMPARE(g.scaleNumerator, 4582);
        QCOMPARE(g.scaleDenominator, tableWidth);
        QCOMPARE(int(g.stripEnds.size()), 1);
        // The header is scaled with the table: drawn at the scaled left edge.
        QCOMPARE(pages().texts(0).front().text, QStringLiteral("Zadozevozi"));
        QVERIFY(g.content.left() > 106);
    }

    // A row taller than a whole page prints clipped on a page of its own.
    void rowTallerThanPage()
    {
        FakeSource source;
        source.addColumn(QStringLiteral("Text"), 60);
        source.rows.push_back({QStringLiteral("kurz")});
        source.rows.push_back({QStringLiteral("Wort ").repeated(400)});
        source.rows.push_back({QStringLiteral("danach")});
        TListPrintSettings s = receiptSettings();
        s.Options = lpoRowAutoStretch;
        print(source, s);
        QCOMPARE(pages().pageCount(), 3);
        QCOMPARE(textsOf(pages(), 0).last(), QStringLiteral("kurz"));
        QCOMPARE(textsOf(pages(), 1).size(), 3);
        QCOMPARE(textsOf(pages(), 2).last(), QStringLiteral("danach"));
    }

    // Before and after texts: stored in their binary form only when they
    // have lines; printed before and after the table.
    void richTexts()
    {
        TGridListPrint component;
        TGridListPrint& print = component;
        {
            TGridListPrint loaded;
            print.BeforeGridText(); // made, but without lines: not stored
            loaded.loadState(print.saveState());
            QVERIFY(!loaded.settings().beforeGridTextIfAny());
        }
        print.BeforeGridText().add(QStringLiteral("Quittungen des Jahres"));
        print.BeforeGridText().add(QStringLiteral("zweite Zeile"));
        print.AfterGridText().insert(0, QStringLiteral("Ende"));
        QCOMPARE(print.BeforeGridText().count(), 2);
        QCOMPARE(print.BeforeGridText().get(1), QStringLiteral("zweite Zeile"));
        try {
            print.BeforeGridText().insert(5, QStringLiteral("x"));
            QFAIL("inserted beyond the end");
        } catch (const EListPrintError& e) {
            QCOMPARE(e.message(), QStringLiteral("Fehler bei Einfügen von RichEdit-Zeile"));
        }
        const QByteArray state = print.saveState();
        TGridListPrint loaded;
        loaded.loadState(state);
        QCOMPARE(loaded.BeforeGridText().count(), 2);
        QCOMPARE(loaded.AfterGridText().get(0), QStringLiteral("Ende"));

        FakeSource source;
        source.addColumn(QStringLiteral("A"), 100);
        source.rows.push_back({QStringLiteral("Zeile")});
        TListPrintSettings s = receiptSettings();
        s.BeforeGridText().add(QStringLiteral("Vorher"));
        const TListLayout::Geometry g = this->print(source, s);
        const auto texts = pages().texts(0);
        // The title row moved down below the text.
        QVERIFY(texts.at(1).origin.y() > g.tableArea.top() + g.vp + 50);
    }

    // A long list is written as PDF by two threads whose halves are joined:
    // every page, in order, readable.
    void pdfOfTwoHalves()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        FakeSource source = twoStrips(2000);
        TListPrintSettings s = receiptSettings();
        print(source, s);
        QVERIFY(ListPdf::usesTwoThreads(pages()));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Liste.pdf"));
        int reported = 0;
        // The export owns the pages: a new recording meanwhile (here the
        // recorder's only other reference going at the first page) frees
        // nothing under it.
        std::shared_ptr<const TPageRecording> owned = recorder().sharedRecording();
        const int pageCount = owned->pageCount();
        std::weak_ptr<const TPageRecording> watch = owned;
        recorder().BeginDoc(); // a new run replaces the recording
        recorder().EndDoc();
        QVERIFY(ListPdf::exportPdf(std::move(owned), TPdfSheet(), file, QStringLiteral("Liste"),
                                   [&](qint64 done, qint64 count) {
                                       reported = std::max(reported, int(done));
                                       return done <= count;
                                   }));
        QCOMPARE(reported, pageCount);
        QVERIFY(watch.expired());
        print(source, s);

        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {file});
        QVERIFY(info.waitForFinished(60000));
        QVERIFY2(info.readAllStandardError().isEmpty(), "pdfinfo found faults");
        QVERIFY(QString::fromUtf8(info.readAllStandardOutput())
                    .contains(QStringLiteral("Pages:           %1").arg(pages().pageCount())));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QStringList words =
            QString::fromUtf8(text.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")));
        QStringList a, b;
        int headers = 0;
        for (const QString& w : words) {
            if (w.startsWith(u'a') && w.size() > 1)
                a << w;
            else if (w.startsWith(u'b') && w.size() > 1)
                b << w;
            headers += w == QLatin1String("Zadozevozi");
        }
        QStringList expectA, expectB;
        for (int i = 1; i <= 2000; ++i) {
            expectA << QStringLiteral("a%1").arg(i);
            expectB << QStringLiteral("b%1").arg(i);
        }
        QCOMPARE(a, expectA);
        QCOMPARE(b, expectB);
        QCOMPARE(headers, pages().pageCount());

        // Stopped halfway: no file.
        const QString stopped = dir.filePath(QStringLiteral("halb.pdf"));
        QVERIFY(!ListPdf::exportPdf(recorder().sharedRecording(), TPdfSheet(), stopped,
                                    QStringLiteral("Liste"), [](qint64 done, qint64) { return done < 10; }));
        QVERIFY(!QFileInfo::exists(stopped));
    }

    // The forwarding target draws straight onto a printer (here one that
    // writes PDF): the same pages as the recorder, in the printer's pixels.
    void printerTarget()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("direkt.pdf")));
        FakeSource source = twoStrips(70);
        TListPrintSettings s = receiptSettings();
        TPrinterTarget target(printer);
        TListLayout layout(s, source);
        layout.printTo(target);
        QCOMPARE(target.PageNumber(), -1);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {printer.outputFileName(), QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString all = QString::fromUtf8(text.readAllStandardOutput());
        QCOMPARE(all.count(QStringLiteral("Zadozevozi")), 4); // 2 bands, 2 strips
        QVERIFY(all.contains(QStringLiteral("a70")) && all.contains(QStringLiteral("b70")));

        // The preview's page loop prints the chosen pages of the recording.
        print(source, s);
        QPrinter chosen(QPrinter::HighResolution);
        chosen.setOutputFormat(QPrinter::PdfFormat);
        chosen.setOutputFileName(dir.filePath(QStringLiteral("seiten.pdf")));
        recorder().setDocumentName(QStringLiteral("Quittungsliste"));
        m_area->PrintPages(chosen, 2, 3);
        // The print job, and so the PDF, is named after the list.
        QCOMPARE(TestSupport::pdfTitle(chosen.outputFileName()), QStringLiteral("Quittungsliste"));
        text.start(QStringLiteral("pdftotext"), {chosen.outputFileName(), QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString two = QString::fromUtf8(text.readAllStandardOutput());
        QCOMPARE(two.count(QStringLiteral("Zadozevozi")), 2);
        QVERIFY(two.contains(QStringLiteral("b1\n")) && !two.contains(QStringLiteral("a1\n")));
    }

    // --------------------------------------------------------------- receipts

    // The receipt list: "Zadozevozi" centred 2 cm below the paper's top on
    // every page, the table from 1 cm, Ort in a second strip, every receipt
    // once in the list's order, rows ending 2 cm above the bottom edge.
    void receiptList()
    {
        TestSupport::freshTables();
        DemoReceipts::add(TestSupport::aliasFolder() + QStringLiteral("/rendalix.db"), 130);
        auto form = TestSupport::startMainWindow();
        TTable& t = *form->Table1;
        t.setIndexFieldNames(QStringLiteral("Nr"));
        t.moveTo(40);
        const TBookmark before = t.bookmark();
        form->ListeDrucken1Click();
        QVERIFY(TestSupport::waitForJobs());
        QVERIFY(m_boxes.seen.isEmpty());
        const TPageRecording& r = *TGridListPrint::recorder().recording();
        const TListLayout::Geometry& g = form->GridListPrint1->lastGeometry();
        QCOMPARE(g.content.left(), 106); // 1 cm from the paper's edge, which lies 130 outside
        QCOMPARE(g.content.top(), 322);  // 2 cm from the top, 150 above
        QCOMPARE(int(g.stripEnds.size()), 2);
        QCOMPARE(r.pageCount(), 6); // 3 bands of 56, 56 and 18 rows, 2 strips each
        QStringList numbers;
        for (int p = 0; p < r.pageCount(); ++p) {
            const auto texts = r.texts(p);
            QCOMPARE(texts.front().text, QStringLiteral("Zadozevozi"));
            QCOMPARE(texts.front().origin.y(), 322.0);
            QCOMPARE(texts.at(1).text, p % 2 == 0 ? QStringLiteral("Nr") : QStringLiteral("Ort"));
            if (p % 2 == 0)
                numbers << numbersOn(r, p);
            for (const auto& l : r.lines(p))
                QVERIFY(std::max(l.line.y1(), l.line.y2()) <= 6744 + 150 - 472);
        }
        QStringList expected;
        for (int i = 1; i <= 130; ++i)
            expected << QString::number(i);
        QCOMPARE(numbers, expected);
        // The header is centred between the margins.
        TTextRuns runs(600);
        const int headerWidth = runs.width(runs.fontId(QFont(QStringLiteral("Arial"), 12, QFont::Bold)),
                                           QStringLiteral("Zadozevozi"));
        QVERIFY(std::abs(r.texts(0).front().origin.x() - 106 - (4582 - headerWidth) / 2.0) < 1.0);
        // Back on its record, controls enabled.
        QCOMPARE(t.bookmark(), before);
        QVERIFY(!t.controlsDisabled());
    }

    // Under a filter and in another order; a filter matching nothing gives
    // one page per strip with header and titles only.
    void receiptListFilteredAndEmpty()
    {
        auto form = TestSupport::startMainWindow();
        TTable& t = *form->Table1;
        t.setIndexFieldNames(QStringLiteral("Nr"));
        t.setFilter(true, [](TTable& table, bool& accept) {
            accept = table.fieldByName(QStringLiteral("Nr"))->asInteger() % 10 == 0;
        });
        form->ListeDrucken1Click();
        QVERIFY(TestSupport::waitForJobs());
        const TPageRecording& r = *TGridListPrint::recorder().recording();
        QCOMPARE(r.pageCount(), 2);
        const QStringList numbers = numbersOn(r, 0);
        QCOMPARE(numbers.join(u' '), QStringLiteral("10 20 30 40 50 60 70 80 90 100 110 120 130"));

        t.setFilter(true, [](TTable&, bool& accept) { accept = false; });
        form->ListeDrucken1Click();
        QVERIFY(TestSupport::waitForJobs());
        const TPageRecording& empty = *TGridListPrint::recorder().recording();
        QCOMPARE(empty.pageCount(), 2);
        QCOMPARE(textsOf(empty, 0),
                 (QStringList{"Zadozevozi", "Nr", "Datum", "Vorname", "Name", "Brutto", "Zweck", "PLZ"}));
        QCOMPARE(textsOf(empty, 1), (QStringList{"Zadozevozi", "Ort"}));
    }

    // "&[Page]" and "&[Pages]" in a footer: a counting pass first, then the
    // true total on every page; "&[pages]" in other letter case asks for no
    // count and prints 1.
    void pageNumbersInFooter()
    {
        auto form = TestSupport::startMainWindow();
        TPageBand& footer = form->GridListPrint1->PageFooter();
        footer.RightText = QStringList{QStringLiteral("Seite &[Page] von &[Pages]")};
        footer.LeftText = QStringList{QStringLiteral("&&[Page]")};
        form->ListeDrucken1Click();
        QVERIFY(TestSupport::waitForJobs());
        const TPageRecording& r = *TGridListPrint::recorder().recording();
        QCOMPARE(form->GridListPrint1->lastGeometry().countedPages, 6);
        for (int p = 0; p < r.pageCount(); ++p) {
            const QStringList texts = textsOf(r, p);
            QVERIFY(texts.contains(QStringLiteral("Seite %1 von 6").arg(p + 1)));
            QVERIFY(texts.contains(QStringLiteral("&&[Page]")));
        }
        footer.RightText = QStringList{QStringLiteral("Seite &[Page] von &[pages]")};
        form->ListeDrucken1Click();
        QVERIFY(TestSupport::waitForJobs());
        QCOMPARE(form->GridListPrint1->lastGeometry().countedPages, 0);
        QVERIFY(
            textsOf(*TGridListPrint::recorder().recording(), 3).contains(QStringLiteral("Seite 4 von 1")));
    }

    // The main window goes while its list is recorded (the program ends):
    // the run is stopped and waited for, nothing is left busy, and what it
    // shared with the window is not touched after.
    void windowGoesDuringRun()
    {
        TestSupport::freshTables();
        DemoReceipts::add(TestSupport::aliasFolder() + QStringLiteral("/rendalix.db"), 400);
        auto form = TestSupport::startMainWindow();
        // The run waits before page 3 until the window is going.
        std::atomic<bool> atPage3{false}, going{false};
        TGridListPrint::setNextPageHookForTesting([&](int page) {
            if (page != 3)
                return;
            atPage3 = true;
            while (!going.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        form->ListeDrucken1Click();
        TGridListPrint::setNextPageHookForTesting({});
        QVERIFY(form->GridListPrint1->running());
        QVERIFY(QTest::qWaitFor([&] { return atPage3.load(); }));
        going = true;
        form.reset();
        QVERIFY(!TBusy::instance().active());
        QCoreApplication::processEvents(); // notices the run sent are dropped
        QVERIFY(m_boxes.seen.isEmpty());
    }

    // A receipt entered while the list is being recorded: "+Neu", typing and
    // "Speichern" in the main window store what was typed, and the list goes
    // on with the receipts as they were when it began.
    void enteringDuringRun()
    {
        TestSupport::freshTables();
        DemoReceipts::add(TestSupport::aliasFolder() + QStringLiteral("/rendalix.db"), 400);
        auto form = TestSupport::startMainWindow();
        TTable& t = *form->Table1;
        TPageRecorder& r = TGridListPrint::recorder();
        TPreviewArea* area = TGridListPrint::previewForm()->ListPreview1;
        const TNotifyEvent windowHandler = area->OnPrinterPreviewChanged;
        bool entered = false;
        area->OnPrinterPreviewChanged = [&](QObject* sender) {
            windowHandler(sender);
            if (entered || !r.Printing() || r.PageNumber() != 2)
                return;
            entered = true;
            form->HoverButton1Click();
            form->FlatDataEdit8->setFocus();
            TestSupport::typeKeys(form->FlatDataEdit8, QStringLiteral("Währenddessen"));
            form->FlatDataMemo1->setFocus();
            TestSupport::typeKeys(form->FlatDataMemo1, QStringLiteral("17"));
            form->FlatDataEditDate1->setFocus();
            TestSupport::typeKeys(form->FlatDataEditDate1, QStringLiteral("1.12.26"));
            form->HoverButton3Click();
        };
        {
            const TestSupport::ListLockStep step(*area);
            form->ListeDrucken1Click();
            QVERIFY(TestSupport::waitForJobs());
        }
        area->OnPrinterPreviewChanged = windowHandler;
        QVERIFY(entered);
        QVERIFY(m_boxes.seen.isEmpty());
        QCOMPARE(t.state(), TDataSetState::dsBrowse);
        QCOMPARE(t.recordCount(), 401);
        QCOMPARE(t.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Währenddessen"));
        QCOMPARE(t.fieldByName(QStringLiteral("Brutto"))->asFloat(), 17.0);
        QCOMPARE(form->FlatDataEdit8->text(), QStringLiteral("Währenddessen"));
    }

    // "Stop" during a run: the pages so far stay, the table is back on its
    // record with its controls; a second run while one is under way is
    // refused without a word.
    void stopDuringRun()
    {
        auto form = TestSupport::startMainWindow();
        TTable& t = *form->Table1;
        t.setIndexFieldNames(QStringLiteral("Nr"));
        t.moveTo(5);
        const TBookmark before = t.bookmark();
        TPageRecorder& r = TGridListPrint::recorder();
        TPreviewArea* area = TGridListPrint::previewForm()->ListPreview1;
        bool secondRefused = false;
        // The user stops once page 3 is begun (the window hears of every
        // page as it starts).
        const TNotifyEvent windowHandler = area->OnPrinterPreviewChanged;
        area->OnPrinterPreviewChanged = [&](QObject* sender) {
            windowHandler(sender);
            if (r.Printing() && r.PageNumber() == 3 && !r.Aborted()) {
                const int pages = r.recordedPages();
                form->ListeDrucken1Click(); // refused quietly
                secondRefused = r.Printing() && r.recordedPages() == pages;
                TGridListPrint::previewForm()->tbStop->click();
            }
        };
        bool stopped = false;
        connect(&TBusy::instance(), &TBusy::changed, this,
                [&](bool busy) { stopped = !busy && r.Aborted(); });
        {
            const TestSupport::ListLockStep step(*area);
            form->GridListPrint1->Preview();
            QVERIFY(TestSupport::waitForJobs());
        }
        disconnect(&TBusy::instance(), &TBusy::changed, this, nullptr);
        area->OnPrinterPreviewChanged = windowHandler;
        QVERIFY(stopped);
        QVERIFY(secondRefused);
        QVERIFY(!r.Printing());
        QCOMPARE(r.recordedPages(), 3);
        QCOMPARE(t.bookmark(), before);
        QVERIFY(!t.controlsDisabled());
        QVERIFY(m_boxes.seen.isEmpty());
    }
};

QTEST_MAIN(TestListPrint)
#include "tst_listprint.moc"

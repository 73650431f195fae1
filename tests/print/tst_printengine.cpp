/*
 * Exercises TPrintEngine, which keeps one Pdl document open at a time and reports misuse through
 * critical message boxes captioned PRINTENGINE. Boolean properties fold into an integer flag word
 * that OpenDoc hands to the document together with the page size and caption. While a document is
 * open, layout properties are refused and left unchanged, whereas scale and ruler unit pass
 * straight through to the document and the preview window. Closing the preview ends the document
 * and fires onDestroyWindow, and notification events posted to the engine become onHelp and
 * onPrint callbacks.
 */
#include "pdl/Pdl.h"
#include "pdl/PdlDocument.h"
#include "pdl/PdlPreview.h"
#include "platform/Dialogs.h"
#include "print/PrintEngine.h"
#include "support/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QTest>

class TestPrintEngine : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;

    // Sets the caption and hides the About button, as the application's Doc engine does. The
    // result is the flag word 131076: the default 4 plus the bit that clearing tbAbout adds.
    static void configureLikeDoc(TPrintEngine& e)
    {
        e.caption = "Klicken Sie auf das Druckersymbol um den Druck zu starten. Klicken Sie auf Stop um den "
                    "Vorgang abzubrechen.";
        e.setFlag(TPrintEngine::tbAbout, false);
    }

private Q_SLOTS:
    // m_boxes records boxes instead of showing them. It is installed once for the whole run, and
    // init empties the record so each test sees only its own boxes.
    void initTestCase() { m_boxes.install(); }
    void init() { m_boxes.reset(); }

    void openCallGetsTheDocsSettings()
    {
        TPrintEngine e;
        configureLikeDoc(e);
        QCOMPARE(e.flags(), 131076);
        // OpenDoc hands the flags, page size and caption to the new document; ruler measure and
        // scale start at 0 and 1.
        QVERIFY(e.OpenDoc());
        const Pdl::Document* doc = Pdl::documentOf(e.handle());
        QVERIFY(doc);
        QCOMPARE(doc->flags(), 131076);
        QCOMPARE(doc->width(), 2100);
        QCOMPARE(doc->height(), 2970);
        QCOMPARE(doc->title(), e.caption);
        QCOMPARE(doc->rulersMeasure, 0);
        QCOMPARE(doc->scale, 1.0);
        QVERIFY(m_boxes.seen.isEmpty());
    }

    void flags_data()
    {
        QTest::addColumn<int>("property");
        QTest::addColumn<bool>("value");
        QTest::addColumn<int>("flags");
        // A property of -1 leaves the engine untouched. Clearing tbGrid gives 0, so the default 4
        // is the grid button's bit. Each other row shows the bit its change adds; for example,
        // hiding the tool bar gives 4 + 32 = 36.
        QTest::newRow("defaults") << -1 << true << 4;
        QTest::newRow("no rulers") << int(TPrintEngine::Rulers) << false << 4 + 16;
        QTest::newRow("no tool bar") << int(TPrintEngine::ToolBar) << false << 4 + 32;
        QTest::newRow("no grid button") << int(TPrintEngine::tbGrid) << false << 0;
        QTest::newRow("route help") << int(TPrintEngine::RouteHelp) << true << 4 + 65536;
        QTest::newRow("embedded") << int(TPrintEngine::ExternalWindow) << false << 4 + 4096;
        QTest::newRow("no paper view") << int(TPrintEngine::PaperView) << false << 4 + 262144;
    }
    void flags()
    {
        QFETCH(int, property);
        QFETCH(bool, value);
        QFETCH(int, flags);
        TPrintEngine e;
        if (property >= 0)
            e.setFlag(TPrintEngine::BoolProperty(property), value);
        QCOMPARE(e.flags(), flags);
    }

    void pageSizeRule()
    {
        TPrintEngine e;
        // With the default page dimension the width stays 2100 whatever is set; only User_Defined
        // accepts a width.
        e.setPageWidth(1000);
        QCOMPARE(e.pageWidth(), 2100);
        // US Letter in 0.1 mm units: 215.9 × 279.4 mm.
        e.setPageDimension(TPrintEngine::US_Letter);
        QCOMPARE(e.pageWidth(), 2159);
        QCOMPARE(e.pageHeight(), 2794);
        e.setPageDimension(TPrintEngine::User_Defined);
        e.setPageWidth(1000);
        QCOMPARE(e.pageWidth(), 1000);
        // Switching to User_Defined keeps the height the previous dimension gave.
        QCOMPARE(e.pageHeight(), 2794);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        // Each action must produce exactly one critical box with exactly this message; the \r in
        // the second-open text is part of it.
        QTest::newRow("print while closed") << "print"
                                            << "TPrintEngine.Print: The document is NOT open.";
        QTest::newRow("preview while closed") << "preview"
                                              << "TPrintEngine.PreviewDoc: The document is NOT open.";
        QTest::newRow("second open")
            << "open twice"
            << "TPrintEngine.OpenDoc: Document is already open!\rPlease close the current document first.";
        QTest::newRow("page dimension")
            << "dimension"
            << "TPrintEngine.PageDimension: Property may not be modified while the document is open.";
        QTest::newRow("rulers")
            << "rulers"
            << "TPrintEngine.SetRulers: Property may not be modified while the document is open.";
        QTest::newRow("grid visible")
            << "grid"
            << "TPrintEngine.GridVisible: Property may not be modified while the document is open.";
    }
    void refusals()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        TPrintEngine e;
        if (action == "print") {
            // Besides showing the box, printing with no document open returns 0.
            QCOMPARE(e.Print(250, 200, "x"), 0);
        } else if (action == "preview") {
            e.PreviewDoc();
        } else {
            QVERIFY(e.OpenDoc());
            // One item is printed so the test can confirm that the refused call left the
            // document's content intact.
            e.Print(250, 200, "[B,S20]erste");
            const Pdl::Handle first = e.handle();
            if (action == "open twice")
                QVERIFY(!e.OpenDoc());
            else if (action == "dimension")
                e.setPageDimension(TPrintEngine::US_Letter);
            else if (action == "rulers")
                e.setFlag(TPrintEngine::Rulers, false);
            else
                e.setGridVisible(true);
            // After each refusal the same document stays open with its single item, and width,
            // rulers and grid keep their values.
            QCOMPARE(e.handle(), first);
            QCOMPARE(Pdl::documentOf(first)->pages()[0].items.size(), 1);
            QCOMPARE(e.pageWidth(), 2100);
            QVERIFY(e.flag(TPrintEngine::Rulers));
            QVERIFY(!e.gridVisible());
        }
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].caption, QStringLiteral("PRINTENGINE"));
        QCOMPARE(m_boxes.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(m_boxes.seen[0].text, message);
    }

    void closingThePreviewEndsTheDocument()
    {
        TPrintEngine e;
        configureLikeDoc(e);
        int destroyed = 0;
        e.onDestroyWindow = [&destroyed](TPrintEngine*) { ++destroyed; };
        QVERIFY(e.OpenDoc());
        e.Print(250, 200, "[B,S20,R,RGB 000 000 255]Rendalix");
        e.PreviewDoc();
        auto* window = qobject_cast<Pdl::PreviewWindow*>(Pdl::PdlWindowHandle(e.handle()));
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), e.caption);
        QVERIFY(!window->aboutAction()->isVisible()); // hidden, as Doc asks
        QVERIFY(window->pdfAction()->isVisible());
        window->close();
        // The count is polled because onDestroyWindow may run through the event loop after close
        // returns.
        QTRY_COMPARE(destroyed, 1);
        QVERIFY(!e.isOpen());
        QVERIFY(e.OpenDoc()); // a new document, without any message
        QVERIFY(m_boxes.seen.isEmpty());
    }

    void scaleAndRulerChangesReachTheOpenDocument()
    {
        TPrintEngine e;
        QVERIFY(e.OpenDoc());
        e.PreviewDoc();
        // Made while the document and its preview are open, these changes are not refused but
        // reach both the document and the window; inch is stored as 1.
        e.setScale(2.0);
        e.setRulersMeasure(TPrintEngine::inch);
        const Pdl::Document* doc = Pdl::documentOf(e.handle());
        QCOMPARE(doc->scale, 2.0);
        QCOMPARE(doc->rulersMeasure, 1);
        auto* window = qobject_cast<Pdl::PreviewWindow*>(Pdl::PdlWindowHandle(e.handle()));
        QCOMPARE(window->scale(), 2.0);
        QVERIFY(m_boxes.seen.isEmpty());
    }

    void helpAndPrintNotificationsBecomeEvents()
    {
        TPrintEngine e;
        int help = 0;
        QList<int> states;
        e.onHelp = [&help](TPrintEngine*) { ++help; };
        e.onPrint = [&states](TPrintEngine*, int state) { states << state; };
        // Events are posted, not sent, so nothing runs until processEvents. The three are
        // delivered in posting order, and each PrintProgress argument arrives as onPrint's state.
        QCoreApplication::postEvent(&e, new Pdl::NotifyEvent(Pdl::HelpRequested, 0));
        QCoreApplication::postEvent(&e, new Pdl::NotifyEvent(Pdl::PrintProgress, Pdl::PrintStarted));
        QCoreApplication::postEvent(&e, new Pdl::NotifyEvent(Pdl::PrintProgress, Pdl::PrintFinished));
        QCoreApplication::processEvents();
        QCOMPARE(help, 1);
        QCOMPARE(states, QList<int>({Pdl::PrintStarted, Pdl::PrintFinished}));
    }
};

QTEST_MAIN(TestPrintEngine)
#include "tst_printengine.moc"

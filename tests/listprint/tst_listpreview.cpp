#include "app/DemoReceipts.h"
#include "listprint/GridListPrint.h"
#include "listprint/ListPageSetupDialog.h"
#include "listprint/ListPreviewForm.h"
#include "listprint/PreviewArea.h"
#include "support/ListLockStep.h"
#include "support/MainWindowFixture.h"
#include "support/PdfInfo.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The preview window of the receipt list, its page setup and its PDF,
// driven through the real window as a user would.
class TestListPreview : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    std::unique_ptr<TForm1> m_form;

    TListPreviewForm& window() { return *TGridListPrint::previewForm(); }
    TPreviewArea& area() { return *window().ListPreview1; }
    TGridListPrint& listPrint() { return *m_form->GridListPrint1; }

    // Runs `act` on the modal dialog once it shows.
    static void whenDialogShows(const std::function<void(TListPageSetupDialog&)>& act)
    {
        QTimer::singleShot(0, [act] {
            QTRY_VERIFY(TListPageSetupDialog::instance().isVisible());
            act(TListPageSetupDialog::instance());
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        InstalledPrinters::setForTesting(QStringList());
        m_boxes.install();
        TestSupport::freshTables();
        DemoReceipts::add(TestSupport::aliasFolder() + QStringLiteral("/rendalix.db"), 300);
        m_form = TestSupport::startMainWindow();
    }
    void cleanupTestCase() { m_form.reset(); }
    void init()
    {
        m_boxes.reset();
        m_form->Table1->setIndexFieldNames(QStringLiteral("Nr"));
    }

    // Page 1 shows as soon as it is complete, counted "1 of 1" while page 2
    // is being recorded; the window comes up then, captioned with the title.
    void firstPageShowsWhileRecording()
    {
        QString statusDuringPage2;
        bool visibleDuringPage2 = false;
        bool nextUsableDuringPage3 = false;
        TGridListPrint::previewForm()->hide();
        const TNotifyEvent handler = area().OnPrinterPreviewChanged;
        area().OnPrinterPreviewChanged = [&](QObject* sender) {
            handler(sender);
            TPageRecorder& r = area().recorder();
            if (r.Printing() && r.PageNumber() == 2) {
                statusDuringPage2 = window().stbMain->currentMessage();
                visibleDuringPage2 = window().isVisible();
            }
            if (r.Printing() && r.PageNumber() == 3)
                nextUsableDuringPage3 = window().tbtNextPage->isEnabled() && window().tbStop->isEnabled() &&
                                        !window().tbClose->isEnabled();
        };
        {
            const TestSupport::ListLockStep step(area());
            m_form->ListeDrucken1Click();
            QVERIFY(TestSupport::waitForJobs());
        }
        area().OnPrinterPreviewChanged = handler;
        QCOMPARE(statusDuringPage2, QStringLiteral("Page 1 of 1"));
        QVERIFY(visibleDuringPage2);
        QVERIFY(nextUsableDuringPage3);
        QCOMPARE(window().windowTitle(), QStringLiteral("Preview - Tabular information"));
        QCOMPARE(area().PageCount(), 12); // 6 bands of 56, 2 strips
        QCOMPARE(window().stbMain->currentMessage(), QStringLiteral("Page 1 of 12"));
        // After the run: stop off, close on, no printer so no print, setup on.
        QVERIFY(!window().tbStop->isEnabled());
        QVERIFY(window().tbClose->isEnabled());
        QVERIFY(!window().tbtPrint->isEnabled());
        QVERIFY(window().tbtPrinterSetupDialog->isEnabled());
        QVERIFY(window().tbtPdf->isEnabled());
        QVERIFY(!window().tbtPrevPage->isEnabled());
    }

    void pageIsClamped()
    {
        area().SetPageIndex(0);
        QCOMPARE(area().PageIndex(), 1);
        area().SetPageIndex(99);
        QCOMPARE(area().PageIndex(), 12);
        QCOMPARE(window().stbMain->currentMessage(), QStringLiteral("Page 12 of 12"));
        QVERIFY(!window().tbtNextPage->isEnabled());
        area().SetPageIndex(1);
    }

    // A short click steps once, on release; held, the button steps after
    // 400 ms and then every 100 ms, and its release adds no step.
    void pageButtonsRepeat()
    {
        QToolButton* next = window().tbtNextPage;
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(area().PageIndex(), 2);

        QTest::mousePress(next, Qt::LeftButton);
        QVERIFY(window().Timer1->isActive());
        QCOMPARE(window().Timer1->interval(), 400);
        window().Timer1Timer();
        QCOMPARE(window().Timer1->interval(), 100);
        QCOMPARE(area().PageIndex(), 3);
        window().Timer1Timer();
        QCOMPARE(area().PageIndex(), 4);
        QTest::mouseRelease(next, Qt::LeftButton);
        QCOMPARE(area().PageIndex(), 4);
        QVERIFY(!window().Timer1->isActive());

        QTest::mouseClick(window().tbtPrevPage, Qt::LeftButton);
        QCOMPARE(area().PageIndex(), 3);
        area().SetPageIndex(1);
    }

    // The page view's layout in the view modes.
    void zoomLayout_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("width");
        QTest::newRow("100%") << 3 << 100 * 4676 * 96 / 600 / 100;
        QTest::newRow("50%") << 5 << 50 * 4676 * 96 / 600 / 100;
        QTest::newRow("500%") << 0 << 500 * 4676 * 96 / 600 / 100;
    }
    void zoomLayout()
    {
        QFETCH(int, mode);
        QFETCH(int, width);
        window().showNormal();
        window().resize(900, 700);
        QCoreApplication::processEvents();
        window().zoomItems()[mode]->trigger();
        QCOMPARE(area().ViewMode(), mode);
        QVERIFY(window().zoomItems()[mode]->isChecked());
        QCOMPARE(area().pagePanel()->width(), width);
        QCOMPARE(area().pagePanel()->height(), width * 285 / 198);
        QCOMPARE(area().shadowPanel()->geometry(), area().pagePanel()->geometry().translated(4, 4));

        // Whole page: as high as the client less 16, centred.
        window().zoomItems()[9]->trigger();
        const QSize client = area().viewport()->size();
        int h = client.height() - 16, w = h * 198 / 285;
        if (client.width() - 16 < w) {
            w = client.width() - 16;
            h = w * 285 / 198;
        }
        QCOMPARE(area().pagePanel()->size(), QSize(w, h));
        const QPoint centred((client.width() - w) / 2, (client.height() - h) / 2);
        QCOMPARE(area().pagePanel()->pos(), centred);
        // The page casts a dark shadow, RGB 64, 64, 64, to its right and below.
        const QImage shot = area().viewport()->grab().toImage();
        const QRect page = area().pagePanel()->geometry();
        QCOMPARE(QColor(shot.pixel(page.right() + 2, page.center().y())), QColor(64, 64, 64));
        QCOMPARE(QColor(shot.pixel(page.center().x(), page.bottom() + 2)), QColor(64, 64, 64));
        // Choosing the current zoom again lays the page out anew.
        area().pagePanel()->move(1, 1);
        window().zoomItems()[9]->trigger();
        QCOMPARE(area().pagePanel()->pos(), centred);
    }

    // A click in whole page view zooms to 150 % around the click; a click in
    // any other view returns to whole page; a drag pans and keeps the zoom.
    void clickZoomsDragPans()
    {
        area().SetViewMode(TPreviewArea::vmWholePage);
        TPagePanel* page = area().pagePanel();
        QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(page->width() / 2, page->height() / 3));
        QCOMPARE(area().ViewMode(), int(TPreviewArea::vm150));
        QVERIFY(window().zoomItems()[2]->isChecked());
        QVERIFY(area().verticalPosition() > 0);

        page = area().pagePanel();
        // The magnifier over the page, the hand while dragging: our pictures.
        QCOMPARE(page->cursor().shape(), Qt::BitmapCursor);
        const qint64 magnifier = page->cursor().pixmap().cacheKey();
        const int v = area().verticalPosition(), hpos = area().horizontalPosition();
        QTest::mousePress(page, Qt::LeftButton, {}, QPoint(200, 200));
        QMouseEvent move(QEvent::MouseMove, QPointF(180, 150), page->mapToGlobal(QPointF(180, 150)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &move);
        QCOMPARE(area().verticalPosition(), v + 50);
        QCOMPARE(area().horizontalPosition(), hpos + 20);
        QVERIFY(page->cursor().pixmap().cacheKey() != magnifier);
        QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(180, 150));
        QCOMPARE(page->cursor().pixmap().cacheKey(), magnifier);
        QCOMPARE(area().ViewMode(), int(TPreviewArea::vm150)); // a drag, not a click

        QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(area().ViewMode(), int(TPreviewArea::vmWholePage));
    }

    void keysScroll()
    {
        area().SetViewMode(TPreviewArea::vm200);
        QScrollBar* v = area().verticalScrollBar();
        QTest::keyClick(&area(), Qt::Key_Down);
        QCOMPARE(v->value(), v->singleStep());
        QTest::keyClick(&area(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(v->value(), v->maximum());
        QTest::keyClick(&area(), Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(v->value(), 0);
        area().SetViewMode(TPreviewArea::vmWholePage);
    }

    // Escape during a run stops it; Escape afterwards closes the window.
    // Closing during a run stops it first and closes when it has ended.
    void escapeAndCloseDuringRun()
    {
        window().show();
        const TNotifyEvent handler = area().OnPrinterPreviewChanged;
        bool escaped = false;
        area().OnPrinterPreviewChanged = [&](QObject* sender) {
            handler(sender);
            if (area().recorder().Printing() && area().recorder().PageNumber() == 2 && !escaped) {
                escaped = true;
                QTest::keyClick(&window(), Qt::Key_Escape);
            }
        };
        {
            const TestSupport::ListLockStep step(area());
            m_form->ListeDrucken1->trigger(); // stopped silently
            QVERIFY(TestSupport::waitForJobs());
        }
        QVERIFY(m_boxes.seen.isEmpty());
        QCOMPARE(area().PageCount(), 2);
        QVERIFY(window().isVisible());
        QTest::keyClick(&window(), Qt::Key_Escape);
        QVERIFY(!window().isVisible());

        bool closed = false;
        area().OnPrinterPreviewChanged = [&](QObject* sender) {
            handler(sender);
            if (area().recorder().Printing() && area().recorder().PageNumber() == 3 && !closed) {
                closed = true;
                QVERIFY(!window().close()); // refused while recording
            }
        };
        {
            const TestSupport::ListLockStep step(area());
            m_form->ListeDrucken1->trigger();
            QVERIFY(TestSupport::waitForJobs());
        }
        area().OnPrinterPreviewChanged = handler;
        QCOMPARE(area().PageCount(), 3);
        QTRY_VERIFY(!window().isVisible());
        QVERIFY(!m_form->Table1->controlsDisabled());
    }

    // --------------------------------------------------------------- setup

    // The receipt book's settings as the dialog shows them; Cancel changes
    // nothing.
    void setupShowsSettingsAndCancels()
    {
        m_form->ListeDrucken1Click();
        QVERIFY(TestSupport::waitForJobs());
        const QByteArray before = listPrint().saveState();
        QStringList margins;
        bool fitting = true, optimal = true, stretch = true, colored = true, groupEnabled = true,
             scaleWhole = false;
        QString font;
        whenDialogShows([&](TListPageSetupDialog& d) {
            for (QLineEdit* e : d.marginEdits())
                margins << e->text();
            fitting = d.cbFitWidthToPage->isChecked();
            optimal = d.cbOptimalColWidths->isChecked();
            stretch = d.cbAutoStretch->isChecked();
            colored = d.cbColored->isChecked();
            groupEnabled = d.rgFitingType->isEnabled();
            scaleWhole = d.rbScaleWholeGrid->isChecked();
            font = d.ePrintFont->text();
            d.seUpMargin->setText(QStringLiteral("3"));
            d.bCancel->click();
        });
        window().tbtPrinterSetupDialog->click();
        QVERIFY(TestSupport::waitForJobs()); // a confirmed setup records anew
        QCOMPARE(margins, (QStringList{"2", "2", "1", "0,5"}));
        QVERIFY(!fitting && !optimal && !stretch && !colored);
        QVERIFY(!groupEnabled);
        QVERIFY(scaleWhole);
        QCOMPARE(font, QStringLiteral("Arial"));
        QCOMPARE(listPrint().saveState(), before);
    }

    // A margin that is no number: one message, the dialog stays open on the
    // field, nothing is taken over.
    void setupRefusesBadMargin()
    {
        const QByteArray before = listPrint().saveState();
        bool stillOpen = false;
        QWidget* focus = nullptr;
        bool backInField = false;
        whenDialogShows([&](TListPageSetupDialog& d) {
            // Leaving a field with no number in it says so at once.
            d.seUpMargin->setFocus();
            d.seUpMargin->setText(QStringLiteral("zwei"));
            QTest::keyClick(d.seUpMargin, Qt::Key_Tab);
            QTRY_COMPARE(m_boxes.seen.size(), 1);
            backInField = QApplication::focusWidget() == d.seUpMargin;
            m_boxes.reset();
            d.seUpMargin->setText(QStringLiteral("2,5"));
            d.seLowMargin->setText(QStringLiteral("1,x"));
            d.cbColored->setChecked(true);
            d.bOk->click();
            stillOpen = d.isVisible();
            focus = QApplication::focusWidget();
            d.bCancel->click();
        });
        window().tbtPrinterSetupDialog->click();
        QVERIFY(TestSupport::waitForJobs()); // a confirmed setup records anew
        QVERIFY(backInField);
        QVERIFY(stillOpen);
        QCOMPARE(focus, static_cast<QWidget*>(TListPageSetupDialog::instance().seLowMargin));
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("'1,x' ist kein gültiger Fließkommawert."));
        QCOMPARE(listPrint().saveState(), before);
    }

    // "..." opens on the family the print font really is (the one that
    // stands in for "Arial" here); confirmed unchanged, the print font stays
    // "Arial"; another family chosen is taken.
    void fontDialogOpensOnThePrintFont()
    {
        const QString standIn = QFontInfo(QFont(QStringLiteral("Arial"))).family();
        QString shown, kept, other, taken;
        whenDialogShows([&](TListPageSetupDialog& d) {
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY(d.FontDialog1->isVisible());
                shown = d.FontDialog1->currentFont().family();
                d.FontDialog1->accept();
            });
            d.bPrintFont->click();
            kept = d.ePrintFont->text();
            const QStringList families = QFontDatabase::families();
            other = families.value(families.indexOf(standIn) == 0 ? 1 : 0);
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY(d.FontDialog1->isVisible());
                d.FontDialog1->setCurrentFont(QFont(other));
                d.FontDialog1->accept();
            });
            d.bPrintFont->click();
            taken = d.ePrintFont->text();
            d.bCancel->click();
        });
        window().tbtPrinterSetupDialog->click();
        QVERIFY(TestSupport::waitForJobs()); // a confirmed setup records anew
        QCOMPARE(shown, standIn);
        QCOMPARE(kept, QStringLiteral("Arial"));
        QCOMPARE(taken, QFontInfo(QFont(other)).family());
    }

    // A margin that is no number, then "..." or "Printer setup": the error
    // alone shows, and no second dialog opens over it.
    void oneDialogAtATime_data()
    {
        QTest::addColumn<bool>("printerSetup");
        QTest::newRow("...") << false;
        QTest::newRow("Printer setup") << true;
    }
    void oneDialogAtATime()
    {
        QFETCH(bool, printerSetup);
        InstalledPrinters::setForTesting(QStringList{QStringLiteral("Testdrucker")});
        QStringList opened;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != &TListPageSetupDialog::instance()) {
                opened << QString::fromLatin1(modal->metaObject()->className());
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        watch.start();
        QWidget* focus = nullptr;
        whenDialogShows([&](TListPageSetupDialog& d) {
            d.seLeftMargin->setFocus();
            d.seLeftMargin->setText(QStringLiteral("1,x"));
            QTest::mouseClick(printerSetup ? d.bPrinterSetupDialog : d.bPrintFont, Qt::LeftButton);
            QTest::qWait(50);
            focus = QApplication::focusWidget();
            d.bCancel->click();
        });
        window().tbtPrinterSetupDialog->click();
        QVERIFY(TestSupport::waitForJobs()); // a confirmed setup records anew
        watch.stop();
        InstalledPrinters::setForTesting(QStringList());
        QCOMPARE(opened, QStringList());
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("'1,x' ist kein gültiger Fließkommawert."));
        QCOMPARE(focus, static_cast<QWidget*>(TListPageSetupDialog::instance().seLeftMargin));
    }

    // OK with fitting by column widths: both options set, the list recorded
    // again with its columns narrowed to the page; an empty font clears the
    // print font.
    void setupTakesOverAndRecordsAgain()
    {
        whenDialogShows([&](TListPageSetupDialog& d) {
            d.cbFitWidthToPage->click();
            d.rbChangeColumnWidths->setChecked(true);
            d.seRightMargin->setText(QStringLiteral("1,25"));
            d.ePrintFont->clear();
            d.bOk->click();
        });
        window().tbtPrinterSetupDialog->click();
        QVERIFY(TestSupport::waitForJobs()); // a confirmed setup records anew
        QVERIFY(m_boxes.seen.isEmpty());
        QCOMPARE(listPrint().Options(), TGridListPrintOptions(lpoFitGridToPageWidth | lpoFitingByColWidths));
        QCOMPARE(listPrint().Page().RightMargin, marginFromDouble(1.25));
        QVERIFY(listPrint().PrintFontName().isEmpty());
        const TListLayout::Geometry& g = listPrint().lastGeometry();
        QCOMPARE(int(g.stripEnds.size()), 1);
        QCOMPARE(std::accumulate(g.widths.begin(), g.widths.end(), 0), g.content.width() - g.lineWidth);
        QCOMPARE(area().PageCount(), 6);
        // Back to the receipt book's settings for what follows.
        listPrint().SetOptions(0);
        listPrint().Page().RightMargin = marginFromDouble(0.5);
        listPrint().SetPrintFontName(QStringLiteral("Arial"));
    }

    // ----------------------------------------------------------------- PDF

    // "PDF" saves the recorded pages: "Zadozevozi" 2 cm below the top of
    // every page, the table from 1 cm, every receipt once in the list's
    // order and under its filter.
    void pdfHasEveryReceiptOnce()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        m_form->Table1->setFilter(true, [](TTable& t, bool& accept) {
            accept = t.fieldByName(QStringLiteral("Nr"))->asInteger() % 3 != 0;
        });
        m_form->ListeDrucken1Click();
        QVERIFY(TestSupport::waitForJobs());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Liste mit Ümlaut, Komma.pdf"));
        QString proposed;
        Dialogs::setSaveFileNameForTesting([file, &proposed](const QString&, const QString& start) {
            proposed = start;
            return file;
        });
        window().tbtPdf->click();
        QVERIFY(TestSupport::waitForJobs());
        Dialogs::setSaveFileNameForTesting({});
        m_form->Table1->setFilter(false, {});
        QVERIFY(m_boxes.seen.isEmpty());
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Quittungsliste.pdf"));
        QCOMPARE(TestSupport::pdfTitle(file), QStringLiteral("Quittungsliste"));

        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString html = QString::fromUtf8(text.readAllStandardOutput());
        // Every page: its header at 2 cm (56.7 pt) and the title row.
        const QStringList pages = html.split(QStringLiteral("<page "), Qt::SkipEmptyParts).mid(1);
        QCOMPARE(pages.size(), 8); // 4 bands of 56 of the 200 receipts, 2 strips
        const QRegularExpression word(QStringLiteral(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re"));
        QStringList numbers;
        for (int p = 0; p < pages.size(); ++p) {
            QList<QRegularExpressionMatch> words;
            for (const auto& m : word.globalMatch(pages[p]))
                words << m;
            QVERIFY(!words.isEmpty());
            QCOMPARE(words[0].captured(4), QStringLiteral("Zadozevozi"));
            // The glyph box begins a little below the line's top.
            QVERIFY(std::abs(words[0].captured(2).toDouble() - 56.69) < 2.5);
            // Centred between the margins: 1 cm and 0.5 cm from the sheet's
            // edges, which lie 130 pixels outside the printable area.
            const double centre = (words[0].captured(1).toDouble() + words[0].captured(3).toDouble()) / 2;
            QVERIFY(std::abs(centre - (130 + (106 + 4688) / 2.0) * 72 / 600) < 1.0);
            QCOMPARE(words[1].captured(4), p % 2 == 0 ? QStringLiteral("Nr") : QStringLiteral("Ort"));
            // The first column's title begins 1 cm (28.35 pt) plus the inset
            // from the paper's edge; the numbers end before the next column
            // (at 65 pt).
            QVERIFY(std::abs(words[1].captured(1).toDouble() - (28.35 + 12 * 72.0 / 600)) < 1.0);
            // In the order of the lines: the text's reader may put a row
            // with an empty cell into a block of its own.
            std::vector<std::pair<double, QString>> onPage;
            if (p % 2 == 0)
                for (const auto& w : words)
                    if (w.captured(1).toDouble() < 64 && w.captured(4) != QLatin1String("Nr"))
                        onPage.emplace_back(w.captured(2).toDouble(), w.captured(4));
            std::stable_sort(onPage.begin(), onPage.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [y, number] : onPage)
                numbers << number;
        }
        QStringList expected;
        for (int i = 1; i <= 300; ++i)
            if (i % 3 != 0)
                expected << QString::number(i);
        QCOMPARE(numbers, expected);
    }

    // A PDF that cannot be written leaves no file and says why.
    void pdfFailureLeavesNothing()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("fehlt/liste.pdf"));
        QVERIFY(!window().savePdf(file));
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.startsWith(
            QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden").arg(file)));
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // A changed receipt is stored by the save sequence before the list is
    // laid out; when that fails, the message shows and no page is begun.
    void changedReceiptIsSavedFirst()
    {
        TTable& t = *m_form->Table1;
        t.first();
        m_form->HoverButton2Click(); // "Ändern"
        m_form->FlatDataMemo1->setFocus();
        m_form->FlatDataMemo1->selectAll();
        TestSupport::typeKeys(m_form->FlatDataMemo1, QStringLiteral("777"));
        m_form->ListeDrucken1->trigger();
        QVERIFY(TestSupport::waitForJobs());
        QVERIFY(m_boxes.seen.isEmpty());
        QCOMPARE(t.state(), TDataSetState::dsBrowse);
        QVERIFY(area().recorder().recording()->texts(0).size() > 0);
        bool shown = false;
        for (const auto& text : area().recorder().recording()->texts(0))
            shown = shown || text.text.startsWith(QLatin1String("777,"));
        QVERIFY(shown);

        const TPageRecording* before = area().recorder().recording();
        m_form->HoverButton2Click();
        m_form->FlatDataMemo1->setFocus();
        m_form->FlatDataMemo1->selectAll();
        TestSupport::typeKeys(m_form->FlatDataMemo1, QStringLiteral("7e"));
        m_form->ListeDrucken1->trigger();
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text,
                 QStringLiteral("'7e' ist kein gültiger Fließkommawert für Feld 'Euro'"));
        QCOMPARE(area().recorder().recording(), before); // no run began
        QVERIFY(!m_form->GridListPrint1->running());
        QCOMPARE(t.state(), TDataSetState::dsEdit);
        t.cancel();
    }

    // The print panel's list button and the menu entry both open it.
    void printPanelButton()
    {
        window().hide();
        m_form->HoverButton7Click();
        QVERIFY(m_form->Panel4->isVisible());
        // While the list is recorded the panel is still there; it goes after.
        bool shownDuringRun = false;
        QTimer::singleShot(0, this, [&] { shownDuringRun = m_form->Panel4->isVisible(); });
        QTest::mouseClick(m_form->HoverButton13, Qt::LeftButton);
        QVERIFY(TestSupport::waitForJobs());
        QVERIFY(shownDuringRun);
        QVERIFY(!m_form->Panel4->isVisible());
        QVERIFY(window().isVisible());
        QCOMPARE(area().PageCount(), 12);
    }
};

QTEST_MAIN(TestListPreview)
#include "tst_listpreview.moc"

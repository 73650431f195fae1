/*
 * Drives the main window's print actions and checks the receipt document they lay out. Each test
 * starts from fresh tables and one receipt saved in init, then triggers a menu entry or a panel
 * button. It reads the texts on the preview's first page through printed(). A second print is
 * refused while a preview is open, so tests close it with closePreview, and cleanup closes any
 * preview a test leaves open. Message boxes shown during a test are recorded in m_boxes.seen after
 * install() and cleared by reset().
 */
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "db/Alias.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "pdl/Pdl.h"
#include "pdl/PdlDocument.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "print/PrintEngine.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QDir>
#include <QTest>

// The receipt forms and the print panel on the main window.
class TestPrintPanel : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    std::unique_ptr<TForm1> m_form;
    TForm1& form() { return *m_form; }

    const QList<Pdl::TextItem>& printed()
    {
        // Static, so the returned reference stays valid when no document is open; callers then see
        // zero items.
        static const QList<Pdl::TextItem> none;
        const Pdl::Document* doc = Pdl::documentOf(form().Doc->handle());
        return doc ? doc->pages()[0].items : none;
    }

    void closePreview()
    {
        if (QWidget* w = Pdl::PdlWindowHandle(form().Doc->handle()))
            w->close();
        // Polls until Doc reports closed, because the next print and the next test depend on no
        // document being open.
        QTRY_VERIFY(!form().Doc->isOpen());
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
    }

    void init()
    {
        TestSupport::freshTables();
        m_boxes.reset();
        m_form = TestSupport::startMainWindow();
        // One receipt of the worked examples, saved through the window.
        form().HoverButton1Click();
        form().FlatDataMemo1->setText("1234");
        form().FlatDataEdit1->setText("56");
        form().FlatDataEdit15->setText("19");
        form().FlatDataEdit8->setText("Müller");
        form().FlatDataEdit7->setText("Jörg");
        form().FlatDataEdit5->setText("Gartenpflege");
        form().FlatDataEditDate1->setFocus();
        // The date is typed key by key into the field; the receipt later shows it as 01.12.26.
        TestSupport::typeKeys(form().FlatDataEditDate1, "1.12.26");
        form().HoverButton3Click();
        // Being back in browse state shows the save finished before any test prints.
        QCOMPARE(form().Table1->state(), TDataSetState::dsBrowse);
    }

    void cleanup()
    {
        // Closing the preview before the form is destroyed leaves no document open for the next
        // test's window.
        if (m_form && m_form->Doc->isOpen())
            closePreview();
        m_form.reset();
    }

    void oneCopyWritesThe32TextsAsShown()
    {
        form().Drucken1->trigger();
        const auto& items = printed();
        QCOMPARE(items.size(), 32);
        QCOMPARE(items[0].x, 250);
        QCOMPARE(items[0].y, 200);
        QCOMPARE(items[0].text, QStringLiteral("Rendalix"));
        // The memo and the edit hold the two parts of the amount: 1234 and 56 print as 1234,56
        // EUR.
        QCOMPARE(items[1].text, QStringLiteral("1234,56 EUR"));
        QVERIFY(items[1].style.underline);
        QCOMPARE(items[3].text, QStringLiteral("19 %"));
        QCOMPARE(items[4].text, QStringLiteral("197,11 EUR"));
        // 1234,56 at 19 % gives a net of 1037,4454, printed as 1037,45; 1234,56 minus 1037,45 is
        // the 197,11 of text 4.
        QCOMPARE(items[7].text, QStringLiteral("1037,45 EUR"));
        QCOMPARE(items[9].text, QStringLiteral("Nr.: 1"));
        QCOMPARE(items[10].text, QStringLiteral("--eintausendzweihundertvierunddreissig--"));
        QCOMPARE(items[11].text, QString(50, '_'));
        QCOMPARE(items[19].text, QStringLiteral(" den 01.12.26")); // no issuer place
        QCOMPARE(items[22].text, QStringLiteral("Jörg Müller"));
        QCOMPARE(items[24].text, QStringLiteral(" "));
        QCOMPARE(items[31].x, 1100);
        QCOMPARE(items[31].y, 1255);
        QVERIFY(Pdl::PdlWindowHandle(form().Doc->handle())->isVisible());
    }

    void withCopyWrites66Texts()
    {
        form().DruckenmitKopie1->trigger();
        const auto& items = printed();
        // 32 texts of the receipt, 32 of the copy and two more, checked below.
        QCOMPARE(items.size(), 66);
        for (int i = 0; i < 32; ++i) {
            QCOMPARE(items[32 + i].x, items[i].x);
            // The copy repeats every text 1500 further down, and only the first copy text gets "
            // (Kopie)" added.
            QCOMPARE(items[32 + i].y, items[i].y + 1500);
            QCOMPARE(items[32 + i].text, i == 0 ? items[0].text + " (Kopie)" : items[i].text);
        }
        QCOMPARE(items[64].text, QStringLiteral("K  o  p  i  e "));
        QCOMPARE(items[64].style.rotation, 2700);
        QVERIFY(!items[64].style.bold);
        QCOMPARE(items[65].text, QStringLiteral("."));
        QCOMPARE(items[65].style.rotation, 0);
        QVERIFY(!items[65].style.underline);
        // Only text 64 is turned; every receipt and copy text keeps rotation 0.
        for (int i = 0; i < 64; ++i)
            QCOMPARE(items[i].style.rotation, 0);
    }

    void unsavedEditPrintsAsShown()
    {
        // The change to FlatDataEdit5 is not saved before printing, so the print takes the field's
        // current text.
        form().HoverButton2Click();
        form().FlatDataEdit5->setText("Fensterreinigung");
        form().Drucken1->trigger();
        QCOMPARE(printed()[16].text, QStringLiteral("Fensterreinigung"));
    }

    void panelButtonsHideThePanelMenuEntriesDoNot()
    {
        QTest::mouseClick(form().HoverButton7, Qt::LeftButton);
        QVERIFY(form().Panel4->isVisible());
        form().Drucken1->trigger(); // the menu leaves the panel open
        QVERIFY(form().Panel4->isVisible());
        QCOMPARE(printed().size(), 32);
        closePreview();
        // HoverButton12 prints with copy (66 texts) and, unlike the menu entry, hides Panel4.
        QTest::mouseClick(form().HoverButton12, Qt::LeftButton);
        QVERIFY(form().Panel4->isHidden());
        QCOMPARE(printed().size(), 66);
        closePreview();
        QTest::mouseClick(form().HoverButton7, Qt::LeftButton);
        QTest::mouseClick(form().HoverButton14, Qt::LeftButton); // "Abbrechen"
        QVERIFY(form().Panel4->isHidden());
        // Cancelling from the panel opens no document.
        QVERIFY(!form().Doc->isOpen());
    }

    void openPreviewIsNotPrintedOver()
    {
        form().Drucken1->trigger();
        const Pdl::Handle first = form().Doc->handle();
        form().DruckenmitKopie1->trigger();
        // The second print is refused with exactly one message box captioned PRINTENGINE, and the
        // first preview stays as it was.
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].caption, QStringLiteral("PRINTENGINE"));
        QCOMPARE(form().Doc->handle(), first);
        QCOMPARE(printed().size(), 32); // nothing written over the open receipt
        closePreview();
        // Once the preview is closed, the same action prints without another box.
        form().DruckenmitKopie1->trigger();
        QCOMPARE(printed().size(), 66);
        QCOMPARE(m_boxes.seen.size(), 1);
    }
};

QTEST_MAIN(TestPrintPanel)
#include "tst_printpanel.moc"

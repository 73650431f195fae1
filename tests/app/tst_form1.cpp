/*
 * Drives the real main window TForm1 through Qt Test against a folder of tables that is rebuilt
 * before every test. initTestCase configures the application once and installs the message-box
 * recorder, so each box shows up in m_boxes.seen with its caption, icon and text. init then gives
 * each test slot fresh tables and an empty record. Each slot builds its own window with started(),
 * which returns a std::unique_ptr, so the window is destroyed when the slot ends. Receipts are
 * written before the window starts, and some tests change the database file directly.
 */
#include "base/Errors.h"
#include "controls/DataNavigator.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "controls/ListGrid.h"
#include "db/Alias.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <sqlite3.h>

class TestForm1 : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;

    // Every path in these tests is built from this folder, so removing or overwriting files here
    // changes what the next window finds at start.
    static QString folder() { return TestSupport::aliasFolder(); }

    // Each added receipt gets Cent "5" and Brutto "12,5"; later checks expect the Brutto back as
    // "12,50" in the edit and in the change report.
    static void addReceipts(const QStringList& names)
    {
        TestSupport::addReceipts(names, [](TTable& t) {
            t.fieldByName("Cent")->setAsString("5");
            t.fieldByName("Brutto")->setAsString("12,5");
        });
    }

    // The caller owns the window; a discarded result opens the window and closes it again at once.
    static std::unique_ptr<TForm1> started() { return TestSupport::startMainWindow(); }

private Q_SLOTS:
    // The recorder is installed before any window exists, so no box from any test reaches the
    // screen.
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
    }

    // Resetting the recorder here is what lets each test compare m_boxes.seen.size() with an exact
    // count.
    void init()
    {
        TestSupport::freshTables();
        m_boxes.reset();
    }

    void windowHasItsComponents()
    {
        auto form = started();
        QCOMPARE(form->objectName(), QStringLiteral("Form1"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Rendalix"));
        // QVERIFY2 reports the missing object's name as the failure text.
        for (const char* name : {"ListGrid1",
                                 "ListGrid2",
                                 "FlatDataNavigator1",
                                 "Panel1",
                                 "Panel2",
                                 "Panel3",
                                 "Panel4",
                                 "DBSortCombo1",
                                 "FlatEdit3",
                                 "DBActionBar1",
                                 "FlatDataMemo1",
                                 "FlatDataEdit1",
                                 "FlatDataEditDate1",
                                 "FlatDataRichEdit1",
                                 "FlatDataEdit18",
                                 "FlatDataNavigator2",
                                 "FlatDataGrid1",
                                 "HoverButton9",
                                 "DBMemo1",
                                 "DBEdit1",
                                 "MainMenu1"})
            QVERIFY2(form->findChild<QObject*>(QString::fromLatin1(name)), name);
        // Menu entries are looked up as QAction objects, not as widgets.
        for (const char* name : {"Drucken1", "DruckenmitKopie1", "ListeDrucken1", "SchlieenSichern1",
                                 "Schlieen1", "Nameeintragen1", "Taschenrechner1", "Hilfeanzeigen1", "Info1"})
            QVERIFY2(form->findChild<QAction*>(QString::fromLatin1(name)), name);
        // The button list below is not in numeric order. By this mapping HoverButton3 is
        // "Speichern", HoverButton4 is "Abbrechen" and HoverButton7 is "Drucken", which later
        // tests rely on.
        const QStringList captions = {"+Neu",      "Ändern",  "- Löschen", "Abbrechen",
                                      "Speichern", "Filtern", "Drucken",   "Hilfe"};
        QStringList shown;
        for (THoverButton* b :
             {form->HoverButton1, form->HoverButton2, form->HoverButton5, form->HoverButton4,
              form->HoverButton3, form->HoverButton6, form->HoverButton7, form->HoverButton10})
            shown << b->caption();
        QCOMPARE(shown, captions);
        // Exact geometries, so any layout change fails here.
        QCOMPARE(form->ListGrid1->geometry(), QRect(24, 8, 681, 97));
        QCOMPARE(form->Panel1->geometry(), QRect(24, 144, 545, 377));
        QCOMPARE(form->FlatDataMemo1->toolTip(), QStringLiteral("Bruttobetrag eintragen"));
        QCOMPARE(form->FlatDataEdit3->toolTip(), QStringLiteral("Feld wird vom Programm ausgefüllt"));
        // Table3 is expected to be inactive at start; Table1 is expected to be filtered and
        // ordered by Name_ind.
        QVERIFY(!form->Table3->active());
        QVERIFY(form->Panel3->isHidden());
        QVERIFY(form->Panel4->isHidden());
        QVERIFY(form->Table1->filtered());
        QCOMPARE(form->Table1->indexName(), QStringLiteral("Name_ind"));
    }

    void opensOnTheLastPayerAndTheListFollows()
    {
        // The receipts are added in one order and listed by Name_ind as Adler, Meier, Müller,
        // Zorn. Opening on Zorn therefore means the last row, row 3.
        addReceipts({"Meier", "Zorn", "Adler", "Müller"});
        auto form = started();
        QCOMPARE(form->FlatDataEdit8->text(), QStringLiteral("Zorn"));
        QCOMPARE(form->FlatDataEdit1->text(), QStringLiteral("5"));
        QCOMPARE(form->FlatDataRichEdit1->text(), QStringLiteral("12,50"));
        QCOMPARE(form->ListGrid1->currentIndex().row(), 3);
        // At the last record Next is disabled and First is still enabled.
        QVERIFY(!form->FlatDataNavigator1->button(nbNext)->isEnabled());
        QVERIFY(form->FlatDataNavigator1->button(nbFirst)->isEnabled());

        // The list moves the table ...
        form->ListGrid1->setCurrentIndex(form->ListGrid1->model()->index(0, 1));
        // Selecting row 0 of the list moves the table to Adler.
        QCOMPARE(form->FlatDataEdit8->text(), QStringLiteral("Adler"));
        // ... and the table moves the list.
        form->Table1->next();
        // After Adler, next() moves to Meier, which is row 1 of the list.
        QCOMPARE(form->ListGrid1->currentIndex().row(), 1);
        // Column 6 is headed "Straße" and the grid shows 11 columns.
        QCOMPARE(form->ListGrid1->model()->headerData(6, Qt::Horizontal).toString(),
                 QStringLiteral("Straße"));
        QCOMPARE(form->ListGrid1->model()->columnCount(), 11);
    }

    void emptyTableOpensWithEmptyReceiptArea()
    {
        QFile::remove(QDir(folder()).filePath("Mwst.DB")); // not needed at all
        auto form = started();
        // With no receipts the receipt fields are expected to stay empty, not to fail.
        QVERIFY(form->Table1->isEmpty());
        QVERIFY(form->FlatDataEdit8->text().isEmpty());
        QVERIFY(form->FlatDataEdit10->text().isEmpty());
    }

    void unopenableTableStopsTheStart_data()
    {
        QTest::addColumn<QString>("kind");
        // One row deletes rendalix.db; the other overwrites it with 8192 copies of one filler
        // byte.
        QTest::newRow("missing") << "missing";
        QTest::newRow("damaged") << "damaged";
    }
    void unopenableTableStopsTheStart()
    {
        QFETCH(QString, kind);
        const QString path = QDir(folder()).filePath("rendalix.db");
        if (kind == "missing") {
            QFile::remove(path);
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(8192, '\x42'));
        }
        // If no EDatabaseError is thrown, message stays empty and the check below fails with that
        // empty text. Any other exception leaves the slot.
        QString message;
        try {
            // The window is built and destroyed inside the try, so the exception has to come from
            // the constructor.
            TForm1 form;
        } catch (const EDatabaseError& e) {
            message = e.message();
        }
        // The book is named by its folder, what failed by what the table holds.
        QVERIFY2(message.contains(QStringLiteral("Quittungstabelle im Quittungsbuch „%1“").arg(folder())),
                 qPrintable(message));
        // A damaged file must be left byte for byte as written, so a failed start must not repair
        // or overwrite it.
        if (kind == "damaged") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray(8192, '\x42'));
        }
    }

    // A change made behind the program's back is said once, when the window
    // opens; the book still opens.
    void aChangeBehindItsBackIsReportedAtOpening()
    {
        addReceipts({"Meier", "Zorn"});
        // This first start, before anything changes, must raise no box.
        started();
        QVERIFY(m_boxes.seen.isEmpty());

        // The update goes through a separate sqlite3 connection, past the program, and only the
        // exec result is checked.
        sqlite3* other = nullptr;
        sqlite3_open(QFile::encodeName(QDir(folder()).filePath("rendalix.db")).constData(), &other);
        QCOMPARE(
            sqlite3_exec(other, "UPDATE rendalix SET Brutto = 99 WHERE Nr = 2", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(other);
        // At the second start exactly one warning is expected, naming the receipt and its Brutto
        // before and after. The table still holds both receipts.
        auto form = started();
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].icon, QMessageBox::Warning);
        QVERIFY2(m_boxes.seen[0].text.contains(
                     "Quittung Nr. 2 wurde außerhalb von Rendalix geändert: Brutto 12,50 → 99,00"),
                 qPrintable(m_boxes.seen[0].text));
        QCOMPARE(form->Table1->recordCount(), 2);

        // "Extras – Buch prüfen" checks the whole book and names it too.
        m_boxes.reset();
        // The check's result box is expected only once TestSupport::waitForJobs() returns true,
        // with its own caption and a count of deviations.
        form->BuchPruefen1->trigger();
        QVERIFY(TestSupport::waitForJobs());
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].caption, QStringLiteral("Buch prüfen"));
        QVERIFY2(m_boxes.seen[0].text.contains("Quittung Nr. 2 wurde außerhalb von Rendalix geändert") &&
                     m_boxes.seen[0].text.contains("Ergebnis: 1 Abweichung."),
                 qPrintable(m_boxes.seen[0].text));
    }

    void typedDateIsStoredInThisCentury()
    {
        auto form = started();
        // HoverButton1 is "+Neu", so the table enters dsInsert.
        form->HoverButton1Click();
        QCOMPARE(form->Table1->state(), TDataSetState::dsInsert);
        form->FlatDataEditDate1->setFocus();
        // "1.2.3" is read as day 1, month 2 and two-digit year 3, stored as 1 Feb 2003 and shown
        // as "01.02.03".
        QTest::keyClicks(form->FlatDataEditDate1, "1.2.3");
        form->Table1->post();
        QCOMPARE(form->Table1->fieldByName("Datum")->asDate(), QDate(2003, 2, 1));
        QCOMPARE(form->FlatDataEditDate1->text(), QStringLiteral("01.02.03"));
    }

    void uncaughtErrorReachesTheCommonErrorBox()
    {
        auto form = started();
        // "Speichern" while browsing: the post fails and the program goes on.
        QTest::mouseClick(form->HoverButton3, Qt::LeftButton);
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].caption, QStringLiteral("Rendalix"));
        QCOMPARE(m_boxes.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("Datenmenge weder im Editier- noch im Einfügemodus."));
        // After the critical box the window must still be visible.
        QVERIFY(form->isVisible());
    }

    void errorTextGetsItsFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The rows expect a full stop to be added after a letter, but not after a full stop, a
        // quote or a closing bracket. "Wirklich?" becomes "Wirklich?.", so a question mark does
        // get one.
        QTest::newRow("letter") << "Fehler"
                                << "Fehler.";
        QTest::newRow("full stop") << "Fehler."
                                   << "Fehler.";
        QTest::newRow("quote") << "'12,5,0' ist kein gültiger Fließkommawert für Feld 'Brutto'"
                               << "'12,5,0' ist kein gültiger Fließkommawert für Feld 'Brutto'";
        QTest::newRow("question") << "Wirklich?"
                                  << "Wirklich?.";
        QTest::newRow("bracket") << "(Fehler)"
                                 << "(Fehler)";
    }
    void errorTextGetsItsFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(Dialogs::errorText(message), shown);
    }

    void issuerPanelOpensAndCloses()
    {
        auto form = started();
        // A click in FlatDataEdit4 swaps Panel2 for Panel3. HoverButton9 swaps them back, and the
        // navigator is visible again afterwards.
        QTest::mouseClick(form->FlatDataEdit4, Qt::LeftButton);
        QVERIFY(form->Panel3->isVisible());
        QVERIFY(form->Panel2->isHidden());
        QTest::mouseClick(form->HoverButton9, Qt::LeftButton);
        QVERIFY(form->Panel3->isHidden());
        QVERIFY(form->Panel2->isVisible());
        QVERIFY(form->FlatDataNavigator1->isVisible());
    }

    // The menu bar looks as the desktop draws menu bars, whatever the
    // window's own colour.
    void menuBarKeepsTheDesktopsColours()
    {
        auto form = started();
        // The reference is the application palette for a menu bar, not the form's palette.
        const QPalette desktop = QApplication::palette(form->menuBar());
        for (QPalette::ColorRole role :
             {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::ButtonText})
            QCOMPARE(form->menuBar()->palette().color(role), desktop.color(role));
        const QImage bar = form->menuBar()->grab().toImage();
        // The sample is 3 pixels from the right edge at mid-height, a point that is expected to
        // show the Window colour.
        QCOMPARE(bar.pixelColor(bar.width() - 3, bar.height() / 2), desktop.color(QPalette::Window));
    }

    // "Hilfe" carries its help glyph, left of the caption by the hover
    // button's rule: glyph at W div 2 - (gw + tw) div 2 - 1.
    void helpButtonHasItsGlyph()
    {
        auto form = started();
        THoverButton* help = form->HoverButton10;
        QCOMPARE(help->glyph().size(), QSize(16, 16));
        const QImage face = help->grab().toImage();
        // tw is the caption's pixel width in the button's font, and 16 is the glyph width. For
        // example, with a width of 80 and tw 30, gx = 40 - 23 - 1 = 16 and captionX = 40 + (-7) +
        // 4 = 37.
        const int tw = QFontMetrics(help->font()).horizontalAdvance(help->caption());
        const int gx = help->width() / 2 - (16 + tw) / 2 - 1;
        QCOMPARE(face.pixelColor(gx + 3, help->height() / 2), QColor(0x1d, 0x5a, 0xa6)); // the disc
        // Two pixels left of the glyph is expected to show the button's own colour.
        QCOMPARE(face.pixelColor(gx - 2, help->height() / 2), help->color());
        QCOMPARE(help->captionX(), help->width() / 2 + (16 - tw) / 2 + 4);
    }

    // The fields' own menu offers cut and paste while browsing, and choosing
    // one starts editing as Ctrl+X and Ctrl+V do; not in a program-filled
    // field.
    void contextMenuCutsAndPastesWhileBrowsing()
    {
        addReceipts({"Meier"});
        auto form = started();
        QApplication::clipboard()->setText(QStringLiteral("Zorn"));
        // The menu is found as the active popup after the event has been delivered synchronously.
        // The result is null if the handler opened no popup, and the callers check for that.
        const auto menuOf = [](QWidget* field) -> QMenu* {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(field, &event);
            return qobject_cast<QMenu*>(QApplication::activePopupWidget());
        };
        // Actions are matched by objectName, not by their translated text. A missing one gives
        // nullptr.
        const auto action = [](QMenu* menu, const char* name) {
            for (QAction* a : menu->actions())
                if (a->objectName() == QLatin1String(name))
                    return a;
            return static_cast<QAction*>(nullptr);
        };
        // FlatDataEdit3's tooltip says the program fills it, so paste must be absent or disabled
        // there.
        QMenu* netto = menuOf(form->FlatDataEdit3);
        QVERIFY(netto);
        QVERIFY(!action(netto, "edit-paste") || !action(netto, "edit-paste")->isEnabled());
        netto->close();

        form->FlatDataEdit8->setFocus();
        form->FlatDataEdit8->selectAll();
        QMenu* menu = menuOf(form->FlatDataEdit8);
        QVERIFY(menu);
        QAction* cut = action(menu, "edit-cut");
        QAction* paste = action(menu, "edit-paste");
        // The '&' mnemonic and any tab-separated shortcut are removed before the caption is
        // compared.
        QCOMPARE(cut->text().remove('&').section('\t', 0, 0), QStringLiteral("Ausschneiden"));
        QCOMPARE(paste->text().remove('&').section('\t', 0, 0), QStringLiteral("Einfügen"));
        QVERIFY(cut->isEnabled());
        QVERIFY(paste->isEnabled());
        QCOMPARE(form->Table1->state(), TDataSetState::dsBrowse);
        // Paste starts editing from dsBrowse and puts the clipboard text in place of the selected
        // name.
        paste->trigger();
        menu->close();
        QCOMPARE(form->Table1->state(), TDataSetState::dsEdit);
        QCOMPARE(form->FlatDataEdit8->text(), QStringLiteral("Zorn"));

        form->HoverButton4Click();                             // "Abbrechen"
        QMenu* memo = menuOf(form->FlatDataMemo1->viewport()); // a scroll area's mouse goes to its viewport
        QVERIFY(memo);
        // After "Abbrechen" the table is browsing again, and the memo still offers paste.
        QVERIFY(action(memo, "edit-paste")->isEnabled());
        memo->close();
    }

    // Captions size themselves to their text: none is cut at its right edge.
    void noCaptionIsClipped()
    {
        auto form = started();
        // HoverButton7 is "Drucken"; clicking it brings the print panel's labels into the check.
        form->HoverButton7Click(); // the print panel's labels too
        int checked = 0;
        for (QLabel* label : form->findChildren<QLabel*>()) {
            // Wrapped labels break across lines and empty ones need no width, so neither can be
            // measured against a single line.
            if (label->wordWrap() || label->text().isEmpty())
                continue;
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(needed <= label->width(), qPrintable(QStringLiteral("%1 \"%2\": %3 > %4")
                                                              .arg(label->objectName(), label->text())
                                                              .arg(needed)
                                                              .arg(label->width())));
            ++checked;
        }
        // The minimum count keeps the test from passing when hardly any labels were found.
        QVERIFY(checked > 30);
    }
};

// Because TestForm1 is a Q_OBJECT declared in this .cpp, the generated moc file has to be
// included.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"

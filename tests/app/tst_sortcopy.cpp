/*
 * Checks the main window's sort-order selector and its record-copy action against fresh local
 * tables. Most tests call start(), which writes three receipts and only then opens the window;
 * pick() then drives the selector by keyboard, and column() reads the list grid back. Message
 * boxes are caught by m_boxes, which is installed once in initTestCase and emptied in init. init
 * also recreates the tables, and cleanup destroys the window, so each test begins on a new window
 * over fresh data.
 */
#include "app/DBActionBar.h"
#include "app/DBSortCombo.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "controls/ListGrid.h"
#include "db/Table.h"
#include "support/MainWindowFixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <sqlite3.h>

// The sort order selector and the record copy on the real main window.
class TestSortCopy : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    // Owns the window under test. form() and receipts() dereference it unchecked, so it must be
    // set by start() or startMainWindow() before either is used.
    std::unique_ptr<TForm1> m_form;
    TForm1& form() { return *m_form; }
    TTable& receipts() { return *m_form->Table1; }
    // Reads the named field of the table's current record as text, so it follows wherever the
    // cursor is.
    QString field(const char* name) { return receipts().fieldByName(QString::fromLatin1(name))->asString(); }
    QToolButton* copyButton() { return form().DBActionBar1->button(sbCopy); }

    // Three receipts whose orders by name, number, date and amount differ.
    void start()
    {
        // Latin-1 texts for one receipt, converted only when written into the table.
        struct Receipt {
            const char* name;
            const char* datum;
            const char* euro;
            const char* worte;
        };
        // The three receipts are chosen so that every order differs. By number (insertion) they
        // are Meier, Zorn, Adler; by name Adler, Meier, Zorn; by date Zorn 1.1., Adler 2.2., Meier
        // 3.3.; by amount Adler 100, Zorn 200, Meier 300.
        for (const Receipt& r : {Receipt{"Meier", "3.3.21", "300", "dreihundert"},
                                 Receipt{"Zorn", "1.1.21", "200", "zweihundert"},
                                 Receipt{"Adler", "2.2.21", "100", "einhundert"}})
            TestSupport::addReceipts({QString::fromLatin1(r.name)}, [&r](TTable& t) {
                t.fieldByName("Datum")->setAsString(QString::fromLatin1(r.datum));
                t.fieldByName("Euro")->setAsString(QString::fromLatin1(r.euro));
                t.fieldByName("Cent")->setAsString("0");
                t.fieldByName("MwSt")->setAsString("19");
                // The gross amount is written with a decimal comma, e.g. "300,0".
                t.fieldByName("Brutto")->setAsString(QString::fromLatin1(r.euro) + ",0");
                t.fieldByName("Zweck")->setAsString("Beratung");
                t.fieldByName("Worte")->setAsString(QString::fromLatin1(r.worte));
                // Net is gross divided by 1.19, e.g. 100 / 1.19 = 84.03…, which the copy test
                // later reads back as "84,03".
                t.fieldByName("Netto")->setValue(QString::fromLatin1(r.euro).toDouble() / 1.19);
            });
        // The window is opened after the receipts are stored, so it loads all three.
        m_form = TestSupport::startMainWindow();
    }

    // The user picks an entry of the selector, as with the keyboard.
    void pick(const QString& text)
    {
        TDBSortCombo* combo = form().DBSortCombo1;
        // findText gives -1 for an unknown entry, and the QVERIFY below then fails the test.
        const int target = combo->findText(text);
        QVERIFY(target >= 0);
        combo->setFocus();
        // Steps one entry at a time with Down or Up, so each step reaches the selector as a user's
        // key press rather than a direct index change.
        while (combo->currentIndex() != target)
            QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }

    // Collects the shown text of one grid column over every row; column 1 holds the names.
    QStringList column(int col)
    {
        QStringList out;
        QAbstractItemModel* m = form().ListGrid1->model();
        for (int row = 0; row < m->rowCount(); ++row)
            out << m->index(row, col).data().toString();
        return out;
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
    }
    void cleanup() { m_form.reset(); }

    // ---------------------------------------------------------------- order

    // The copy bar's caption is readable on the window's dark blue: the bar
    // is a button face, and its darkest text stands out from it by at least
    // the 4.5:1 that readable text needs.
    void copyCaptionIsReadable()
    {
        start();
        const QImage bar = form().DBActionBar1->grab().toImage();
        // Relative luminance as defined by WCAG: each channel is linearised, then weighted by
        // 0.2126, 0.7152 and 0.0722.
        const auto luminance = [](QColor c) {
            const auto channel = [](double v) {
                v /= 255.0;
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
        };
        // Pixel (1,1) is taken as the bar's face, and the next line ties it to the palette's
        // button colour.
        const QColor face = QColor(bar.pixel(1, 1));
        QCOMPARE(face, form().DBActionBar1->palette().color(QPalette::Button));
        // Starts at 1.0, the luminance of white, so any darker pixel lowers it.
        double darkest = 1.0;
        for (int y = 0; y < bar.height(); ++y)
            for (int x = 0; x < bar.width(); ++x)
                darkest = std::min(darkest, luminance(QColor(bar.pixel(x, y))));
        // Contrast ratio (lighter + 0.05) / (darker + 0.05). For example, a white face with black
        // text gives 1.05 / 0.05 = 21.
        const double contrast = (luminance(face) + 0.05) / (darkest + 0.05);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }

    void selectorListsTheIndexesAndShowsTheActiveOne()
    {
        start();
        TDBSortCombo* combo = form().DBSortCombo1;
        QStringList entries;
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
        QCOMPARE(entries, QStringList({"Nr", "Name", "Datum", "Brutto"}));
        QCOMPARE(combo->currentText(), QStringLiteral("Name"));
        QVERIFY(!combo->isEditable());
        QCOMPARE(combo->focusPolicy(), Qt::ClickFocus);
    }

    // Each order lists the receipts that way, and the name search then
    // searches its field.
    void pickingAnEntryOrdersTheListAndTheSearch_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("found");
        // Each search text falls between two receipts' values in that row's order, and the
        // expected find is the later of the two. For example, 150 lies between Adler's 100 and
        // Zorn's 200, and 01.02.21 lies between Zorn's and Adler's dates.
        QTest::newRow("Nr") << "Nr" << QStringList({"Meier", "Zorn", "Adler"}) << "2"
                            << "Zorn";
        QTest::newRow("Datum") << "Datum" << QStringList({"Zorn", "Adler", "Meier"}) << "01.02.21"
                               << "Adler";
        QTest::newRow("Brutto") << "Brutto" << QStringList({"Adler", "Zorn", "Meier"}) << "150"
                                << "Zorn";
        QTest::newRow("Name") << "Name" << QStringList({"Adler", "Meier", "Zorn"}) << "n"
                              << "Zorn";
    }
    void pickingAnEntryOrdersTheListAndTheSearch()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, names);
        QFETCH(QString, search);
        QFETCH(QString, found);
        start();
        // Name is already the active order, so the test switches to Nr first; otherwise picking
        // Name would change nothing.
        if (entry == "Name")
            pick("Nr");
        const QString current = field("Name");
        pick(entry);
        QCOMPARE(form().DBSortCombo1->currentText(), entry);
        QCOMPARE(column(1), names);
        QCOMPARE(field("Name"), current); // the order changes, the receipt stays
        // Setting the search text runs the search in the active order's field.
        form().FlatEdit3->setText(search);
        QVERIFY2(m_boxes.seen.isEmpty(), m_boxes.seen.isEmpty() ? "" : qPrintable(m_boxes.seen[0].text));
        QCOMPARE(field("Name"), found);
    }

    void lettersWhileOrderedByNumberAreNoNumber()
    {
        start();
        pick("Nr");
        // A letter typed while the list is ordered by number must give exactly one message box,
        // carrying the integer conversion error for field Nr.
        TestSupport::typeKeys(form().FlatEdit3, "M");
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("'M' ist kein gültiger Integerwert für Feld 'Nr'"));
    }

    // The list is built anew on the table's data changes, not when the
    // cursor moves from record to record.
    void rebuildFollowsDataChangesOnly()
    {
        start();
        // The selector's rowsInserted signal serves as the sign that its entry list was rebuilt.
        QSignalSpy rebuilt(form().DBSortCombo1->model(), &QAbstractItemModel::rowsInserted);
        // first() is expected to rebuild the entries, while next() and prior() below must not.
        receipts().first();
        QVERIFY(!rebuilt.isEmpty());
        rebuilt.clear();
        receipts().next();
        receipts().prior();
        QVERIFY(rebuilt.isEmpty());
        // A search is expected to rebuild the entries again while keeping Name selected.
        form().FlatEdit3->setText("M");
        QVERIFY(!rebuilt.isEmpty());
        QCOMPARE(form().DBSortCombo1->currentText(), QStringLiteral("Name"));
    }

    void sameFieldsAppearOnceAndAClosedTableListsNothing()
    {
        TestSupport::addReceipts({"Meier"});
        {
            // Opens the database file directly to add two indexes before the window starts.
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(TestSupport::aliasFolder() + "/rendalix.db").constData(), &db);
            // Zweitname should appear as "Name; Vorname". Nochmal covers Datum, which already has
            // an entry, and must not add a second one.
            QCOMPARE(sqlite3_exec(db,
                                  "CREATE INDEX Zweitname ON rendalix (Name, Vorname); "
                                  "CREATE INDEX Nochmal ON rendalix (Datum)",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        m_form = TestSupport::startMainWindow();
        TDBSortCombo* combo = form().DBSortCombo1;
        QStringList entries;
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
        QCOMPARE(entries, QStringList({"Nr", "Name", "Datum", "Brutto", "Name; Vorname"}));
        // With the table closed, the selector has no entries and no current index.
        receipts().close();
        QCOMPARE(combo->count(), 0);
        QCOMPARE(combo->currentIndex(), -1);
    }

    // A changed receipt in edit is saved by the save sequence before the
    // order changes.
    void changingTheOrderSavesAChangedReceiptFirst()
    {
        start();
        form().HoverButton2Click(); // "Ändern" on Zorn, the last by name
        form().FlatDataMemo1->setFocus();
        form().FlatDataMemo1->selectAll();
        // Replaces the amount with 20; the save triggered by the order change must then also store
        // the words "zwanzig".
        TestSupport::typeKeys(form().FlatDataMemo1, "20");
        pick("Nr");
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        QCOMPARE(field("Name"), QStringLiteral("Zorn"));
        QCOMPARE(field("Worte"), QStringLiteral("zwanzig"));
        QCOMPARE(receipts().fieldByName("Brutto")->asFloat(), 20.0);
    }

    // ---------------------------------------------------------------- copy

    void copyAndSaveStoresASecondReceipt()
    {
        start();
        QVERIFY(copyButton()->isVisible());
        QCOMPARE(copyButton()->text(), QStringLiteral("Kopieren"));
        QCOMPARE(form().DBActionBar1->toolTip(), QStringLiteral("Datensatz kopieren"));
        // The copy button is expected to fill a 121 by 22 area at the bar's top left.
        QCOMPARE(copyButton()->geometry(), QRect(0, 0, 121, 22));
        QVERIFY(copyButton()->isEnabled());
        receipts().first(); // Adler, Nr 3
        QTest::mouseClick(copyButton(), Qt::LeftButton);
        QCOMPARE(receipts().state(), TDataSetState::dsInsert);
        QCOMPARE(form().FlatDataEdit10->text(), QString()); // numbered when saved
        QCOMPARE(form().FlatDataEdit8->text(), QStringLiteral("Adler"));
        QCOMPARE(form().FlatDataEdit18->text(), QStringLiteral("einhundert")); // at once
        QCOMPARE(form().FlatDataEdit3->text(), QStringLiteral("84,03"));
        QVERIFY(copyButton()->isEnabled()); // the insert's data change comes after its editing change
        QTest::mouseClick(form().HoverButton3, Qt::LeftButton);
        QVERIFY(m_boxes.seen.isEmpty());
        QCOMPARE(receipts().recordCount(), 4);
        // The saved copy takes the next free number, 4.
        QCOMPARE(receipts().fieldByName("Nr")->asInteger(), 4);
        // Nr 3 is the first Adler found by name; next() should then reach the copy, which has the
        // original's date, amount and purpose.
        receipts().findNearest({QStringLiteral("Adler")});
        QCOMPARE(receipts().fieldByName("Nr")->asInteger(), 3);
        receipts().next();
        QCOMPARE(field("Name"), QStringLiteral("Adler"));
        QCOMPARE(field("Datum"), QStringLiteral("02.02.21"));
        QCOMPARE(field("Brutto"), QStringLiteral("100"));
        QCOMPARE(field("Zweck"), QStringLiteral("Beratung"));
    }

    void copyAndCancelLeavesTheTable()
    {
        start();
        const QString before = field("Name");
        QTest::mouseClick(copyButton(), Qt::LeftButton);
        QTest::mouseClick(form().HoverButton4, Qt::LeftButton); // "Abbrechen"
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        QCOMPARE(receipts().recordCount(), 3);
        QCOMPARE(field("Name"), before);
    }

    void copyIsOffOnAnEmptyTableAndOnDuringANewRecord()
    {
        m_form = TestSupport::startMainWindow();
        // With no receipts the copy action starts disabled.
        QVERIFY(!copyButton()->isEnabled());
        m_form.reset();
        start();
        form().HoverButton1Click(); // "+Neu": the insert's data change comes last
        QVERIFY(copyButton()->isEnabled());
        // Copying while a new record is being inserted leaves the table in insert with three
        // stored records.
        QTest::mouseClick(copyButton(), Qt::LeftButton);
        QCOMPARE(receipts().state(), TDataSetState::dsInsert);
        QCOMPARE(receipts().recordCount(), 3);
    }

    // A copy taken from a changed receipt in edit: the receipt is saved by
    // the save sequence first, and the copy shows what was stored.
    void copyingAChangedReceiptSavesItFirst()
    {
        start();
        form().HoverButton2Click();
        form().FlatDataMemo1->setFocus();
        form().FlatDataMemo1->selectAll();
        TestSupport::typeKeys(form().FlatDataMemo1, "20");
        // Copy is pressed while the changed receipt is still in edit, so the copy's words field
        // should already show "zwanzig".
        QTest::mouseClick(copyButton(), Qt::LeftButton);
        QCOMPARE(receipts().state(), TDataSetState::dsInsert);
        QCOMPARE(form().FlatDataEdit18->text(), QStringLiteral("zwanzig"));
        QCOMPARE(form().FlatDataEdit8->text(), QStringLiteral("Zorn"));
        // Cancelling the copy leaves the edited receipt, which was stored with the new words.
        form().HoverButton4Click();
        QCOMPARE(field("Worte"), QStringLiteral("zwanzig"));
    }

    // A copy that fails says so and leaves no half-filled record behind.
    void aFailedCopyIsReportedAndDropped()
    {
        start();
        receipts().first();
        // Making Zweck read-only makes the copy fail when it writes that field.
        receipts().fieldByName("Zweck")->setReadOnly(true);
        QTest::mouseClick(copyButton(), Qt::LeftButton);
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("Feld „Zweck“ kann nicht verändert werden."));
        // After the failure the table is back in browse with three records, still on Adler.
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        QCOMPARE(receipts().recordCount(), 3);
        QCOMPARE(field("Name"), QStringLiteral("Adler"));
    }
};

QTEST_MAIN(TestSortCopy)
#include "tst_sortcopy.moc"

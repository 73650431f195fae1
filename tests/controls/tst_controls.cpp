/*
 * Tests the data-aware entry fields, the calendar popup, the list model and grid, the hover
 * button, the record navigator and the file dialogs' start folders, driving real widgets with
 * simulated keys and mouse. Each test gets a fresh book in a temporary folder and an empty window
 * from init. It then opens a table with table(), fills it with addReceipt() and places bound
 * controls with bound<T>(). That order matters, because the helpers use the table and data source
 * that table() creates. initTestCase fixes today's date, counts beeps and captures message boxes,
 * so the tests can assert on them instead of blocking on a real dialog.
 */
#include "base/Errors.h"
#include "controls/CalendarPopup.h"
#include "controls/DataNavigator.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "controls/ListGrid.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "support/BookFolder.h"
#include "support/DamagedTable.h"
#include "support/MessageBoxes.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// The data-aware entry fields, the hover button and the record navigator,
// each on a real table and driven by keys and mouse.
class TestControls : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The table and data source are replaced on every call to table(). The window owns every
    // control that bound() creates, and those controls point at the data source.
    std::unique_ptr<TTable> m_table;
    std::unique_ptr<TDataSource> m_source;
    std::unique_ptr<QWidget> m_window;
    // Incremented by the beep hook in initTestCase and reset by init, so each test counts only its
    // own refused keys.
    int m_beeps = 0;
    // Records every message box shown (its text in seen) and answers with answer, so confirmation
    // prompts and error boxes never wait for a user.
    TestSupport::MessageBoxes m_boxes;

    // Drops any earlier table and source before opening the named file in the book folder, so one
    // test can reopen a table without two handles on it.
    TTable& table(const QString& file = "rendalix.db")
    {
        m_table = std::make_unique<TTable>();
        m_table->setDatabaseName(m_dir->path());
        m_table->setTableName(file);
        m_table->open();
        m_source = std::make_unique<TDataSource>();
        m_source->setDataSet(m_table.get());
        return *m_table;
    }

    // Inserts, fills Name and Cent and posts. The table is left in browse state on the new record,
    // which the read-only test relies on when it expects dsBrowse afterwards.
    void addReceipt(const QString& name, double cent)
    {
        m_table->insert();
        m_table->fieldByName("Name")->setAsString(name);
        m_table->fieldByName("Cent")->setValue(cent);
        m_table->post();
    }

    // The control is parented to the window, so the window frees it. Its vertical place comes from
    // the window's child count after creation. The first control has a count of 1 and sits at y =
    // 40, the second at y = 70, so controls never overlap.
    template <typename T> T* bound(const char* field)
    {
        auto* c = new T(m_window.get());
        c->setDataSource(m_source.get());
        c->setDataField(QString::fromLatin1(field));
        c->setGeometry(10, 10 + 30 * m_window->children().size(), 120, 21);
        c->show();
        return c;
    }

    // Waits until the window is active; without this, keyClick events would not reach the focused
    // control.
    void showWindow()
    {
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

private Q_SLOTS:
    // Each kind of file starts its dialog in the folder last chosen for it;
    // a folder gone since is not offered.
    void eachKindOfFileStartsInItsLastFolder()
    {
        // The stub records the start folder each dialog is given and returns answer as the user's
        // choice. Calls 0 and 1 choose a file in a and the folder b. Because answer is then empty,
        // calls 2 to 4 choose nothing and so remember nothing new. That is why starts[2] is in a
        // with the newly suggested name, starts[3] is b, and the PDF kind, never chosen, starts at
        // its suggestion.
        QTemporaryDir a, b;
        QStringList starts;
        QString answer;
        Dialogs::setSaveFileNameForTesting([&](const QString&, const QString& start) {
            starts << start;
            return answer;
        });
        answer = a.filePath("EXTF.csv");
        Dialogs::saveFileName(nullptr, "DATEV-Export", QDir::homePath() + "/EXTF.csv", "*.csv", "DATEV");
        answer = b.path();
        Dialogs::folderName(nullptr, "Betriebsprüfung", QDir::homePath(), "Betriebspruefung-Test");
        answer.clear();
        Dialogs::saveFileName(nullptr, "DATEV-Export", QDir::homePath() + "/EXTF2.csv", "*.csv", "DATEV");
        Dialogs::folderName(nullptr, "Betriebsprüfung", QDir::homePath(), "Betriebspruefung-Test");
        Dialogs::saveFileName(nullptr, "PDF", QDir::homePath() + "/Liste.pdf", "*.pdf", "PDF-Test");
        QCOMPARE(starts.value(2), a.filePath("EXTF2.csv"));
        QCOMPARE(starts.value(3), b.path());
        QCOMPARE(starts.value(4), QDir::homePath() + "/Liste.pdf");
        // Once b no longer exists, the remembered folder is not offered and the suggested home
        // folder is used instead.
        b.remove();
        Dialogs::folderName(nullptr, "Betriebsprüfung", QDir::homePath(), "Betriebspruefung-Test");
        QCOMPARE(starts.value(5), QDir::homePath());
        // Clears the stub installed above, so later tests do not get recorded answers.
        Dialogs::setSaveFileNameForTesting({});
    }

    void initTestCase()
    {
        // A fixed today of 12 December 2026. The calendar test relies on it for the shown month
        // and for the day the today button writes.
        Clock::setTodayForTesting([] { return QDate(2026, 12, 12); });
        Dialogs::setBeepForTesting([this] { ++m_beeps; });
        m_boxes.install();
    }

    void init()
    {
        // A new temporary folder for each test, so no test sees another's receipts. makeBook
        // creates the book's table files in it.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(TestSupport::makeBook(m_dir->path()));
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_beeps = 0;
        m_boxes.reset();
    }

    void cleanup()
    {
        // The window goes first, so the bound controls are destroyed before the source and table
        // they refer to; the source goes before its table.
        m_window.reset();
        m_source.reset();
        m_table.reset();
    }

    // ---------------------------------------------------------------- fields

    void typingStartsEditingAndEscapeRestores()
    {
        // The field shows the stored value and is read-only while browsing. The first typed key
        // puts the table into edit, and Escape brings back the stored text with all of it
        // selected.
        table();
        addReceipt("Meier", 5);
        auto* cent = bound<TFlatDataEdit>("Cent");
        showWindow();
        QCOMPARE(cent->text(), QStringLiteral("5"));
        QVERIFY(cent->isReadOnly());
        cent->setFocus();
        QTest::keyClick(cent, Qt::Key_End);
        QTest::keyClick(cent, '7');
        QCOMPARE(m_table->state(), TDataSetState::dsEdit);
        QCOMPARE(cent->text(), QStringLiteral("57"));
        QTest::keyClick(cent, Qt::Key_Escape);
        QCOMPARE(cent->text(), QStringLiteral("5"));
        QCOMPARE(cent->selectedText(), QStringLiteral("5"));
    }

    // With no record to edit, the first key begins an insert rather than an edit, and the typed
    // name is what gets posted.
    void typingIntoAnEmptyTableBeginsANewRecord()
    {
        table();
        auto* name = bound<TFlatDataEdit>("Name");
        showWindow();
        name->setFocus();
        QTest::keyClicks(name, "Adler");
        QCOMPARE(m_table->state(), TDataSetState::dsInsert);
        m_table->post();
        QCOMPARE(m_table->fieldByName("Name")->asString(), QStringLiteral("Adler"));
    }

    // One beep per refused character, with the rest kept. In "1a2" only the a is refused, giving
    // "12". The Euro field accepts the characters of a written number, including sign, decimal
    // comma and exponent. Cent refuses the point, and Name takes any character.
    void refusedCharactersBeep_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("beeps");
        QTest::newRow("letter in euros") << "Euro"
                                         << "1a2"
                                         << "12" << 1;
        QTest::newRow("number characters") << "Euro"
                                           << "-1,5E+2"
                                           << "-1,5E+2" << 0;
        QTest::newRow("point in cents") << "Cent"
                                        << "5."
                                        << "5" << 1;
        QTest::newRow("anything in a name") << "Name"
                                            << "O'Neil-Ünal 2"
                                            << "O'Neil-Ünal 2" << 0;
    }
    void refusedCharactersBeep()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, beeps);
        table();
        addReceipt("Meier", 0);
        QWidget* control = field == "Euro" ? static_cast<QWidget*>(bound<TFlatDataMemo>("Euro"))
                                           : bound<TFlatDataEdit>(field.toLatin1().constData());
        showWindow();
        control->setFocus();
        QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier); // select all, then type over it
        for (QChar c : typed) {
            // Each character is sent with key code 0 and only its text, so the field must judge it
            // by its text; characters such as Ü have no key of their own.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(control, &press);
        }
        const QString text = field == "Euro" ? static_cast<TFlatDataMemo*>(control)->text()
                                             : static_cast<TFlatDataEdit*>(control)->text();
        QCOMPARE(text, shown);
        QCOMPARE(m_beeps, beeps);
    }

    // In the memo, Return adds a line break to the text. Posting "12\n" then fails with
    // ERendalixError and leaves the table in edit, so nothing is written.
    void enterInTheEuroFieldIsALineBreak()
    {
        table();
        addReceipt("Meier", 0);
        auto* euro = bound<TFlatDataMemo>("Euro");
        showWindow();
        euro->setFocus();
        QTest::keyClicks(euro, "12");
        QTest::keyClick(euro, Qt::Key_Return);
        QCOMPARE(euro->text(), QStringLiteral("12\n"));
        QVERIFY_THROWS_EXCEPTION(ERendalixError, m_table->post());
        QCOMPARE(m_table->state(), TDataSetState::dsEdit);
    }

    // "-+" is not a number. Leaving the field shows exactly one box with the conversion message
    // and puts focus back on the field. QTRY is used because that happens after the focus change.
    // The bad text stays selected so it can be typed over.
    void leavingWithABadTextKeepsTheFocus()
    {
        table();
        addReceipt("Meier", 0);
        auto* cent = bound<TFlatDataEdit>("Cent");
        auto* name = bound<TFlatDataEdit>("Name");
        showWindow();
        cent->setFocus();
        cent->selectAll();
        QTest::keyClicks(cent, "-+");
        name->setFocus();
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text,
                 QStringLiteral("'-+' ist kein gültiger Fließkommawert für Feld 'Cent'"));
        QTRY_VERIFY(cent->hasFocus());
        QCOMPARE(cent->text(), QStringLiteral("-+"));
        QCOMPARE(cent->selectedText(), QStringLiteral("-+"));
    }

    // With data read-only set, typing neither changes the text nor starts an edit.
    void readOnlyFieldIgnoresTyping()
    {
        table();
        addReceipt("Meier", 0);
        auto* name = bound<TFlatDataEdit>("Name");
        name->setDataReadOnly(true);
        showWindow();
        name->setFocus();
        QTest::keyClicks(name, "x");
        QCOMPARE(name->text(), QStringLiteral("Meier"));
        QCOMPARE(m_table->state(), TDataSetState::dsBrowse);
    }

    // The field's limit never leaves half a character behind: an emoji that
    // does not fit is left out whole, typed or pasted.
    void textFieldsTakeAtMostTheirSize()
    {
        // The limit of 10 counts UTF-16 units, and an emoji takes two. After nine digits the emoji
        // would make 11, so it is refused whole. The pasted "1234😀6789😀" fits 4 + 2 + 4 = 10
        // units, so only the final emoji is dropped, and that text is what gets posted.
        table();
        addReceipt("Meier", 0);
        auto* plz = bound<TFlatDataEdit>("PLZ");
        QCOMPARE(plz->maxLength(), 10);
        showWindow();
        plz->setFocus();
        QTest::keyClicks(plz, "123456789");
        QKeyEvent emoji(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("😀"));
        QApplication::sendEvent(plz, &emoji);
        QCOMPARE(plz->text(), QStringLiteral("123456789"));
        plz->clear();
        QApplication::clipboard()->setText(QStringLiteral("1234😀6789😀"));
        QTest::keySequence(plz, QKeySequence::Paste);
        QCOMPARE(plz->text(), QStringLiteral("1234😀6789"));
        m_table->post();
        QCOMPARE(m_table->fieldByName("PLZ")->asString(), QStringLiteral("1234😀6789"));
    }

    // Data read-only blocks typing only: text set by the program while the table is in edit is
    // still written on post.
    void programTextIsWrittenOnPost()
    {
        table();
        addReceipt("Meier", 0);
        auto* worte = bound<TFlatDataEdit>("Worte");
        worte->setDataReadOnly(true);
        m_table->edit();
        worte->setText("zwölf");
        m_table->post();
        QCOMPARE(m_table->fieldByName("Worte")->asString(), QStringLiteral("zwölf"));
    }

    // Works without a table: the height is the font's line height plus 8 pixels, for example 28 +
    // 8 = 36.
    void heightFollowsTheFont()
    {
        TFlatDataEdit edit;
        QFont f = edit.font();
        f.setPixelSize(20);
        edit.setFont(f);
        QCOMPARE(edit.height(), QFontMetrics(f).height() + 8);
    }

    // The click lands 3 pixels inside the right edge, where the calendar button is. The empty
    // field opens on the current month with Sunday first. Paging to November changes only the
    // popup. The today button closes the popup, which QTRY waits for, puts the table into edit and
    // writes 12.12.26.
    void calendarWritesThePickedDay()
    {
        table();
        addReceipt("Meier", 0);
        auto* datum = bound<TFlatDataEditDate>("Datum");
        datum->setCalendarButtonCaption("&Heute");
        showWindow();
        QTest::mouseClick(datum, Qt::LeftButton, {}, QPoint(datum->width() - 3, datum->height() / 2));
        TCalendarPopup* popup = datum->popup();
        QVERIFY(popup);
        QCOMPARE(popup->size(), QSize(185, 159));
        QCOMPARE(popup->shownMonth(), QDate(2026, 12, 1)); // empty field: this month
        QCOMPARE(popup->title(), QStringLiteral("Dezember 2026"));
        QCOMPARE(popup->grid()->firstDayOfWeek(), Qt::Sunday);
        QCOMPARE(popup->todayButton()->text(), QStringLiteral("&Heute"));
        popup->previousButton()->click();
        QCOMPARE(popup->title(), QStringLiteral("November 2026"));
        QCOMPARE(m_table->state(), TDataSetState::dsBrowse); // the month alone changes nothing
        popup->todayButton()->click();
        QTRY_VERIFY(!datum->popup());
        QCOMPARE(m_table->state(), TDataSetState::dsEdit);
        QCOMPARE(datum->text(), QStringLiteral("12.12.26"));
        m_table->post();
        QCOMPARE(m_table->fieldByName("Datum")->asDate(), QDate(2026, 12, 12));
    }

    // Popup 185 by 159 on a 1024 by 768 screen. It goes below the control, left-aligned, unless it
    // would overflow. For the right edge the control ends at 1020, so x = 1020 - 185 = 835. For
    // the bottom edge 721 + 159 would exceed 768, so the popup goes above: 700 - 159 = 541.
    void calendarPlacement_data()
    {
        QTest::addColumn<QRect>("control");
        QTest::addColumn<QPoint>("at");
        const QRect screen(0, 0, 1024, 768);
        QTest::newRow("under, left-aligned") << QRect(100, 100, 120, 21) << QPoint(100, 121);
        QTest::newRow("right edge") << QRect(950, 100, 70, 21) << QPoint(1020 - 185, 121);
        QTest::newRow("bottom edge") << QRect(100, 700, 120, 21) << QPoint(100, 700 - 159);
        QTest::newRow("corner") << QRect(950, 700, 70, 21) << QPoint(1020 - 185, 700 - 159);
    }
    void calendarPlacement()
    {
        QFETCH(QRect, control);
        QFETCH(QPoint, at);
        QCOMPARE(TCalendarPopup::placement(control, QSize(185, 159), QRect(0, 0, 1024, 768)), at);
    }

    // The model tester checks every signal the model sends while the table changes underneath it.
    // The insert happens after the second record, giving an empty row 1. Once posted, the new
    // record gets Nr 4 and moves to the last row. A cancelled insert leaves four rows, and
    // deleteRecord removes the current record. The filter drops Zorn, and closing the table
    // empties the model.
    void listModelStaysConsistent()
    {
        table();
        for (const char* n : {"Meier", "Adler", "Zorn"})
            addReceipt(n, 0);
        TDataSetModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setDataSource(m_source.get());
        model.setColumns({{"Nr", {}, 40}, {"Name", {}, 100}, {"Brutto", {}, 60}});
        QCOMPARE(model.rowCount(), 3);
        m_table->first();
        m_table->next();
        m_table->insert(); // a row more, at the cursor
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(1, 1).data().toString(), QString());
        m_table->fieldByName("Name")->setAsString("Bauer");
        m_table->post(); // numbered last, so last in the order of Nr
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(3, 1).data().toString(), QStringLiteral("Bauer"));
        QCOMPARE(model.index(3, 0).data().toString(), QStringLiteral("4"));
        m_table->insert();
        m_table->cancel();
        QCOMPARE(model.rowCount(), 4);
        m_table->deleteRecord();
        QCOMPARE(model.rowCount(), 3);
        m_table->setFiltered(true);
        m_table->setOnFilterRecord(
            [](TTable& t, bool& accept) { accept = t.fieldByName("Name")->asString() != "Zorn"; });
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Name"));
        m_table->close();
        QCOMPARE(model.rowCount(), 0);
    }

    // ---------------------------------------------------------------- hover button

    void hoverButtonClicksOnlyWhenReleasedOverIt()
    {
        // Pressing shows the Down look. Releasing outside the button emits no click and returns it
        // to Rest; a press and release inside emit exactly one.
        THoverButton b(m_window.get());
        b.setGeometry(10, 10, 86, 22);
        b.setCaption("Speichern");
        showWindow();
        QSignalSpy clicks(&b, &THoverButton::clicked);
        QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(b.look(), THoverButton::Look::Down);
        QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(200, 200));
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(b.look(), THoverButton::Look::Rest);
        QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicks.count(), 1);
    }

    // A disabled button keeps the Rest look when the mouse enters and emits nothing when clicked.
    void disabledHoverButtonNeitherLightsNorClicks()
    {
        THoverButton b(m_window.get());
        b.setGeometry(10, 10, 86, 22);
        b.setButtonEnabled(false);
        showWindow();
        QSignalSpy clicks(&b, &THoverButton::clicked);
        QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
        QApplication::sendEvent(&b, &enter);
        QCOMPARE(b.look(), THoverButton::Look::Rest);
        QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicks.count(), 0);
    }

    // The caption is centred: 43 is half of the 86-pixel width, minus half the text width. While
    // pressed the caption moves one pixel right.
    void hoverButtonCaptionPlace()
    {
        THoverButton b(m_window.get());
        b.setGeometry(0, 0, 86, 22);
        b.setCaption("Drucken");
        const int tw = QFontMetrics(b.font()).horizontalAdvance("Drucken");
        QCOMPARE(b.captionX(), 43 - tw / 2); // 23 for a caption 40 pixels wide
        showWindow();
        QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(b.captionX(), 43 - tw / 2 + 1);
        QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
    }

    // ---------------------------------------------------------------- navigator

    void issuerNavigatorOnAnEmptyTable()
    {
        // The issuer table starts empty. Insert and Edit are enabled, while Delete, Post and
        // Cancel are not. After Insert, Post becomes enabled and Edit disabled.
        table("Name.db");
        TFlatDataNavigator nav(m_window.get());
        nav.setButtonsVisible({nbInsert, nbDelete, nbEdit, nbPost, nbCancel});
        nav.setDataSource(m_source.get());
        QVERIFY(nav.button(nbInsert)->isEnabled());
        QVERIFY(nav.button(nbEdit)->isEnabled());
        QVERIFY(!nav.button(nbDelete)->isEnabled());
        QVERIFY(!nav.button(nbPost)->isEnabled());
        QVERIFY(!nav.button(nbCancel)->isEnabled());
        nav.btnClick(nbInsert);
        QVERIFY(nav.button(nbPost)->isEnabled());
        QVERIFY(!nav.button(nbEdit)->isEnabled());
    }

    // Delete asks first with a message box. Answering Cancel keeps the one record; answering Ok
    // deletes it.
    void navigatorDeleteAsksFirst()
    {
        table("Name.db");
        m_table->insert();
        m_table->fieldByName("Name")->setAsString("Fa. Beispiel");
        m_table->post();
        TFlatDataNavigator nav(m_window.get());
        nav.setDataSource(m_source.get());
        m_boxes.answer = QMessageBox::Cancel;
        nav.btnClick(nbDelete);
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("Delete record ?"));
        QCOMPARE(m_table->recordCount(), 1);
        m_boxes.answer = QMessageBox::Ok;
        nav.btnClick(nbDelete);
        QCOMPARE(m_table->recordCount(), 0);
    }

    // Buttons at either end are disabled at that end. The four visible buttons share the width:
    // 100 / 4 = 25 each, so Last starts at 3 × 25 = 75. All ten buttons have an icon, hidden ones
    // included.
    void navigatorFollowsBeginningAndEnd()
    {
        table();
        addReceipt("Adler", 0);
        addReceipt("Zorn", 0);
        TFlatDataNavigator nav(m_window.get());
        nav.setButtonsVisible({nbFirst, nbPrior, nbNext, nbLast});
        nav.setDataSource(m_source.get());
        nav.resize(100, 22);
        showWindow();
        m_table->last();
        QVERIFY(!nav.button(nbNext)->isEnabled() && !nav.button(nbLast)->isEnabled());
        QVERIFY(nav.button(nbFirst)->isEnabled() && nav.button(nbPrior)->isEnabled());
        nav.btnClick(nbFirst);
        QVERIFY(!nav.button(nbFirst)->isEnabled() && !nav.button(nbPrior)->isEnabled());
        QVERIFY(nav.button(nbNext)->isEnabled() && nav.button(nbLast)->isEnabled());
        QCOMPARE(nav.button(nbFirst)->width(), 25); // 100 div 4, side by side
        for (TNavigateBtn k :
             {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh})
            QVERIFY(!nav.button(k)->icon().pixmap(16).isNull()); // its own picture
        QCOMPARE(nav.button(nbLast)->x(), 75);
        // Keyboard: the arrows move the mark among the shown buttons, Space clicks.
        nav.setFocusPolicy(Qt::StrongFocus); // made a tab stop
        nav.setFocus();
        // Focus starts on the first visible button. Two presses of Right reach Next (First, Prior,
        // Next), and Space clicks it, moving from Adler to Zorn. Two more Right presses pass Last
        // and wrap round to First.
        QCOMPARE(nav.focusedButton(), nbFirst);
        QTest::keyClick(&nav, Qt::Key_Right);
        QTest::keyClick(&nav, Qt::Key_Right);
        QCOMPARE(nav.focusedButton(), nbNext);
        QTest::keyClick(&nav, Qt::Key_Space);
        QCOMPARE(m_table->fieldByName("Name")->asString(), QStringLiteral("Zorn"));
        QTest::keyClick(&nav, Qt::Key_Right);
        QTest::keyClick(&nav, Qt::Key_Right);
        QCOMPARE(nav.focusedButton(), nbFirst);
        QVERIFY(nav.button(nbNext)->autoRepeat());
        // Holding Next repeats after 400 ms and then every 100 ms.
        QCOMPARE(nav.button(nbNext)->autoRepeatDelay(), 400);
        QCOMPARE(nav.button(nbNext)->autoRepeatInterval(), 100);
    }

    // A record on a damaged page shows an error mark in its cells; painting
    // the list never throws, and the damage is reported once.
    void aDamagedRecordShowsAMarkInTheList()
    {
        // 600 names with zero-padded numbers, so name order equals insertion order. The numbers
        // are long enough to fill many pages, so one damaged page leaves readable neighbours.
        table();
        for (int i = 0; i < 600; ++i)
            addReceipt(QStringLiteral("Name %1 ").arg(i, 3, 10, QLatin1Char('0')) +
                           QString(30, QLatin1Char('x')),
                       0);
        // The table is closed before its file is damaged, so no open handle holds the old pages.
        m_source.reset();
        m_table.reset();
        const QSet<qint64> damaged = TestSupport::damageOneRecordPage(m_dir->path() + "/rendalix.db");
        QVERIFY(!damaged.isEmpty());
        const int row =
            int(*std::min_element(damaged.begin(), damaged.end())) - 1; // Name_ind: record row + 1
        m_table = std::make_unique<TTable>();
        m_table->setDatabaseName(m_dir->path());
        m_table->setTableName("rendalix.db");
        // Opened in Name_ind order, which makes a record's row its index position; this is the
        // order the row computed above refers to.
        m_table->setIndexName("Name_ind");
        m_table->open();
        m_source = std::make_unique<TDataSource>();
        m_source->setDataSet(m_table.get());

        auto* grid = new TListGrid(m_window.get());
        grid->setGeometry(0, 0, 380, 200);
        grid->setDataSource(m_source.get());
        grid->setColumns({{"Nr", {}, 40}, {"Name", {}, 300}});
        showWindow();
        grid->scrollTo(grid->model()->index(row, 1), QAbstractItemView::PositionAtCenter);
        // grab paints the visible rows, which makes the model read the damaged records. Their
        // cells show the unreadable mark in red, and the row before still reads its name.
        grid->grab(); // paints the damaged rows
        QCOMPARE(grid->model()->index(row, 1).data().toString(), TDataSetModel::UnreadableMark);
        QCOMPARE(grid->model()->index(row, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QCOMPARE(grid->model()->index(row - 1, 1).data().toString().left(8),
                 QStringLiteral("Name %1").arg(row - 1, 3, 10, QLatin1Char('0')));
        // The damage box arrives after painting, so QTRY waits for it. A second paint and event
        // round must not show it again.
        QTRY_COMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains("beschädigt"), qPrintable(m_boxes.seen[0].text));
        grid->grab();
        QCoreApplication::processEvents();
        QCOMPARE(m_boxes.seen.size(), 1);
    }
};

// QTEST_MAIN creates a QApplication, which the widgets, the clipboard and the window activation
// require.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"

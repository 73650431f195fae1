// Mouse events take the way a real press takes: through the window, which
// gives the focus before the widget hears of the press.
#define QTEST_QPA_MOUSE_HANDLING
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "controls/ListGrid.h"
#include "db/Alias.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "support/MainWindowFixture.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

// The save sequence driven through the real controls of the main window.
class TestSaveSequence : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    // Created fresh in init() for every test, after the receipts Adler and Zorn exist; cleanup()
    // destroys it.
    std::unique_ptr<TForm1> m_form;

    TForm1& form() { return *m_form; }
    TTable& receipts() { return *m_form->Table1; }
    // The field of the current record as stored, independent of what the bound edit shows.
    QVariant stored(const char* field) { return receipts().fieldByName(QString::fromLatin1(field))->value(); }

    // Focuses the control first unless focus is false; tests pass false where they have just
    // selected the text and want the typing to replace it.
    static void type(QWidget* control, const QString& text, bool focus = true)
    {
        if (focus)
            control->setFocus();
        TestSupport::typeKeys(control, text);
    }

    // "+Neu", then euros, cents (leaving the field by Tab) and the VAT rate.
    void enterAmount(const QString& euro, const QString& cent, const QString& mwst)
    {
        // Relies on "+Neu" putting the focus into the euros; each Tab must reach the next amount
        // field, so a change in tab order fails here first.
        form().HoverButton1Click();
        QCOMPARE(QApplication::focusWidget(), form().FlatDataMemo1);
        QTest::keyClicks(form().FlatDataMemo1, euro);
        QTest::keyClick(form().FlatDataMemo1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form().FlatDataEdit1);
        QTest::keyClicks(form().FlatDataEdit1, cent);
        QTest::keyClick(form().FlatDataEdit1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form().FlatDataEdit15);
        QTest::keyClicks(form().FlatDataEdit15, mwst);
    }

    // "Speichern"; a receipt in edit without a day gets one first, as no
    // receipt is saved without it (tested on its own below).
    void save(bool withDay = true)
    {
        const TDataSetState state = receipts().state();
        // The day is filled only in insert or edit; in browse the save is left to fail with its
        // own message.
        if (withDay && form().FlatDataEditDate1->text().isEmpty() &&
            (state == TDataSetState::dsInsert || state == TDataSetState::dsEdit))
            type(form().FlatDataEditDate1, QStringLiteral("1.12.26"));
        // A real mouse click which, with QTEST_QPA_MOUSE_HANDLING, passes through the window, so
        // the field being left gives up the focus before the button hears the press.
        QTest::mouseClick(form().HoverButton3, Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
    }

    // Each test starts with receipts Nr. 1 and 2, so the first new one is Nr. 3 and the table
    // holds 2 records.
    void init()
    {
        TestSupport::freshTables();
        TestSupport::addReceipts({"Adler", "Zorn"});
        m_boxes.reset();
        m_form = TestSupport::startMainWindow();
    }

    void cleanup() { m_form.reset(); }

    // Gross 12,50 at 19 %: net 12.5 / 1.19 = 10.5042…, VAT 12.5 − 10.5042… = 1.9958…, shown
    // rounded as 10,50 and 2,00; the words spell only the whole euros, "zwölf".
    void typedReceiptIsSavedAndListedInNameOrder()
    {
        enterAmount("12", "5", "19");
        QCOMPARE(form().FlatDataRichEdit1->text(), QStringLiteral("12,5")); // leaving the cents
        type(form().FlatDataEdit5, "Gartenpflege");
        // The day "1.2.3" is stored as 1 February 2003.
        type(form().FlatDataEditDate1, "1.2.3");
        type(form().FlatDataEdit7, "Jörg");
        type(form().FlatDataEdit8, "Müller");
        save();
        QVERIFY2(m_boxes.seen.isEmpty(), m_boxes.seen.isEmpty() ? "" : qPrintable(m_boxes.seen[0].text));
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        QCOMPARE(stored("Nr").toInt(), 3);
        QCOMPARE(stored("Brutto").toDouble(), 12.5);
        QCOMPARE(stored("Netto").toDouble(), 10.5042016806692);
        QCOMPARE(stored("Mwst_Euro").toDouble(), 1.99579831933079);
        QCOMPARE(stored("Worte").toString(), QStringLiteral("zwölf"));
        QCOMPARE(stored("Datum").toDate(), QDate(2003, 2, 1));
        QCOMPARE(form().FlatDataEdit10->text(), QStringLiteral("3"));
        QCOMPARE(form().FlatDataEdit3->text(), QStringLiteral("10,50"));
        QCOMPARE(form().FlatDataEdit2->text(), QStringLiteral("2,00"));
        QCOMPARE(form().FlatDataEdit18->text(), QStringLiteral("zwölf"));
        // Müller sorts between Adler and Zorn, so the saved receipt stands in grid row 1.
        QCOMPARE(form().ListGrid1->currentIndex().row(), 1); // Adler, Müller, Zorn
        QCOMPARE(form().ListGrid1->model()->index(1, 1).data().toString(), QStringLiteral("Müller"));
    }

    // The two-character fields select their text when entered, by mouse as
    // by keyboard: "19" typed over a shown "0" is 19, not "01" and a beep.
    void shortFieldsAreReplacedWhenEntered_data()
    {
        // Six rows: each short field entered by mouse, by Tab from the field before it, and by
        // Backtab from the next one.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("how");
        for (const char* field : {"MwSt", "Cent"})
            for (const char* how : {"Maus", "Tab", "Rücktab"})
                QTest::addRow("%s, %s", field, how) << field << QString::fromUtf8(how);
    }
    void shortFieldsAreReplacedWhenEntered()
    {
        QFETCH(QString, field);
        QFETCH(QString, how);
        // A first receipt of 1234,50 at 0 % leaves "0" and "5" in the two fields that are then
        // typed over.
        enterAmount("1234", "5", "0");
        save();
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        TFlatDataEdit* edit = field == "MwSt" ? form().FlatDataEdit15 : form().FlatDataEdit1;
        QCOMPARE(edit->text(), field == "MwSt" ? QStringLiteral("0") : QStringLiteral("5"));
        if (how == "Maus") {
            // Clicked behind the text, where the cursor would go, coming
            // from another field.
            form().FlatDataEdit8->setFocus();
            // The click lands near the right end, where the cursor would go after the text; the
            // field must still select all of it.
            QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 4, edit->height() / 2));
        } else if (how == "Tab") {
            form().FlatDataEdit15->setFocus(); // MwSt is reached from Cent, Cent from the euros
            QWidget* before = field == "MwSt" ? static_cast<QWidget*>(form().FlatDataEdit1)
                                              : static_cast<QWidget*>(form().FlatDataMemo1);
            before->setFocus();
            QTest::keyClick(before, Qt::Key_Tab);
        } else {
            // The next visible widget after the edit that takes tab focus, so Backtab from it
            // comes back to the edit.
            QWidget* after = edit->nextInFocusChain();
            while (!(after->focusPolicy() & Qt::TabFocus) || !after->isVisible())
                after = after->nextInFocusChain();
            after->setFocus();
            QTest::keyClick(after, Qt::Key_Backtab);
        }
        QCOMPARE(QApplication::focusWidget(), edit);
        // With the old text selected, "19" replaces it instead of being added to it.
        QTest::keyClicks(edit, "19");
        QCOMPARE(edit->text(), QStringLiteral("19"));
        save();
        QVERIFY2(m_boxes.seen.isEmpty(), m_boxes.seen.isEmpty() ? "" : qPrintable(m_boxes.seen[0].text));
        if (field == "MwSt") {
            QCOMPARE(stored("MwSt").toDouble(), 19.0);
            QCOMPARE(form().FlatDataEdit3->text(), QStringLiteral("1037,39")); // net of 1234,50 at 19 %
        } else {
            // The cents "19" give 1234 + 0,19 = 1234.19.
            QCOMPARE(stored("Brutto").toDouble(), 1234.19);
        }
    }

    // Pasted text with line breaks, tabs and control characters is stored
    // as one clean line.
    void pastedControlCharactersAreRemoved_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("stored");
        QTest::newRow("line break") << QStringLiteral("Müller\nKöln") << QStringLiteral("Müller Köln");
        QTest::newRow("tab and CR LF")
            << QStringLiteral("Gärtnerei\t\r\nSchmidt") << QStringLiteral("Gärtnerei Schmidt");
        // Line breaks and tabs, also a run of them, become a single space; NUL and escape are
        // dropped without leaving a space.
        QTest::newRow("NUL and escape")
            << QStringLiteral("Ma") + QChar(0) + QStringLiteral("ier") + QChar(0x1B)
            << QStringLiteral("Maier");
    }
    void pastedControlCharactersAreRemoved()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, stored);
        form().HoverButton1Click();
        type(form().FlatDataMemo1, "5");
        form().FlatDataEdit8->setFocus();
        QGuiApplication::clipboard()->setText(pasted);
        // Ctrl+V into the name edit; the cleaning already shows in the edit before any save.
        QTest::keyClick(form().FlatDataEdit8, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form().FlatDataEdit8->text(), stored);
        save();
        QVERIFY2(m_boxes.seen.isEmpty(), m_boxes.seen.isEmpty() ? "" : qPrintable(m_boxes.seen[0].text));
        // this-> reaches the member function, which the fetched QString named stored hides.
        QCOMPARE(this->stored("Name").toString(), stored);
    }

    // 10,70 at 7 % gives net 10.7 / 1.07 = 10 and VAT 0.7 with the binary rest kept in the stored
    // double; -5 euros with 50 cents give -5,50, so the cents follow the sign of the euros; empty
    // fields count as 0 and spell "null".
    void workedExamples_data()
    {
        QTest::addColumn<QString>("euro");
        QTest::addColumn<QString>("cent");
        QTest::addColumn<QString>("mwst");
        QTest::addColumn<double>("brutto");
        QTest::addColumn<double>("netto");
        QTest::addColumn<double>("mwstEuro");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("worte");
        QTest::newRow("119") << "119"
                             << "0"
                             << "19" << 119.0 << 100.0 << 19.0 << "100,00 19,00"
                             << "einhundertneunzehn";
        QTest::newRow("10,70") << "10"
                               << "70"
                               << "7" << 10.7 << 10.0 << 0.69999999999709 << "10,00 0,70"
                               << "zehn";
        // Net 1234.56 / 1.19 = 1037.445…, shown rounded as 1037,45; VAT 1234.56 − 1037.445… =
        // 197.114…, shown as 197,11.
        QTest::newRow("1234,56") << "1234"
                                 << "56"
                                 << "19" << 1234.56 << 1037.44537815079 << 197.114621849731
                                 << "1037,45 197,11"
                                 << "eintausendzweihundertvierunddreissig";
        QTest::newRow("-5,50") << "-5"
                               << "50"
                               << "19" << -5.5 << -4.62184873949445 << -0.878151260505547 << "-4,62 -0,88"
                               << "minus fünf";
        QTest::newRow("empty") << ""
                               << ""
                               << "" << 0.0 << 0.0 << 0.0 << "0,00 0,00"
                               << "null";
    }
    void workedExamples()
    {
        QFETCH(QString, euro);
        QFETCH(QString, cent);
        QFETCH(QString, mwst);
        QFETCH(double, brutto);
        QFETCH(double, netto);
        QFETCH(double, mwstEuro);
        QFETCH(QString, shown);
        QFETCH(QString, worte);
        enterAmount(euro, cent, mwst);
        type(form().FlatDataEdit8, "Meier");
        // A receipt over nothing is saved once the user confirms it.
        m_boxes.answer = QMessageBox::Yes;
        save();
        // Only the zero row asks; its box is removed from the record so the check below still
        // rejects any other box.
        if (brutto == 0) {
            QCOMPARE(m_boxes.seen.size(), 1);
            QCOMPARE(m_boxes.seen[0].text,
                     QStringLiteral("Die Quittung lautet über 0,00 €. Trotzdem speichern?"));
            m_boxes.seen.clear();
        }
        QVERIFY2(m_boxes.seen.isEmpty(), m_boxes.seen.isEmpty() ? "" : qPrintable(m_boxes.seen[0].text));
        QCOMPARE(stored("Brutto").toDouble(), brutto);
        QCOMPARE(stored("Netto").toDouble(), netto);
        QCOMPARE(stored("Mwst_Euro").toDouble(), mwstEuro);
        QCOMPARE(stored("Worte").toString(), worte);
        // Net and VAT as shown, two decimals each with a decimal comma.
        QCOMPARE(form().FlatDataEdit3->text() + " " + form().FlatDataEdit2->text(), shown);
    }

    void badInputKeepsTheReceiptInEdit_data()
    {
        QTest::addColumn<QString>("euro");
        QTest::addColumn<QString>("mwst");
        QTest::addColumn<QString>("message");
        // The bad text is typed last, so that the save finds it still in its
        // field (leaving a field with a text that is no number reports there).
        // A rate of -100 does not fit the two-character field; the arithmetic's
        // own test covers it.
        QTest::newRow("euros with a comma") << "12,5"
                                            << "19"
                                            << "'12,5,50' ist kein gültiger Fließkommawert.";
        QTest::newRow("letter that slips through") << "1E"
                                                   << "19"
                                                   << "'1E,50' ist kein gültiger Fließkommawert.";
        QTest::newRow("blank VAT rate") << "12"
                                        << " "
                                        << "' ' ist kein gültiger Fließkommawert.";
        QTest::newRow("beyond six bytes") << "1" + QString(39, '0') << "19"
                                          << "Überlauf bei Fließkommaoperation.";
        // 99999999999 is above 2147483647, the largest 32-bit int, so the euros are refused as an
        // integer, and the message quotes them without the cents.
        QTest::newRow("euros beyond 32 bits") << "99999999999"
                                              << "19"
                                              << "'99999999999' ist kein gültiger Integerwert.";
    }
    void badInputKeepsTheReceiptInEdit()
    {
        QFETCH(QString, euro);
        QFETCH(QString, mwst);
        QFETCH(QString, message);
        // A good receipt first, with name and day; one field is then spoiled, so the error comes
        // from the save and not from an earlier step.
        enterAmount("1", "50", "19");
        type(form().FlatDataEdit8, "Meier");
        type(form().FlatDataEditDate1, "1.12.26");
        // For the blank rate row, euro holds the good value "12" and only the rate is at fault.
        if (mwst.trimmed().isEmpty()) {
            form().FlatDataMemo1->setFocus();
            form().FlatDataMemo1->selectAll();
            type(form().FlatDataMemo1, euro, false);
            form().FlatDataEdit15->setFocus();
            form().FlatDataEdit15->setText(mwst); // a blank that the field's keys would refuse
        } else {
            form().FlatDataMemo1->setFocus();
            form().FlatDataMemo1->selectAll();
            type(form().FlatDataMemo1, euro, false);
        }
        save();
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, message);
        QCOMPARE(m_boxes.seen[0].caption, QStringLiteral("Rendalix"));
        // The failure leaves the insert open, the two old records alone and the typed texts in
        // place.
        QCOMPARE(receipts().state(), TDataSetState::dsInsert);
        QCOMPARE(receipts().recordCount(), 2);
        QCOMPARE(form().FlatDataMemo1->text(), euro);
        QCOMPARE(form().FlatDataEdit8->text(), QStringLiteral("Meier"));
    }

    // A failing step shows its error once, in a real message box that takes
    // the activation from the field: the field does not report its text a
    // second time, and the focus comes back to it with the text selected.
    void aFailedSaveShowsOneBox_data()
    {
        QTest::addColumn<QString>("euro");
        QTest::addColumn<QString>("mwst");
        QTest::addColumn<QString>("faulty");
        QTest::addColumn<QString>("message");
        QTest::newRow("rate 1e, cursor left in it") << "10"
                                                    << "1e"
                                                    << "FlatDataEdit15"
                                                    << "'1e' ist kein gültiger Fließkommawert.";
        QTest::newRow("euros 682 and Enter") << "682\n"
                                             << ""
                                             << "FlatDataMemo1"
                                             << "'682\n,0' ist kein gültiger Fließkommawert.";
    }
    void aFailedSaveShowsOneBox()
    {
        QFETCH(QString, euro);
        QFETCH(QString, mwst);
        QFETCH(QString, faulty);
        QFETCH(QString, message);
        // The timer closes any modal QMessageBox every 20 ms and records its text, so a second box
        // would show up in shown.
        Dialogs::setHandlerForTesting({}); // real boxes, closed by OK below
        QStringList shown;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown << box->text();
                box->accept();
            }
        });
        closer.start(20);

        form().HoverButton1Click();
        type(form().FlatDataEditDate1, "1.12.26");
        form().FlatDataMemo1->setFocus();
        for (QChar c : euro)
            QTest::keyClick(form().FlatDataMemo1, c == '\n' ? Qt::Key_Return : Qt::Key(c.unicode()));
        if (!mwst.isEmpty()) {
            form().FlatDataEdit15->setFocus();
            QTest::keyClicks(form().FlatDataEdit15, mwst);
        }
        save();
        QTest::qWait(200); // a late second box would open by now
        closer.stop();
        // Puts the recorder back for the tests that follow.
        m_boxes.install();
        QCOMPARE(shown, QStringList({message}));
        // The window's focus, which it has again once the box is gone.
        QWidget* field = form().findChild<QWidget*>(faulty);
        // The window's own focus widget, kept while the box held the activation.
        QCOMPARE(form().focusWidget(), field);
        // A line edit's whole text is selected; the euros, which are not a QLineEdit, are checked
        // through their text cursor.
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            QCOMPARE(edit->selectedText(), edit->text());
        else
            QCOMPARE(form().FlatDataMemo1->textCursor().selectedText().size(),
                     form().FlatDataMemo1->text().size());
        QCOMPARE(receipts().state(), TDataSetState::dsInsert);
    }

    // A receipt is a tax record: without its day it is not saved, and the
    // receipt stays as typed; one over nothing asks first.
    void aReceiptNeedsItsDayAndAReasonToBeZero_data()
    {
        QTest::addColumn<QString>("euro");
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("saved");
        QTest::newRow("ohne Datum") << "12"
                                    << "" << int(QMessageBox::Yes)
                                    << "Die Quittung hat kein Datum. Geben Sie das Datum ein; ohne gültiges "
                                       "Datum wird eine Quittung nicht gespeichert."
                                    << false;
        QTest::newRow("0,00, nicht gewollt")
            << "0"
            << "1.12.26" << int(QMessageBox::No) << "Die Quittung lautet über 0,00 €. Trotzdem speichern?"
            << false;
        QTest::newRow("0,00, gewollt") << "0"
                                       << "1.12.26" << int(QMessageBox::Yes)
                                       << "Die Quittung lautet über 0,00 €. Trotzdem speichern?" << true;
    }
    void aReceiptNeedsItsDayAndAReasonToBeZero()
    {
        QFETCH(QString, euro);
        QFETCH(QString, day);
        QFETCH(int, answer);
        QFETCH(QString, said);
        QFETCH(bool, saved);
        // Cents 0 at 19 %; the day is typed only when the row gives one.
        enterAmount(euro, "0", "19");
        type(form().FlatDataEdit8, "Meier");
        if (!day.isEmpty())
            type(form().FlatDataEditDate1, day);
        m_boxes.answer = QMessageBox::StandardButton(answer);
        // save(false) leaves an empty day empty, so the missing day reaches the save itself.
        save(false);
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, said);
        // Saved means browse and a third record; otherwise the insert stays with the typed name.
        QCOMPARE(receipts().state(), saved ? TDataSetState::dsBrowse : TDataSetState::dsInsert);
        QCOMPARE(receipts().recordCount(), saved ? 3 : 2);
        QCOMPARE(form().FlatDataEdit8->text(), QStringLiteral("Meier"));
    }

    void savingWhileBrowsingSetsTheTextsThenFails()
    {
        // The rate is emptied first; the save puts "0" back and writes "null" into the words
        // before it fails on browse mode.
        form().FlatDataEdit15->setText(QString());
        save();
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("Datenmenge weder im Editier- noch im Einfügemodus."));
        QCOMPARE(form().FlatDataEdit15->text(), QStringLiteral("0"));
        QCOMPARE(form().FlatDataEdit18->text(), QStringLiteral("null"));
    }

    void centTextStaysTrue_data()
    {
        QTest::addColumn<QString>("cent");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("brutto");
        QTest::newRow("05 is five cents") << "05"
                                          << "5" << 12.05;
        QTest::newRow("5 is fifty cents") << "5"
                                          << "5" << 12.5;
        QTest::newRow("50") << "50"
                            << "50" << 12.5;
    }
    // "05" is five cents yet shown as "5"; re-saving after "Ändern" must keep 12.05, although the
    // same "5" typed anew means 12.50.
    void centTextStaysTrue()
    {
        QFETCH(QString, cent);
        QFETCH(QString, shown);
        QFETCH(double, brutto);
        enterAmount("12", cent, "19");
        type(form().FlatDataEdit8, "Meier");
        save();
        QCOMPARE(form().FlatDataEdit1->text(), shown);
        QCOMPARE(stored("Brutto").toDouble(), brutto);
        // "Ändern" and "Speichern" again without touching the amount.
        form().HoverButton2Click();
        save();
        QVERIFY(m_boxes.seen.isEmpty());
        QCOMPARE(stored("Brutto").toDouble(), brutto);
        // A digit typed anew always means tenths.
        form().HoverButton2Click();
        form().FlatDataEdit1->setFocus();
        form().FlatDataEdit1->selectAll();
        type(form().FlatDataEdit1, "5", false);
        QTest::keyClick(form().FlatDataEdit1, Qt::Key_Tab);
        save();
        QCOMPARE(stored("Brutto").toDouble(), 12.5);
    }

    // Clicking a program-filled field shows an information box: the number and net fields share
    // one text, the words field has another; the third box is waited for with QTRY_COMPARE.
    void informationMessages()
    {
        QTest::mouseClick(form().FlatDataEdit10, Qt::LeftButton);
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].caption, QStringLiteral("Weitere Infos, klicken Sie auf Hilfe oder F1"));
        QCOMPARE(m_boxes.seen[0].icon, QMessageBox::Information);
        QCOMPARE(m_boxes.seen[0].text,
                 QStringLiteral("Die Felder \"Nr\" + \"MwSt EUR\" + \"Netto\" werden beim Speichern "
                                "automatisch vom Programm ausgefüllt. "));
        QTest::mouseClick(form().FlatDataEdit18, Qt::LeftButton);
        QCOMPARE(m_boxes.seen.size(), 2);
        QCOMPARE(m_boxes.seen[1].text, QStringLiteral("Das Feld wird automatisch vom Programm ausgefüllt. "));
        QTest::mouseClick(form().FlatDataEdit3, Qt::LeftButton);
        QTRY_COMPARE(m_boxes.seen.size(), 3);
        QCOMPARE(m_boxes.seen[2].text, m_boxes.seen[0].text);
        // The clicks leave the shown number as it was.
        QCOMPARE(form().FlatDataEdit10->text(), QStringLiteral("2"));
    }

    // What the program fills cannot be typed over, neither while browsing
    // nor in a receipt being entered; "Speichern" still writes it.
    void programFilledFieldsRefuseTyping()
    {
        // In browse, typing and Backspace change neither the text nor the table state, so these
        // fields never start an edit.
        for (TFlatDataEdit* e :
             {form().FlatDataEdit10, form().FlatDataEdit3, form().FlatDataEdit2, form().FlatDataEdit18}) {
            const QString before = e->text();
            e->setFocus();
            TestSupport::typeKeys(e, "7");
            QTest::keyClick(e, Qt::Key_Backspace);
            QCOMPARE(e->text(), before);
            QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        }
        // In a new receipt, net and words stay empty when typed at, yet the save fills them from
        // 12,50 at 19 %.
        enterAmount("12", "50", "19");
        for (TFlatDataEdit* e : {form().FlatDataEdit3, form().FlatDataEdit18}) {
            e->setFocus();
            TestSupport::typeKeys(e, "7");
            QCOMPARE(e->text(), QString());
        }
        save();
        QCOMPARE(stored("Netto").toDouble(), 10.5042016806692);
        QCOMPARE(stored("Worte").toString(), QStringLiteral("zwölf"));
    }
};

QTEST_MAIN(TestSaveSequence)
#include "tst_savesequence.moc"

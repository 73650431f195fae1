/*
 * Opens the pocket calculator dialog through the main window's Taschenrechner action and checks
 * its look, what OK and Cancel leave behind, its keyboard handling and its pop-up menu. run
 * installs a dialog hook that queues the test's actions until the dialog is shown, triggers the
 * action, and then removes the hook. Each test collects values into locals inside its lambda and
 * compares most of them after run returns. Beeps are counted through the Dialogs beep hook set in
 * initTestCase and reset to zero before each test.
 */
#include "calc/CalculatorForm.h"
#include "calc/PocketCalculator.h"
#include "support/MainWindowFixture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QTimer>

// Notes whether a button is drawn down.
class PaintWatch : public QObject
{
public:
    // Paint events on the button are filtered, and the flag is set if any paint happens while the
    // button is down. The event is never consumed. The flag is held by reference, so it must
    // outlive the watch.
    PaintWatch(QAbstractButton* button, bool& down) : m_button(button), m_down(down)
    {
        button->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && m_button->isDown())
            m_down = true;
        return false;
    }

private:
    QAbstractButton* m_button;
    bool& m_down;
};

// The calculator dialog as "Extras – Taschenrechner" runs it, driven through
// its buttons and the keyboard.
class TestCalculatorForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<TForm1> m_form;
    int m_beeps = 0;

    // Runs the calculator from the menu; `act` drives the shown dialog.
    void run(const std::function<void(TPocketCalculatorForm&)>& act)
    {
        TPocketCalculator::setDialogHookForTesting([act](TPocketCalculatorForm& d) {
            // The single shot is tied to the dialog and runs from its event loop. The visibility
            // and exposure checks ensure the widgets are on screen before act clicks them. If act
            // leaves the dialog open it is rejected, so the action can return.
            QTimer::singleShot(0, &d, [&d, act] {
                QTRY_VERIFY(d.isVisible());
                QVERIFY(QTest::qWaitForWindowExposed(&d));
                act(d);
                if (d.isVisible())
                    d.reject();
            });
        });
        m_form->Taschenrechner1->trigger();
        // Clearing the hook keeps any later opening of the dialog free of this test's actions.
        TPocketCalculator::setDialogHookForTesting({});
    }

    static void click(const std::initializer_list<TCalcButton*>& buttons)
    {
        for (TCalcButton* b : buttons)
            QTest::mouseClick(b, Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        TestSupport::freshTables();
        // Dialog beeps are counted in m_beeps instead of sounding, which keyboard() uses to see
        // the beep on OK.
        Dialogs::setBeepForTesting([this] { ++m_beeps; });
        m_form = TestSupport::startMainWindow();
    }
    void cleanupTestCase() { m_form.reset(); }
    void init() { m_beeps = 0; }

    // Caption, size, the buttons' places, colours and pictures.
    void layout()
    {
        QString title;
        QSize size;
        QRect ok, back, equals, mc;
        QColor divide, root, clear, digit;
        bool pictures = false;
        QString separator, display, mark;
        run([&](TPocketCalculatorForm& d) {
            title = d.windowTitle();
            size = d.size();
            ok = d.BtnOK->geometry();
            back = d.BtnBack->geometry();
            equals = d.BtnEquals->geometry();
            mc = d.BtnMC->geometry();
            divide = d.BtnDiv->palette().color(QPalette::ButtonText);
            root = d.BtnSqrt->palette().color(QPalette::ButtonText);
            clear = d.BtnClear->palette().color(QPalette::ButtonText);
            digit = d.Btn7->palette().color(QPalette::ButtonText);
            pictures = true;
            // Each of these buttons must show an icon and no text; one failure turns pictures
            // false.
            for (TCalcButton* b : {d.BtnOK, d.BtnCancel, d.BtnSign, d.BtnMul, d.BtnSub, d.BtnAdd})
                pictures = pictures && !b->icon().isNull() && b->text().isEmpty();
            separator = d.BtnDecimal->text();
            display = d.DisplayLabel->text();
            mark = d.MemoryLabel->text();
        });
        QCOMPARE(title, QStringLiteral("Taschenrechner"));
        QCOMPARE(size, QSize(242, 159));
        QCOMPARE(ok, QRect(47, 6, 36, 22));
        QCOMPARE(back, QRect(145, 6, 44, 22));
        QCOMPARE(equals, QRect(199, 104, 36, 22));
        QCOMPARE(mc, QRect(5, 32, 36, 22));
        QCOMPARE(divide, QColor(128, 0, 128));
        QCOMPARE(root, QColor(0, 0, 128));
        QCOMPARE(clear, QColor(128, 0, 0));
        // Digit buttons keep the application's default text colour, unlike the coloured operator
        // and clear buttons.
        QCOMPARE(digit, QApplication::palette().color(QPalette::ButtonText));
        QVERIFY(pictures);
        QCOMPARE(separator, QStringLiteral(","));
        QCOMPARE(display, QStringLiteral("0"));
        QVERIFY(mark.isEmpty());
    }

    // "2", "+", "3", OK accepts 3: the pending addition is not carried out.
    // Reopening shows the accepted value and keeps the memory.
    void okAcceptsTheDisplayAndKeepsMemory()
    {
        run([&](TPocketCalculatorForm& d) {
            // 4 and MS store 4 and light the M mark. 2 + 3 then leaves 3 on the display with the
            // addition pending, and OK takes that 3 as the component's Value.
            click({d.Btn4, d.BtnMS, d.Btn2, d.BtnAdd, d.Btn3});
            QCOMPARE(d.MemoryLabel->text(), QStringLiteral("M"));
            QTest::mouseClick(d.BtnOK, Qt::LeftButton);
            QVERIFY(!d.isVisible());
        });
        QCOMPARE(m_form->PocketCalculator1->Value, 3.0);
        QCOMPARE(m_form->PocketCalculator1->memory(), 4.0);

        QString shown, mark;
        run([&](TPocketCalculatorForm& d) {
            shown = d.DisplayLabel->text();
            mark = d.MemoryLabel->text();
            click({d.BtnMC}); // lost: cancelled
            QTest::mouseClick(d.BtnCancel, Qt::LeftButton);
        });
        // The reopened dialog starts from the accepted 3 and the stored 4. Cancel leaves Value and
        // memory untouched.
        QCOMPARE(shown, QStringLiteral("3"));
        QCOMPARE(mark, QStringLiteral("M"));
        QCOMPARE(m_form->PocketCalculator1->memory(), 4.0);
        QCOMPARE(m_form->PocketCalculator1->Value, 3.0);
    }

    // Keys press their buttons visibly for 20 ms; Escape clears instead of
    // closing, Enter computes; OK in the error beeps and stays open.
    void keyboard()
    {
        qint64 pressMs = 0;
        QString afterKeys, afterEscape, afterEnter, error;
        bool openAfterOk = false;
        int beepsOnOk = 0;
        run([&](TPocketCalculatorForm& d) {
            // The button is painted down before it is clicked.
            bool wasDown = false;
            PaintWatch watch(d.Btn7, wasDown);
            QElapsedTimer t;
            t.start();
            QTest::keyClick(&d, Qt::Key_7);
            // keyClick returns after the key is released, so the elapsed time spans the visible
            // press, which must be at least 20 ms.
            pressMs = t.elapsed();
            QVERIFY(wasDown);
            QVERIFY(!d.Btn7->isDown());
            QCOMPARE(d.DisplayLabel->text(), QStringLiteral("7"));
            // After 7, the keys *6,5 leave the operand 6,5 shown. Enter then computes 7 times 6,5
            // = 45,5, and Escape clears to 0 without closing the dialog.
            QTest::keyClicks(&d, QStringLiteral("*6,5"));
            afterKeys = d.DisplayLabel->text();
            QTest::keyClick(&d, Qt::Key_Return);
            afterEnter = d.DisplayLabel->text();
            QTest::keyClick(&d, Qt::Key_Escape);
            afterEscape = d.DisplayLabel->text();
            QTest::keyClicks(&d, QStringLiteral("5/0="));
            error = d.DisplayLabel->text();
            // OK while Error is shown beeps once and keeps the dialog open. C then leaves the
            // error, so Cancel can close it.
            const int before = m_beeps;
            QTest::mouseClick(d.BtnOK, Qt::LeftButton);
            beepsOnOk = m_beeps - before;
            openAfterOk = d.isVisible();
            QTest::keyClick(&d, Qt::Key_C);
            QTest::mouseClick(d.BtnCancel, Qt::LeftButton);
        });
        QVERIFY(pressMs >= 20);
        QCOMPARE(afterKeys, QStringLiteral("6,5"));
        QCOMPARE(afterEnter, QStringLiteral("45,5"));
        QCOMPARE(afterEscape, QStringLiteral("0"));
        QCOMPARE(error, QStringLiteral("Error"));
        QCOMPARE(beepsOnOk, 1);
        QVERIFY(openAfterOk);
    }

    // The pop-up menu: copy, and paste only while the clipboard holds text.
    void copyAndPaste()
    {
        QApplication::clipboard()->setText(QStringLiteral("12,5 €"));
        QString pasted, copied;
        bool pasteEnabled = false;
        run([&](TPocketCalculatorForm& d) {
            // The menu is never popped up, so aboutToShow is emitted by hand. This lets the menu
            // update itself as on opening, including whether Paste is enabled.
            Q_EMIT d.PopupMenu->aboutToShow();
            pasteEnabled = d.PasteItem->isEnabled();
            // Paste reads 12,5 € as 12,5, and Copy puts the display text back on the system
            // clipboard.
            d.PasteItem->trigger();
            pasted = d.DisplayLabel->text();
            d.CopyItem->trigger();
            copied = QApplication::clipboard()->text();
        });
        QVERIFY(pasteEnabled);
        QCOMPARE(pasted, QStringLiteral("12,5"));
        QCOMPARE(copied, QStringLiteral("12,5"));
    }
};

QTEST_MAIN(TestCalculatorForm)
#include "tst_calculatorform.moc"

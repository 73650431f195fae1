/*
 * Drives a TCalculator only through its key() entry point and its callback members, then checks
 * the display text, status, memory and how often beep and the other hooks fired. The type helper
 * turns a compact string into key calls, so each row in keys_data is a key sequence with the
 * expected display and beep count, which keys() replays on a fresh calculator. The other slots set
 * hooks such as beep, onError, onMemoryChange, onCalcKey and the clipboard functions before
 * typing, because the calculator reports through them.
 */
#include "calc/Calculator.h"

#include <QTest>

// The calculator's logic, fed with key sequences. In the sequences "b" is
// Backspace, "E" Escape, "\n" Enter; the rest are the keys themselves.
class TestCalculator : public QObject
{
    Q_OBJECT

    static void type(TCalculator& c, const QString& keys)
    {
        // Each character is one key. Only b, E and newline are mapped to named keys, so Q, R, C
        // and the underscore reach key(QChar) unchanged. The rows below use them for square root,
        // reciprocal, clear and sign change.
        for (QChar k : keys) {
            if (k == QLatin1Char('b'))
                c.key(TCalculator::Backspace);
            else if (k == QLatin1Char('E'))
                c.key(TCalculator::Escape);
            else if (k == QLatin1Char('\n'))
                c.key(TCalculator::Enter);
            else
                c.key(k);
        }
    }

private Q_SLOTS:
    void keys_data()
    {
        // The columns are the keys typed, the exact display text expected afterwards, and how
        // often the beep callback should have fired over the whole sequence.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("beeps");
        QTest::newRow("start") << ""
                               << "0" << 0;
        QTest::newRow("digits") << "120"
                                << "120" << 0;
        QTest::newRow("leading zero replaced") << "007"
                                               << "7" << 0;
        // 100+10% shows 110 because 10% is taken of the first operand (10 of 100) and added.
        // 200*10% shows the percentage itself, 20. 200-15% shows 200 minus 30, which is 170.
        QTest::newRow("percent of a sum") << "100+10%"
                                          << "110" << 0;
        QTest::newRow("percent of a product") << "200*10%"
                                              << "20" << 0;
        QTest::newRow("percent taken off") << "200-15%"
                                           << "170" << 0;
        // 2++3= gives 5 and 2+*3= gives 6, so a second operator in a row replaces the pending one
        // instead of being applied.
        QTest::newRow("second operator replaces the first") << "2++3="
                                                            << "5" << 0;
        QTest::newRow("operator changed") << "2+*3="
                                          << "6" << 0;
        // 2+3*4= gives 20, not 14: the chain is evaluated left to right, and each operator applies
        // to the result so far.
        QTest::newRow("chain") << "2+3*4="
                               << "20" << 0;
        QTest::newRow("enter computes") << "7-2\n"
                                        << "5" << 0;
        QTest::newRow("division by zero") << "5/0="
                                          << "Error" << 1;
        // After 5/0= the display stays at Error, and the following digits, operator, Q and
        // Backspace add no further beep. Only C or Escape leaves the error, after which 4 starts a
        // fresh number.
        QTest::newRow("error ignores all but C") << "5/0=123+Qb"
                                                 << "Error" << 1;
        QTest::newRow("C leaves the error") << "5/0=C4"
                                            << "4" << 1;
        QTest::newRow("Escape leaves the error") << "5/0=E4"
                                                 << "4" << 1;
        QTest::newRow("square root") << "81Q"
                                     << "9" << 0;
        // 4_Q makes -4, and taking its root is an error, as is 0R, the reciprocal of zero. Each of
        // these beeps once.
        QTest::newRow("root of a negative") << "4_Q"
                                            << "Error" << 1;
        QTest::newRow("reciprocal") << "4R"
                                    << "0,25" << 0;
        QTest::newRow("reciprocal of zero") << "0R"
                                            << "Error" << 1;
        QTest::newRow("sign") << "12_"
                              << "-12" << 0;
        // The separator is the comma, and the point key types it too. In 1,5.2, the second and
        // third separators in the same number are dropped without a beep, leaving 1,52.
        QTest::newRow("separator once") << "1,5.2,"
                                        << "1,52" << 0;
        QTest::newRow("point types the comma") << "3.25"
                                               << "3,25" << 0;
        QTest::newRow("separator starts a number") << "5+,5="
                                                   << "5,5" << 0;
        QTest::newRow("backspace") << "123bb"
                                   << "1" << 0;
        QTest::newRow("backspace to zero") << "7b"
                                           << "0" << 0;
        // Backspace on -7 removes the digit and leaves 0 rather than a bare minus. On a computed
        // result it clears to 0 instead of editing the digits.
        QTest::newRow("backspace on a negative") << "7_b"
                                                 << "0" << 0;
        QTest::newRow("backspace on a result") << "2+3=b"
                                               << "0" << 0;
        // Fifteen digits is the limit, so the sixteenth is refused with a beep. The sign does not
        // count: after 14 digits and _, the 5 is the fifteenth digit and the 6 is refused.
        QTest::newRow("sixteenth digit refused") << "1234567890123456"
                                                 << "123456789012345" << 1;
        QTest::newRow("but not after a minus") << "12345678901234_56"
                                               << "-123456789012345" << 1;
        QTest::newRow("small plain") << "1R"
                                     << "1" << 0;
        // 0,0001 is still shown plainly, while 1/100000 switches to scientific form as 1E-5. A
        // fractional mantissa keeps the comma (2,5E-5), and fifteen nines times ten shows fourteen
        // decimals before E15.
        QTest::newRow("0.0001 plain") << "10000R"
                                      << "0,0001" << 0;
        QTest::newRow("0.00001 scientific") << "100000R"
                                            << "1E-5" << 0;
        QTest::newRow("0.000025 scientific") << "40000R"
                                             << "2,5E-5" << 0;
        QTest::newRow("large scientific") << "999999999999999*10="
                                          << "9,99999999999999E15" << 0;
        // A digit typed right after a result starts a new number rather than extending 1E-5.
        QTest::newRow("a fresh number after a result") << "100000R7"
                                                       << "7" << 0;
        // Twenty-three factors of fifteen nines reach about 10^345, beyond the largest double
        // (about 1,8E308), because each * computes the product so far. The whole sequence beeps
        // exactly once.
        QTest::newRow("beyond a double")
            << QStringLiteral("999999999999999") + QStringLiteral("*999999999999999").repeated(22) +
                   QStringLiteral("=")
            << "Error" << 1;
        QTest::newRow("clear") << "12+3C"
                               << "0" << 0;
    }
    void keys()
    {
        QFETCH(QString, keys);
        QFETCH(QString, display);
        QFETCH(int, beeps);
        TCalculator c;
        int beeped = 0;
        // The beep callback only counts calls, so the row's figure covers every beep across the
        // sequence.
        c.beep = [&] { ++beeped; };
        type(c, keys);
        QCOMPARE(c.displayText(), display);
        QCOMPARE(beeped, beeps);
    }

    void errorStateAndQuietBeep()
    {
        TCalculator c;
        int beeped = 0, errors = 0;
        c.beep = [&] { ++beeped; };
        c.onError = [&] { ++errors; };
        // With beepOnError off, the error still reaches onError once but never calls beep.
        c.beepOnError = false;
        type(c, QStringLiteral("1/0="));
        QCOMPARE(c.status(), TCalculator::Status::Error);
        // While in the error, the numeric display value reads 0 even though the text says Error.
        QCOMPARE(c.displayValue(), 0.0);
        QCOMPARE(errors, 1);
        QCOMPARE(beeped, 0);
        c.memoryStore(); // ignored in the error
        QCOMPARE(c.memory(), 0.0);
        c.memoryClear(); // acts in every status
        type(c, QStringLiteral("C"));
        // C leaves the error straight into Fresh, not Typing.
        QCOMPARE(c.status(), TCalculator::Status::Fresh);
    }

    // MS, MP, MR, MC; a digit after MR extends the recalled number.
    void memory()
    {
        TCalculator c;
        int changes = 0;
        c.onMemoryChange = [&] { ++changes; };
        type(c, QStringLiteral("12"));
        c.memoryStore();
        QCOMPARE(c.memory(), 12.0);
        type(c, QStringLiteral("3"));
        QCOMPARE(c.displayText(), QStringLiteral("3")); // a fresh number after MS
        c.memoryPlus();
        QCOMPARE(c.memory(), 15.0);
        type(c, QStringLiteral("C"));
        c.memoryRecall();
        QCOMPARE(c.displayText(), QStringLiteral("15"));
        QCOMPARE(c.status(), TCalculator::Status::Typing);
        type(c, QStringLiteral("7"));
        QCOMPARE(c.displayText(), QStringLiteral("157"));
        c.memoryClear();
        QCOMPARE(c.memory(), 0.0);
        // The count is 3 across MS, M+, MR and MC. The recall leaves the memory unchanged, and so
        // is the call that reports no change.
        QCOMPARE(changes, 3);
        // A recalled number in scientific notation takes no more digits.
        type(c, QStringLiteral("C100000R"));
        c.memoryStore();
        c.memoryRecall();
        type(c, QStringLiteral("7"));
        QCOMPARE(c.displayText(), QStringLiteral("1E-5"));
    }

    void keyEventSeesAndChangesKeys()
    {
        TCalculator c;
        QString seen;
        // The handler gets each key by reference and after upper-casing, so q arrives as Q and
        // acts as square root. It can also replace the key: 9 is rewritten to 8 before the
        // calculator sees it, so the root of 0 is followed by 8.
        c.onCalcKey = [&](QChar& k) {
            seen += k;
            if (k == QLatin1Char('9'))
                k = QLatin1Char('8');
        };
        type(c, QStringLiteral("q9"));
        QCOMPARE(seen, QStringLiteral("Q9")); // upper case first
        QCOMPARE(c.displayText(), QStringLiteral("8"));
    }

    void copyAndPaste_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("display");
        // A thousands point makes 1.234,50 € no number, and so does Müller; both drop the display
        // from 7 to 0. Surrounding blanks and a trailing € are accepted, and 1234,50 loses its
        // trailing zero.
        QTest::newRow("amount with currency") << "1.234,50 €"
                                              << "0";
        QTest::newRow("amount") << " 1234,50 € "
                                << "1234,5";
        QTest::newRow("plain") << "42"
                               << "42";
        QTest::newRow("no number") << "Müller"
                                   << "0";
    }
    void copyAndPaste()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, display);
        TCalculator c;
        QString copied;
        c.clipboardText = [&] { return clipboard; };
        c.setClipboardText = [&](const QString& t) { copied = t; };
        type(c, QStringLiteral("7"));
        c.key(TCalculator::PasteKey);
        QCOMPARE(c.displayText(), display);
        // The status stays Typing after every paste, including the ones that yielded no number.
        QCOMPARE(c.status(), TCalculator::Status::Typing); // left as it was
        c.key(TCalculator::CopyKey);
        // CopyKey hands exactly the display text to setClipboardText.
        QCOMPARE(copied, display);
    }

    void precisionAtLeastTwo()
    {
        TCalculator c;
        // A precision below two is raised to two. With four, 1/2 shows 0,5 without trailing zeros,
        // and 1/3 shows four decimals.
        c.setPrecision(1);
        QCOMPARE(c.precision(), 2);
        c.setPrecision(4);
        type(c, QStringLiteral("2R"));
        QCOMPARE(c.displayText(), QStringLiteral("0,5"));
        type(c, QStringLiteral("3R"));
        QCOMPARE(c.displayText(), QStringLiteral("0,3333"));
    }
};

// No widgets are needed, since TCalculator is driven only through calls and callbacks.
QTEST_GUILESS_MAIN(TestCalculator)
#include "tst_calculator.moc"

/*
 * Checks NumText's conversions between text and numbers or dates in the decimal-comma form, row by
 * row from QTest data tables. It covers float and integer parsing with what they reject, general
 * and two-decimal formatting with their rounding, and dates parsed against a fixed reference day.
 * The fixed-format rows are checked twice, through formatFixed and through appendFixed2, which
 * must produce the same text. A separate case confirms, when RENDALIX_TEST_LOCALE is set, that the
 * C library's decimal point is a comma.
 */
#include "db/NumText.h"

#include <QTest>
#include <clocale>

class TestNumText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The suite is meant to run where our users are: a C library that writes
    // and reads the decimal comma. A locale that failed to load would let
    // every number test pass for the wrong reason.
    void suiteRunsUnderItsLocale()
    {
        if (qEnvironmentVariableIsEmpty("RENDALIX_TEST_LOCALE"))
            QSKIP("run without the suite's locale");
        // localeconv reports the decimal point of the current C locale; anything but a comma means
        // the locale did not load.
        QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
    }

    void parseFloat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "119" << true << 119.0;
        QTest::newRow("comma") << "12,5" << true << 12.5;
        QTest::newRow("blanks") << "  7 " << true << 7.0;
        QTest::newRow("sign") << "-5,50" << true << -5.5;
        // The exponent scales the comma mantissa: 1,5 times 10^3 gives 1500.
        QTest::newRow("exponent") << "1,5E3" << true << 1500.0;
        QTest::newRow("bare comma") << "1," << true << 1.0;
        QTest::newRow("leading comma") << ",5" << true << 0.5;
        QTest::newRow("two commas") << "12,50,5" << false << 0.0;
        // Only the comma separates decimals; a point makes the text invalid.
        QTest::newRow("point") << "12.5" << false << 0.0;
        QTest::newRow("letters") << "12a" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("sign only") << "-" << false << 0.0;
        QTest::newRow("exponent without digits") << "1E" << false << 0.0;
        QTest::newRow("line break") << "12\n" << false << 0.0;
        QTest::newRow("plus") << "+5" << true << 5.0;
        // Overflow is rejected. Underflow, in the next rows, gives zero of the text's sign instead
        // of failing, even after 5000 zeros behind the comma.
        QTest::newRow("beyond the range") << "1E5000" << false << 0.0;
        QTest::newRow("below the range") << "-1E-5000" << true << -0.0;
        QTest::newRow("below the range, long") << "0," + QString(5000, QLatin1Char('0')) + "1" << true << 0.0;
        QTest::newRow("zero, huge exponent") << "0E99999" << true << 0.0;
    }
    void parseFloat()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        const auto v = NumText::parseFloat(text);
        QCOMPARE(v.has_value(), valid);
        if (valid)
            QCOMPARE(double(*v), value);
    }

    void parseInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "1234" << true << 1234;
        QTest::newRow("blanks before") << "  12" << true << 12;
        QTest::newRow("negative") << "-5" << true << -5;
        // A leading $ reads hexadecimal: 1F is 1 × 16 + 15 = 31.
        QTest::newRow("hex") << "$1F" << true << 31;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        // The minimum is built through a long long literal, because 2147483648 does not fit an int
        // before it is negated.
        QTest::newRow("min") << "-2147483648" << true << int(-2147483648LL);
        QTest::newRow("too big") << "2147483648" << false << 0;
        QTest::newRow("blank after") << "12 " << false << 0;
        QTest::newRow("decimal") << "12,5" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }
    void parseInt()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const auto v = NumText::parseInt(text);
        QCOMPARE(v.has_value(), valid);
        if (valid)
            QCOMPARE(*v, value);
    }

    void formatGeneral_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("five") << 5.0 << "5";
        QTest::newRow("half") << 12.5 << "12,5";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative") << -4.62184873949445 << "-4,62184873949445";
        // At most 15 significant digits are written: the 16-digit 10,50420168066924 loses its last
        // digit.
        QTest::newRow("15 digits") << 10.50420168066924 << "10,5042016806692";
        QTest::newRow("small fixed") << 0.00001 << "0,00001";
        // These two rows place the switch to scientific form between 0,00001 and 0,000001. At the
        // large end, 15 integer digits stay fixed and 16 switch.
        QTest::newRow("small scientific") << 0.000001 << "1E-6";
        QTest::newRow("15 integer digits") << 999999999999999.0 << "999999999999999";
        QTest::newRow("16 integer digits") << 1e15 << "1E15";
        QTest::newRow("large mantissa") << 1.5e20 << "1,5E20";
        // This value is exact in binary. Its 15 digits 10513,5786132812 are followed by a 5, a tie
        // that rounds away from zero to ...813, for either sign.
        QTest::newRow("tie away from zero") << 10513.57861328125 << "10513,5786132813";
        QTest::newRow("negative tie") << -10513.57861328125 << "-10513,5786132813";
    }
    void formatGeneral()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(NumText::formatGeneral(value), text);
    }

    void formatFixed_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 12.5 << "12,50";
        QTest::newRow("round up") << 0.69999999999709 << "0,70";
        QTest::newRow("round 2,00") << 1.99579831933079 << "2,00";
        QTest::newRow("round down") << 197.114621849731 << "197,11";
        QTest::newRow("negative") << -0.878151260505547 << "-0,88";
        // The double nearest 2.675 lies slightly below it, yet the expected text is 2,68: the rows
        // round the written decimal value, not the stored binary one.
        QTest::newRow("half away from zero") << 2.675 << "2,68";
        QTest::newRow("carry") << 9.999 << "10,00";
        // A negative value that rounds to zero is printed without a minus sign.
        QTest::newRow("negative zero") << -0.001 << "0,00";
        // 13 integer digits plus ,12 make 15 digits. The exact ,125 is a tie and rounds away from
        // zero to ,13 for both signs.
        QTest::newRow("exact tie at the 15th digit") << 1268479641328.125 << "1268479641328,13";
        QTest::newRow("negative exact tie") << -1268479641328.125 << "-1268479641328,13";
        // Here ,8125 rounds down to ,81, because what lies beyond the cent, 0,0025, is below half
        // a cent.
        QTest::newRow("tie beyond the cent") << 126847964132.8125 << "126847964132,81";
        QTest::newRow("half a cent") << 0.005 << "0,01";
        QTest::newRow("large") << 99999999999999.5 << "99999999999999,50";
    }
    // The exports' quick form of two decimals reads as the receipt's own.
    void formatFixed()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        // The leading x shows that appendFixed2 appends to what the array already holds rather
        // than replacing it.
        QCOMPARE(NumText::formatFixed(value, 2), text);
        QByteArray quick("x");
        NumText::appendFixed2(quick, value);
        QCOMPARE(quick, "x" + text.toUtf8());
    }

    void parseDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("short year") << "1.2.3" << QDate(2003, 2, 1);
        QTest::newRow("full") << "24.12.2026" << QDate(2026, 12, 24);
        // Against the reference day in 2026, the two-digit year 99 becomes 2099.
        QTest::newRow("two digits") << "05.07.99" << QDate(2099, 7, 5);
        // Without a year, the reference day's year 2026 is used; a trailing dot changes nothing.
        QTest::newRow("no year") << "3.4" << QDate(2026, 4, 3);
        QTest::newRow("trailing dot") << "3.4." << QDate(2026, 4, 3);
        QTest::newRow("invalid day") << "31.2.26" << QDate();
        QTest::newRow("letters") << "1.Mai" << QDate();
        QTest::newRow("one number") << "12" << QDate();
    }
    void parseDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        // Every row is parsed against 12 December 2026, so the year-less and two-digit rows have
        // fixed results.
        const auto d = NumText::parseDate(text, QDate(2026, 12, 12));
        QCOMPARE(d.has_value(), date.isValid());
        if (d)
            QCOMPARE(*d, date);
    }

    // Day, month and year are each written with two digits.
    void formatDate() { QCOMPARE(NumText::formatDate(QDate(2003, 2, 1)), QStringLiteral("01.02.03")); }
};

QTEST_GUILESS_MAIN(TestNumText)
#include "tst_numtext.moc"

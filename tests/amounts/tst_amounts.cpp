/*
 * Tests the amount helpers: German cent texts, the small-business warnings, worked gross, net and
 * VAT examples, the six-byte rounding of held(), error messages, integers in words, and a
 * randomized comparison with an independent computation. The comparison parses with strtold,
 * rounds each intermediate to 40 mantissa bits with independentHeld, and formats with snprintf to
 * 15 significant digits the way the program's general text does. CNumbers holds the C locale while
 * the reference runs, so printf and strtold use the point. Values lying exactly half-way between
 * two 15-digit decimals are skipped there, because printf rounds them to even.
 */
#include "amounts/Amounts.h"
#include "amounts/SmallBusiness.h"
#include "base/Errors.h"

#include <QRandomGenerator>
#include <QTest>
#include <cmath>
#include <cstring>
#include <locale.h>

using namespace Amounts;

namespace
{

// printf and strtold as the independent reference, read and written with
// the point whatever locale the suite runs under.
struct CNumbers {
    // Members initialise in declaration order: c is made first, then installed for this thread,
    // and previous keeps the locale to restore.
    locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    locale_t previous = uselocale(c);
    ~CNumbers()
    {
        uselocale(previous);
        freelocale(c);
    }
    CNumbers() = default;
    // Not copyable, so the locale is never restored or freed twice.
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;
};

// Six-byte rounding written independently, on the raw bits of the 80-bit value.
long double independentHeld(long double v, bool* overflow)
{
    *overflow = false;
    unsigned char raw[16] = {};
    // Reads the value in the x87 80-bit layout: bytes 0 to 7 hold the 64-bit mantissa with its
    // leading bit, byte 8 and the low 7 bits of byte 9 the exponent biased by 16383, the top bit
    // of byte 9 the sign.
    std::memcpy(raw, &v, 10);
    std::uint64_t mant;
    std::memcpy(&mant, raw, 8);
    const int sign = raw[9] >> 7;
    const int exp = ((raw[9] & 0x7f) << 8 | raw[8]) - 16383; // v = mant * 2^(exp-63)
    // Zero, and any value below 2^-128, comes back as 0: the "smallest" row keeps 2^-128, the
    // "underflow" row loses 2^-129.
    if (mant == 0)
        return 0;
    if (exp < -128)
        return 0;
    // The top 40 mantissa bits are kept; bit 23, the first dropped bit, decides the rounding, on
    // the magnitude, so ties go away from zero. 1 + 2^-40 has bit 23 set and becomes 1 + 2^-39; 1
    // + 2^-41 does not and stays 1.
    std::uint64_t kept = mant >> 24;
    const bool up = (mant >> 23) & 1;
    int e = exp;
    // A carry out of 40 bits happens only when all kept bits were ones: 2 - 2^-40 rounds to 2^40
    // units, halved with the exponent raised, giving exactly 2.0.
    if (up && ++kept == (std::uint64_t(1) << 40)) {
        kept >>= 1;
        ++e;
    }
    // 2^127 itself already overflows; 2^127 times (1 - 2^-40) is the largest value held.
    if (e >= 127) {
        *overflow = true;
        return 0;
    }
    // kept has its leading bit at 2^39, so the value is kept times 2^(e - 39).
    const long double r = std::ldexp((long double)kept, e - 39);
    return sign ? -r : r;
}

// Whether the value lies exactly half-way between two 15-digit decimals;
// printf rounds those to even, the program away from zero.
bool isDecimalTie(long double v)
{
    const CNumbers c;
    char buf[96];
    // Forty-one significant digits with the point removed; a tie has a 5 as its 16th digit
    // followed only by zeros.
    std::snprintf(buf, sizeof buf, "%.40Le", std::fabs(v));
    QByteArray digits = QByteArray(buf).left(QByteArray(buf).indexOf('e')).replace(".", "");
    return digits.mid(15).startsWith('5') && digits.mid(16).count('0') == digits.size() - 16;
}

QString independentText(long double v)
{
    if (v == 0)
        return "0";
    const CNumbers c;
    char buf[64];
    // %.14Le gives 15 significant digits, the precision of the program's general form.
    std::snprintf(buf, sizeof buf, "%.14Le", v);
    // d.dddddddddddddde±x: strip and place the point.
    QString s = QString::fromLatin1(buf);
    const int ePos = s.indexOf('e');
    const int exp10 = s.mid(ePos + 1).toInt();
    QString digits = s.left(ePos).remove('.').remove('-');
    // Trailing zeros go, so 1.00000000000000e+02 gives digits "1" and exponent 2, and the branch
    // below pads it to "100".
    while (digits.endsWith('0'))
        digits.chop(1);
    const QString sign = v < 0 ? "-" : "";
    // Exponents below -5 or from 15 on give the E form, such as "1,5E-6" for 1.5e-6.
    if (exp10 < -5 || exp10 >= 15)
        return sign + digits.left(1) + (digits.size() > 1 ? "," + digits.mid(1) : "") + "E" +
               QString::number(exp10);
    if (exp10 < 0)
        return sign + "0," + QString(-exp10 - 1, '0') + digits;
    if (digits.size() <= exp10 + 1)
        return sign + digits + QString(exp10 + 1 - digits.size(), '0');
    // Digits "105042016806692" with exponent 1 give "10,5042016806692", the net amount of the
    // "12,5" row.
    return sign + digits.left(exp10 + 1) + "," + digits.mid(exp10 + 1);
}

} // namespace

class TestAmounts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Amounts as people read them.
    void centsText_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        QTest::newRow("cents") << qint64(5) << QStringLiteral("0,05");
        QTest::newRow("thousands") << qint64(123456789) << QStringLiteral("1.234.567,89");
        QTest::newRow("negative") << qint64(-2500000) << QStringLiteral("-25.000,00");
    }
    void centsText()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        QCOMPARE(Amounts::centsText(cents), text);
    }

    // The small-business limits: the year before over 25.000 €, the year
    // itself over 100.000 €; at the limit is within it.
    void smallBusinessLimits_data()
    {
        QTest::addColumn<qint64>("year");
        QTest::addColumn<qint64>("previous");
        QTest::addColumn<QString>("begins"); // empty: no warning
        // The limits are inclusive: one cent over either one brings the warning; the previous
        // year's warning names 2025 when asked for 2026.
        QTest::newRow("within both") << qint64(9999999) << qint64(2400000) << QString();
        QTest::newRow("both at their limits") << qint64(10000000) << qint64(2500000) << QString();
        QTest::newRow("year before over 25.000 €")
            << qint64(0) << qint64(2500001)
            << QStringLiteral(
                   "Die Quittungen des Jahres 2025 ergeben 25.000,01 € und liegen über 25.000 €: Für 2026");
        QTest::newRow("this year over 100.000 €")
            << qint64(10000001) << qint64(0)
            << QStringLiteral(
                   "Die Quittungen des Jahres 2026 ergeben 100.000,01 € und liegen über 100.000 €");
    }
    void smallBusinessLimits()
    {
        QFETCH(qint64, year);
        QFETCH(qint64, previous);
        QFETCH(QString, begins);
        const QString said = SmallBusiness::warning(2026, year, previous);
        if (begins.isEmpty())
            QVERIFY2(said.isEmpty(), qPrintable(said));
        else
            QVERIFY2(said.startsWith(begins) && said.contains(QStringLiteral("§ 19 UStG")), qPrintable(said));
    }

    void workedExamples_data()
    {
        QTest::addColumn<QString>("euro");
        QTest::addColumn<QString>("cent");
        QTest::addColumn<QString>("mwst");
        QTest::addColumn<QString>("brutto");
        QTest::addColumn<QString>("netto");
        QTest::addColumn<QString>("mwstEuro");
        QTest::addColumn<QString>("worte");
        QTest::newRow("119") << "119"
                             << "0"
                             << "19"
                             << "119,0"
                             << "100"
                             << "19"
                             << "einhundertneunzehn";
        // The cents are appended as given, so "0" makes "119,0". The VAT 0,69999999999709 is the
        // held 10,70 (see the "10,70" rounding row) less the net 10.
        QTest::newRow("10,70") << "10"
                               << "70"
                               << "7"
                               << "10,70"
                               << "10"
                               << "0,69999999999709"
                               << "zehn";
        QTest::newRow("12,5") << "12"
                              << "5"
                              << "19"
                              << "12,5"
                              << "10,5042016806692"
                              << "1,99579831933079"
                              << "zwölf";
        QTest::newRow("1234,56") << "1234"
                                 << "56"
                                 << "19"
                                 << "1234,56"
                                 << "1037,44537815079"
                                 << "197,114621849731"
                                 << "eintausendzweihundertvierunddreissig";
        QTest::newRow("negative") << "-5"
                                  << "50"
                                  << "19"
                                  << "-5,50"
                                  << "-4,62184873949445"
                                  << "-0,878151260505547"
                                  << "minus fünf";
        QTest::newRow("zeros") << "0"
                               << "0"
                               << "0"
                               << "0,0"
                               << "0"
                               << "0"
                               << "null";
        // Without VAT the net amount is the gross amount as six bytes hold it.
        QTest::newRow("no VAT") << "12"
                                << "34"
                                << "0"
                                << "12,34"
                                << "12,3399999999965"
                                << "0"
                                << "zwölf";
    }
    void workedExamples()
    {
        QFETCH(QString, euro);
        QFETCH(QString, cent);
        QFETCH(QString, mwst);
        QFETCH(QString, brutto);
        QFETCH(QString, netto);
        QFETCH(QString, mwstEuro);
        QFETCH(QString, worte);
        QCOMPARE(grossText(euro, cent), brutto);
        const NetAndVat r = netAndVat(brutto, mwst);
        QCOMPARE(r.netto, netto);
        QCOMPARE(r.mwstEuro, mwstEuro);
        QCOMPARE(words(euro), worte);
    }

    void sixByteRounding_data()
    {
        QTest::addColumn<long double>("value");
        QTest::addColumn<long double>("held");
        // 2^-39 is one unit of the last of the 40 kept bits for values in [1, 2).
        const long double ulp1 = std::ldexp(1.0L, -39); // one unit of the 40th bit at 1.0
        QTest::newRow("exact") << 1.5L << 1.5L;
        QTest::newRow("tie rounds away") << 1.0L + ulp1 / 2 << 1.0L + ulp1;
        QTest::newRow("negative tie") << -(1.0L + ulp1 / 2) << -(1.0L + ulp1);
        QTest::newRow("below half") << 1.0L + ulp1 / 4 << 1.0L;
        QTest::newRow("carry into exponent") << 2.0L - ulp1 / 2 << 2.0L;
        QTest::newRow("10,70") << 10.7L << 10.699999999997089616954326629638671875L;
        QTest::newRow("smallest") << std::ldexp(1.0L, -128) << std::ldexp(1.0L, -128);
        QTest::newRow("underflow") << std::ldexp(1.0L, -129) << 0.0L;
        QTest::newRow("largest") << std::ldexp(1.0L, 127) * (1 - std::ldexp(1.0L, -40))
                                 << std::ldexp(1.0L, 127) * (1 - std::ldexp(1.0L, -40));
    }
    void sixByteRounding()
    {
        QFETCH(long double, value);
        QFETCH(long double, held);
        // The double comparison prints readable values on failure; the long double comparison also
        // catches differences finer than a double shows.
        QCOMPARE(double(Amounts::held(value)), double(held));
        QVERIFY(Amounts::held(value) == held);
    }

    void sixByteOverflow_data()
    {
        QTest::addColumn<long double>("value");
        QTest::newRow("2^127") << std::ldexp(1.0L, 127);
        // 2^127 times (1 - 2^-41) rounds up to 2^127 and so overflows.
        QTest::newRow("rounds up to 2^127") << std::ldexp(1.0L, 127) * (1 - std::ldexp(1.0L, -41));
        QTest::newRow("negative") << -std::ldexp(1.0L, 130);
        QTest::newRow("infinite") << (long double)INFINITY;
    }
    void sixByteOverflow()
    {
        QFETCH(long double, value);
        QVERIFY_THROWS_EXCEPTION(EOverflow, Amounts::held(value));
    }

    void errors_data()
    {
        QTest::addColumn<QString>("brutto");
        QTest::addColumn<QString>("mwst");
        QTest::addColumn<QString>("message");
        QTest::newRow("euros with a comma") << "12,5,50"
                                            << "19"
                                            << "'12,5,50' ist kein gültiger Fließkommawert";
        QTest::newRow("letters") << "1E,5"
                                 << "19"
                                 << "'1E,5' ist kein gültiger Fließkommawert";
        QTest::newRow("empty rate") << "12,5"
                                    << ""
                                    << "'' ist kein gültiger Fließkommawert";
        // A rate of -100 makes the divisor zero, reported as overflow even for 0 over 0.
        QTest::newRow("rate -100") << "12,5"
                                   << "-100"
                                   << "Überlauf bei Fließkommaoperation";
        QTest::newRow("zero over zero") << "0,0"
                                        << "-100"
                                        << "Überlauf bei Fließkommaoperation";
        QTest::newRow("exponent before the comma") << "1E40,0"
                                                   << "19"
                                                   << "'1E40,0' ist kein gültiger Fließkommawert";
        // 10^39 lies beyond 2^127, about 1.7e38. In the next row 10^37 divided by (100 - 99,99)
        // times 0.01, that is by 0.0001, gives 10^41, beyond it too.
        QTest::newRow("beyond six bytes") << "1" + QString(39, '0') + ",0"
                                          << "19"
                                          << "Überlauf bei Fließkommaoperation";
        QTest::newRow("quotient beyond") << "1" + QString(37, '0') + ",0"
                                         << "-99,99"
                                         << "Überlauf bei Fließkommaoperation";
    }
    void errors()
    {
        QFETCH(QString, brutto);
        QFETCH(QString, mwst);
        QFETCH(QString, message);
        try {
            netAndVat(brutto, mwst);
            // QFAIL returns rather than throws, so it is not caught by the handler below.
            QFAIL("no error");
        } catch (const ERendalixError& e) {
            QCOMPARE(e.message(), message);
        }
    }

    void integerTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        // Leading blanks and a "$" hexadecimal prefix are accepted ($10 is sixteen); a trailing
        // line break, a decimal and 3000000000, beyond 32-bit int, are rejected with the integer
        // message.
        QTest::newRow("blanks before") << "  12"
                                       << "zwölf";
        QTest::newRow("hex") << "$10"
                             << "sechzehn";
        QTest::newRow("line break") << "12\n"
                                    << "'12\n' ist kein gültiger Integerwert";
        QTest::newRow("decimal") << "12,5"
                                 << "'12,5' ist kein gültiger Integerwert";
        QTest::newRow("too large") << "3000000000"
                                   << "'3000000000' ist kein gültiger Integerwert";
    }
    void integerTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QString got;
        try {
            got = words(text);
        } catch (const ERendalixError& e) {
            got = e.message();
        }
        QCOMPARE(got, result);
    }

    void randomAmountsAgreeWithAnIndependentComputation()
    {
        // A fixed seed makes every run test the same 20000 cases. Euros range from -1000 to
        // 1998999, cents from 0 to 99, rates from -99 to 99; -99 leaves a divisor of 0.01.
        QRandomGenerator rng(7);
        for (int i = 0; i < 20000; ++i) {
            const QString euro = QString::number(qint64(rng.bounded(2000000)) - 1000);
            const QString cent = QString::number(rng.bounded(100));
            const QString mwst = QString::number(rng.bounded(-99, 100));
            const QString brutto = grossText(euro, cent);
            bool of = false;
            long double parsed = 0;
            {
                const CNumbers c;
                parsed = std::strtold(brutto.toLatin1().replace(',', '.').constData(), nullptr);
            }
            const long double b = independentHeld(parsed, &of);
            const long double m = independentHeld(mwst.toLongLong(), &of);
            // Each intermediate is rounded to six bytes: the net amount is gross over (rate + 100)
            // times 0.01, the VAT is gross less net.
            const long double n = independentHeld(b / ((m + 100) * 0.01L), &of);
            const long double v = independentHeld(b - n, &of);
            QVERIFY(!of);
            if (isDecimalTie(n) || isDecimalTie(v))
                continue; // covered by the tie row of formatGeneral's own test
            const NetAndVat r = netAndVat(brutto, mwst);
            if (r.netto != independentText(n) || r.mwstEuro != independentText(v))
                QFAIL(qPrintable(
                    QStringLiteral("%1 %2%: %3 %4 / %5 %6")
                        .arg(brutto, mwst, r.netto, r.mwstEuro, independentText(n), independentText(v))));
        }
    }
};

// QTEST_GUILESS_MAIN makes only a QCoreApplication; nothing here needs widgets.
QTEST_GUILESS_MAIN(TestAmounts)
#include "tst_amounts.moc"

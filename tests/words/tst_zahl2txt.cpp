/*
 * Checks that Zahl2Txt writes integers as German number words, first against a fixed table and
 * then against a second writing in this file for 200,000 seeded pseudo-random values. That second
 * writing splits a number into millions, thousands and a rest below 1000, and writes each group
 * with below1000. Only a whole number of 0 or 1 gets "null" or "eins"; inside a group a zero is
 * empty and a one is "ein".
 */
#include "words/zahl2txt.h"

#include <QRandomGenerator>
#include <QTest>

namespace
{

// An independent writing of the same rules, by groups of three digits.
QString below1000(unsigned n)
{
    // Index 0 is empty, so a zero digit adds nothing, and 1 is "ein" because a trailing one in a
    // compound stays short, as in 101 → "einhundertein".
    static const char* ones[] = {"",         "ein",      "zwei",     "drei",     "vier",
                                 "fünf",     "sechs",    "sieben",   "acht",     "neun",
                                 "zehn",     "elf",      "zwölf",    "dreizehn", "vierzehn",
                                 "fünfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn"};
    // Slots 0 and 1 are never read, since any rest below 20 comes from ones.
    static const char* tens[] = {"",        "",        "zwanzig", "dreissig", "vierzig",
                                 "fünfzig", "sechzig", "siebzig", "achtzig",  "neunzig"};
    QString s;
    if (n >= 100)
        s += QString::fromUtf8(ones[n / 100]) + "hundert";
    const unsigned r = n % 100;
    // Units come before "und" and then the tens: 34 gives "vier" + "und" + "dreissig".
    if (r < 20)
        s += QString::fromUtf8(ones[r]);
    else if (r % 10 == 0)
        s += QString::fromUtf8(tens[r / 10]);
    else
        s += QString::fromUtf8(ones[r % 10]) + "und" + QString::fromUtf8(tens[r / 10]);
    return s;
}

QString independent(qint64 n)
{
    // The argument is qint64, so negating the lowest qint32 value, -2147483648, does not overflow.
    if (n < 0)
        return "minus " + independent(-n);
    if (n == 0)
        return "null";
    if (n == 1)
        return "eins";
    // For 123456789 this gives millions 123, thousands 456 and rest 789.
    const qint64 millions = n / 1000000, thousands = n / 1000 % 1000, rest = n % 1000;
    QString s;
    // From 1000 millions on, the count of millions itself needs "tausend": 2147483647 has 2147
    // millions, written "zweitausend" + "einhundertsiebenundvierzig" + "millionen".
    if (millions == 1)
        s += "einemillion";
    else if (millions > 1)
        s += (millions >= 1000 ? below1000(unsigned(millions / 1000)) + "tausend" : QString()) +
             below1000(unsigned(millions % 1000)) + "millionen";
    if (thousands)
        s += below1000(unsigned(thousands)) + "tausend";
    return s + below1000(unsigned(rest));
}

} // namespace

class TestZahl2Txt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void words_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        const QList<QPair<int, const char*>> rows = {
            {0, "null"},
            {1, "eins"},
            {17, "siebzehn"},
            {18, "achtzehn"},
            {21, "einundzwanzig"},
            {30, "dreissig"},
            {100, "einhundert"},
            {101, "einhundertein"},
            {111, "einhundertelf"},
            {119, "einhundertneunzehn"},
            {1000, "eintausend"},
            {1234, "eintausendzweihundertvierunddreissig"},
            {2001, "zweitausendein"},
            {17000, "siebzehntausend"},
            {1000000, "einemillion"},
            {1000001, "einemillionein"},
            {2000000, "zweimillionen"},
            {123456789,
             "einhundertdreiundzwanzigmillionenvierhundertsechsundfünfzigtausendsiebenhundertneunundachtzig"},
            {2147483647, "zweitausendeinhundertsiebenundvierzigmillionenvierhundertdreiundachtzigtausendsechs"
                         "hundertsiebenundvierzig"},
            {-1, "minus eins"},
            {-21, "minus einundzwanzig"},
            {-5, "minus fünf"},
            {int(-2147483648LL), "minus "
                                 "zweitausendeinhundertsiebenundvierzigmillionenvierhundertdreiundachtzigtaus"
                                 "endsechshundertachtundvierzig"},
        };
        for (const auto& [n, text] : rows)
            QTest::newRow(QByteArray::number(n).constData()) << n << QString::fromUtf8(text);
    }
    void words()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(Zahl2Txt(n), text);
    }

    void innerWordOfZeroIsEmpty() { QCOMPARE(ZahlWort(0), QString()); }

    void randomValuesAgreeWithAnIndependentWriting()
    {
        QRandomGenerator rng(2026);
        int longest = 0;
        for (int i = 0; i < 200000; ++i) {
            // The fixed seed makes every run repeatable. The first 100,000 values span the whole
            // 32-bit range, and the rest stay between -2000 and 2,000,000, where small groups and
            // negatives are denser.
            const qint32 n = i < 100000 ? qint32(rng.generate()) : qint32(rng.bounded(-2000, 2000000));
            const QString text = Zahl2Txt(n);
            if (text != independent(n))
                QFAIL(qPrintable(QStringLiteral("%1: %2 / %3").arg(n).arg(text, independent(n))));
            longest = std::max(longest, int(text.size()));
        }
        QVERIFY(longest <= 150); // fits the field Worte
    }
};

QTEST_GUILESS_MAIN(TestZahl2Txt)
#include "tst_zahl2txt.moc"

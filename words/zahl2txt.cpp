/*
 * Spells a number out in German as one word: Zahl2Txt handles the sign, 0 and 1, and ZahlWort
 * splits the magnitude by millions, thousands and hundreds, recursing on each part. Words under
 * 100 come from the two tables. An inner 0 gives empty text, so round numbers add nothing.
 */
#include "zahl2txt.h"

namespace
{

const char* const Single[18] = {"",      "ein",      "zwei",     "drei",     "vier",     "fünf",
                                "sechs", "sieben",   "acht",     "neun",     "zehn",     "elf",
                                "zwölf", "dreizehn", "vierzehn", "fünfzehn", "sechzehn", "siebzehn"};
const char* const Tens[10] = {"",        "zehn",    "zwanzig", "dreissig", "vierzig",
                              "fünfzig", "sechzig", "siebzig", "achtzig",  "neunzig"};

QString word(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

QString ZahlWort(quint32 n)
{
    if (n == 0)
        return {};
    if (n <= 17)
        return word(Single[n]);
    // 18 and 19 are built from their units: 18 gives "acht" + "zehn".
    if (n <= 19)
        return word(Single[n % 10]) + word(Tens[1]);
    if (n <= 99) {
        if (n % 10 == 0)
            return word(Tens[n / 10]);
        // Units come before tens: 21 gives "einundzwanzig".
        return word(Single[n % 10]) + QStringLiteral("und") + word(Tens[n / 10]);
    }
    if (n <= 999)
        return ZahlWort(n / 100) + QStringLiteral("hundert") + ZahlWort(n % 100);
    if (n <= 999999)
        return ZahlWort(n / 1000) + QStringLiteral("tausend") + ZahlWort(n % 1000);
    const quint32 a = n / 1000000;
    // Two million gives "zweimillionen".
    QString text = a == 1 ? QStringLiteral("eine") : ZahlWort(a);
    text += QStringLiteral("million");
    if (a > 1)
        text += QStringLiteral("en");
    return text + ZahlWort(n % 1000000);
}

QString Zahl2Txt(qint32 n)
{
    if (n < 0) // the magnitude taken unsigned, so that -2147483648 has one
        return QStringLiteral("minus ") + (n == -1 ? QStringLiteral("eins") : ZahlWort(0u - quint32(n)));
    if (n == 0)
        return QStringLiteral("null");
    if (n == 1)
        return QStringLiteral("eins");
    return ZahlWort(quint32(n));
}

/*
 * Fills a receipt book with generated demo data that comes out the same for a seed and count. add
 * builds a list of towns and of returning payers from one random stream, then draws each receipt's
 * amount, VAT rate, payer, purpose and day, and writes the rows through TReceiptAppender in
 * transactions of up to 20000. A second stream, seeded from the same seed, decides which receipts
 * go to business customers and what their extra fields hold, so the draws of the main stream do
 * not depend on them. addIssuer writes one issuer row into a table that has none.
 */
#include "DemoReceipts.h"

#include "amounts/Amounts.h"
#include "base/Errors.h"
#include "db/NumText.h"
#include "db/ReceiptAppender.h"
#include "db/TableFile.h"
#include "words/zahl2txt.h"

#include <QDate>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <optional>

namespace DemoReceipts
{

namespace
{

// The customers of a small business, made up but looking real: thousands
// of surnames (composed from roots and endings, double names, "von" and
// "de", names from elsewhere), hundreds of towns with postcode and tax
// office, a long tail of rare payers and a few regulars.

const char* const Roots[] = {
    "Berg",      "Stein",   "Wald",   "Hof",    "Bach",    "Brunn",   "Feld",    "Haus",    "Kirch",
    "Linden",    "Mühl",    "Neu",    "Ober",   "Roth",    "Schön",   "Sonn",    "Tann",    "Weiß",
    "Winter",    "Zell",    "Eich",   "Fuchs",  "Groß",    "Klein",   "Lang",    "Braun",   "Schwarz",
    "Grün",      "Hart",    "Jung",   "Kur",    "Lieb",    "Mai",     "Nord",    "Ost",     "Süd",
    "West",      "Rosen",   "Sand",   "Stern",  "Stroh",   "Vogel",   "Wolf",    "Adler",   "Bauer",
    "Becker",    "Fischer", "Koch",   "Krüger", "Lehmann", "Maurer",  "Müller",  "Schäfer", "Schmidt",
    "Schneider", "Schulz",  "Wagner", "Weber",  "Zimmer",  "Förster", "Gärtner", "Jäger",   "Köhler",
    "Möller",    "Rößler",  "Scholz", "Strauß", "Voß",     "Hoff",    "Engel",   "Frank",   "Hahn",
    "Kaiser",    "König",   "Lorenz", "Pohl",   "Sauer",   "Seidel",  "Thiel",   "Ulm",
};
const char* const Endings[] = {"",      "er",     "mann",  "bach",    "berg",  "feld",   "hoff",  "hausen",
                               "meier", "müller", "inger", "ler",     "ner",   "ke",     "kamp",  "bauer",
                               "brück", "dorf",   "heim",  "huber",   "hofer", "länder", "mayr",  "städter",
                               "stein", "thal",   "wald",  "weiler",  "rich",  "hardt",  "ecker", "öfer",
                               "ert",   "s",      "sen",   "schläger"};
const char* const Elsewhere[] = {
    "Öztürk",    "Kowalski",     "Nowak",   "Rossi",     "García",    "Nguyen",
    "Yılmaz",    "Popescu",      "Dubois",  "O'Brien",   "Petrović",  "Kaya",
    "Şahin",     "Jansen",       "Novák",   "Andersson", "Fernández", "Horváth",
    "Dąbrowski", "Papadopoulos", "Ivanova", "Costa",     "Martín",    "Müller-Lüdenscheidt"};
const char* const FirstNames[] = {
    "Anna",       "Bernd",     "Claudia",   "Dieter",    "Elke",     "Frank",     "Gabriele", "Hans",
    "Ingrid",     "Jürgen",    "Karin",     "Lars",      "Monika",   "Norbert",   "Olga",     "Peter",
    "Renate",     "Stefan",    "Tanja",     "Uwe",       "Vera",     "Wolfgang",  "Yvonne",   "Zoë",
    "Sören",      "Jörg",      "Günther",   "Birgit",    "Matthias", "Sabine",    "Thomas",   "Ulrike",
    "Andreas",    "Barbara",   "Christian", "Doris",     "Erik",     "Franziska", "Georg",    "Heike",
    "Ingo",       "Julia",     "Klaus",     "Lena",      "Markus",   "Nina",      "Oliver",   "Petra",
    "Ralf",       "Silke",     "Tobias",    "Ute",       "Volker",   "Wiebke",    "Xaver",    "Yasemin",
    "Zeynep",     "Björn",     "Käthe",     "Hannelore", "Jürgen",   "Mehmet",    "Ayşe",     "Łukasz",
    "Małgorzata", "Dmitri",    "Elena",     "Luca",      "Sofia",    "Emma",      "Mia",      "Hannah",
    "Lea",        "Ben",       "Paul",      "Jonas",     "Finn",     "Leon",      "Noah",     "Elias",
    "Marie",      "Charlotte", "Greta",     "Ida",       "Frieda",   "Mathilda",  "Karl",     "Otto",
    "Fritz",      "Gustav",    "Erna",      "Gertrud",   "Helga",    "Ilse",      "Rüdiger",  "Detlef",
    "Holger",     "Torsten",   "Maik",      "Mandy",
};
// The empty heads make towns without a prefix more common; heads that end in a space start a
// second word, which makeTowns capitalises.
const char* const TownHeads[] = {"Ober",   "Unter", "Nieder", "Groß", "Klein", "Alt",  "Neu",   "Bad ",
                                 "Sankt ", "",      "",       "",     "Hohen", "Frei", "Schön", "Mark"};
const char* const TownRoots[] = {"bach",    "wald",   "berg",       "lind",   "eich",  "ros",    "wies",
                                 "brunn",   "holz",   "stein",      "kirch",  "mühl",  "sonn",   "lauf",
                                 "tann",    "marien", "friedrichs", "königs", "wolfs", "hirsch", "falken",
                                 "fürsten", "erlen",  "birken",     "buchen", "espel", "rabens", "stör"};
const char* const TownEnds[] = {"hausen", "heim",  "dorf", "bach",  "burg",    "feld",  "stadt",
                                "au",     "ingen", "rode", "hagen", "münster", "brück", "weiler"};
struct City {
    const char* plz;
    const char* ort;
    const char* finanzamt;
};
// These come first in the town list, so the skewed draw in makePayer favours them.
const City Cities[] = {
    {"10115", "Berlin", "Berlin Mitte/Tiergarten"},
    {"20095", "Hamburg", "Hamburg-Mitte"},
    {"80331", "München", "München"},
    {"50667", "Köln", "Köln-Altstadt"},
    {"60311", "Frankfurt am Main", "Frankfurt am Main I"},
    {"70173", "Stuttgart", "Stuttgart I"},
    {"04109", "Leipzig", "Leipzig I"},
    {"01067", "Dresden", "Dresden-Nord"},
    {"90402", "Nürnberg", "Nürnberg-Nord"},
    {"28195", "Bremen", "Bremen"},
    {"30159", "Hannover", "Hannover-Nord"},
    {"99084", "Erfurt", "Erfurt"},
};
const char* const Streets[] = {
    "Hauptstraße",   "Schulstraße",  "Gartenweg",     "Bahnhofstraße",    "Lindenallee",
    "Am Markt",      "Kirchgasse",   "Mühlenweg",     "Rosenstraße",      "Goethestraße",
    "Schillerplatz", "Birkenweg",    "Dorfstraße",    "Waldstraße",       "Bergstraße",
    "Ringstraße",    "Wiesenweg",    "Am Anger",      "Feldstraße",       "Lessingstraße",
    "Friedhofsweg",  "Poststraße",   "Talstraße",     "Breite Straße",    "Uhlandstraße",
    "Amselweg",      "Finkenstraße", "Brückenstraße", "Markgrafenstraße", "An der Weißen Elster",
};
const char* const Purposes[] = {
    "Reparatur Fahrrad",
    "Nachhilfe Mathematik",
    "Gartenpflege",
    "Beratung",
    "Fensterreinigung",
    "Möbelmontage",
    "Übersetzung",
    "Fotoaufnahmen",
    "Umzugshilfe",
    "Klavierstunden",
    "Computerhilfe",
    "Hundebetreuung",
    "Malerarbeiten",
    "Schlüsseldienst",
    "Warenlieferung",
    "Miete Stellplatz",
    "Heizungswartung",
    "Dachrinnenreinigung",
    "Kinderbetreuung",
    "Steuerberatung",
    "Hochzeitsfotos",
    "Catering",
    "Fliesenlegen",
    "Baumschnitt",
    "Winterdienst",
    "Teppichreinigung",
    "Nähkurs",
    "Yogastunde",
    "Gitarrenunterricht",
    "Webseite",
    "Druckkosten",
    "Reisekostenzuschuss",
    "Vortrag",
    "Seminargebühr",
    "Mitgliedsbeitrag",
    "Spende",
    "Kaution",
    "Anzahlung Küche",
    "Schlussrechnung Bad",
    "Abschlag Elektrik",
    "Entrümpelung",
    "Pflasterarbeiten",
    "Hausmeisterdienst",
    "Tierarztkosten",
    "Pferdepension",
    "Brennholz",
    "Honig",
    "Eier und Kartoffeln",
    "Bücher",
    "Leihgebühr Anhänger",
    "Reinigung Büro",
    "Buchhaltung",
    "Lohnabrechnung",
    "Kopien",
};
const char* const Months[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                              "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

template <typename T, size_t N> const T& pick(QRandomGenerator& rng, const T (&items)[N])
{
    // N is the array length, so the uniform index is always in range.
    return items[rng.bounded(quint32(N))];
}

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

struct Town {
    QString plz, ort, finanzamt;
};

// stasse holds the street and house number as one text.
struct Payer {
    QString vorname, name, stasse, plz, ort, finanzamt, steuerNr;
};

// Index into n items, the first ones far more often (a long tail).
quint32 skewed(QRandomGenerator& rng, quint32 n, double power = 2.2)
{
    // generateDouble lies in [0,1), so the product stays below n and the modulo only keeps it
    // there; a power above 1 pushes the draws toward 0. Example: a draw of 0.5 with power 2.2
    // gives about 0.218, times 420 towns gives index 91, so half of all draws land in the first 92
    // items.
    return quint32(std::pow(rng.generateDouble(), power) * n) % n;
}

// A surname; a rare one is built from two roots ("Holzbrunner"), so that
// the names of one-time payers are mostly seen once in a book.
QString surname(QRandomGenerator& rng, bool rare = false)
{
    // kind 0–99 chooses the form: 0–3 a name from elsewhere (common names only), 0–7 a double
    // name, 8–9 "von", 10 "de", the rest a plain name.
    const int kind = int(rng.bounded(100));
    if (kind < 4 && !rare)
        return utf8(pick(rng, Elsewhere));
    QString root = utf8(pick(rng, Roots));
    if (rare) {
        QString second = utf8(pick(rng, Roots));
        // The second root joins lower-cased, so "Stein" and "Wald" give "Steinwald" before the
        // ending is added.
        root += second.left(1).toLower() + second.mid(1);
    }
    const QString ending = utf8(pick(rng, Endings));
    QString name = root + ending;
    // The first part comes from a recursive common-name call, which is itself double 4 times in
    // 100, so the recursion soon ends.
    if (kind < 8)
        name = surname(rng) + QLatin1Char('-') + name; // a double name
    else if (kind < 10)
        name = QStringLiteral("von ") + name;
    else if (kind < 11)
        name = QStringLiteral("de ") + name;
    return name;
}

std::vector<Town> makeTowns(QRandomGenerator& rng)
{
    std::vector<Town> towns;
    for (const City& c : Cities)
        towns.push_back({utf8(c.plz), utf8(c.ort), utf8(c.finanzamt)});
    // Districts of a few towns each; the first names the tax office.
    while (towns.size() < 420) {
        // bounded(1, 99) gives 1–98, padded to two digits and followed by three digits 100–999;
        // region 7 with 345 gives postcode "07345". Every town of a district shares the region.
        const int region = int(rng.bounded(1, 99));
        QString office;
        const int members = int(rng.bounded(3, 9));
        for (int m = 0; m < members; ++m) {
            QString ort = utf8(pick(rng, TownHeads)) + utf8(pick(rng, TownRoots)) + utf8(pick(rng, TownEnds));
            // Capitalises the letter after the last space; with no space lastIndexOf gives -1 and
            // the first letter is hit, so "Bad " + "wald" + "heim" gives "Bad Waldheim".
            ort[ort.lastIndexOf(QLatin1Char(' ')) + 1] = ort[ort.lastIndexOf(QLatin1Char(' ')) + 1].toUpper();
            if (!ort.isEmpty())
                ort[0] = ort[0].toUpper();
            // Only the first member sets the office, a quarter of the time with "-Land" added; the
            // later members share it.
            if (office.isEmpty())
                office = m == 0 && rng.bounded(4) == 0 ? ort + QStringLiteral("-Land") : ort;
            const QString plz =
                QStringLiteral("%1%2").arg(region, 2, 10, QLatin1Char('0')).arg(rng.bounded(100, 1000));
            towns.push_back({plz, ort, office});
        }
    }
    return towns;
}

Payer makePayer(QRandomGenerator& rng, const std::vector<Town>& towns, bool rare)
{
    // The town is drawn skewed, so the cities and the first districts turn up far more often than
    // the last ones.
    const Town& t = towns[skewed(rng, quint32(towns.size()))];
    QString first = utf8(pick(rng, FirstNames));
    // One payer in twenty gets a double first name.
    if (rng.bounded(20) == 0)
        first += QLatin1Char('-') + utf8(pick(rng, FirstNames));
    // The house number is 1–179, and the tax number is three groups of three, three and five
    // digits.
    return {first,
            surname(rng, rare),
            QStringLiteral("%1 %2").arg(utf8(pick(rng, Streets))).arg(rng.bounded(1, 180)),
            t.plz,
            t.ort,
            t.finanzamt,
            QStringLiteral("%1/%2/%3")
                .arg(rng.bounded(100, 999))
                .arg(rng.bounded(100, 999))
                .arg(rng.bounded(10000, 99999))};
}

// The payers who come back, for a book of `count` receipts: a dozen
// regulars first, then customers seen now and then.
std::vector<Payer> makeRegulars(QRandomGenerator& rng, const std::vector<Town>& towns, int count)
{
    // Example: 10000 receipts give 250 payers; below 2400 receipts the floor of 60 holds, and
    // above a million the cap of 25000.
    const int size = std::clamp(count / 40, 60, 25000);
    std::vector<Payer> payers;
    payers.reserve(size_t(size));
    for (int i = 0; i < size; ++i)
        payers.push_back(makePayer(rng, towns, false));
    return payers;
}

// What the field stores for a text the save sequence wrote.
double storedAmount(const QString& text)
{
    // The value written is the one the amount text parses to, not the long double the text was
    // made from.
    return double(*NumText::parseFloat(text));
}

// What makes a receipt one to a business customer: some abroad with their
// VAT number, some public with a Leitweg-ID, paid in any of the three ways.
struct Business {
    QString company, country, vatId, reference, payment, cardDigits;
    QVariant delivered;
};

Business makeBusiness(QRandomGenerator& rng, const Payer& p, const QDate& day)
{
    static const char* const Forms[] = {"GmbH",  "KG",  "GmbH & Co. KG",
                                        "e. K.", "OHG", "UG (haftungsbeschränkt)"};
    static const char* const Abroad[][2] = {{"AT", "ATU"}, {"NL", "NL"}, {"FR", "FR"}, {"BE", "BE0"}};
    // Transfer is listed twice, so it is drawn half of the time, cash and card a quarter each.
    static const char* const Payments[] = {"bar", "Überweisung", "Überweisung", "Karte"};
    Business b;
    // kind 0–1, a fifth, makes a town administration with a three-part numeric reference, and 2–9
    // a company named after the payer; only 8–9 are abroad, so public customers are always in DE.
    const int kind = int(rng.bounded(10));
    if (kind < 2) {
        b.company = QStringLiteral("Stadtverwaltung %1").arg(p.ort);
        b.reference = QStringLiteral("%1-%2-%3")
                          .arg(rng.bounded(10000, 99999))
                          .arg(rng.bounded(10000, 99999))
                          .arg(rng.bounded(10, 99));
    } else {
        b.company = QStringLiteral("%1 %2").arg(p.name, utf8(pick(rng, Forms)));
        b.reference =
            rng.bounded(3) == 0 ? QStringLiteral("Bestellung %1").arg(rng.bounded(1000, 9999)) : QString();
    }
    if (kind >= 8) {
        const auto& country = pick(rng, Abroad);
        b.country = QString::fromLatin1(country[0]);
        // The foreign VAT number is the country prefix followed by eight digits; half the domestic
        // customers get DE followed by nine digits.
        b.vatId = QString::fromLatin1(country[1]) + QString::number(rng.bounded(10000000, 99999999));
    } else {
        b.country = QStringLiteral("DE");
        if (rng.bounded(2) == 0)
            b.vatId = QStringLiteral("DE%1").arg(rng.bounded(100000000, 999999999));
    }
    b.payment = utf8(pick(rng, Payments));
    // Only card payments carry four card digits; the other payments keep an empty text.
    if (b.payment == QLatin1String("Karte"))
        b.cardDigits = QString::number(rng.bounded(1000, 9999));
    // A quarter get a delivery day 1 to 19 days before the receipt, as ISO text; the rest stay
    // null.
    if (rng.bounded(4) == 0)
        b.delivered = day.addDays(-qint64(rng.bounded(1, 20))).toString(Qt::ISODate);
    return b;
}

} // namespace

// Writes the issuer only into a table without rows, so calling again leaves an existing issuer
// alone. Values fill the fields in order; if the table has more fields, the rest keep what TRow
// gave them, and surplus values are dropped.
void addIssuer(const QString& filePath)
{
    TTableFile issuer;
    issuer.open(filePath);
    if (issuer.maxRowId() > 0)
        return;
    const QVariantList values{utf8("Malerbetrieb Jürgen Groß"),
                              QStringLiteral("Berlin"),
                              utf8("Hauptstraße 5"),
                              QStringLiteral("10115"),
                              QStringLiteral("DE"),
                              QStringLiteral("DE123456789"),
                              utf8("Jürgen Groß"),
                              QStringLiteral("030 1234567"),
                              QStringLiteral("info@malerbetrieb-gross.example"),
                              QStringLiteral("DE02120300000000202051"),
                              qint64(0)};
    TRow row(issuer.fields().size());
    for (size_t i = 0; i < row.size() && i < size_t(values.size()); ++i)
        row[i] = values[qsizetype(i)];
    issuer.insertRow(row);
}

void add(const QString& filePath, int count, quint32 seed)
{
    // This column order fixes the positions used below: 0 Euro, 1 Cent, 2 Netto, 5 Vorname, 6
    // Name, 13 Mwst_Euro, 14 Brutto, then the seven business columns.
    TReceiptAppender book(filePath, {QStringLiteral("Euro"),
                                     QStringLiteral("Cent"),
                                     QStringLiteral("Netto"),
                                     QStringLiteral("MwSt"),
                                     QStringLiteral("Datum"),
                                     QStringLiteral("Vorname"),
                                     QStringLiteral("Name"),
                                     QStringLiteral("Stasse"),
                                     QStringLiteral("PLZ"),
                                     QStringLiteral("Ort"),
                                     QStringLiteral("Zweck"),
                                     QStringLiteral("Steuer-Nr"),
                                     QStringLiteral("Finanzamt"),
                                     QStringLiteral("Mwst_Euro"),
                                     QStringLiteral("Brutto"),
                                     QStringLiteral("Worte"),
                                     QStringLiteral("Geschaeftskunde"),
                                     QStringLiteral("Land_Code"),
                                     QStringLiteral("Kunde_UStId"),
                                     QStringLiteral("Kaeuferreferenz"),
                                     QStringLiteral("Lieferdatum"),
                                     QStringLiteral("Zahlungsart"),
                                     QStringLiteral("Kartenziffern")});
    // Every receipt takes its draws from rng in a fixed order, so the same seed and count give the
    // same book.
    QRandomGenerator rng(seed);
    // The business customers draw from a stream of their own, so that the
    // other receipts stay as they were for a seed.
    QRandomGenerator businessRng(seed ^ 0x5EEDu);
    // Towns come before payers from the same stream; changing the order of these calls would
    // change every later draw for a seed.
    const std::vector<Town> towns = makeTowns(rng);
    const std::vector<Payer> payers = makeRegulars(rng, towns, count);
    // The first twelve payers are the regulars; makeRegulars makes at least 60, so min only
    // guards.
    const quint32 regulars = std::min<quint32>(12, quint32(payers.size()));
    // A payer of the tail is seen once, now and then twice.
    std::optional<Payer> comingAgain;
    // once lives outside the loop because chosen may point to it after the branch ends.
    Payer once;
    // Receipt days range over 4300 days from this start.
    const QDate start(2015, 1, 1);
    const int batch = 20000;
    // Each outer pass is one transaction of up to 20000 rows; done also counts the Storno rows, so
    // the book grows by exactly count rows.
    for (int done = 0; done < count;) {
        book.begin();
        for (int k = 0; k < batch && done < count; ++k, ++done) {
            // Mostly small amounts, now and then a large one.
            const int euro =
                std::clamp(int(std::exp(4.2 + 1.3 * std::sqrt(-2 * std::log(1 - rng.generateDouble())) *
                                                  std::cos(6.283185307 * rng.generateDouble()))),
                           1, 25000);
            // A quarter have no cents, the rest 0–99 uniformly.
            const int cent = rng.bounded(4) == 0 ? 0 : int(rng.bounded(100));
            // 19 percent three times in five, 7 and 0 percent once each.
            const int rates[] = {19, 19, 19, 7, 0};
            int mwst = rates[rng.bounded(5)];
            // One in eight goes to a business, never without VAT.
            const bool business = businessRng.bounded(8) == 0;
            if (business && mwst == 0)
                mwst = 19;
            // The gross text is built from euro and a two-digit cent, so 5 and 7 give "5" and
            // "07"; net and VAT are derived from the number Amounts holds for it and from the
            // rate.
            const QString gross = Amounts::grossText(QString::number(euro),
                                                     QStringLiteral("%1").arg(cent, 2, 10, QLatin1Char('0')));
            const long double brutto = Amounts::heldNumber(gross);
            const long double netto = Amounts::net(brutto, mwst);
            const long double vat = Amounts::vat(brutto, netto);
            // One in ten receipts goes to a regular, half to customers
            // who come back, the rest to payers seen once or twice.
            const quint32 who = rng.bounded(20);
            const Payer* chosen = nullptr;
            if (who < 2) {
                chosen = &payers[rng.bounded(regulars)];
            } else if (who < 12) {
                // Returning customers are drawn skewed with power 1.3 over all payers, so the
                // first ones repeat most but the tail is reached too.
                chosen = &payers[skewed(rng, quint32(payers.size()), 1.3)];
            } else if (comingAgain && rng.bounded(3) == 0) {
                once = *comingAgain;
                comingAgain.reset();
                chosen = &once;
            } else {
                // Three new payers in four get a rare two-root surname; one in four is remembered,
                // replacing any earlier one that has not come back.
                once = makePayer(rng, towns, rng.bounded(4) != 0);
                if (rng.bounded(4) == 0)
                    comingAgain = once;
                chosen = &once;
            }
            const Payer& p = *chosen;
            QString purpose = utf8(pick(rng, Purposes));
            // A sixth of the purposes get a month name added.
            if (rng.bounded(6) == 0)
                purpose += QLatin1Char(' ') + utf8(pick(rng, Months));
            const QDate day = start.addDays(rng.bounded(4300));
            // Sixteen values in the column order above, Euro and Cent as doubles, and Worte from
            // Zahl2Txt of the euro part.
            QVariantList values{double(euro),
                                double(cent),
                                storedAmount(Amounts::floatToText(netto)),
                                double(mwst),
                                day.toString(Qt::ISODate),
                                p.vorname,
                                p.name,
                                p.stasse,
                                p.plz,
                                p.ort,
                                purpose,
                                p.steuerNr,
                                p.finanzamt,
                                storedAmount(Amounts::floatToText(vat)),
                                storedAmount(gross),
                                Zahl2Txt(euro)};
            if (!business) {
                // Seven nulls fill the business columns.
                values << QVariant() << QVariant() << QVariant() << QVariant() << QVariant() << QVariant()
                       << QVariant();
                book.add(values);
                continue;
            }
            const Business b = makeBusiness(businessRng, p, day);
            values[5] = QString(); // the company is the payer
            values[6] = b.company;
            // Geschaeftskunde is 1; Lieferdatum may stay null and Kartenziffern empty.
            values << qint64(1) << b.country << b.vatId << b.reference << b.delivered << b.payment
                   << b.cardDigits;
            // The number add returns is what addStorno receives as the receipt being cancelled.
            const qint64 nr = book.add(values);
            // Now and then one is cancelled by a Storno: the same receipt
            // with the amounts negative.
            if (businessRng.bounded(25) == 0 && done + 1 < count) {
                // Indexes 0, 1, 2, 13 and 14 are Euro, Cent, Netto, Mwst_Euro and Brutto; every
                // other value repeats. A Storno is written only while another row fits within
                // count, and ++done counts it.
                for (int i : {0, 1, 2, 13, 14})
                    values[i] = -values[i].toDouble();
                book.addStorno(nr, values);
                ++done;
            }
        }
        // Ends the transaction begun at the top of this pass.
        book.commit();
    }
}

} // namespace DemoReceipts

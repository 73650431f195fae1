#include "DemoReceipts.h"

#include "Amounts.h"
#include "db/Collation.h"
#include "db/Errors.h"
#include "db/NumText.h"
#include "db/Sqlite.h"
#include "words/zahl2txt.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <memory>
#include <sqlite3.h>

namespace DemoReceipts
{

namespace
{

const char* const FirstNames[] = {
    "Anna",   "Bernd",  "Claudia", "Dieter", "Elke",     "Frank",    "Gabriele", "Hans",
    "Ingrid", "Jürgen", "Karin",   "Lars",   "Monika",   "Norbert",  "Olga",     "Peter",
    "Renate", "Stefan", "Tanja",   "Uwe",    "Vera",     "Wolfgang", "Yvonne",   "Zoë",
    "Sören",  "Jörg",   "Günther", "Birgit", "Matthias", "Sabine",   "Thomas",   "Ulrike",
};
const char* const LastNames[] = {
    "Müller",   "Schmidt",  "Schneider", "Fischer",    "Weber",    "Meyer",     "Wagner",   "Becker",
    "Schulz",   "Hoffmann", "Schäfer",   "Koch",       "Bauer",    "Richter",   "Klein",    "Wolf",
    "Schröder", "Neumann",  "Schwarz",   "Zimmermann", "Braun",    "Krüger",    "Hofmann",  "Hartmann",
    "Lange",    "Schmitt",  "Werner",    "Krause",     "Meier",    "Lehmann",   "Köhler",   "Maier",
    "Weiß",     "Jäger",    "Groß",      "Öztürk",     "Albrecht", "von Ahlen", "de Vries", "Ulrich",
};
const char* const Streets[] = {
    "Hauptstraße", "Schulstraße", "Gartenweg",   "Bahnhofstraße", "Lindenallee",   "Am Markt",
    "Kirchgasse",  "Mühlenweg",   "Rosenstraße", "Goethestraße",  "Schillerplatz", "Birkenweg",
};
struct Place {
    const char* plz;
    const char* ort;
    const char* finanzamt;
};
const Place Places[] = {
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
const char* const Purposes[] = {
    "Reparatur Fahrrad", "Nachhilfe Mathematik", "Gartenpflege",   "Beratung",
    "Fensterreinigung",  "Möbelmontage",         "Übersetzung",    "Fotoaufnahmen",
    "Umzugshilfe",       "Klavierstunden",       "Computerhilfe",  "Hundebetreuung",
    "Malerarbeiten",     "Schlüsseldienst",      "Warenlieferung", "Miete Stellplatz",
};

// What the field stores for a text the save sequence wrote.
double storedAmount(const QString& text)
{
    return double(*NumText::parseFloat(text));
}

template <typename T, size_t N> const T& pick(QRandomGenerator& rng, const T (&items)[N])
{
    return items[rng.bounded(quint32(N))];
}

} // namespace

void add(const QString& filePath, int count, quint32 seed)
{
    if (!QFileInfo(filePath).isFile())
        throw EDatabaseError(QStringLiteral("Die Tabelle '%1' existiert nicht").arg(filePath));
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(filePath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
    if (rc != SQLITE_OK)
        throw EDatabaseError(Sqlite::describe(rc, filePath, db ? Sqlite::lastError(db) : QString()));
    sqlite3_busy_timeout(db, 2000);
    Collation::install(db);
    Sqlite::execute(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    Sqlite::Statement insert(
        db, QStringLiteral("INSERT INTO \"rendalix\" (\"Euro\", \"Cent\", \"Netto\", \"MwSt\", \"Datum\", "
                           "\"Vorname\", \"Name\", \"Stasse\", \"PLZ\", \"Ort\", \"Zweck\", \"Steuer-Nr\", "
                           "\"Finanzamt\", \"Mwst_Euro\", \"Brutto\", \"Worte\", \"Name_sortkey\") VALUES "
                           "(?1, ?2, ?3, ?4, ?5, "
                           "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"));
    QRandomGenerator rng(seed);
    const QDate start(2015, 1, 1);
    const int batch = 20000;
    for (int done = 0; done < count;) {
        Sqlite::execute(db, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            for (int k = 0; k < batch && done < count; ++k, ++done) {
                // The amounts as "Speichern" computes them from the texts.
                const int euro = int(rng.bounded(2000)) + 1;
                const int cent = int(rng.bounded(100));
                const int rates[] = {19, 19, 19, 7, 0};
                const int mwst = rates[rng.bounded(5)];
                const QString gross = Amounts::grossText(
                    QString::number(euro), QStringLiteral("%1").arg(cent, 2, 10, QLatin1Char('0')));
                const long double brutto = Amounts::heldNumber(gross);
                const long double netto = Amounts::net(brutto, mwst);
                const long double vat = Amounts::vat(brutto, netto);
                const Place& place = pick(rng, Places);
                insert.reset();
                insert.bind(1, double(euro));
                insert.bind(2, double(cent));
                insert.bind(3, storedAmount(Amounts::floatToText(netto)));
                insert.bind(4, double(mwst));
                insert.bind(5, start.addDays(rng.bounded(4000)).toString(Qt::ISODate));
                insert.bind(6, QString::fromUtf8(pick(rng, FirstNames)));
                const QString name = QString::fromUtf8(pick(rng, LastNames));
                insert.bind(7, name);
                insert.bind(8, QStringLiteral("%1 %2")
                                   .arg(QString::fromUtf8(pick(rng, Streets)))
                                   .arg(rng.bounded(120) + 1));
                insert.bind(9, QString::fromUtf8(place.plz));
                insert.bind(10, QString::fromUtf8(place.ort));
                insert.bind(11, QString::fromUtf8(pick(rng, Purposes)));
                insert.bind(12, QStringLiteral("%1/%2/%3")
                                    .arg(rng.bounded(100, 999))
                                    .arg(rng.bounded(100, 999))
                                    .arg(rng.bounded(10000, 99999)));
                insert.bind(13, QString::fromUtf8(place.finanzamt));
                insert.bind(14, storedAmount(Amounts::floatToText(vat)));
                insert.bind(15, storedAmount(gross));
                insert.bind(16, Zahl2Txt(euro));
                insert.bind(17, Collation::sortKey(name)); // as the engine keeps it
                insert.exec();
            }
            Sqlite::execute(db, QStringLiteral("COMMIT"));
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

} // namespace DemoReceipts

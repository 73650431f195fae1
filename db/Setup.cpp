#include "Setup.h"

#include "Collation.h"
#include "Errors.h"
#include "Sqlite.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cmath>
#include <sqlite3.h>

namespace Setup
{

namespace
{

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close(db); }
};

void openOrThrow(Connection& c, const QString& path, int flags)
{
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &c.db, flags, nullptr);
    if (rc != SQLITE_OK)
        throw EDatabaseError(Sqlite::describe(rc, path, c.db ? Sqlite::lastError(c.db) : QString()));
    sqlite3_extended_result_codes(c.db, 1);
    sqlite3_busy_timeout(c.db, 2000);
    Collation::install(c.db);
}

} // namespace

void ensureFolder(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder))
        throw EDatabaseError(QStringLiteral("Der Ordner '%1' kann nicht angelegt werden").arg(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool createTable(const QString& folder, const TTableDef& def)
{
    const QString target = QDir(folder).filePath(def.fileName);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return false;
    const QString temp =
        QDir(folder).filePath(QStringLiteral(".%1.%2.new")
                                  .arg(def.fileName)
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    {
        // Created with owner-only permissions from the start.
        QFile file(temp);
        if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly))
            throw EDatabaseError(QStringLiteral("Die Datei '%1' kann nicht angelegt werden").arg(temp));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    try {
        Connection c;
        openOrThrow(c, temp, SQLITE_OPEN_READWRITE);
        Sqlite::execute(c.db, QStringLiteral("PRAGMA journal_mode = WAL"));
        Sqlite::execute(c.db, QStringLiteral("BEGIN"));
        for (const QString& sql : Schema::createStatements(def))
            Sqlite::execute(c.db, sql);
        Sqlite::execute(c.db, QStringLiteral("COMMIT"));
    } catch (...) {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-wal"));
        QFile::remove(temp + QStringLiteral("-shm"));
        throw;
    }
    // The connection is closed: the write-ahead log is merged and gone.
    if (!QFile::rename(temp, target)) { // never replaces an existing file
        QFile::remove(temp);
        return false;
    }
    return true;
}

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

template <typename T, size_t N> const T& pick(QRandomGenerator& rng, const T (&items)[N])
{
    return items[rng.bounded(quint32(N))];
}

} // namespace

void addDemoReceipts(const QString& filePath, int count, quint32 seed)
{
    if (!QFileInfo(filePath).isFile())
        throw EDatabaseError(QStringLiteral("Die Tabelle '%1' existiert nicht").arg(filePath));
    Connection c;
    openOrThrow(c, filePath, SQLITE_OPEN_READWRITE);
    Sqlite::execute(c.db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    Sqlite::Statement insert(
        c.db,
        QStringLiteral("INSERT INTO \"rendalix\" (\"Euro\", \"Cent\", \"Netto\", \"MwSt\", \"Datum\", "
                       "\"Vorname\", \"Name\", \"Stasse\", \"PLZ\", \"Ort\", \"Zweck\", \"Steuer-Nr\", "
                       "\"Finanzamt\", \"Mwst_Euro\", \"Brutto\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                       "?9, ?10, ?11, ?12, ?13, ?14, ?15)"));
    QRandomGenerator rng(seed);
    const QDate start(2015, 1, 1);
    const int batch = 20000;
    for (int done = 0; done < count;) {
        Sqlite::execute(c.db, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            for (int k = 0; k < batch && done < count; ++k, ++done) {
                const double euro = rng.bounded(2000) + 1;
                const double cent = rng.bounded(100);
                const double rates[] = {19, 19, 19, 7, 0};
                const double mwst = rates[rng.bounded(5)];
                const long double brutto = (long double)euro + (long double)cent / 100;
                const long double netto = brutto / ((mwst + 100) * 0.01L);
                const Place& place = pick(rng, Places);
                insert.reset();
                insert.bind(1, euro);
                insert.bind(2, cent);
                insert.bind(3, double(netto));
                insert.bind(4, mwst);
                insert.bind(5, start.addDays(rng.bounded(4000)).toString(Qt::ISODate));
                insert.bind(6, QString::fromUtf8(pick(rng, FirstNames)));
                insert.bind(7, QString::fromUtf8(pick(rng, LastNames)));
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
                insert.bind(14, double(brutto - netto));
                insert.bind(15, double(brutto));
                insert.exec();
            }
            Sqlite::execute(c.db, QStringLiteral("COMMIT"));
        } catch (...) {
            sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

} // namespace Setup

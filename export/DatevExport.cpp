/*
 * Writes a period's receipts as a semicolon-separated booking batch, or only looks at what such an
 * export would meet. Settings are loaded from and saved to an INI file, in a general group plus
 * one group per chart of accounts, and are checked by problems and warnings. run checks the period
 * against the fiscal year, reads the receipts through a book reader and turns each into a Booking
 * with readBooking, which notes in Obstacles whatever stops the export. When writing, each Booking
 * goes to BatchFiles, which splits the lines into parts with their own headers and commits them
 * only at the end. write and check both go through run; check reports errors in the Result instead
 * of throwing.
 */
#include "DatevExport.h"

#include "base/Shown.h"

#include "Cp1252.h"
#include "CsvText.h"
#include "PartFile.h"

#include "base/Errors.h"
#include "db/Book.h"
#include "db/BookReader.h"
#include "db/NumText.h"
#include "db/Schema.h"
#include "db/journal/JournalTable.h"
#include "report/PeriodReport.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace DatevExport
{

namespace
{

// The columns of a booking, in the format's order.
const char* const Columns[] = {
    "Umsatz (ohne Soll/Haben-Kz)", "Soll/Haben-Kennzeichen", "WKZ Umsatz", "Kurs", "Basis-Umsatz",
    "WKZ Basis-Umsatz", "Konto", "Gegenkonto (ohne BU-Schlüssel)", "BU-Schlüssel", "Belegdatum",
    "Belegfeld 1", "Belegfeld 2", "Skonto", "Buchungstext", "Postensperre", "Diverse Adressnummer",
    "Geschäftspartnerbank", "Sachverhalt", "Zinssperre", "Beleglink", "Beleginfo - Art 1",
    "Beleginfo - Inhalt 1", "Beleginfo - Art 2", "Beleginfo - Inhalt 2", "Beleginfo - Art 3",
    "Beleginfo - Inhalt 3", "Beleginfo - Art 4", "Beleginfo - Inhalt 4", "Beleginfo - Art 5",
    "Beleginfo - Inhalt 5", "Beleginfo - Art 6", "Beleginfo - Inhalt 6", "Beleginfo - Art 7",
    "Beleginfo - Inhalt 7", "Beleginfo - Art 8", "Beleginfo - Inhalt 8", "KOST1 - Kostenstelle",
    "KOST2 - Kostenstelle", "Kost-Menge", "EU-Land u. UStID (Bestimmung)", "EU-Steuersatz (Bestimmung)",
    "Abw. Versteuerungsart", "Sachverhalt L+L", "Funktionsergänzung L+L", "BU 49 Hauptfunktionstyp",
    "BU 49 Hauptfunktionsnummer", "BU 49 Funktionsergänzung",
    // 20 pairs of additional information
    "Zusatzinformation - Art 1", "Zusatzinformation- Inhalt 1", "Zusatzinformation - Art 2",
    "Zusatzinformation- Inhalt 2", "Zusatzinformation - Art 3", "Zusatzinformation- Inhalt 3",
    "Zusatzinformation - Art 4", "Zusatzinformation- Inhalt 4", "Zusatzinformation - Art 5",
    "Zusatzinformation- Inhalt 5", "Zusatzinformation - Art 6", "Zusatzinformation- Inhalt 6",
    "Zusatzinformation - Art 7", "Zusatzinformation- Inhalt 7", "Zusatzinformation - Art 8",
    "Zusatzinformation- Inhalt 8", "Zusatzinformation - Art 9", "Zusatzinformation- Inhalt 9",
    "Zusatzinformation - Art 10", "Zusatzinformation- Inhalt 10", "Zusatzinformation - Art 11",
    "Zusatzinformation- Inhalt 11", "Zusatzinformation - Art 12", "Zusatzinformation- Inhalt 12",
    "Zusatzinformation - Art 13", "Zusatzinformation- Inhalt 13", "Zusatzinformation - Art 14",
    "Zusatzinformation- Inhalt 14", "Zusatzinformation - Art 15", "Zusatzinformation- Inhalt 15",
    "Zusatzinformation - Art 16", "Zusatzinformation- Inhalt 16", "Zusatzinformation - Art 17",
    "Zusatzinformation- Inhalt 17", "Zusatzinformation - Art 18", "Zusatzinformation- Inhalt 18",
    "Zusatzinformation - Art 19", "Zusatzinformation- Inhalt 19", "Zusatzinformation - Art 20",
    "Zusatzinformation- Inhalt 20", "Stück", "Gewicht", "Zahlweise", "Forderungsart", "Veranlagungsjahr",
    "Zugeordnete Fälligkeit", "Skontotyp", "Auftragsnummer", "Buchungstyp", "USt-Schlüssel (Anzahlungen)",
    "EU-Land (Anzahlungen)", "Sachverhalt L+L (Anzahlungen)", "EU-Steuersatz (Anzahlungen)",
    "Erlöskonto (Anzahlungen)", "Herkunft-Kz", "Buchungs GUID", "KOST-Datum", "SEPA-Mandatsreferenz",
    "Skontosperre", "Gesellschaftername", "Beteiligtennummer", "Identifikationsnummer", "Zeichnernummer",
    "Postensperre bis", "Bezeichnung SoBil-Sachverhalt", "Kennzeichen SoBil-Buchung", "Festschreibung",
    "Leistungsdatum", "Datum Zuord. Steuerperiode", "Fälligkeit", "Generalumkehr (GU)", "Steuersatz", "Land",
    "Abrechnungsreferenz", "BVV-Position", "EU-Land u. UStID (Ursprung)", "EU-Steuersatz (Ursprung)",
    "Abw. Skontokonto"};
// Derived from the array, so the static_assert ties the list to the format's 125 columns: adding
// or dropping a name stops the build.
constexpr int ColumnCount = int(sizeof Columns / sizeof *Columns);
static_assert(ColumnCount == 125);
// The columns a booking fills are the first 14 and the 114th
// ("Festschreibung"); the rest stay empty.
constexpr int FilledColumns = 14;
// The 1-based position of "Festschreibung". After the 14th field, m_rest holds 100 separators
// (fields 15 to 113 stay empty), then the flag as field 114, then 11 separators for fields 115 to
// 125.
constexpr int FixedColumn = 114;

// The group of the general settings. accountSection appends "-SKR03" or "-SKR04", so each chart
// keeps its own cash and revenue accounts in the INI file.
const QString Section = QStringLiteral("DATEV");
// A receipt without a VAT rate.
constexpr qint64 NoRate = LLONG_MIN;

QString chartName(Chart chart)
{
    return chart == Chart::SKR04 ? QStringLiteral("SKR04") : QStringLiteral("SKR03");
}

QString accountSection(Chart chart)
{
    return Section + QLatin1Char('-') + chartName(chart);
}

// "Erloeskonto_19", "Erloeskonto_5_5"
QString rateKey(qint64 hundredths)
{
    // Both a comma and a point become an underscore, so the key reads the same in any notation;
    // load reverses this by turning underscores into points. For example, 550 hundredths gives
    // "5,5" or "5.5" and then the key "Erloeskonto_5_5".
    QString text = NumText::formatGeneral(hundredths / 100.0L);
    text.replace(QLatin1Char(','), QLatin1Char('_'));
    text.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("Erloeskonto_") + text;
}

// A Sachkonto of four to `length` digits.
bool isAccount(const QString& account, int length)
{
    // An empty or overlong text fails here. Only ASCII digits pass, so signs, spaces and letters
    // are refused.
    if (account.size() < 4 || account.size() > length)
        return false;
    for (const QChar c : account)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// An account as the accounting program takes it at the batch's
// Sachkontenlänge: a shorter Sachkonto extended by zeros on the right, as
// DATEV extends the chart (1000 → 100000 at six digits).
QString extended(const QString& account, int length)
{
    // An account already at or over `length` is returned unchanged. problems rejects longer ones
    // before a write.
    return account.size() < length ? account + QString(length - account.size(), QLatin1Char('0')) : account;
}

// The chart's revenue accounts with automatic VAT and their rate.
qint64 automaticRate(Chart chart, const QString& account)
{
    // Keyed by the account as entered, not as extended. Any other account gives -1, which warnings
    // takes as no automatic rate.
    static const std::map<QString, qint64> skr03{{QStringLiteral("8400"), 1900},
                                                 {QStringLiteral("8300"), 700}};
    static const std::map<QString, qint64> skr04{{QStringLiteral("4400"), 1900},
                                                 {QStringLiteral("4300"), 700}};
    const auto& known = chart == Chart::SKR04 ? skr04 : skr03;
    const auto it = known.find(account);
    return it == known.end() ? -1 : it->second;
}

QByteArray compact(const QDate& d)
{
    // Eight digits, year first. Used for the header's dates and for file names.
    return d.toString(QStringLiteral("yyyyMMdd")).toLatin1();
}

// A text field: in quotes, quotes doubled, no control characters, at most
// `length` characters of Windows-1252. False when a character had to be
// transliterated.
bool appendText(QByteArray& out, QStringView text, int length = INT_MAX)
{
    // The text is converted first and cleaned afterwards: control bytes and DEL become spaces so
    // that a line break in a purpose can't split the CSV line. Truncation counts bytes, which are
    // characters in this single-byte code page. Trailing spaces are chopped after the cut. The
    // result reports only transliteration, not truncation or replaced characters.
    QByteArray bytes;
    const bool exact = Cp1252::append(bytes, text);
    for (char& c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    if (bytes.size() > length)
        bytes.truncate(length);
    while (bytes.endsWith(' '))
        bytes.chop(1);
    CsvText::appendQuoted(out, bytes);
    return exact;
}

using CsvText::appendNumber;

// "1234,56" of whole cents, without sign.
void appendCents(QByteArray& out, qint64 cents)
{
    // cents must not be negative; add passes the absolute amount. Trace: 123456 gives "1234", ",",
    // "5", "6" = "1234,56", and 5 gives "0,05".
    appendNumber(out, cents / 100);
    out += ',';
    out += char('0' + cents % 100 / 10);
    out += char('0' + cents % 10);
}

QString label(const QDate& from, const QDate& to, int part, int parts)
{
    // At most 30 characters.
    if (parts > 1)
        return QStringLiteral("Teil %1 von %2: %3-%4")
            .arg(part)
            .arg(parts)
            .arg(from.toString(QStringLiteral("dd.MM.")), to.toString(QStringLiteral("dd.MM.yy")));
    // Within one year the start drops its year and the end is shown with Shown::date. Across years
    // both ends carry a two-digit year, so the label still says which year each day belongs to.
    return from.year() == to.year()
               ? QStringLiteral("Quittungen %1-%2")
                     .arg(from.toString(QStringLiteral("dd.MM.")), Shown::date(to))
               : QStringLiteral("Quittungen %1-%2")
                     .arg(from.toString(QStringLiteral("dd.MM.yy")), to.toString(QStringLiteral("dd.MM.yy")));
}

// One CRLF-ended line with the header's fields in the format's fixed order. It holds the format
// constants, a timestamp to the millisecond, the advisor and client numbers, the fiscal-year
// start, the account length, the period, a label cut to 30 characters, the fixed flag, the
// currency and the chart code.
QByteArray headerLine(const Settings& s, const QDate& fiscalStart, const QDate& from, const QDate& to,
                      bool fixed, const QDateTime& now, int part, int parts)
{
    QByteArray h;
    h += "\"EXTF\";";
    appendNumber(h, HeaderVersion);
    h += ';';
    appendNumber(h, Category);
    h += ";\"Buchungsstapel\";";
    appendNumber(h, FormatVersion);
    h += ';';
    h += now.toString(QStringLiteral("yyyyMMddHHmmsszzz")).toLatin1();
    h += ";;\"RE\";\"\";\"\";";
    appendNumber(h, s.advisor);
    h += ';';
    appendNumber(h, s.client);
    h += ';';
    h += compact(fiscalStart);
    h += ';';
    appendNumber(h, s.accountLength);
    h += ';';
    h += compact(from);
    h += ';';
    h += compact(to);
    h += ';';
    appendText(h, label(from, to, part, parts), 30);
    h += ";\"\";1;0;";
    // The same flag that m_rest writes into each booking, so the header and the lines agree.
    h += fixed ? '1' : '0';
    h += ";\"EUR\";;\"\";;;\"";
    h += s.chart == Chart::SKR04 ? "04" : "03";
    h += "\";;;\"\";\"\"\r\n";
    return h;
}

// The names are converted through Cp1252 because several carry umlauts. They stay unquoted, with
// no separator after the last.
QByteArray columnLine()
{
    QByteArray line;
    for (int i = 0; i < ColumnCount; ++i) {
        if (i > 0)
            line += ';';
        Cp1252::append(line, QString::fromUtf8(Columns[i]));
    }
    line += "\r\n";
    return line;
}

// "Nr. 3, 5, 9" with at most ten numbers named.
QString numbers(const std::vector<qint64>& nrs, qint64 count)
{
    // nrs holds at most the ten numbers kept by List::add, while count is the total. For count 13
    // with ten named, the text ends "und 3 weitere". The singular is used only when count is 1.
    QStringList named;
    for (const qint64 nr : nrs)
        named << QString::number(nr);
    QString text = (count == 1 ? QStringLiteral("Quittung Nr. ") : QStringLiteral("Quittungen Nr. ")) +
                   named.join(QStringLiteral(", "));
    if (count > qint64(nrs.size()))
        text += QStringLiteral(" und %1 weitere").arg(count - qint64(nrs.size()));
    return text;
}

// Receipts that stop the export, by reason, the first ten of each named.
struct Obstacles {
    // Keeps the first ten numbers in reading order and counts every receipt added.
    struct List {
        std::vector<qint64> nrs;
        qint64 count = 0;
        void add(qint64 nr)
        {
            if (nrs.size() < 10)
                nrs.push_back(nr);
            ++count;
        }
    };
    List undated, noGross, tooLarge;
    std::map<qint64, List> noAccount; // by rate

    // An entry of noAccount exists only once a receipt was added to it, so a non-empty map means
    // at least one obstacle.
    bool any() const { return undated.count + noGross.count + tooLarge.count > 0 || !noAccount.empty(); }
    // The lowest number named.
    qint64 first() const
    {
        // 0 stands for none found. Only named numbers are compared: with undated {7} and noGross
        // {3} the result is 3, and an eleventh receipt of a list is never looked at.
        qint64 n = 0;
        const auto take = [&n](const List& l) {
            for (const qint64 nr : l.nrs)
                n = n == 0 ? nr : std::min(n, nr);
        };
        take(undated);
        take(noGross);
        take(tooLarge);
        for (const auto& [rate, list] : noAccount)
            take(list);
        return n;
    }
    // `written` is true for the error thrown by a write, and false for the dialog's preview, which
    // lacks the closing advice.
    QString message(bool written = true) const
    {
        QStringList lines{
            written ? QStringLiteral("Der DATEV-Export ist nicht möglich; es wurde nichts geschrieben:")
                    : QStringLiteral("Diese Quittungen halten den Export auf:")};
        if (undated.count > 0)
            lines << QStringLiteral("• Ohne gültiges Datum, keinem Zeitraum zuzuordnen: %1")
                         .arg(numbers(undated.nrs, undated.count));
        if (noGross.count > 0)
            lines << QStringLiteral("• Ohne Bruttobetrag: %1").arg(numbers(noGross.nrs, noGross.count));
        if (tooLarge.count > 0)
            lines << QStringLiteral("• Betrag über 9.999.999.999,99 EUR: %1")
                         .arg(numbers(tooLarge.nrs, tooLarge.count));
        // Rates come in ascending order, so receipts without a rate are listed first.
        for (const auto& [rate, list] : noAccount)
            lines << (rate == NoRate
                          ? QStringLiteral("• Ohne gültigen Mehrwertsteuersatz, daher ohne Erlöskonto: %1")
                                .arg(numbers(list.nrs, list.count))
                          : QStringLiteral("• Für den Satz %1 ist kein Erlöskonto eingestellt: %2")
                                .arg(rateText(rate), numbers(list.nrs, list.count)));
        if (written)
            lines << QStringLiteral("Ergänzen Sie die Quittungen oder stellen Sie die Erlöskonten ein, und "
                                    "exportieren Sie dann erneut.");
        return lines.join(QLatin1Char('\n'));
    }
};

// The further files of a batch: "EXTF_….csv", "EXTF_…_2.csv", …
QString nthFile(const QString& target, int n)
{
    // Part 1 keeps the target's name. For part 2 of "dir/EXTF_a.csv" the name is
    // "dir/EXTF_a_2.csv"; completeBaseName keeps all but the last suffix, and a target without a
    // suffix gets no dot.
    if (n == 1)
        return target;
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("_%1").arg(n) + suffix);
}

} // namespace

QStringList Result::accounts() const
{
    // Cash appears on both sides, so duplicates are removed before sorting.
    QStringList out = debit.keys() + credit.keys();
    out.removeDuplicates();
    std::sort(out.begin(), out.end());
    return out;
}

Settings defaults(Chart chart)
{
    // Rates are in hundredths of a percent: 1900 is 19 %, 700 is 7 %. The fields not set here keep
    // Settings' own initial values.
    Settings s;
    s.chart = chart;
    if (chart == Chart::SKR04) {
        s.cash = QStringLiteral("1600");
        s.revenue = {{1900, QStringLiteral("4400")}, {700, QStringLiteral("4300")}};
    } else {
        s.cash = QStringLiteral("1000");
        s.revenue = {{1900, QStringLiteral("8400")}, {700, QStringLiteral("8300")}};
    }
    return s;
}

QString settingsFile()
{
    // The file lies in the user's generic configuration location, so all books share one set of
    // settings.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Rendalix/rendalix.ini"));
}

QString smallBusinessAccount(Chart chart)
{
    // run books rate 0 to this account only when the settings name no account for rate 0.
    return chart == Chart::SKR04 ? QStringLiteral("4185") : QStringLiteral("8195");
}

Settings load(const QString& file, std::optional<Chart> chart)
{
    // A `chart` argument overrides the saved chart. The chart's defaults are filled in first, so
    // every key missing from the file keeps its default. Advisor and client become 0 when missing
    // or not numbers, which problems then rejects.
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(Section);
    const Chart saved =
        ini.value(QStringLiteral("Kontenrahmen")).toString().trimmed().toUpper() == QLatin1String("SKR04")
            ? Chart::SKR04
            : Chart::SKR03;
    Settings s = defaults(chart.value_or(saved));
    s.advisor = ini.value(QStringLiteral("Beraternummer")).toString().trimmed().toLongLong();
    s.client = ini.value(QStringLiteral("Mandantennummer")).toString().trimmed().toLongLong();
    bool ok = false;
    const int length = ini.value(QStringLiteral("Sachkontenlaenge")).toString().trimmed().toInt(&ok);
    if (ok)
        s.accountLength = length;
    // The saved "DD.MM" is completed with the year 2001, which has no 29 February. A day that
    // doesn't parse leaves the default start in place.
    const QDate start = QDate::fromString(ini.value(QStringLiteral("WJ-Beginn")).toString().trimmed() +
                                              QStringLiteral(".2001"),
                                          Shown::dateFormat());
    if (start.isValid()) {
        s.fiscalStartDay = start.day();
        s.fiscalStartMonth = start.month();
    }
    ini.endGroup();

    ini.beginGroup(accountSection(s.chart));
    const QString cash = ini.value(QStringLiteral("Kasse")).toString().trimmed();
    if (!cash.isEmpty())
        s.cash = cash;
    for (const QString& key : ini.childKeys()) {
        if (!key.startsWith(QLatin1String("Erloeskonto_")))
            continue;
        // Skips the 12 characters of "Erloeskonto_". "5_5" becomes "5.5" and then 550 hundredths.
        // Rates outside 0 to 100 or not numeric are ignored.
        QString rate = key.mid(12);
        rate.replace(QLatin1Char('_'), QLatin1Char('.'));
        bool numeric = false;
        const double value = rate.toDouble(&numeric);
        if (!numeric || !std::isfinite(value) || value < 0 || value > 100)
            continue;
        const qint64 hundredths = std::llround(value * 100);
        // An empty value takes its rate out, even a default one. A key that is absent leaves the
        // chart's default in place.
        const QString account = ini.value(key).toString().trimmed();
        if (account.isEmpty())
            s.revenue.remove(hundredths);
        else
            s.revenue[hundredths] = account;
    }
    return s;
}

void save(const Settings& s, const QString& file)
{
    // Only this chart's account group is rewritten; the other chart's accounts stay as they were.
    // Values are stored as text so that load's trimmed parsing reads them back.
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(Section);
    ini.setValue(QStringLiteral("Beraternummer"), QString::number(s.advisor));
    ini.setValue(QStringLiteral("Mandantennummer"), QString::number(s.client));
    ini.setValue(QStringLiteral("Kontenrahmen"), chartName(s.chart));
    ini.setValue(QStringLiteral("Sachkontenlaenge"), QString::number(s.accountLength));
    ini.setValue(QStringLiteral("WJ-Beginn"), QStringLiteral("%1.%2")
                                                  .arg(s.fiscalStartDay, 2, 10, QLatin1Char('0'))
                                                  .arg(s.fiscalStartMonth, 2, 10, QLatin1Char('0')));
    ini.endGroup();
    ini.beginGroup(accountSection(s.chart));
    // Rates taken out of the settings stay out.
    for (const QString& key : ini.childKeys())
        if (key.startsWith(QLatin1String("Erloeskonto_")))
            ini.remove(key);
    ini.setValue(QStringLiteral("Kasse"), s.cash);
    for (auto it = s.revenue.cbegin(); it != s.revenue.cend(); ++it)
        ini.setValue(rateKey(it.key()), it.value());
    ini.endGroup();
    // sync is called before status, so a failed write is reported now and not lost when `ini` goes
    // away.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw EFileError(
            QStringLiteral("Die Einstellungen können nicht in „%1“ gespeichert werden").arg(file));
}

QStringList problems(const Settings& s)
{
    QStringList out;
    // Each range is checked on its own, so one call lists every problem at once.
    if (s.advisor < 1001 || s.advisor > 9999999)
        out << QStringLiteral("Die Beraternummer muss zwischen 1001 und 9999999 liegen.");
    if (s.client < 1 || s.client > 99999)
        out << QStringLiteral("Die Mandantennummer muss zwischen 1 und 99999 liegen.");
    if (s.accountLength < 4 || s.accountLength > 8)
        out << QStringLiteral("Die Sachkontenlänge muss zwischen 4 und 8 liegen.");
    if (!QDate(2001, s.fiscalStartMonth, s.fiscalStartDay).isValid())
        out << QStringLiteral("Der Beginn des Wirtschaftsjahres ist kein gültiger Tag.");
    // A wrong length still lets the accounts be checked, against 4 to 8 digits: a length of 10 is
    // checked as 8.
    const int length = std::clamp(s.accountLength, 4, 8);
    if (!isAccount(s.cash, length))
        out << QStringLiteral("Das Kassenkonto „%1“ ist keine Kontonummer mit 4 bis %2 Ziffern.")
                   .arg(s.cash)
                   .arg(length);
    // Accounts are compared after extension: at six digits, "1000" and "100000" count as the same
    // cash account.
    for (auto it = s.revenue.cbegin(); it != s.revenue.cend(); ++it) {
        if (!isAccount(it.value(), length))
            out << QStringLiteral("Das Erlöskonto „%1“ für %2 ist keine Kontonummer mit 4 bis %3 Ziffern.")
                       .arg(it.value(), rateText(it.key()))
                       .arg(length);
        else if (extended(it.value(), length) == extended(s.cash, length))
            out << QStringLiteral("Das Erlöskonto „%1“ für %2 ist das Kassenkonto; eine Buchung gegen sich "
                                  "selbst bucht nichts.")
                       .arg(it.value(), rateText(it.key()));
    }
    return out;
}

QStringList warnings(const Settings& s)
{
    QStringList out;
    for (auto it = s.revenue.cbegin(); it != s.revenue.cend(); ++it) {
        // For example, SKR03's 8300 set for 19 % gives an automatic rate of 700, not 1900, so a
        // warning follows. An account outside the table gives -1 and is passed over.
        const qint64 rate = automaticRate(s.chart, it.value());
        if (rate >= 0 && rate != it.key())
            out << QStringLiteral("Das Erlöskonto %1 ist im %2 das Automatikkonto für %3, hier aber für %4 "
                                  "eingestellt; DATEV rechnet dann die Umsatzsteuer mit %3.")
                       .arg(it.value(), chartName(s.chart), rateText(rate), rateText(it.key()));
    }
    return out;
}

QString fileName(const QDate& from, const QDate& to)
{
    // Two receipt periods get distinct names only when their ends differ.
    return QStringLiteral("EXTF_Buchungsstapel_%1_%2.csv")
        .arg(QString::fromLatin1(compact(from)), QString::fromLatin1(compact(to)));
}

QString rateText(qint64 hundredths)
{
    // Hundredths are shown as a percent: 550 as 5.5 in NumText's general notation, followed by "
    // %".
    return NumText::formatGeneral(hundredths / 100.0L) + QStringLiteral(" %");
}

namespace
{

// The first day of the fiscal year the period lies in. Refuses a period
// that is none or reaches past that year, and, for an export, wrong
// settings; a look at the receipts leaves those to the dialog.
QDate validate(const Settings& settings, const QDate& from, const QDate& to, bool writing)
{
    // Wrong settings stop only a write; a check goes on to look at the receipts.
    if (const QStringList wrong = problems(settings); writing && !wrong.isEmpty())
        throw EExportError(wrong.join(QLatin1Char('\n')));
    if (!from.isValid() || !to.isValid() || from > to)
        throw EExportError(
            QStringLiteral("Der Zeitraum ist ungültig: Der erste Tag muss vor dem letzten liegen."));
    // The bookings' days carry no year (TTMM): the accounting program places
    // them in the one fiscal year the header names.
    QDate fiscalStart(from.year(), settings.fiscalStartMonth, settings.fiscalStartDay);
    // Steps back a year when the start in from's year comes after from. With a start on 1 July and
    // a period in March, the fiscal year began the previous July. A period reaching that start's
    // next anniversary is refused. An invalid start, possible only when not writing, skips the
    // test and is returned as it is.
    if (fiscalStart > from)
        fiscalStart = fiscalStart.addYears(-1);
    if (fiscalStart.isValid() && to >= fiscalStart.addYears(1))
        throw EExportError(
            QStringLiteral("Der Zeitraum vom %1 bis %2 reicht über das Wirtschaftsjahr vom %3 bis "
                           "%4 hinaus. Exportieren Sie jedes Wirtschaftsjahr in eine eigene Datei.")
                .arg(Shown::date(from), Shown::date(to), Shown::date(fiscalStart),
                     Shown::date(fiscalStart.addYears(1).addDays(-1))));
    return fiscalStart;
}

// The fields a booking is made of, in the order the cursor reads them.
const QStringList& bookingFields()
{
    // readBooking and run read these by index (0 Nr to 6 Name), so the order here must match
    // theirs.
    static const QStringList fields{
        QStringLiteral("Nr"),    QStringLiteral("MwSt"),    QStringLiteral("Brutto"), QStringLiteral("Datum"),
        QStringLiteral("Zweck"), QStringLiteral("Vorname"), QStringLiteral("Name")};
    return fields;
}

// A receipt as its booking needs it.
struct Booking {
    // The receipt's number, written quoted into Belegfeld 1.
    qint64 nr = 0;
    qint64 rate = NoRate;       // hundredths of a percent
    qint64 cents = 0;           // the gross amount as the receipt shows it
    const char* date = nullptr; // yyyy-MM-dd, valid until the cursor moves on
};

// Reads the cursor's receipt; names in `obstacles` what stops its booking
// (no account for its rate, no or too large an amount, no day).
Booking readBooking(const TBookReader::Receipts& s, const std::map<qint64, QByteArray>& accounts,
                    Obstacles& obstacles)
{
    Booking b;
    // A rate is rounded to hundredths: 19.0 gives 1900 and 5.5 gives 550. A missing rate stays
    // NoRate, and a rate without an account goes into noAccount under that value.
    b.nr = s.integer(0);
    // A rate that is no number (only another program stores one) has no
    // account either.
    if (const std::optional<double> rate = s.number(1))
        b.rate = std::llround(*rate * 100);
    if (!accounts.contains(b.rate))
        obstacles.noAccount[b.rate].add(b.nr);
    bool large = false;
    // A missing amount leaves cents at 0 and counts as no gross. Amounts over 999999999999 cents,
    // or ones PeriodReport::cents can't convert, count as too large rather than as missing.
    if (const std::optional<double> gross = s.number(2)) {
        try {
            b.cents = PeriodReport::cents(*gross);
            large = std::llabs(b.cents) > 999999999999;
        } catch (const EOverflow&) {
            large = true;
        }
    }
    if (large)
        obstacles.tooLarge.add(b.nr);
    else if (b.cents == 0)
        obstacles.noGross.add(b.nr);
    // A day the calendar has, as TTMM needs it.
    const QByteArrayView day = s.utf8(3);
    // Kept even when the day fails the test. add reads it only when no obstacle exists, and run
    // then writes nothing.
    b.date = day.data();
    // Only an exact yyyy-MM-dd that the calendar has passes, since add takes the day and month
    // from fixed offsets.
    if (day.size() != 10 || !QDate::fromString(QLatin1StringView(b.date, 10), Qt::ISODate).isValid())
        obstacles.undated.add(b.nr);
    return b;
}

// The batch as it is written: parts of at most MaxBookings bookings, each
// with its header, through part files renamed only when all are whole.
class BatchFiles
{
public:
    // `settings` is held by reference and must outlive the object. run's parameter does.
    BatchFiles(const QString& target, const Settings& settings, const QByteArray& cash,
               const QDate& fiscalStart, const QDate& from, const QDate& to, bool fixed, const QDateTime& now,
               int parts)
        : m_target(target), m_settings(settings), m_cash(cash), m_fiscalStart(fiscalStart), m_from(from),
          m_to(to), m_fixed(fixed), m_now(now), m_parts(parts),
          // The empty columns after the text, but the booking's
          // Festschreibung, which DATEV reads as set when it is empty: as
          // the header says.
          m_rest(QByteArray(FixedColumn - FilledColumns, ';') + (fixed ? "1" : "0") +
                 QByteArray(ColumnCount - FixedColumn, ';'))
    {
        // One MiB is reserved. add flushes once the buffer passes 1 MiB less 4 KiB, which keeps it
        // near the reserved size.
        m_buffer.reserve(1 << 20);
    }

    // Appends the booking's line; false when its text had to be
    // transliterated.
    bool add(const Booking& b, const QByteArray& account, const QString& text)
    {
        // The first line, and each line after MaxBookings in one part, opens a new part with its
        // own header.
        if (m_inFile == MaxBookings || m_files.empty())
            nextPart();
        // The amount is unsigned; the sign travels as S or H. A receipt books cash (Konto) against
        // revenue (Gegenkonto) as S, and a negative receipt books as H.
        appendCents(m_buffer, std::llabs(b.cents));
        m_buffer += b.cents < 0 ? ";\"H\";;;;;" : ";\"S\";;;;;";
        m_buffer += m_cash;
        m_buffer += ';';
        m_buffer += account;
        m_buffer += ";;";
        // TTMM from the stored yyyy-MM-dd.
        m_buffer.append(b.date + 8, 2);
        m_buffer.append(b.date + 5, 2);
        m_buffer += ";\"";
        appendNumber(m_buffer, b.nr);
        m_buffer += "\";;;";
        const bool plain = appendText(m_buffer, text, TextLength);
        m_buffer += m_rest;
        m_buffer += "\r\n";
        ++m_inFile;
        if (m_buffer.size() > (1 << 20) - 4096)
            flush();
        return plain;
    }

    // Every part whole, then each in its place; the files written.
    QStringList commit()
    {
        // Every part is finished before the first rename, so if finishing throws, no part has yet
        // reached its final name.
        flush();
        for (const auto& f : m_files)
            f->finish();
        QStringList written;
        for (const auto& f : m_files) {
            f->rename();
            written << f->target();
        }
        return written;
    }

private:
    // The buffer holds only lines of the newest part, because nextPart flushes before opening
    // another.
    void flush()
    {
        if (!m_files.empty())
            m_files.back()->write(m_buffer);
        m_buffer.clear();
    }
    void nextPart()
    {
        flush();
        // Parts count from 1. The header names at least this part as the total, so more receipts
        // than counted never give "Teil 4 von 3".
        const int part = int(m_files.size()) + 1;
        m_files.push_back(std::make_unique<TPartFile>(nthFile(m_target, part), "\"EXTF\""));
        m_files.back()->write(headerLine(m_settings, m_fiscalStart, m_from, m_to, m_fixed, m_now, part,
                                         std::max(m_parts, part)) +
                              columnLine());
        m_inFile = 0;
    }

    const QString m_target;
    const Settings& m_settings;
    const QByteArray m_cash;
    const QDate m_fiscalStart, m_from, m_to;
    const bool m_fixed;
    const QDateTime m_now;
    const int m_parts;
    const QByteArray m_rest;
    std::vector<std::unique_ptr<TPartFile>> m_files; // the parts go with them unless renamed
    qint64 m_inFile = 0;
    QByteArray m_buffer;
};

// Whether the book's issuer works under the small-business rule.
bool smallBusinessIssuer(const TBook& book)
{
    // Reads only the first issuer row. Only a non-null, non-zero flag counts as the small-business
    // rule.
    if (!book.has(Schema::issuerTable()))
        return false; // no issuer entered: a book from before the issuer's table
    const std::unique_ptr<TBookReader> issuers =
        book.read(Schema::issuerTable(), QStringLiteral("exportieren"));
    TBookReader::Rows r = issuers->rows({QStringLiteral("Kleinunternehmer")});
    return r.next() && !r.isNull(0) && r.integer(0) != 0;
}

// The export, or with no target only the look at what it would meet.
Result run(const TBook& source, const QDate& from, const QDate& to, const Settings& settings,
           const QString* target, const QDateTime& now, const Progress& progress)
{
    // A bad period, or bad settings when writing, throws before the book is opened.
    const QDate fiscalStart = validate(settings, from, to, target != nullptr);
    Result r;
    r.warnings = warnings(settings);
    const std::unique_ptr<TBookReader> opened =
        source.read(Schema::receiptTable(), QStringLiteral("exportieren"));
    const TBookReader& book = *opened;
    r.findings = book.findings();
    r.journal = book.journalTip();
    const QDate fixed = book.fixedUntil();
    // The batch is marked fixed only when the book's fixed date covers the period's last day.
    r.festgeschrieben = fixed.isValid() && fixed >= to;

    Obstacles obstacles;
    for (const qint64 nr : book.undatedNumbers())
        obstacles.undated.add(nr);
    const qint64 highest = book.highestNumber();
    // Accounts by rate, as the lines carry them: at the batch's length.
    std::map<qint64, QByteArray> accounts;
    // Keys are rates in hundredths, and values are accounts extended to the batch's length as
    // Latin-1 bytes, ready to append to a line.
    for (auto it = settings.revenue.cbegin(); it != settings.revenue.cend(); ++it)
        accounts[it.key()] = extended(it.value(), settings.accountLength).toLatin1();
    // A small-business issuer's receipts at rate 0 go to the chart's small-business account unless
    // the settings name one for 0 %; r.smallBusiness tells the caller this happened.
    if (!accounts.count(0) && smallBusinessIssuer(source)) {
        r.smallBusiness = smallBusinessAccount(settings.chart);
        accounts[0] = extended(r.smallBusiness, settings.accountLength).toLatin1();
    }
    const QByteArray cash = extended(settings.cash, settings.accountLength).toLatin1();
    // How many files the batch takes, so that each header names its part.
    const qint64 inPeriod = book.countInPeriod(from, to);
    std::optional<BatchFiles> files;
    if (target)
        files.emplace(*target, settings, cash, fiscalStart, from, to, r.festgeschrieben, now,
                      int(std::max<qint64>(1, (inPeriod + MaxBookings - 1) / MaxBookings)));
    // Cents per rate on either side.
    struct Side {
        qint64 in = 0, out = 0;
    };
    std::map<qint64, Side> sums;

    TBookReader::Receipts s = book.receipts(bookingFields(), from, to);
    qint64 read = 0;
    while (s.next()) {
        // Progress is asked on the first receipt and then after every 1024 (read 0, 1024, 2048…).
        // A false answer stops the run, and the unrenamed parts go with `files`.
        if ((read++ & 1023) == 0 && !progress(s.integer(0), highest)) {
            r.stopped = true;
            return r; // the parts go with `files`
        }
        const Booking b = readBooking(s, accounts, obstacles);
        // After the first obstacle, nothing more is written, but reading goes on so that every
        // obstacle in the period is named. A check only reads.
        if (obstacles.any() || !files)
            continue; // named, not written
        // Purpose and payer.
        const QString purpose = s.text(4).trimmed();
        const QString payer = (s.text(5).trimmed() + QLatin1Char(' ') + s.text(6).trimmed()).trimmed();
        // "Zweck, Vorname Name", or either part alone when the other is empty.
        const QString text = purpose.isEmpty() ? payer
                             : payer.isEmpty() ? purpose
                                               : purpose + QStringLiteral(", ") + payer;
        // Up to 20 examples are kept with their converted text, while every transliterated line is
        // counted.
        if (!files->add(b, accounts.at(b.rate), text)) {
            if (r.transliterated.size() < 20)
                r.transliterated << QStringLiteral("Nr. %1: %2 → %3")
                                        .arg(b.nr)
                                        .arg(text, Cp1252::transliterated(text).left(TextLength).trimmed());
            ++r.transliteratedCount;
        }
        // Sums per rate: positive receipts add to `in`, negative ones add their absolute value to
        // `out`.
        Side& side = sums[b.rate];
        (b.cents < 0 ? side.out : side.in) += std::llabs(b.cents);
        ++r.bookings;
    }
    if (!files) {
        // A check writes no line, so bookings reports the receipts the period holds.
        r.bookings = inPeriod;
        r.obstacles = obstacles.any() ? obstacles.message(false) : QString();
        r.firstObstacle = obstacles.first();
        return r;
    }
    // Thrown before commit, so no part is renamed and `files` discards them as it goes.
    if (obstacles.any())
        throw EExportError(obstacles.message());
    if (r.bookings == 0)
        throw EExportError(
            QStringLiteral("Im Zeitraum vom %1 bis %2 liegt keine Quittung; es wurde nichts geschrieben.")
                .arg(Shown::date(from), Shown::date(to)));
    r.files = files->commit();
    const QString cashAccount = QString::fromLatin1(cash);
    // For each rate, receipts in debit cash and credit revenue; refunds do the reverse. With `in`
    // 11900 and `out` 500, cash gets 11900 debit and 500 credit, and the revenue account 11900
    // credit and 500 debit.
    for (const auto& [rate, side] : sums) {
        const QString revenue = QString::fromLatin1(accounts.at(rate));
        r.debit[cashAccount] += side.in;
        r.credit[revenue] += side.in;
        r.credit[cashAccount] += side.out;
        r.debit[revenue] += side.out;
    }
    // Reports completion, since the loop asks only every 1024 receipts.
    progress(highest, highest);
    return r;
}

} // namespace

Result write(const TBook& book, const QDate& from, const QDate& to, const Settings& settings,
             const QString& target, const QDateTime& now, const Progress& progress)
{
    return run(book, from, to, settings, &target, now, progress);
}

Result check(const TBook& book, const QDate& from, const QDate& to, const Settings& settings,
             const Progress& progress)
{
    // A rate without an account is what the receipts meet; the numbers and
    // the accounts themselves are the dialog's to check.
    Settings s = settings;
    // Blank accounts are removed, so their rates meet the receipts as having no account rather
    // than as wrong settings.
    for (auto it = s.revenue.begin(); it != s.revenue.end();)
        it = it.value().trimmed().isEmpty() ? s.revenue.erase(it) : std::next(it);
    // The program's own errors, such as a bad period, come back as the result's obstacles, so the
    // dialog can show them while the period changes.
    try {
        return run(book, from, to, s, nullptr, {}, progress);
    } catch (const ERendalixError& e) {
        Result r;
        r.obstacles = e.message();
        return r;
    }
}

} // namespace DatevExport

#pragma once

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "db/Book.h"
#include "db/journal/JournalTable.h"
#include "jobs/Progress.h"

// The receipts of a period as a booking batch for the tax advisor's
// accounting program: a CSV file in its external format (header version
// 700, data category 21 "Buchungsstapel", format version 13), one booking
// per receipt. The cash account is debited with the gross amount against
// the revenue account of the receipt's VAT rate, an account with automatic
// VAT; a receipt with a negative amount (a Storno) is booked the other way
// round ("H"). Windows-1252, ";" between fields, texts in quotes, CRLF.
namespace DatevExport
{

// The accounting program takes at most this many bookings from one file;
// a period with more goes into further files "…_2.csv", "…_3.csv".
inline constexpr qint64 MaxBookings = 99999;
// The header's version, data category and format version.
inline constexpr int HeaderVersion = 700;
inline constexpr int Category = 21;
inline constexpr int FormatVersion = 13;
// The longest booking text and number.
inline constexpr int TextLength = 60;

enum class Chart { SKR03 = 3, SKR04 = 4 };

struct Settings {
    qint64 advisor = 0; // Beraternummer, 1001 … 9999999
    qint64 client = 0;  // Mandantennummer, 1 … 99999
    Chart chart = Chart::SKR03;
    int accountLength = 4; // Sachkontenlänge, 4 … 8
    int fiscalStartDay = 1, fiscalStartMonth = 1;
    QString cash; // Kasse
    // Revenue accounts by VAT rate in hundredths of a percent (1900: 19 %).
    QMap<qint64, QString> revenue;
};

// The chart's own accounts: cash 1000 and revenue 8400/8300 (SKR03), cash
// 1600 and revenue 4400/4300 (SKR04).
Settings defaults(Chart chart);

// The chart's revenue account of a small business (§ 19 UStG): 8195
// (SKR03), 4185 (SKR04). A book whose issuer works under the rule books its
// receipts without VAT there, unless an account is set for 0 %.
QString smallBusinessAccount(Chart chart);

// The settings file of the program (~/.config/Rendalix/rendalix.ini).
QString settingsFile();
// The settings as last saved: the numbers in "[DATEV]", the accounts in
// "[DATEV-SKR03]" or "[DATEV-SKR04]" (each chart keeps its own), the
// chart's own accounts where none is set. `chart` picks another chart than
// the one saved.
Settings load(const QString& file, std::optional<Chart> chart = {});
void save(const Settings& settings, const QString& file);

// What is wrong with the settings, one German sentence each: numbers out
// of range, an account that is no Sachkonto of 4 to Sachkontenlänge
// digits (a shorter one is extended by zeros on the right, as DATEV
// does), a revenue account that is the cash account.
QStringList problems(const Settings& settings);
// What may be meant otherwise: an automatic revenue account of the chart
// (8400, 8300; 4400, 4300) set for another rate than its own.
QStringList warnings(const Settings& settings);

// "EXTF_Buchungsstapel_20260101_20261231.csv"
QString fileName(const QDate& from, const QDate& to);

// "19 %", "5,5 %"
QString rateText(qint64 hundredths);

struct Result {
    qint64 bookings = 0;
    QStringList files;            // written, in order
    bool festgeschrieben = false; // the header's flag: the whole period is festgeschrieben
    // Per account, the cents booked on its debit (S) and credit (H) side.
    QMap<QString, qint64> debit, credit;
    // The accounts booked, in their order.
    QStringList accounts() const;
    // Receipts whose texts were transliterated: "Nr. 17: Łódź → Lodz".
    QStringList transliterated;
    qint64 transliteratedCount = 0;
    QStringList findings; // what the quick check of the journal found: the export warns
    QStringList warnings; // of the settings (see warnings())
    JournalTable::Tip journal; // the change journal's newest entry as the batch was read
    bool stopped = false;
    // The small-business account the receipts without VAT went to; empty
    // when the issuer does not work under the rule or 0 % has its account.
    QString smallBusiness;
    // Of check(): what stops an export of the period, and the first
    // receipt in the way; empty and 0 when nothing does.
    QString obstacles;
    qint64 firstObstacle = 0;
};

// What an export of the period would meet, without writing anything: the
// receipts it holds (as bookings) and the receipts that would stop it, or
// why the period cannot be exported. Settings that are wrong are the
// dialog's to name; they stop nothing here. `progress` may stop the count
// (a question asked anew); then the result is only `stopped`.
Result check(const TBook& book, const QDate& from, const QDate& to, const Settings& settings,
             const Progress& progress = {});

// Writes the bookings of the receipts dated from … to into `target` (and
// further files beside it), each through a part file renamed only when
// every file is whole. Throws EExportError with a message that names the
// receipts in the way (no date, no gross amount, a rate without an account,
// an amount too large), wrong settings or a period across two fiscal years,
// EDatabaseError when the book cannot be read and EFileError when a file
// cannot be written; then nothing is written. `now` is the header's time of
// creation; `progress` tells how far the export is and may stop it.
Result write(const TBook& book, const QDate& from, const QDate& to, const Settings& settings,
             const QString& target, const QDateTime& now, const Progress& progress = {});

} // namespace DatevExport

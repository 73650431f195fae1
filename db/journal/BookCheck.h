#pragma once

#include "JournalTable.h"

#include <QDate>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

struct sqlite3;
struct TTableDef;

// Checks a table of the book against its change journal: the chain is whole
// from the first entry, every record equals the state its last entry
// records, no record the journal knows is missing and none is unknown to
// it. Each deviation is one German line naming the record or the entry.
namespace BookCheck
{

struct Result {
    bool hasJournal = false;
    QStringList deviations; // the first MaxLines of them
    qint64 deviationCount = 0;
    qint64 entries = 0;
    qint64 records = 0;
    QByteArray newestHash;
    bool stopped = false; // by the progress callback; the rest is unchecked
    QDate fixedUntil;     // the newest Festschreibung; invalid when none
};

inline constexpr int MaxLines = 500;

// What a backup knew of the journal, to catch newest entries taken out
// together with the changes they recorded, or a chain written anew.
struct Known {
    JournalTable::Tip tip;
    QString source; // "Sicherung vom 12.12.2026 18:00"
};

// How far a check is, told after each slice it read: entries and records
// read, and about how many there are; false stops it.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// The whole check; reads only.
Result full(sqlite3* db, const TTableDef& def, const std::vector<Known>& known = {},
            const Progress& progress = {});

// The check at opening, in a few milliseconds at any size: the newest
// entries' chain, the records they changed, and the number of records.
QStringList quick(sqlite3* db, const TTableDef& def);

// "Quittung Nr. 17", "Ausstellerzeile 1".
QString subject(const TTableDef& def, qint64 nr);

// A Storno's amounts against its receipt's (gross, net, VAT): where they do
// not cancel to the cent, "Brutto -1,00 gegen 10,00", one each; empty when
// they cancel.
QStringList stornoMismatch(const std::array<double, 3>& storno, const std::array<double, 3>& original);

} // namespace BookCheck

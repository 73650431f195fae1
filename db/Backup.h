#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <vector>

#include "db/journal/JournalTable.h"

struct sqlite3;
namespace Sqlite
{
class Connection;
}

// Backups of the receipt book's tables: made into a dated folder under
// "Sicherungen" beside the tables, checked before they count, thinned out to
// the newest ones, and put back in place on request. The live tables are
// only read while a backup is made.
namespace Backup
{

constexpr int DefaultKeep = 30;

// What one table file holds: its record count per table inside it.
struct TableFile {
    QString fileName;
    QMap<QString, qint64> counts;
};

struct Contents {
    QList<TableFile> tables;
    qint64 receipts = 0; // records of the receipt table
};

struct Saved {
    QString folder; // the new backup
    Contents contents;
    QStringList removed;   // older backups removed
    QStringList cleanedUp; // what a killed earlier run had left, removed
    // What the quick check of the copies found, one German line each; the
    // backup is made all the same and marked as failing it.
    QStringList findings;
};

struct Restored {
    QString backup;
    Contents contents;
    QString asideFolder; // where the replaced tables went; empty when none
};

struct Options {
    int keep = DefaultKeep;   // backups kept, the new one included (at least 1)
    int busyTimeoutMs = 5000; // how long a table locked by another program is waited for
};

// Opens a table file and reads its catalog, so that a file that is no table
// or is locked says so at once. A table with an interrupted change, which
// a reader cannot roll back, is refused with a message to open Rendalix
// first and then to `thenWhat` ("sichern", "prüfen").
void openTable(Sqlite::Connection& c, const QString& path, int flags, int busyTimeoutMs,
               const QString& thenWhat);

// How many backups to keep, from the settings file ("[Sicherung]
// Aufbewahren=N" in ~/.config/Rendalix/rendalix.ini); 30 when unset or not a
// positive number.
int keepSetting();

// The backup folders under `bookFolder`/Sicherungen, oldest first.
QStringList list(const QString& bookFolder);

// A kept backup as the restore window lists it: when it was made, how many
// receipts it holds and whether it passed the check when it was made.
struct Kept {
    QString folder;
    QDateTime made;
    qint64 receipts = -1; // -1: its receipt table cannot be read
    bool passed = false;
};
// The kept backups, newest first.
QList<Kept> kept(const QString& bookFolder);

// Waits up to `ms` for the receipt book to end (its instance lock to be
// free); false when it still runs.
bool waitForBookEnd(int ms);

// Copies the tables of `bookFolder`, checks the copies against them (SQLite's
// integrity check, equal record counts) and only then gives the backup its
// dated name; removes the oldest backups beyond `keep`, but never the newest
// one that passed the quick check. Throws
// EDatabaseError with a German message; a failed backup leaves nothing.
Saved save(const QString& bookFolder, const Options& options = {});

// What a backup recorded of the change journals at its moment, by table
// file name: the entry count and the newest hash. A journal rewritten
// after the backup is caught against it.
QMap<QString, JournalTable::Tip> recordedTips(const QString& backupFolder);

// What the quick check finds in a journaled table of the book in
// `bookFolder` (or a copy of it), open in `db`: a journal missing where the
// book had one, of another layout, emptied, not matching the records, or
// without the newest entry a kept backup recorded. One German line each.
QStringList quickFindings(sqlite3* db, const QString& bookFolder, const QString& fileName);

// Whether any backup under `bookFolder` recorded a change journal for the
// table file `fileName`: then the book had one, whatever its file says.
bool journalRecorded(const QString& bookFolder, const QString& fileName);

// Whether a backup passed the quick check when it was made (one made
// before backups were checked so counts as passed).
bool passedCheck(const QString& backupFolder);

// The newest backup that passed the check; empty when none did.
QString newestSound(const QString& bookFolder);

// Checks a backup folder: every table in it passes the integrity check and
// the receipt table is there. Throws with a message naming the fault.
Contents verify(const QString& backupFolder);

// What putting a backup in place of the book would discard: the receipts
// made since (their numbers), the other changes since, and whether a later
// Festschreibung of the book stays.
struct Loss {
    QString backup;                        // "der Sicherung vom 12.12.2026 18:00:00"
    QList<QPair<qint64, qint64>> receipts; // numbers, as ranges
    qint64 changes = 0;
    QDate fixedKept; // the book's Festschreibung, later than the backup's
    // "Die Quittungen Nr. 21 bis 24 und 3 Änderungen seit der Sicherung vom
    // … gehen verloren."
    QString text() const;
};
Loss assessRestore(const QString& backupFolder, const QString& bookFolder);
// Ascending numbers as ranges, and ranges as messages name them: „21 bis 24, 30“.
QList<QPair<qint64, qint64>> ranges(const std::vector<qint64>& numbers);
QString rangesText(const QList<QPair<qint64, qint64>>& ranges);

// Puts a checked backup in place of the book's tables. The restored
// journals get an entry that names the backup and what was discarded, a
// later Festschreibung of the replaced book stays, and the next number
// follows the highest the replaced book ever gave out. Refused while the
// receipt book runs (its instance lock is held). The replaced tables are
// moved into "Ersetzt/<date>" beside the tables, never deleted.
Restored restore(const QString& backupFolder, const QString& bookFolder, const Options& options = {});

// Finishes a restore that was killed while it moved tables, or removes the
// copies of one killed before; says what it did (empty: nothing to do).
// Does nothing while the receipt book or another restore runs.
QString recover(const QString& bookFolder);

// Writes the receipt table's pages anew in one run per table (VACUUM),
// when it is at least `minimumBytes` large and has grown by half since it
// was last reorganised, and only while no program holds the book. Nothing
// in it changes but where its pages lie. Says what it did; empty when
// nothing. Throws EDatabaseError when the table cannot be written.
QString reorganise(const QString& bookFolder, qint64 minimumBytes = 64 * 1000 * 1000);

// What a restore that has not been completed left in the book's folder,
// a German sentence; empty when none is pending.
QString pendingRestore(const QString& bookFolder);

// Whether the folder shows that a book lived there: backups, replaced
// tables or a restore under way. A start must then not make an empty book.
bool restoreTraces(const QString& bookFolder);

} // namespace Backup

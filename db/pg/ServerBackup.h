#pragma once

#include "db/journal/BookCheck.h"

#include <QString>
#include <QStringList>
#include <vector>

// Backups of a book on a server: a dump of the whole database in the
// server's own format (pg_dump -Fc), each in a folder of its own named by
// the time it was taken. A dump counts only once it was restored into a
// throwaway database on the same server and the book check passed there;
// its journals' newest hashes are kept beside it. The oldest beyond the
// number to keep are removed; a dump of a book that fails the check is
// kept, marked, and never counted or removed. What a backup killed halfway
// left (its hidden half folder, its throwaway database) goes with the next
// backup once it is six hours old, so that no other backup running now
// loses its own.
namespace ServerBackup
{

// Where the backups of the book `connection` reaches go when no folder is
// named: „Server-Sicherungen/<Datenbank>“ in the user's data folder.
QString defaultFolder(const QString& connection);

struct Saved {
    QString folder;        // the backup's
    qint64 receipts = 0;   // as the check on the copy counted them
    QStringList removed;   // older backups thinned out
    QStringList findings;  // what the check of the copy found; empty when it passed
    QStringList cleanedUp; // what backups killed halfway left: half dumps, throwaway databases
    QString reopened;      // what a restore killed halfway left, as `recover` says it
};

// Throws EDatabaseError when no dump can be taken or checked (the dump is
// then removed).
Saved save(const QString& connection, const QString& backups, int keep);

// What the backups in `backups` that passed recorded of the journal of the
// table file `fileName` (its entry count and newest hash), oldest first: a
// chain rewritten since, or newest entries taken out, no longer has them.
std::vector<BookCheck::Known> recorded(const QString& backups, const QString& fileName);

struct Restored {
    QString replacedAs; // the database the replaced book stays in
    QString loss;       // what the restore discarded, as a sentence
    QString reopened;   // what a restore killed halfway before had left, as `recover` says it
};
// Puts a backup that passed its check in place of the book `connection`
// reaches, whose backups are in `backups`. The dump is restored into a new
// database on the same server; its journals get an entry „Zurückspielen“
// naming the backup and what it discards (the entries and receipts made
// since), a later Festschreibung stays and no number is given twice; the
// book check must pass there. Only then does it take the book's name; the
// replaced book stays under „<name>_ersetzt_<time>“. Refused while any
// other program is connected to the book: every seat writes it. Throws
// EDatabaseError; the book is then as it was.
// A restore killed before it was done leaves the book unchanged but shut
// to every seat, with a half-made copy beside it. Removes the copy and
// opens the book again, unless that restore is still running (the server
// holds its lock until its process ends). What it did, as a sentence;
// empty when nothing was left. Needs the rights of a restore.
QString recover(const QString& connection);

Restored restore(const QString& connection, const QString& backups, const QString& backupFolder);

} // namespace ServerBackup

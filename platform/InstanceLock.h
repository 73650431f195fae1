#pragma once

#include <QString>

// The named locks of the receipt book: lock files in the user's runtime
// folder, held as advisory locks on open files, so that a lock dies with its
// process. The program holds the "Default" lock for its whole life; the
// backup program takes it while it puts a backup in place.
namespace InstanceLock
{

// Where the locks and the instance's socket live: the user's runtime folder,
// else a private folder in the user's cache; empty when neither is usable.
QString folder();

// A lock's file; empty when there is no folder for it.
QString path(const QString& title, const QString& suffix);

// Opens (creating) a lock file; -1 when it cannot be opened.
int open(const QString& path);

// Takes the lock on an open lock file without waiting.
bool tryLock(int fd);

} // namespace InstanceLock

#pragma once

#include <QString>
#include <QStringList>

// Files the program is writing right now under a temporary name beside
// their target (a CSV export's part file). Each is noted in the user's
// cache before it is made and struck off once it is renamed or removed, so
// that what a killed run left behind is found and removed at the next start.
namespace PendingFiles
{

// The temporary name beside a target: ".<name>.rendalix-teil".
QString partFor(const QString& target);

// Both may be called from any thread.
void note(const QString& part);
void strike(const QString& part);

// Removes the part files a killed run left (only files of that name, a
// link as the link); returns the ones removed.
QStringList cleanUp();

// Tests: the list's own file.
QString listFile();

} // namespace PendingFiles

#pragma once

#include <QString>

// Creating and removing in the user's folders without ever following a
// symbolic link: a link planted where the program creates or removes must
// neither redirect what it writes nor let it empty the folder it points to.
namespace Folders
{

// Creates the folder, and any missing folder above it, readable by the user
// alone; an existing folder is left exactly as it is. Throws EDatabaseError
// when it cannot. The folder may be reached through a link the user made
// (a book folder on a shared drive, say).
void ensure(const QString& folder);

// The same for a folder the program alone writes into (backups, replaced
// tables, mail attachments): it must not be a symbolic link itself.
void ensureOwn(const QString& folder);

// Creates a new folder that did not exist before (owner-only); false when
// the name is taken, by anything, a link included.
bool createNew(const QString& folder);

// A folder itself, not a symbolic link to one.
bool isRealFolder(const QString& path);
bool isLink(const QString& path);

// Removes a folder and everything in it. Links inside are removed as links,
// never followed; a path that is itself a link is left alone (false).
bool removeTree(const QString& folder);

// Writes a file with owner-only permissions through a name that must not be
// a link; false with `error` set when it cannot.
bool writePrivateFile(const QString& path, const QByteArray& data, QString* error = nullptr);

} // namespace Folders

#pragma once

#include <QString>

// Where a database alias points: a folder or a server. The alias file
// "<configuration folder>/Rendalix/aliases.ini" may name a folder for an
// alias in its [Aliases] group; without an entry an alias points to
// "<data folder>/Rendalix/<alias>". A name that is an absolute path is a
// folder itself.
//
// The folder is read as the user wrote it: commas, blanks and umlauts are
// part of it, "~" stands for the home folder, a relative folder counts from
// the home folder, and a value in double quotes may use backslash escapes.
namespace Alias
{

inline constexpr char ReceiptBook[] = "Ze-Rendalix";

// Throws EDatabaseError "Der Ordner '…' des Alias '…' existiert nicht" when
// the alias file names a folder that does not exist: a book that is not
// there must never be replaced by an empty one elsewhere. The same for an
// alias whose book is on a server: it has no folder.
QString folder(const QString& alias);

// The connection of a book on a PostgreSQL server that the alias file names
// for an alias in its [Verbindungen] group (libpq's forms: "service=buero",
// "host=server dbname=quittungen", a URI; never a password), as written;
// empty when the book is in a folder.
QString connection(const QString& alias);
QString aliasFile();

// The folder the alias file names for an alias, as written and with "~"
// expanded, or an empty text when it names none.
QString configuredFolder(const QString& alias);

} // namespace Alias

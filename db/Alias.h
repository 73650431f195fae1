#pragma once

#include <QString>

// Where a database alias points. The alias file
// "<configuration folder>/Rendalix/aliases.ini" may name a folder for an
// alias in its [Aliases] group; without an entry an alias points to
// "<data folder>/Rendalix/<alias>". A name that is an absolute path is a
// folder itself.
namespace Alias
{

inline constexpr char ReceiptBook[] = "Ze-Rendalix";

QString folder(const QString& alias);
QString aliasFile();

} // namespace Alias

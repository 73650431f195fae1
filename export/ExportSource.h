#pragma once

#include <QString>

namespace Sqlite
{
class Connection;
}
struct TTableDef;

// The book's tables as the exports read them: opened read-only beside a
// program that goes on saving, refused when the file is not a table of
// the book as this program writes it, and read in one read transaction, so
// that every file of an export shows the book as of one moment.
namespace ExportSource
{

// Opens `def`'s file in `bookFolder` and begins the read transaction.
// Throws EDatabaseError with a German message when the file is missing,
// locked, interrupted or foreign.
void open(Sqlite::Connection& c, const QString& bookFolder, const TTableDef& def);

} // namespace ExportSource

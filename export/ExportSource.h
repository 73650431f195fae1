#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

struct sqlite3;
namespace Sqlite
{
class Connection;
class Statement;
} // namespace Sqlite
struct TTableDef;

// The book's tables as the exports read them: opened read-only beside a
// program that goes on saving, refused when the file is not a table of
// the book as this program writes it, and read in one read transaction, so
// that every file of an export shows the book as of one moment.
namespace ExportSource
{

// Opens `def`'s file in `bookFolder` and begins the read transaction.
// Throws EDatabaseError with a German message when the file is missing,
// locked, interrupted or foreign. Returns what the quick check of its
// change journal finds, for the export to warn of.
QStringList open(Sqlite::Connection& c, const QString& bookFolder, const TTableDef& def);

// The statement that reads `columns` of the receipts dated from … to, in
// number order: through the date index when they are a small part of the
// book, else along the table itself, which needs no sorting.
Sqlite::Statement periodReceipts(sqlite3* db, const QString& columns, const QDate& from, const QDate& to);

} // namespace ExportSource

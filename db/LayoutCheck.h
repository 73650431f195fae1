#pragma once

#include "Schema.h"

#include <QStringList>

struct sqlite3;

// Whether a file holds a table of the receipt book as this program writes
// it, before anything in it is changed: only the book's table (and the sort
// key table), the fields with their types, the primary key on the record
// number, the indexes, no trigger or view of another program, sort key
// rows that name nothing but the known sort key columns, the change journal
// as this program makes it, and record numbers within 1 … 2147483647.
namespace LayoutCheck
{

// The highest record number a receipt can have.
inline constexpr qint64 MaxNumber = 2147483647;

// The book's table a file name stands for ("rendalix.db"); null when none.
const TTableDef* bookTable(const QString& fileName);

// What is wrong with the file, one German phrase each; empty when nothing
// is. Only reads.
// Excluded: the change journal's layout is left to the caller, which opens
// a book with a journal of another layout as damaged, for reading.
enum class Journal { Included, Excluded };
QStringList problems(sqlite3* db, const TTableDef& def, Journal journal = Journal::Included);

// The message that refuses a file with these problems.
QString refusal(const QString& path, const QStringList& problems);

} // namespace LayoutCheck

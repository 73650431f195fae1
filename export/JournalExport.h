#pragma once

#include "db/journal/JournalList.h"
#include "jobs/Progress.h"

#include <QString>

class TBook;

// The change journal as the journal window shows it, filtered and ordered,
// as a CSV file: entry, time, user, kind, receipt, the changes and the
// hash, one line each.
namespace JournalExport
{

// Writes the entries of the book's receipt journal that `filter` lets through,
// in `order`, into `file` through a part file, on a connection of its own.
// Returns the number of entries, or -1 when `progress` stopped it (nothing
// is written then). Throws EDatabaseError when the journal cannot be read
// and EFileError when the file cannot be written.
qint64 write(const TBook& book, const TJournalList::Filter& filter, const TJournalList::Order& order,
             const QString& file, const Progress& progress = {});

} // namespace JournalExport

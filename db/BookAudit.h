#pragma once

#include "db/journal/BookCheck.h"

#include <QStringList>

class TBook;

// The whole check of a book's tables against their change journals, as
// "Buch prüfen" and the backup program's --pruefen run it: German lines, the
// deviations among them, and whether there were any. Every kept backup's
// record of the journals catches entries taken out or rewritten since.
namespace BookAudit
{

struct Report {
    QStringList lines;
    qint64 deviations = 0;
    bool stopped = false;
};

// Reads only, beside a program that goes on saving. Throws EDatabaseError
// when a table cannot be read at all. `progress` as for the check of one
// table, told per table.
Report run(const QString& bookFolder, const BookCheck::Progress& progress = {});
// The same for a book in a folder or on a server (checked there against
// what its kept backups recorded).
Report run(const TBook& book, const BookCheck::Progress& progress = {});

} // namespace BookAudit

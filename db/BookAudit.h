#pragma once

#include <QStringList>

// The whole check of a book's tables against their change journals, as
// "Buch prüfen" and the backup program's --pruefen run it: German lines, the
// deviations among them, and whether there were any. The newest backup's
// record of the journals catches newest entries taken out since.
namespace BookAudit
{

struct Report {
    QStringList lines;
    qint64 deviations = 0;
};

// Reads only. Throws EDatabaseError when a table cannot be read at all.
Report run(const QString& bookFolder);

} // namespace BookAudit

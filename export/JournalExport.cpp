/*
 * Writes the filtered, ordered receipt journal as CSV through a part file. CsvExport pulls one row
 * per call from a TJournalList shown before writing starts.
 */
#include "JournalExport.h"

#include "CsvExport.h"
#include "PartFile.h"
#include "db/Book.h"

namespace JournalExport
{

qint64 write(const TBook& book, const TJournalList::Filter& filter, const TJournalList::Order& order,
             const QString& file, const Progress& progress)
{
    static const QList<TFieldDef> fields{
        {QStringLiteral("Eintrag"), ftInteger, 0},  {QStringLiteral("Zeit"), ftString, 19},
        {QStringLiteral("Benutzer"), ftString, 64}, {QStringLiteral("Art"), ftString, 20},
        {QStringLiteral("Nr"), ftInteger, 0},       {QStringLiteral("Änderungen"), ftMemo, 0},
        {QStringLiteral("Hash"), ftString, 64}};
    TJournalList list(book, Schema::receiptTable());
    list.show(filter, order);
    TPartFile part(file);
    qint64 i = 0;
    const qint64 written = CsvExport::write(
        part.device(), fields,
        [&](TRow& row) {
            // The row callback returns false once i reaches the list's count, which ends
            // CsvExport's loop.
            if (i >= list.count())
                return false;
            const TJournalList::Row r = list.row(i++);
            // A receipt number of 0 becomes a null value, so its cell stays empty.
            row = {r.number, r.time, r.user, r.kind, r.nr ? QVariant(r.nr) : QVariant(), r.changes, r.hash};
            return true;
        },
        progress, list.count());
    if (written < 0)
        return -1; // the part goes with it
    part.commit();
    return written;
}

} // namespace JournalExport

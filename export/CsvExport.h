#pragma once

#include "jobs/Progress.h"

#include "db/Schema.h"
#include "db/StoredValue.h"

#include <QByteArray>
#include <QList>
#include <functional>

class QIODevice;

// The receipt list as a CSV file that German spreadsheet programs open
// directly: UTF-8 with a byte order mark, ";" between fields, CRLF at the
// end of each line, a field in double quotes where it holds ";", a quote, a
// line break or blanks at its ends (quotes doubled), numbers with a decimal
// comma and without thousands points, dates as dd.mm.yyyy. A text that a
// spreadsheet would take for a formula (it begins with "=", "+", "-", "@",
// a tab or a carriage return) gets an apostrophe in front, so that opening
// the file never runs what a payer's name contains.
namespace CsvExport
{

// How the columns are written. The receipt's amounts (Brutto, Netto,
// Mwst_Euro) have two decimals, rounded as the receipt shows them, so that
// a spreadsheet's sums agree with the receipts and the period report to the
// cent; the Cent column holds the cents of the gross amount (50 for 12,50 €,
// 5 for 12,05 €) rather than the cents as typed.
struct Layout {
    explicit Layout(const QList<TFieldDef>& fields);
    enum Kind : quint8 { Plain, Amount, GrossCents };
    QList<TFieldDef> fields;
    std::vector<Kind> kinds; // per field
    int gross = -1;          // the field of the gross amount; -1: none
};

// The first line: the fields' names.
QByteArray header(const QList<TFieldDef>& fields);

// Appends one record (values as stored, one per field) as a line.
void appendRow(QByteArray& out, const Layout& layout, const TRow& row);

// One field's text as it stands in the file (quoted where needed).
QByteArray fieldText(const TFieldDef& field, const QVariant& stored);

// An amount with two decimals: "1234,57", "-0,50".
QByteArray amountText(double amount);

// Writes the header and the records `next` hands out into `device`, in
// blocks; `progress` hears the records written of `total` after each block.
// Returns the number of records, or -1 when stopped. Throws what
// `next` throws, and EFileError when the device cannot be written.
qint64 write(QIODevice& device, const QList<TFieldDef>& fields, const std::function<bool(TRow&)>& next,
             const Progress& progress = {}, qint64 total = 0);

} // namespace CsvExport

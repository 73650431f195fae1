#pragma once

#include "db/Schema.h"
#include "db/StoredValue.h"

#include <QByteArray>
#include <QList>
#include <atomic>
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

// The first line: the fields' names.
QByteArray header(const QList<TFieldDef>& fields);

// Appends one record (values as stored, one per field) as a line.
void appendRow(QByteArray& out, const QList<TFieldDef>& fields, const TRow& row);

// One field's text as it stands in the file (quoted where needed).
QByteArray fieldText(const TFieldDef& field, const QVariant& stored);

struct Progress {
    std::atomic<qint64> rows{0};     // written so far
    std::atomic<bool> cancel{false}; // set by another thread to stop
};

// Writes the header and the records `next` hands out into `device`, in
// blocks. Returns the number of records, or -1 when cancelled. Throws what
// `next` throws, and EDatabaseError when the device cannot be written.
qint64 write(QIODevice& device, const QList<TFieldDef>& fields, const std::function<bool(TRow&)>& next,
             Progress* progress = nullptr);

} // namespace CsvExport

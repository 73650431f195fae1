#pragma once

#include "db/Schema.h"
#include "db/StoredValue.h"
#include "db/journal/JournalTable.h"
#include "jobs/Job.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;
class TTable;

// "Datei – Liste exportieren (CSV)": the receipt list in its current order
// and under its current filter as a CSV file (see CsvExport).
namespace ListExport
{

// Stores a changed receipt first, asks for the file and starts the export
// as a job with a progress window that can stop it; the window says how
// many receipts were written when it is done. Nothing happens when the user
// cancels the file dialog.
void run(QWidget* parent, TTable& table);

// The export's work for a job: it owns the records the list shows now, read
// on a connection of its own, and writes them through a part file beside
// the target that is renamed when whole, so that the file appears complete
// or not at all; the file holds records only. The change journal's entry
// count and newest hash at that moment go into a small text file beside it
// (tipFileName()). Its result is the number of receipts written. Throws
// when a changed receipt cannot be stored first.
TJob::Work work(TTable& table, const QString& fileName);

// Writes the records `next` hands out as a CSV file (see CsvExport) through
// a noted part file beside `fileName` that is renamed over it when whole;
// reports to `progress` and stops when it says so. Returns the number
// written, -1 when stopped.
qint64 writeCsv(const Progress& progress, const QList<TFieldDef>& fields,
                const std::function<bool(TRow&)>& next, qint64 total, const QString& fileName);

// "Änderungsprotokoll: 1.234 Einträge, neuester Hash …"
QString tipText(const JournalTable::Tip& tip);
// The file beside a list export that names the journal's tip:
// "Quittungen.csv" → "Quittungen-Pruefsumme.txt".
QString tipFileName(const QString& csvFile);

// The same, run to its end: returns the number of receipts written, or -1
// when it was stopped. Throws with the message when the file cannot be
// written.
qint64 writeFile(TTable& table, const QString& fileName);

} // namespace ListExport

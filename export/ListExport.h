#pragma once

#include <QString>

class QWidget;
class TTable;

// "Datei – Liste exportieren (CSV)": the receipt list in its current order
// and under its current filter as a CSV file (see CsvExport).
namespace ListExport
{

// Stores a changed receipt first, asks for the file, writes it through a
// temporary file that replaces the target only when complete, with a
// progress window for long lists that can stop it. Returns the number of
// receipts written, or -1 when the user cancelled. Throws with the message
// when the file cannot be written.
qint64 run(QWidget* parent, TTable& table);

// The same without asking: writes to `fileName`.
qint64 writeFile(QWidget* parent, TTable& table, const QString& fileName);

} // namespace ListExport

#pragma once

#include <QString>
#include <functional>
#include <memory>

class TPageRecording;

// The sheet the pages were recorded on, in its device pixels: its whole
// size and where the printable area (the recording's origin) begins.
struct TPdfSheet {
    int fullWidth = 4936;
    int fullHeight = 7044;
    int offsetX = 130;
    int offsetY = 150;
};

namespace ListPdf
{

// Told after every page written; returning false stops the export.
using Progress = std::function<bool(int pagesDone, int pageCount)>;

enum class Result { Saved, Stopped, Failed };

// Writes the recorded pages as a PDF file of sheets of the recorded size,
// through a save file: the file appears complete or not at all. `error`
// receives the German message of a failure. A long list is written by two
// threads, each half into a file of its own (in a private folder of the
// user's cache), and the halves are joined. The export owns the pages it
// writes: a new recording meanwhile (a list print started from the main
// window while the progress window runs) cannot free them under it.
// `title` names the document in the PDF.
Result exportPdf(std::shared_ptr<const TPageRecording> pages, const TPdfSheet& sheet, const QString& fileName,
                 const QString& title, QString* error, const Progress& progress = {});

// Removes the halves a killed export left behind; returns how many.
int removeLeftoverHalves();

// Whether exportPdf writes these pages with two threads.
bool usesTwoThreads(const TPageRecording& pages);

} // namespace ListPdf

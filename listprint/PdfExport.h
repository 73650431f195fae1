#pragma once

#include "jobs/Progress.h"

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

// Writes the recorded pages as a PDF file of sheets of the recorded size,
// through a save file: the file appears complete or not at all.
// `progress` hears the pages written of all; false from it stops the
// export, and false is returned. Throws EFileError with the German message
// of a failure. A long list is written by two
// threads, each half into a file of its own (in a private folder of the
// user's cache), and the halves are joined. The export owns the pages it
// writes: a new recording meanwhile (a list print started from the main
// window while the progress window runs) cannot free them under it.
// `title` names the document in the PDF.
bool exportPdf(std::shared_ptr<const TPageRecording> pages, const TPdfSheet& sheet, const QString& fileName,
               const QString& title, const Progress& progress = {});

// Removes the halves a killed export left behind; returns how many.
int removeLeftoverHalves();

// Whether exportPdf writes these pages with two threads.
bool usesTwoThreads(const TPageRecording& pages);

} // namespace ListPdf

#pragma once

#include "export/DatevExport.h"
#include "jobs/Progress.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

// The exports of a period for the tax advisor and the tax audit, as one
// table: the main window's menu and its list of what waits while work runs,
// and rendalix-export, take them from here. Each export lives in a file of
// its own (validate, read through the book reader, format, commit); its row
// says how it is named, what it writes into and what it wrote.
namespace Exports
{

// What an export is asked to do.
struct Request {
    TBook book;
    QDate from, to;
    QString target; // the file, or the folder that the export becomes
    QDateTime now;  // the time the files name as their making
    DatevExport::Settings datev;
};

// What it did, for the user.
struct Outcome {
    bool stopped = false;
    QStringList findings; // what the quick check of the book found: a warning goes first
    QString summary;      // what was written, where and with which hash
    QString terminal;     // the same as rendalix-export prints it: line by line, warnings apart
    QStringList warnings; // for the terminal's standard error
    bool warning = false; // the summary itself holds a warning
};

struct Kind {
    QString name;    // the command line's word: "datev"
    QString caption; // the menu's, the windows' and the messages' title
    QString running; // what the progress window says meanwhile
    QString unit;    // what it counts: "Quittungen"
    bool folder;     // the target is a folder of its own, else a file
    Outcome (*write)(const Request& request, const Progress& progress);
};

const std::vector<Kind>& all();
// The export named on the command line; null when there is none of that name.
const Kind* find(const QString& name);

// The warning an export of a book that fails the quick check carries, with
// `check` naming where to check it; empty without findings.
QString findingsWarning(const QStringList& findings, const QString& check);

} // namespace Exports

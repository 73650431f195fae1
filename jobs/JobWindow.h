#pragma once

#include "Job.h"

#include <functional>

class QObject;
class QWidget;

// How the window shows a job: a progress window that appears when the work
// takes a while and is not modal, so the receipt area goes on working
// behind it; its "Abbrechen" stops the job.
namespace JobWindow
{

// Starts `work` as a job of `parent`'s, with a progress window labelled
// `label` from 400 ms on. When it has ended: `done` runs for a job that did
// its work, nothing for a stopped one, and the error box shows what a
// failed one threw (as does one `done` throws). The job is deleted then.
// `unit` names what the work counts ("Quittungen") in the window's line of
// progress.
TJob* start(QWidget* parent, const QString& what, const QString& label, TJob::Work work,
            std::function<void(TJob&)> done = {}, const QString& unit = QStringLiteral("Quittungen"));

// Before a window that owns jobs goes: stops them and waits, telling
// neither the window nor the user; the window hears no more of the busy
// state either.
void endJobsOf(QObject* window) noexcept;

} // namespace JobWindow

/*
 * Shows a job in a progress window and ties the two together: the window's "Abbrechen" asks the
 * job to stop, each progress report moves the bar and rewrites the count line, and a one-second
 * timer refreshes the elapsed and remaining time between reports. A shared Count holds the latest
 * figures, so the timer and the report handler print the same numbers. On finished both objects
 * are scheduled for deletion and the outcome decides whether `done` runs or the thrown error is
 * shown.
 */
#include "JobWindow.h"

#include "platform/Dialogs.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace JobWindow
{

TJob* start(QWidget* parent, const QString& what, const QString& label, TJob::Work work,
            std::function<void(TJob&)> done, const QString& unit)
{
    auto* job = new TJob(what, parent);
    // The bar runs from 0 to 1000, so its value is done per mille of total.
    auto* window = new QProgressDialog(label, QStringLiteral("Abbrechen"), 0, 1000, parent);
    window->setObjectName(QStringLiteral("JobProgress"));
    window->setWindowTitle(what);
    window->setWindowModality(Qt::NonModal);
    window->setMinimumDuration(400);
    // Reaching the maximum must neither reset nor hide the window; only the finished handler
    // removes it.
    window->setAutoReset(false);
    window->setAutoClose(false);
    window->setValue(0);
    QObject::connect(window, &QProgressDialog::canceled, job, [job, window] {
        window->setLabelText(QStringLiteral("Wird abgebrochen …"));
        job->stop();
    });
    // Under the label: how many of how many, the time gone and the time left,
    // also between reports.
    struct Count {
        qint64 done = 0, total = 0;
        QElapsedTimer clock;
    };
    auto count = std::make_shared<Count>();
    count->clock.start();
    const auto showCount = [window, label, unit, count] {
        // Once cancelled, the label keeps "Wird abgebrochen …" instead of having it overwritten by
        // the next tick.
        if (!window->wasCanceled())
            window->setLabelText(label + QLatin1Char('\n') +
                                 progressText(count->done, count->total, count->clock.elapsed(), unit));
    };
    showCount();
    auto* tick = new QTimer(window);
    QObject::connect(tick, &QTimer::timeout, window, showCount);
    tick->start(1000);
    QObject::connect(job, &TJob::progress, window, [window, count, showCount](qint64 finished, qint64 total) {
        // Example: 250 of 1000 done gives 250 and 30 of 40 gives 750. A total of 0 leaves the bar
        // at 0, and a done above total is capped at 1000.
        window->setValue(total > 0 ? int(std::min<qint64>(finished * 1000 / total, 1000)) : 0);
        count->done = finished;
        count->total = total;
        showCount();
    });
    // With `parent` as the context, the handler does not run once the parent is gone.
    QObject::connect(job, &TJob::finished, parent, [job, window, parent, done = std::move(done)] {
        // Hidden now: the box that follows runs an event loop of its own,
        // in which the window would not yet be deleted.
        window->hide();
        window->deleteLater();
        // Only scheduled, so `job` stays valid for the rest of this handler.
        job->deleteLater();
        switch (job->outcome()) {
        case TJob::Outcome::Done:
            if (done)
                Dialogs::guarded(parent, [&] { done(*job); });
            break;
        case TJob::Outcome::Failed:
            Dialogs::guarded(parent, [&] { std::rethrow_exception(job->error()); });
            break;
        // A stopped job shows nothing.
        default:
            break;
        }
    });
    job->start(std::move(work));
    return job;
}

void endJobsOf(QObject* window) noexcept
{
    // Cuts every connection from the busy state to this window.
    QObject::disconnect(&TBusy::instance(), nullptr, window, nullptr);
    // Jobs made by start() have the window as their direct parent.
    const QList<TJob*> jobs = window->findChildren<TJob*>(Qt::FindDirectChildrenOnly);
    for (TJob* job : jobs)
        delete job; // stops and waits
}

} // namespace JobWindow

/*
 * TJob runs one piece of work on its own std::thread and delivers the outcome back through its own
 * thread, while TBusy counts the running jobs so that commands can be refused meanwhile. start
 * registers the job with TBusy and launches the thread. The work calls report to emit throttled
 * progress and learn whether to go on, and when it ends a queued complete joins the thread, sets
 * the outcome and emits finished. wait runs complete directly, and the destructor stops and joins
 * a job still running, so each begin in start is matched by one end.
 */
#include "Job.h"

#include <QLocale>

#include "base/Errors.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace
{
qint64 now()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
} // namespace

TJob::TJob(QString what, QObject* parent) : QObject(parent), m_what(std::move(what)) {}

TJob::~TJob()
{
    // A joinable thread means the work was started and not yet delivered; m_stop asks it to
    // finish, and the TBusy bookkeeping complete would have done is done here.
    if (m_thread.joinable()) {
        m_stop = true;
        m_thread.join();
        TBusy::instance().m_jobs.removeOne(this);
        TBusy::instance().end();
    }
}

void TJob::start(Work work)
{
    Q_ASSERT(!m_thread.joinable() && m_outcome == Outcome::Running);
    TBusy::instance().begin(m_what);
    TBusy::instance().m_jobs << this;
    // Starts the shared clock, if no call has yet, before the work can report.
    now();
    m_thread = std::thread([this, work = std::move(work)] {
        try {
            work(*this);
        } catch (...) {
            // An exception from the work is kept and makes the outcome Failed.
            m_error = std::current_exception();
        }
        // Queued: runs in the job's own thread once the work has ended; a job
        // deleted before then drops it.
        QMetaObject::invokeMethod(this, &TJob::complete, Qt::QueuedConnection);
    });
}

bool TJob::report(qint64 done, qint64 total)
{
    const qint64 t = now();
    const qint64 last = m_lastReport.load(std::memory_order_relaxed);
    // A negative last time means no report yet. Progress goes out at most every 50 ms, except the
    // first and the final one: after a report at 100 ms, one at 120 ms is dropped and one at 150
    // ms is emitted.
    if (done >= total || last < 0 || t - last >= 50) {
        m_lastReport.store(t, std::memory_order_relaxed);
        Q_EMIT progress(done, total);
    }
    return !stopRequested();
}

void TJob::wait()
{
    // Joins in the caller's thread and delivers at once; the queued complete later finds the
    // thread joined and returns.
    complete();
}

void TJob::complete()
{
    if (!m_thread.joinable())
        return; // delivered already
    m_thread.join();
    // An error outranks a stop, so a stopped job that threw is Failed.
    m_outcome = m_error ? Outcome::Failed : m_stop ? Outcome::Stopped : Outcome::Done;
    TBusy::instance().m_jobs.removeOne(this);
    TBusy::instance().end();
    Q_EMIT finished();
}

// ------------------------------------------------------------------ busy

TBusy& TBusy::instance()
{
    static TBusy busy;
    return busy;
}

QString TBusy::refusal() const
{
    return QStringLiteral("„%1“ läuft noch. Bitte warten Sie, bis es fertig ist, oder brechen Sie es ab.")
        .arg(m_what);
}

void TBusy::checkIdle() const
{
    if (active())
        throw EBusy(refusal());
}

void TBusy::stopAll()
{
    // complete removes jobs from m_jobs, so a copy is walked; every job is asked to stop before
    // any is waited for.
    const QList<TJob*> jobs = m_jobs;
    for (TJob* job : jobs)
        job->stop();
    for (TJob* job : jobs)
        job->wait();
}

void TBusy::begin(const QString& what)
{
    // Only the first of nested begins sets the text and signals busy, so m_what names the first
    // job; end ignores calls at zero.
    if (m_count++ == 0) {
        m_what = what;
        Q_EMIT changed(true);
    }
}

void TBusy::end() noexcept
{
    if (m_count == 0 || --m_count > 0)
        return;
    m_what.clear();
    try {
        Q_EMIT changed(false);
    } catch (...) {
        // A receiver that fails to re-enable a command leaves it as it was.
    }
}

namespace
{

// "0:07", "12:30", "1:02:03"
QString duration(qint64 ms)
{
    // 3723000 ms gives 3723 s and "1:02:03"; 450000 ms gives "7:30".
    const qint64 s = ms / 1000;
    return s >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(s / 3600)
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString progressText(qint64 done, qint64 total, qint64 elapsedMs, const QString& unit)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    QStringList parts;
    // done is capped at total, and with no total the count is left out.
    if (total > 0)
        parts << QStringLiteral("%1 von %2 %3")
                     .arg(german.toString(std::min(done, total)), german.toString(total), unit);
    parts << QStringLiteral("%1 vergangen").arg(duration(elapsedMs));
    // The remaining time is elapsed × (total − done) / done: 250 of 1000 after 20 s gives 60000
    // ms, "noch etwa 1:00".
    if (total > 0 && done > 0 && done < total && elapsedMs >= 2000)
        parts << QStringLiteral("noch etwa %1").arg(duration(elapsedMs * (total - done) / done));
    return parts.join(QStringLiteral(" · "));
}

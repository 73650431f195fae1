#pragma once

#include "Progress.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>

// Work that takes a while (a list's PDF, the CSV export, the period report):
// runs on a thread of its own over what it owns and never touches the
// window's objects. It tells how far it is through progress() and ends with
// finished(), both delivered in the thread that started it, by the event
// loop that is running anyway. While a job runs the program is busy (see
// TBusy).
class TJob : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Running, Done, Stopped, Failed };

    // `what` names the work for the user: "Liste exportieren (CSV)".
    explicit TJob(QString what, QObject* parent = nullptr);
    // Stops the work and waits for it.
    ~TJob() override;

    // The work gets the job to report to and to ask whether to stop. A work
    // that returns after stopRequested() counts as stopped; one that throws
    // has failed with what it threw.
    using Work = std::function<void(TJob& job)>;
    void start(Work work);

    // On the job's thread: how far the work is; false when it should stop.
    // Reports reach the window at most every 50 ms, and the last always.
    bool report(qint64 done, qint64 total);
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    // The same as what the work hands to an export or a report.
    Progress reporter()
    {
        return Progress([this](qint64 done, qint64 total) { return report(done, total); });
    }

    // From the window: asks the work to stop.
    void stop() { m_stop = true; }
    // Waits for the work and delivers finished() now (the program's end,
    // tests). Nothing when it has finished already.
    void wait();

    const QString& what() const { return m_what; }
    Outcome outcome() const { return m_outcome; }
    // What a failed job threw; rethrown, it shows as any command's error.
    std::exception_ptr error() const { return m_error; }
    // What the work handed back (rows written, a computed report).
    void setResult(QVariant result) { m_result = std::move(result); }
    const QVariant& result() const { return m_result; }

Q_SIGNALS:
    void progress(qint64 done, qint64 total);
    void finished();

private:
    void complete();

    QString m_what;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_lastReport{-1}; // ms of the job's clock
    Outcome m_outcome = Outcome::Running;
    std::exception_ptr m_error; // written by the thread, read after it ended
    QVariant m_result;          // likewise
};

// Whether long-running work is under way. Commands that would start another
// pass over the book or change what the running work reads (a filter, the
// order, another list or export, closing with a backup) are disabled
// meanwhile; typing, "Speichern" and moving between receipts go on.
class TBusy : public QObject
{
    Q_OBJECT
public:
    static TBusy& instance();
    bool active() const { return m_count > 0; }
    // What runs: "Liste drucken"; empty when nothing.
    QString what() const { return m_what; }
    // The German message for a command refused meanwhile.
    QString refusal() const;
    // Throws EBusy with it while work runs.
    void checkIdle() const;
    // Stops every running job and waits for it (the program's end).
    void stopAll();

Q_SIGNALS:
    void changed(bool busy);

private:
    friend class TJob;
    void begin(const QString& what);
    void end() noexcept;

    QList<TJob*> m_jobs; // running
    int m_count = 0;
    QString m_what;
};

// What a job's window says of its progress, as file managers say it:
// "12.345 von 100.000 Quittungen · 0:12 vergangen · noch etwa 0:30"; the
// time left once the job has run two seconds and done something.
QString progressText(qint64 done, qint64 total, qint64 elapsedMs, const QString& unit);

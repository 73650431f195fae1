#pragma once

#include <QtGlobal>
#include <functional>
#include <type_traits>
#include <utility>

// How far long work is (records, pages) and whether it should go on. The
// work tells it now and then on its own thread; whoever runs the work says
// what a report does: a job hands it to its window and asks the work to
// stop when the user does, the command line and a benchmark pass none.
class Progress
{
public:
    using Report = std::function<bool(qint64 done, qint64 total)>;

    // Goes nowhere and never stops the work.
    Progress() = default;
    // Reports to `report`.
    template <typename F>
    requires std::is_invocable_r_v<bool, F, qint64, qint64> Progress(F report) : m_report(std::move(report))
    {
    }

    // Reports `done` of `total`; false when the work should stop.
    bool operator()(qint64 done, qint64 total) const { return !m_report || m_report(done, total); }

private:
    Report m_report;
};

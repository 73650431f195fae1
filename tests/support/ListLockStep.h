#pragma once

#include "listprint/GridListPrint.h"
#include "listprint/PreviewArea.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace TestSupport
{

// Runs the list print in step with its preview: the run begins a page only
// once the preview has heard of the one before and its handler (the one
// installed when the step is made, test code included) has returned. A
// handler may thus act "while page 3 is recorded" and know the run has not
// gone further.
class ListLockStep
{
public:
    explicit ListLockStep(TPreviewArea& area) : m_area(area), m_inner(area.OnPrinterPreviewChanged)
    {
        auto state = m_state;
        TPageRecorder* recorder = &area.recorder();
        m_area.OnPrinterPreviewChanged = [inner = m_inner, state, recorder](QObject* sender) {
            if (inner)
                inner(sender);
            state->hear(recorder->Printing() ? recorder->PageNumber() : INT_MAX);
        };
        TGridListPrint::setNextPageHookForTesting([state](int page) { state->waitFor(page - 1); });
    }
    ~ListLockStep()
    {
        m_state->hear(INT_MAX);
        TGridListPrint::setNextPageHookForTesting({});
        m_area.OnPrinterPreviewChanged = m_inner;
    }
    ListLockStep(const ListLockStep&) = delete;
    ListLockStep& operator=(const ListLockStep&) = delete;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int heard = 0;

        void hear(int page)
        {
            {
                const std::lock_guard lock(mutex);
                heard = page; // a new run begins at 1
            }
            changed.notify_all();
        }
        void waitFor(int page)
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return heard >= page; });
        }
    };

    TPreviewArea& m_area;
    const TNotifyEvent m_inner;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace TestSupport

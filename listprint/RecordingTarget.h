#pragma once

#include "PageCanvas.h"
#include "PageRecording.h"
#include "PrintTarget.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class QPrinter;

// The printer's facts the list print and the preview need: printable size,
// offsets and resolution of a printer, or the fixed substitute page when no
// printer is installed.
struct TPrinterFacts {
    int pageWidth = 4676;
    int pageHeight = 6744;
    int offsetX = 130;
    int offsetY = 150;
    int dpiX = 600;
    int dpiY = 600;
    int widthMM = 198; // printable size
    int heightMM = 285;

    static TPrinterFacts of(const QPrinter& printer);
};

// A recording that a list run fills on a thread of its own while the
// preview draws the pages that are complete. The run holds it while it
// records and lets a waiting reader in between pages and while it waits for
// rows, so a reader waits for at most about one page.
class TLiveRecording
{
public:
    explicit TLiveRecording(int dpi) : m_pages(dpi) {}
    TLiveRecording(const TLiveRecording&) = delete;
    TLiveRecording& operator=(const TLiveRecording&) = delete;

    // The run's hold on the recording, from its first page to its end.
    class Writer
    {
    public:
        explicit Writer(TLiveRecording& live) : m_live(live) { acquire(); }
        ~Writer() { release(); }
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        TPageRecording& pages() { return m_live.m_pages; }
        void beginPage()
        {
            m_live.m_pages.beginPage();
            m_live.m_begun.store(m_live.m_pages.pageCount());
        }
        void setTitle(const QString& title) { m_live.m_title = title; }
        // Lets go of the recording while `f` runs.
        template <typename F> void without(F&& f)
        {
            release();
            const struct Again {
                Writer& writer;
                ~Again() { writer.acquire(); }
            } again{*this};
            f();
        }
        // Lets a reader that waits read first; costs nothing when none does.
        void letReadersIn()
        {
            if (m_live.m_waiting.load() == 0)
                return;
            without([this] {
                while (m_live.m_waiting.load() > 0)
                    std::this_thread::yield();
            });
        }

    private:
        void acquire()
        {
            m_live.m_mutex.lock();
            m_live.m_writer.store(std::this_thread::get_id());
        }
        void release() noexcept
        {
            m_live.m_writer.store(std::thread::id());
            m_live.m_mutex.unlock();
        }

        TLiveRecording& m_live;
    };

    // Pages begun so far; the last one is complete once the run has ended.
    int pagesBegun() const { return m_begun.load(); }
    // Runs `f` with the recording while the run waits.
    template <typename F> decltype(auto) read(F&& f) const
    {
        const Reading reading(*this);
        return f(std::as_const(m_pages));
    }
    // What the run calls its document.
    QString title() const
    {
        const Reading reading(*this);
        return m_title;
    }
    // The recording once no run writes it any more.
    const TPageRecording& finished() const { return m_pages; }

private:
    // A reader's hold. On the run's own thread (a window told of a page by
    // the run itself) the run waits anyway.
    class Reading
    {
    public:
        explicit Reading(const TLiveRecording& live)
        {
            if (live.m_writer.load() == std::this_thread::get_id())
                return;
            live.m_waiting.fetch_add(1);
            m_lock = std::unique_lock(live.m_mutex);
            live.m_waiting.fetch_sub(1);
        }

    private:
        std::unique_lock<std::mutex> m_lock;
    };

    mutable std::mutex m_mutex;
    mutable std::atomic<int> m_waiting{0};
    std::atomic<std::thread::id> m_writer;
    std::atomic<int> m_begun{0};
    TPageRecording m_pages;
    QString m_title;
};

// The print target a list run records through: every page becomes a page
// of a live recording, in the device pixels the printer facts give. A run
// that was stopped begins no further page.
class TRecordingTarget : public TPrintTarget
{
public:
    struct Hooks {
        std::function<bool()> stopped;          // asked before every page
        std::function<void()> pageBegun;        // after a page has begun
        std::function<void(int page)> nextPage; // before page `page` begins
    };
    TRecordingTarget(std::shared_ptr<TLiveRecording> live, const TPrinterFacts& facts, Hooks hooks = {});
    ~TRecordingTarget() override;

    const std::shared_ptr<TLiveRecording>& live() const { return m_live; }
    // Between pages and while the run waits for rows: lets the preview read.
    void letReadersIn()
    {
        if (m_writer)
            m_writer->letReadersIn();
    }

    bool Aborted() const override { return m_aborted || (m_hooks.stopped && m_hooks.stopped()); }
    TPageCanvas* Canvas() override { return m_canvas.get(); }
    QStringList Fonts() const override { return {}; }
    QPaintDevice* Handle() const override { return nullptr; }
    int Copies() const override { return 1; }
    TPrinterOrientation Orientation() const override
    {
        return m_facts.pageWidth > m_facts.pageHeight ? TPrinterOrientation::poLandscape
                                                      : TPrinterOrientation::poPortrait;
    }
    int PageHeight() const override { return m_facts.pageHeight; }
    int PageWidth() const override { return m_facts.pageWidth; }
    int PageNumber() const override { return m_pageNumber; }
    bool Printing() const override { return m_writer != nullptr; }
    QString Title() const override { return m_title; }
    int FullPageWidth() const override { return m_facts.pageWidth + 2 * m_facts.offsetX; }
    int FullPageHeight() const override { return m_facts.pageHeight + 2 * m_facts.offsetY; }
    int PrinterIndex() const override { return -1; }
    QStringList Printers() const override { return {}; }
    void SetPrinterIndex(int) override {}
    void SetCopies(int) override {}
    void SetOrientation(TPrinterOrientation) override {}
    void SetTitle(const QString& title) override;
    void Abort() override { m_aborted = true; }
    void BeginDoc() override;
    void EndDoc() override;
    void NewPage() override;
    void GetPrinter(QString& device, QString& driver, QString& port) const override;
    void SetPrinter(const QString&, const QString&, const QString&) override {}
    int XResolution() const override { return m_facts.dpiX; }
    int YResolution() const override { return m_facts.dpiY; }

private:
    void startPage();

    std::shared_ptr<TLiveRecording> m_live;
    const TPrinterFacts m_facts;
    const Hooks m_hooks;
    std::unique_ptr<TLiveRecording::Writer> m_writer;
    std::unique_ptr<TPageCanvas> m_canvas;
    QString m_title;
    int m_pageNumber = 0;
    bool m_aborted = false;
};

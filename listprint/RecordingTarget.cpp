/*
 * Records a list run's pages into a shared live recording. BeginDoc takes the writer's hold and
 * opens page 1. Each NewPage runs the hook unlocked, stops on abort, opens the next page and lets
 * a waiting preview read. EndDoc drops the canvas and the hold.
 */
#include "RecordingTarget.h"

#include "base/Errors.h"

TRecordingTarget::TRecordingTarget(std::shared_ptr<TLiveRecording> live, const TPrinterFacts& facts,
                                   Hooks hooks)
    : m_live(std::move(live)), m_facts(facts), m_hooks(std::move(hooks))
{
}

TRecordingTarget::~TRecordingTarget() = default;

void TRecordingTarget::startPage()
{
    m_writer->beginPage();
    m_canvas = std::make_unique<TPageCanvas>(m_writer->pages().texts(), &m_writer->pages());
}

void TRecordingTarget::SetTitle(const QString& title)
{
    m_title = title;
    if (m_writer)
        m_writer->setTitle(title);
}

void TRecordingTarget::BeginDoc()
{
    m_writer = std::make_unique<TLiveRecording::Writer>(*m_live);
    m_writer->setTitle(m_title);
    m_aborted = false;
    m_pageNumber = 1;
    startPage();
    if (m_hooks.pageBegun)
        m_hooks.pageBegun();
}

void TRecordingTarget::NewPage()
{
    if (m_hooks.nextPage)
        m_writer->without([&] { m_hooks.nextPage(m_pageNumber + 1); });
    // A stop throws before the next page begins.
    if (Aborted())
        throw EAbort();
    startPage();
    ++m_pageNumber;
    if (m_hooks.pageBegun)
        m_hooks.pageBegun();
    m_writer->letReadersIn();
}

void TRecordingTarget::EndDoc()
{
    // The canvas goes before the writer, whose destruction releases the lock.
    m_canvas.reset();
    m_writer.reset();
    m_pageNumber = -1;
}

void TRecordingTarget::GetPrinter(QString& device, QString& driver, QString& port) const
{
    device.clear();
    driver.clear();
    port.clear();
}

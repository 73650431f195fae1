/*
 * Handles the printers and the page recording behind the list preview. A cached or testing list of
 * installed printers is kept, and the printer facts come from the page layout. TPrinterForwarding
 * passes printer properties to a QPrinter. TPageRecorder records a run into a shared live
 * recording: BeginDoc, NewPage and EndDoc drive it, each begun page advances the preview area's
 * count, and DrawPage replays pages from it. TPrinterTarget records each page into a single
 * recording and replays it onto the printer when the next page starts or the document ends.
 */
#include "PageRecorder.h"

#include "PreviewArea.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

// ------------------------------------------------------------------ printers

namespace InstalledPrinters
{

namespace
{
std::optional<QStringList>& pretended()
{
    static std::optional<QStringList> names;
    return names;
}
std::optional<QStringList>& known()
{
    static std::optional<QStringList> names;
    return names;
}
} // namespace

QStringList names()
{
    // A list set through setForTesting takes the place of the real printers.
    if (pretended())
        return *pretended();
    // The real list is queried once, on first use. After that only refresh updates it, and
    // startRun calls refresh.
    if (!known())
        refresh();
    return *known();
}

void refresh()
{
    known() = QPrinterInfo::availablePrinterNames();
}

void setForTesting(std::optional<QStringList> names)
{
    pretended() = std::move(names);
}

} // namespace InstalledPrinters

TPrinterFacts TPrinterFacts::of(const QPrinter& printer)
{
    TPrinterFacts f;
    const int res = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    // The paint rectangle is in device pixels at the printer's resolution. Its top-left is the
    // unprintable offset.
    const QRect paint = layout.paintRectPixels(res);
    f.pageWidth = paint.width();
    f.pageHeight = paint.height();
    f.offsetX = paint.left();
    f.offsetY = paint.top();
    f.dpiX = f.dpiY = res;
    const QRectF mm = layout.paintRect(QPageLayout::Millimeter);
    f.widthMM = qRound(mm.width());
    f.heightMM = qRound(mm.height());
    return f;
}

// ------------------------------------------------------------------ forwarding

QStringList TPrinterForwarding::Fonts() const
{
    return QFontDatabase::families();
}

QPaintDevice* TPrinterForwarding::Handle() const
{
    return &m_target;
}

int TPrinterForwarding::Copies() const
{
    return m_target.copyCount();
}

TPrinterOrientation TPrinterForwarding::Orientation() const
{
    return m_target.pageLayout().orientation() == QPageLayout::Landscape ? TPrinterOrientation::poLandscape
                                                                         : TPrinterOrientation::poPortrait;
}

QString TPrinterForwarding::Title() const
{
    return m_target.docName();
}

int TPrinterForwarding::PrinterIndex() const
{
    // Gives -1 when the current printer is not in the list.
    return int(Printers().indexOf(m_target.printerName()));
}

void TPrinterForwarding::SetPrinterIndex(int index)
{
    const QStringList names = Printers();
    // An index out of range leaves the printer unchanged but still reports a change.
    if (index >= 0 && index < names.size())
        m_target.setPrinterName(names[index]);
    printerChanged();
}

void TPrinterForwarding::SetCopies(int copies)
{
    m_target.setCopyCount(copies);
}

void TPrinterForwarding::SetOrientation(TPrinterOrientation orientation)
{
    m_target.setPageOrientation(orientation == TPrinterOrientation::poLandscape ? QPageLayout::Landscape
                                                                                : QPageLayout::Portrait);
    printerChanged();
}

void TPrinterForwarding::SetTitle(const QString& title)
{
    m_target.setDocName(title);
}

void TPrinterForwarding::GetPrinter(QString& device, QString& driver, QString& port) const
{
    device = m_target.printerName();
    driver.clear();
    port.clear();
}

void TPrinterForwarding::SetPrinter(const QString& device, const QString&, const QString&)
{
    m_target.setPrinterName(device);
    printerChanged();
}

// ------------------------------------------------------------------ recorder

TPageRecorder::TPageRecorder(TPreviewArea* area)
    : TOwnPrinter{std::make_unique<QPrinter>(QPrinter::HighResolution)}, TPrinterForwarding(*m_printer),
      m_area(area)
{
}

TPageRecorder::~TPageRecorder() = default;

TPrinterFacts TPageRecorder::facts() const
{
    // Without an installed printer, a run records with default-constructed facts.
    return InstalledPrinters::names().isEmpty() ? TPrinterFacts() : TPrinterFacts::of(*m_printer);
}

std::shared_ptr<TLiveRecording> TPageRecorder::startRun(std::function<void()> stop)
{
    // The replay fonts belong to the old recording's text table, so they are rebuilt on the first
    // DrawPage of the new run.
    m_fonts.reset();
    InstalledPrinters::refresh();
    m_recordedFacts = facts();
    // Fonts keep their point size at the printer's resolution (the smaller
    // of its two).
    m_live = std::make_shared<TLiveRecording>(std::min(m_recordedFacts.dpiX, m_recordedFacts.dpiY));
    m_stopRun = std::move(stop);
    m_pageNumber = 1;
    m_aborted = false;
    m_printing = true;
    m_area->setPageCountAndIndex(1, 1);
    m_area->printerPreviewChanged();
    return m_live;
}

void TPageRecorder::takeTitle()
{
    if (const QString title = m_live->title(); !title.isEmpty() && title != Title())
        SetTitle(title);
}

void TPageRecorder::runAdvanced()
{
    if (!m_printing)
        return;
    // The page being begun is not complete yet. With m_pageNumber 1 and begun 3, the area gets a
    // count of 2 and m_pageNumber becomes 3.
    const int begun = m_live->pagesBegun();
    if (begun <= m_pageNumber)
        return;
    takeTitle();
    // The page view is laid out once, on the first advance.
    if (m_pageNumber < 2)
        m_area->layoutPageView();
    m_pageNumber = begun;
    // The pages before the last are complete.
    m_area->setPageCount(begun - 1);
    m_area->openPreviewer();
    m_area->printerPreviewChanged();
}

void TPageRecorder::runEnded()
{
    if (!m_printing)
        return;
    takeTitle();
    const int pages = recordedPages();
    m_area->setPageCount(pages);
    // A one-page run never advanced, so the layout happens here instead.
    if (pages == 1)
        m_area->layoutPageView();
    m_pageNumber = -1;
    m_printing = false;
    m_stopRun = nullptr;
    // The setup dialog and the print control that waited during the run reach the area only now.
    m_area->setPrinterSetupDialog(std::move(m_pendingSetup));
    m_pendingSetup = nullptr;
    m_area->setPrintControl(m_pendingControl);
    m_pendingControl = nullptr;
    m_area->openPreviewer();
    m_area->printerPreviewChanged();
}

void TPageRecorder::Abort()
{
    // The flag is read through hooks.stopped in runs begun by BeginDoc. Those runs pass no stop
    // function, so m_stopRun is empty there.
    m_aborted = true;
    if (m_stopRun)
        m_stopRun();
}

void TPageRecorder::BeginDoc()
{
    m_own.reset();
    TRecordingTarget::Hooks hooks;
    hooks.stopped = [this] { return m_aborted; };
    hooks.pageBegun = [this] { runAdvanced(); };
    // Each page begun in the target calls runAdvanced, which updates the preview while recording
    // goes on.
    m_own = std::make_unique<TRecordingTarget>(startRun({}), m_recordedFacts, std::move(hooks));
    m_own->BeginDoc();
}

void TPageRecorder::NewPage()
{
    m_own->NewPage();
}

void TPageRecorder::EndDoc()
{
    if (m_own)
        m_own->EndDoc();
    // The target is finished and dropped before runEnded, so the recording is complete before the
    // area is told.
    m_own.reset();
    runEnded();
}

void TPageRecorder::DrawPage(QPainter& painter, int n) const
{
    if (!m_live)
        return;
    m_live->read([&](const TPageRecording& pages) {
        // n counts from 1, and the recording counts from 0.
        if (n < 1 || n > pages.pageCount())
            return;
        // The replay fonts are built on the first draw after a run starts and are kept for every
        // later page.
        if (!m_fonts)
            m_fonts = std::make_unique<TReplayFonts>(pages.texts());
        pages.drawPage(painter, n - 1, *m_fonts);
    });
}

// ------------------------------------------------------------------ printer

TPrinterTarget::TPrinterTarget(QPrinter& printer)
    : TPrinterForwarding(printer), m_printer(printer), m_facts(TPrinterFacts::of(printer))
{
}

TPrinterTarget::~TPrinterTarget()
{
    // Ends the painter when EndDoc never ran.
    if (m_painter)
        m_painter->end();
}

void TPrinterTarget::Abort()
{
    m_aborted = true;
    m_printer.abort();
}

void TPrinterTarget::BeginDoc()
{
    // The facts are read again here because the printer may have been changed since construction.
    m_facts = TPrinterFacts::of(m_printer);
    m_painter = std::make_unique<QPainter>(&m_printer);
    m_page = std::make_unique<TPageRecording>(std::min(m_facts.dpiX, m_facts.dpiY));
    m_page->beginPage();
    m_canvas = std::make_unique<TPageCanvas>(m_page->texts(), m_page.get());
    m_pageNumber = 1;
    m_aborted = false;
}

void TPrinterTarget::flushPage()
{
    // Only the last page, the one just finished, goes to the printer.
    if (m_painter && m_page && m_page->pageCount() > 0)
        m_page->drawPage(*m_painter, m_page->pageCount() - 1);
}

void TPrinterTarget::NewPage()
{
    flushPage();
    m_printer.newPage();
    // Texts shaped so far stay: a new page adds to the same recording.
    m_page->beginPage();
    // A fresh canvas is made so that drawing goes to the page just begun.
    m_canvas = std::make_unique<TPageCanvas>(m_page->texts(), m_page.get());
    ++m_pageNumber;
}

void TPrinterTarget::EndDoc()
{
    // The last page is drawn before the painter ends the print job.
    flushPage();
    m_canvas.reset();
    if (m_painter)
        m_painter->end();
    m_painter.reset();
    m_page.reset();
    m_pageNumber = -1;
}

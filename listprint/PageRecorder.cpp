#include "PageRecorder.h"

#include "PreviewArea.h"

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
    if (pretended())
        return *pretended();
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

// ------------------------------------------------------------------ recorder

TPageRecorder::TPageRecorder(TPreviewArea* area)
    : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)), m_area(area)
{
}

TPageRecorder::~TPageRecorder() = default;

TPrinterFacts TPageRecorder::facts() const
{
    return InstalledPrinters::names().isEmpty() ? TPrinterFacts() : TPrinterFacts::of(*m_printer);
}

QStringList TPageRecorder::Fonts() const
{
    return {};
}

QPaintDevice* TPageRecorder::Handle() const
{
    return m_printer.get();
}

int TPageRecorder::Copies() const
{
    return m_printer->copyCount();
}

TPrinterOrientation TPageRecorder::Orientation() const
{
    return m_printer->pageLayout().orientation() == QPageLayout::Landscape ? TPrinterOrientation::poLandscape
                                                                           : TPrinterOrientation::poPortrait;
}

QString TPageRecorder::Title() const
{
    return m_printer->docName();
}

int TPageRecorder::PrinterIndex() const
{
    return int(Printers().indexOf(m_printer->printerName()));
}

void TPageRecorder::SetPrinterIndex(int index)
{
    const QStringList names = Printers();
    if (index >= 0 && index < names.size())
        m_printer->setPrinterName(names[index]);
}

void TPageRecorder::SetCopies(int copies)
{
    m_printer->setCopyCount(copies);
}

void TPageRecorder::SetOrientation(TPrinterOrientation orientation)
{
    m_printer->setPageOrientation(orientation == TPrinterOrientation::poLandscape ? QPageLayout::Landscape
                                                                                  : QPageLayout::Portrait);
}

void TPageRecorder::SetTitle(const QString& title)
{
    m_printer->setDocName(title);
}

void TPageRecorder::GetPrinter(QString& device, QString& driver, QString& port) const
{
    device = m_printer->printerName();
    driver.clear();
    port.clear();
}

void TPageRecorder::SetPrinter(const QString& device, const QString&, const QString&)
{
    m_printer->setPrinterName(device);
}

void TPageRecorder::startPage()
{
    m_recording->beginPage();
    m_canvas = std::make_unique<TPageCanvas>(m_recording->texts(), m_recording.get());
}

void TPageRecorder::BeginDoc()
{
    m_canvas.reset();
    m_fonts.reset();
    InstalledPrinters::refresh();
    m_recordedFacts = facts();
    // Fonts keep their point size at the printer's resolution (the smaller
    // of its two).
    m_recording = std::make_shared<TPageRecording>(std::min(m_recordedFacts.dpiX, m_recordedFacts.dpiY));
    startPage();
    m_pageNumber = 1;
    m_aborted = false;
    m_printing = true;
    m_area->setPageCountAndIndex(1, 1);
    m_area->printerPreviewChanged();
}

void TPageRecorder::NewPage()
{
    startPage();
    if (m_recording->pageCount() == 2)
        m_area->layoutPageView();
    ++m_pageNumber;
    m_area->setPageCount(m_recording->pageCount() - 1);
    m_area->openPreviewer();
    m_area->printerPreviewChanged();
}

void TPageRecorder::EndDoc()
{
    m_canvas.reset();
    const int pages = recordedPages();
    m_area->setPageCount(pages);
    if (pages == 1)
        m_area->layoutPageView();
    m_pageNumber = -1;
    m_printing = false;
    m_area->setPrinterSetupDialog(std::move(m_pendingSetup));
    m_pendingSetup = nullptr;
    m_area->setPrintControl(m_pendingControl);
    m_pendingControl = nullptr;
    m_area->openPreviewer();
    m_area->printerPreviewChanged();
}

void TPageRecorder::DrawPage(QPainter& painter, int n) const
{
    if (!m_recording || n < 1 || n > m_recording->pageCount())
        return;
    if (!m_fonts)
        m_fonts = std::make_unique<TReplayFonts>(m_recording->texts());
    m_recording->drawPage(painter, n - 1, *m_fonts);
}

// ------------------------------------------------------------------ printer

TPrinterTarget::TPrinterTarget(QPrinter& printer) : m_printer(printer), m_facts(TPrinterFacts::of(printer)) {}

TPrinterTarget::~TPrinterTarget()
{
    if (m_painter)
        m_painter->end();
}

QStringList TPrinterTarget::Fonts() const
{
    return {};
}

QPaintDevice* TPrinterTarget::Handle() const
{
    return &m_printer;
}

int TPrinterTarget::Copies() const
{
    return m_printer.copyCount();
}

TPrinterOrientation TPrinterTarget::Orientation() const
{
    return m_printer.pageLayout().orientation() == QPageLayout::Landscape ? TPrinterOrientation::poLandscape
                                                                          : TPrinterOrientation::poPortrait;
}

QString TPrinterTarget::Title() const
{
    return m_printer.docName();
}

int TPrinterTarget::PrinterIndex() const
{
    return int(Printers().indexOf(m_printer.printerName()));
}

void TPrinterTarget::SetPrinterIndex(int index)
{
    const QStringList names = Printers();
    if (index >= 0 && index < names.size())
        m_printer.setPrinterName(names[index]);
    m_facts = TPrinterFacts::of(m_printer);
}

void TPrinterTarget::SetCopies(int copies)
{
    m_printer.setCopyCount(copies);
}

void TPrinterTarget::SetOrientation(TPrinterOrientation orientation)
{
    m_printer.setPageOrientation(orientation == TPrinterOrientation::poLandscape ? QPageLayout::Landscape
                                                                                 : QPageLayout::Portrait);
    m_facts = TPrinterFacts::of(m_printer);
}

void TPrinterTarget::SetTitle(const QString& title)
{
    m_printer.setDocName(title);
}

void TPrinterTarget::GetPrinter(QString& device, QString& driver, QString& port) const
{
    device = m_printer.printerName();
    driver.clear();
    port.clear();
}

void TPrinterTarget::SetPrinter(const QString& device, const QString&, const QString&)
{
    m_printer.setPrinterName(device);
    m_facts = TPrinterFacts::of(m_printer);
}

void TPrinterTarget::Abort()
{
    m_aborted = true;
    m_printer.abort();
}

void TPrinterTarget::BeginDoc()
{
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
    if (m_painter && m_page && m_page->pageCount() > 0)
        m_page->drawPage(*m_painter, m_page->pageCount() - 1);
}

void TPrinterTarget::NewPage()
{
    flushPage();
    m_printer.newPage();
    // Texts shaped so far stay: a new page adds to the same recording.
    m_page->beginPage();
    m_canvas = std::make_unique<TPageCanvas>(m_page->texts(), m_page.get());
    ++m_pageNumber;
}

void TPrinterTarget::EndDoc()
{
    flushPage();
    m_canvas.reset();
    if (m_painter)
        m_painter->end();
    m_painter.reset();
    m_page.reset();
    m_pageNumber = -1;
}

#pragma once

#include "PageCanvas.h"
#include "PageRecording.h"
#include "PrintTarget.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QPainter;
class QPrinter;
class TPreviewArea;

using TNotifyEvent = std::function<void(QObject* sender)>;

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

// The installed printers, as the print dialogs know them; tests may pretend.
// Asking the print system takes a connection to it, so the list is kept
// and asked afresh when a document starts or a printer dialog opens.
namespace InstalledPrinters
{
QStringList names();
void refresh();
void setForTesting(std::optional<QStringList> names);
} // namespace InstalledPrinters

// The operations both print targets forward to a printer object: its
// choice, copies, orientation and document title. What the printer's pages
// measure and how a document is made is each target's own.
class TPrinterForwarding : public TPrintTarget
{
public:
    QStringList Fonts() const override;
    QPaintDevice* Handle() const override;
    int Copies() const override;
    TPrinterOrientation Orientation() const override;
    QString Title() const override;
    int PrinterIndex() const override;
    QStringList Printers() const override { return InstalledPrinters::names(); }
    void SetPrinterIndex(int index) override;
    void SetCopies(int copies) override;
    void SetOrientation(TPrinterOrientation orientation) override;
    void SetTitle(const QString& title) override;
    void GetPrinter(QString& device, QString& driver, QString& port) const override;
    void SetPrinter(const QString& device, const QString& driver, const QString& port) override;

protected:
    explicit TPrinterForwarding(QPrinter& printer) : m_target(printer) {}
    // After the printer or its orientation changed.
    virtual void printerChanged() {}

private:
    QPrinter& m_target;
};

// The recorder's own printer object, made before the forwarding that uses
// it.
struct TOwnPrinter {
    std::unique_ptr<QPrinter> m_printer;
};

// The print target the list print records through: each page becomes a
// compact display list in the device pixels of the recorder's own printer
// (or of the substitute page), and the preview area hears of every page as
// it completes. Printing from the preview replays the pages.
class TPageRecorder : private TOwnPrinter, public TPrinterForwarding
{
public:
    explicit TPageRecorder(TPreviewArea* area);
    ~TPageRecorder() override;

    bool Aborted() const override { return m_aborted; }
    TPageCanvas* Canvas() override { return m_canvas.get(); }
    int PageHeight() const override { return facts().pageHeight; }
    int PageWidth() const override { return facts().pageWidth; }
    int PageNumber() const override { return m_pageNumber; }
    bool Printing() const override { return m_printing; }
    int FullPageWidth() const override { return facts().pageWidth + 2 * facts().offsetX; }
    int FullPageHeight() const override { return facts().pageHeight + 2 * facts().offsetY; }
    void Abort() override { m_aborted = true; }
    void BeginDoc() override;
    void EndDoc() override;
    void NewPage() override;
    int XResolution() const override { return facts().dpiX; }
    int YResolution() const override { return facts().dpiY; }

    // Draws page n (1-based) at (0, 0) in recorded coordinates.
    void DrawPage(QPainter& painter, int n) const;
    int recordedPages() const { return m_recording ? m_recording->pageCount() : 0; }
    const TPageRecording* recording() const { return m_recording.get(); }
    // The recording for a job that reads it while the window goes on.
    std::shared_ptr<const TPageRecording> sharedRecording() const { return m_recording; }
    // What the recording was made for.
    const TPrinterFacts& recordedFacts() const { return m_recordedFacts; }

    void setPendingPrinterSetupDialog(TNotifyEvent handler) { m_pendingSetup = std::move(handler); }
    // What the recorded list is called outside the preview: its print job,
    // its PDF's title and file name ("Quittungsliste").
    void setDocumentName(const QString& name) { m_documentName = name; }
    const QString& documentName() const { return m_documentName; }
    void setPendingPrintControl(QObject* control) { m_pendingControl = control; }

    QPrinter& printer() { return *m_printer; }
    // The facts of the own printer, or of the substitute page.
    TPrinterFacts facts() const;

private:
    void startPage();

    TNotifyEvent m_pendingSetup;
    QString m_documentName = QStringLiteral("Liste");
    std::shared_ptr<TPageRecording> m_recording;
    std::unique_ptr<TPageCanvas> m_canvas;
    int m_pageNumber = 0;
    bool m_aborted = false;
    bool m_printing = false;
    TPreviewArea* m_area;
    QPointer<QObject> m_pendingControl; // the list print that records
    TPrinterFacts m_recordedFacts;
    mutable std::unique_ptr<TReplayFonts> m_fonts;
};

// The forwarding print target: draws straight onto a printer. Each page is
// recorded and replayed onto the printer when it is complete, so that the
// printer gets exactly what the preview shows.
class TPrinterTarget : public TPrinterForwarding
{
public:
    explicit TPrinterTarget(QPrinter& printer);
    ~TPrinterTarget() override;

    bool Aborted() const override { return m_aborted; }
    TPageCanvas* Canvas() override { return m_canvas.get(); }
    int PageHeight() const override { return m_facts.pageHeight; }
    int PageWidth() const override { return m_facts.pageWidth; }
    int PageNumber() const override { return m_pageNumber; }
    bool Printing() const override { return m_painter != nullptr; }
    int FullPageWidth() const override { return m_facts.pageWidth + 2 * m_facts.offsetX; }
    int FullPageHeight() const override { return m_facts.pageHeight + 2 * m_facts.offsetY; }
    void Abort() override;
    void BeginDoc() override;
    void EndDoc() override;
    void NewPage() override;
    int XResolution() const override { return m_facts.dpiX; }
    int YResolution() const override { return m_facts.dpiY; }

private:
    void flushPage();
    void printerChanged() override { m_facts = TPrinterFacts::of(m_printer); }

    QPrinter& m_printer;
    TPrinterFacts m_facts;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<TPageRecording> m_page;
    std::unique_ptr<TPageCanvas> m_canvas;
    int m_pageNumber = 0;
    bool m_aborted = false;
};

#pragma once

#include "RecordingTarget.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QPainter;
class QPrinter;
class TPreviewArea;

using TNotifyEvent = std::function<void(QObject* sender)>;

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

// What the preview window shows of a list run, and the print target a run
// on the window's own thread records through. Each run fills a recording of
// its own, in the device pixels of the recorder's own printer (or of the
// substitute page); the preview area hears of every page as the window
// learns of it. Printing from the preview replays the pages.
class TPageRecorder : private TOwnPrinter, public TPrinterForwarding
{
public:
    explicit TPageRecorder(TPreviewArea* area);
    ~TPageRecorder() override;

    // A run on a thread of its own: the recording it is to fill, made for
    // the own printer as it is now. `stop` asks the run to stop.
    std::shared_ptr<TLiveRecording> startRun(std::function<void()> stop);
    // The run has begun pages since the window last heard of it.
    void runAdvanced();
    // The run has ended, whole or not.
    void runEnded();

    bool Aborted() const override { return m_aborted; }
    TPageCanvas* Canvas() override { return m_own ? m_own->Canvas() : nullptr; }
    int PageHeight() const override { return facts().pageHeight; }
    int PageWidth() const override { return facts().pageWidth; }
    int PageNumber() const override { return m_pageNumber; }
    bool Printing() const override { return m_printing; }
    int FullPageWidth() const override { return facts().pageWidth + 2 * facts().offsetX; }
    int FullPageHeight() const override { return facts().pageHeight + 2 * facts().offsetY; }
    void Abort() override;
    void BeginDoc() override;
    void EndDoc() override;
    void NewPage() override;
    int XResolution() const override { return facts().dpiX; }
    int YResolution() const override { return facts().dpiY; }

    // Draws page n (1-based) at (0, 0) in recorded coordinates.
    void DrawPage(QPainter& painter, int n) const;
    // Pages begun by the last run.
    int recordedPages() const { return m_live ? m_live->pagesBegun() : 0; }
    // The last run's pages, to read once it has ended.
    const TPageRecording* recording() const { return m_live ? &m_live->finished() : nullptr; }
    // The same, for a job that reads it while the window goes on.
    std::shared_ptr<const TPageRecording> sharedRecording() const
    {
        return m_live ? std::shared_ptr<const TPageRecording>(m_live, &m_live->finished()) : nullptr;
    }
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
    void takeTitle();

    TNotifyEvent m_pendingSetup;
    QString m_documentName = QStringLiteral("Liste");
    std::shared_ptr<TLiveRecording> m_live;
    std::unique_ptr<TRecordingTarget> m_own; // a run on the window's thread
    std::function<void()> m_stopRun;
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

/*
 * Wires the preview window of the list print to its preview area. It builds a zoom menu whose item
 * order matches the view modes and routes the toolbar buttons through the preview area and its
 * page recorder. It repeats page steps while a page button is held. It refreshes every button, the
 * status line and the title each time the preview or the global busy state changes. It saves the
 * recorded pages as PDF, either as a job with its own window or waited for in place. A close asked
 * for during a run aborts the run first and is carried out from the change notification once
 * printing has stopped.
 */
#include "ListPreviewForm.h"

#include "GridListPrint.h"
#include "PdfExport.h"
#include "base/Errors.h"
#include "jobs/JobWindow.h"
#include "platform/Dialogs.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>

TListPreviewForm::TListPreviewForm(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    setWindowState(Qt::WindowMaximized);
    Splitter1->hide();

    pmnScale = new QMenu(this);
    pmnScale->setObjectName(QStringLiteral("pmnScale"));
    auto* group = new QActionGroup(pmnScale);
    // The position of a caption is its tag, and the tag is the view mode handed to SetViewMode.
    // ListPreview1PrinterPreviewChanged indexes m_zoomItems by view mode, so this order must
    // follow the view mode numbering.
    const char* captions[] = {"500%", "200%", "150%", "100%",       "75%",
                              "50%",  "25%",  "10%",  "Page Width", "Whole Page"};
    for (int tag = 0; tag < 10; ++tag) {
        QAction* a = pmnScale->addAction(QString::fromLatin1(captions[tag]));
        a->setCheckable(true);
        a->setData(tag);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] {
            a->setChecked(true);
            ListPreview1->SetViewMode(a->data().toInt());
        });
        m_zoomItems << a;
    }
    // Tag 9, "Whole Page", starts checked. The refresh at the end of the constructor checks the
    // area's actual mode instead when that mode lies within 0..9.
    m_zoomItems.last()->setChecked(true);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(400);
    connect(Timer1, &QTimer::timeout, this, &TListPreviewForm::Timer1Timer);

    // Turns a member handler into a slot that runs it inside Dialogs::guarded, with this window as
    // the parent.
    const auto guarded = [this](void (TListPreviewForm::*handler)()) {
        return [this, handler] { Dialogs::guarded(this, [&] { (this->*handler)(); }); };
    };
    connect(tbtPrint, &QToolButton::clicked, this, guarded(&TListPreviewForm::tbtPrintClick));
    connect(tbtPrinterSetupDialog, &QToolButton::clicked, this,
            guarded(&TListPreviewForm::tbtPrinterSetupDialogClick));
    connect(tbtScale, &QToolButton::clicked, this, &TListPreviewForm::tbtScaleClick);
    // Pressing starts the repeat timer and releasing stops it. The clicked signal still fires on
    // release, and pageClicked decides whether that click adds a step.
    connect(tbtPrevPage, &QToolButton::pressed, this, [this] { pagePressed(tbtPrevPage); });
    connect(tbtNextPage, &QToolButton::pressed, this, [this] { pagePressed(tbtNextPage); });
    connect(tbtPrevPage, &QToolButton::released, this, &TListPreviewForm::pageReleased);
    connect(tbtNextPage, &QToolButton::released, this, &TListPreviewForm::pageReleased);
    connect(tbtPrevPage, &QToolButton::clicked, this, &TListPreviewForm::tbtPrevPageClick);
    connect(tbtNextPage, &QToolButton::clicked, this, &TListPreviewForm::tbtNextPageClick);
    connect(tbStop, &QToolButton::clicked, this, &TListPreviewForm::tbStopClick);
    connect(tbClose, &QToolButton::clicked, this, &TListPreviewForm::tbCloseClick);
    connect(tbtPdf, &QToolButton::clicked, this, guarded(&TListPreviewForm::tbtPdfClick));
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TListPreviewForm::escape);

    // Both callbacks are cleared again in the destructor, so the area cannot call into a destroyed
    // form.
    ListPreview1->OnPrinterPreviewChanged = [this](QObject*) { ListPreview1PrinterPreviewChanged(); };
    ListPreview1->OnOpenPreviewer = [this](QObject*) { ListPreview1OpenPreviewer(); };
    connect(&TBusy::instance(), &TBusy::changed, this, &TListPreviewForm::ListPreview1PrinterPreviewChanged);
    // Sets the initial button states before any run has started.
    ListPreview1PrinterPreviewChanged();
}

TListPreviewForm::~TListPreviewForm()
{
    JobWindow::endJobsOf(this);
    ListPreview1->OnPrinterPreviewChanged = nullptr;
    ListPreview1->OnOpenPreviewer = nullptr;
}

void TListPreviewForm::tbtPrintClick()
{
    ListPreview1->Print();
}

void TListPreviewForm::tbtPrinterSetupDialogClick()
{
    ListPreview1->PageSetup();
}

void TListPreviewForm::tbtScaleClick()
{
    pmnScale->popup(tbtScale->mapToGlobal(tbtScale->rect().bottomLeft()));
}

void TListPreviewForm::pagePressed(QAbstractButton* button)
{
    m_repeatButton = button;
    // The first repeat comes after 400 ms, and Timer1Timer then drops the interval to 100 ms.
    // Holding a button for one second gives steps at 400, 500, …, 1000 ms, which is seven steps.
    Timer1->setInterval(400);
    Timer1->start();
}

void TListPreviewForm::pageReleased()
{
    Timer1->stop();
    m_repeatButton = nullptr;
}

void TListPreviewForm::Timer1Timer()
{
    Timer1->setInterval(100);
    // The press may have ended without a released signal reaching pageReleased, so the button's
    // own down state is checked as well.
    if (!m_repeatButton || !m_repeatButton->isDown())
        return;
    try {
        // On an exception the timer is stopped before rethrowing, so a failing step is not retried
        // every 100 ms.
        ListPreview1->SetPageIndex(ListPreview1->PageIndex() + (m_repeatButton == tbtNextPage ? 1 : -1));
    } catch (...) {
        Timer1->stop();
        throw;
    }
}

// pagePressed resets the interval to 400, and only a timeout sets it to 100. An interval of 100
// after the release therefore means this press has stepped at least once. A quick click leaves it
// at 400 and steps once.
void TListPreviewForm::pageClicked(int step)
{
    // A button that has repeated already gives no step on its release.
    if (Timer1->interval() == 100)
        return;
    ListPreview1->SetPageIndex(ListPreview1->PageIndex() + step);
}

void TListPreviewForm::tbtPrevPageClick()
{
    pageClicked(-1);
}

void TListPreviewForm::tbtNextPageClick()
{
    pageClicked(1);
}

void TListPreviewForm::tbStopClick()
{
    ListPreview1->recorder().Abort();
}

void TListPreviewForm::tbCloseClick()
{
    close();
}

void TListPreviewForm::escape()
{
    // During a run Escape only aborts. Once the run has ended, a second Escape closes the window.
    if (ListPreview1->recorder().Printing())
        ListPreview1->recorder().Abort();
    else
        close();
}

void TListPreviewForm::closeEvent(QCloseEvent* event)
{
    if (ListPreview1->recorder().Printing()) {
        // Stopped first; the window closes when the run has ended.
        ListPreview1->recorder().Abort();
        // ListPreview1PrinterPreviewChanged reads this flag and closes the window once Printing()
        // has turned false.
        m_closeRemembered = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TListPreviewForm::ListPreview1OpenPreviewer()
{
    // Only the minimized flag is replaced, by maximized; the other window-state flags are kept.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    if (isHidden())
        show();
    raise();
    activateWindow();
}

void TListPreviewForm::ListPreview1PrinterPreviewChanged()
{
    TPageRecorder& recorder = ListPreview1->recorder();
    const bool printing = recorder.Printing();
    // Saving a PDF reads the pages: nothing else starts meanwhile.
    const bool busy = printing || TBusy::instance().active();
    if (m_closeRemembered && !printing) {
        m_closeRemembered = false;
        // The close is queued to the event loop instead of running inside this notification, which
        // the recorder sends while it is still finishing the run.
        QTimer::singleShot(0, this, &QWidget::close);
    }
    // Page indices are 1-based. With index 3 and count 3, Previous is enabled and Next is
    // disabled.
    const int index = ListPreview1->PageIndex(), count = ListPreview1->PageCount();
    tbStop->setEnabled(printing);
    tbClose->setEnabled(!printing);
    // Printing also needs at least one installed printer.
    tbtPrint->setEnabled(!busy && !InstalledPrinters::names().isEmpty());
    tbtPrinterSetupDialog->setEnabled(!busy && ListPreview1->OnPrinterSetupDialog() &&
                                      ListPreview1->PrintControl());
    tbtPrevPage->setEnabled(index > 1);
    tbtNextPage->setEnabled(index < count);
    tbtPdf->setEnabled(!busy && recorder.recordedPages() > 0);
    stbMain->showMessage(QStringLiteral("Page %1 of %2").arg(index).arg(count));
    const int mode = ListPreview1->ViewMode();
    // A mode outside the menu's range leaves the previous check standing.
    if (mode >= 0 && mode < m_zoomItems.size())
        m_zoomItems[mode]->setChecked(true);
    setWindowTitle(QStringLiteral("Preview - ") + recorder.Title());
}

void TListPreviewForm::tbtPdfClick()
{
    // The suggested file is the documents folder, then the recorder's document name, then ".pdf".
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                          QLatin1Char('/') + ListPreview1->recorder().documentName() + QStringLiteral(".pdf");
    const QString file = Dialogs::saveFileName(this, QStringLiteral("Als PDF speichern"), start,
                                               QStringLiteral("PDF-Dateien (*.pdf)"), QStringLiteral("PDF"));
    // An empty name starts nothing.
    if (!file.isEmpty())
        startPdf(file);
}

namespace
{

// The job's work: it owns the pages it writes, so that a list recorded
// meanwhile cannot free them under it.
TJob::Work pdfWork(const TPageRecorder& recorder, const QString& fileName)
{
    const TPrinterFacts& f = recorder.recordedFacts();
    // The sheet is the printable area plus the top-left offset on both sides. With pageWidth 4760
    // and offsetX 100, the sheet is 4960 wide and the drawing starts at 100.
    const TPdfSheet sheet{f.pageWidth + 2 * f.offsetX, f.pageHeight + 2 * f.offsetY, f.offsetX, f.offsetY};
    // The lambda captures the sheet, file name and title by value, so the job does not read the
    // recorder again while it runs.
    return [pages = recorder.sharedRecording(), sheet, fileName, title = recorder.documentName()](TJob& job) {
        ListPdf::exportPdf(pages, sheet, fileName, title, job.reporter());
    };
}

const QString PdfCaption = QStringLiteral("Als PDF speichern");

} // namespace

TJob* TListPreviewForm::startPdf(const QString& fileName)
{
    const TPageRecorder& recorder = ListPreview1->recorder();
    // Nothing has been recorded, or a run is still recording. savePdf uses the same guard.
    if (!recorder.recording() || recorder.Printing())
        return nullptr;
    return JobWindow::start(this, PdfCaption, QStringLiteral("Die Liste wird als PDF gespeichert …"),
                            pdfWork(recorder, fileName), {}, QStringLiteral("Seiten"));
}

bool TListPreviewForm::savePdf(const QString& fileName)
{
    const TPageRecorder& recorder = ListPreview1->recorder();
    if (!recorder.recording() || recorder.Printing())
        return false;
    // Runs the same work as startPdf on a local job and blocks until it has finished, without a
    // job window.
    TJob job(PdfCaption);
    job.start(pdfWork(recorder, fileName));
    job.wait();
    if (job.error())
        Dialogs::guarded(this, [&] { std::rethrow_exception(job.error()); });
    return job.outcome() == TJob::Outcome::Done;
}

/*
 * Runs a grid's list print as a background job that records pages into one preview window shared
 * by all instances, and stores the print settings as tagged values. Preview takes the grid's
 * columns and rows on the window's thread and hands them, with a detached copy of the settings, to
 * a TJob whose layout writes into a recording target. The job's thread only raises an atomic flag
 * and emits a queued signal; hearPages, on the window's thread, then tells the recorder how far
 * the run is. runFinished, reached through the job's finished signal, stores the geometry, ends
 * the recorder's run and shows any failure.
 */
#include "GridListPrint.h"

#include "GridListSource.h"
#include "ListPageSetupDialog.h"
#include "ListPreviewForm.h"
#include "base/Errors.h"
#include "controls/ListGrid.h"
#include "jobs/Job.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDataStream>
#include <QIODevice>
#include <QTimer>
#include <functional>

namespace
{

// Counts the live instances; the last one to be destroyed deletes the shared preview window.
int g_instances = 0;
// A QPointer, so a window deleted elsewhere reads as null and is made again on demand.
QPointer<TListPreviewForm> g_form;

// Copied into each run's hooks when that run starts, so a hook set later affects only later runs.
std::function<void(int)> g_nextPageForTesting;

// How often the preview hears how far a run is, at most (ms).
constexpr int NoticeInterval = 40;

} // namespace

TGridListPrint::TGridListPrint(QObject* parent) : QObject(parent)
{
    ++g_instances;
    // Queued because pagesBegun is emitted on the job's thread; hearPages then runs on this
    // object's thread, where the preview window may be touched.
    connect(this, &TGridListPrint::pagesBegun, this, &TGridListPrint::hearPages, Qt::QueuedConnection);
}

TGridListPrint::~TGridListPrint()
{
    if (m_job) {
        // Cut first, so the job's finished signal cannot reach runFinished on an object being
        // destroyed.
        disconnect(m_job, nullptr, this, nullptr);
        delete m_job; // stops and waits
        m_job = nullptr;
        // Passing false means the window is not created just to be told that a run ended.
        if (TListPreviewForm* form = previewForm(false))
            form->ListPreview1->recorder().runEnded();
    }
    // The preview window belongs to the program; it goes with the last list
    // print that could fill it.
    if (--g_instances == 0 && g_form)
        delete g_form.data();
}

TListPreviewForm* TGridListPrint::previewForm(bool create)
{
    if (!g_form && create)
        g_form = new TListPreviewForm();
    return g_form;
}

TPageRecorder& TGridListPrint::recorder()
{
    // Creates the preview window if there is none yet, so a recorder is always there to return.
    return previewForm()->ListPreview1->recorder();
}

void TGridListPrint::setNextPageHookForTesting(std::function<void(int)> hook)
{
    g_nextPageForTesting = std::move(hook);
}

void TGridListPrint::Preview()
{
    if (m_job)
        return; // one run at a time; the window stays usable during one
    // One long pass over the book at a time.
    TBusy::instance().checkIdle();
    // The source reads fonts, columns and field formats from the grid here, on the window's
    // thread. Without a grid, without a table, or with an inactive table it is not ready and
    // nothing starts.
    auto source = std::make_shared<TGridListSource>(m_grid);
    if (!source->ready())
        return;
    // A changed receipt is stored first, as moving to the first record
    // would; a failing save ends the run with its message before any page
    // is begun.
    source->table()->checkBrowseMode();
    // From here on the source reads rows through its own reader and holds no pointer to the table.
    source->takeRows();

    TPageRecorder& r = recorder();
    // The preview's printer setup either calls the user's handler or, by default, shows the page
    // setup dialog and starts a new preview once it is confirmed.
    if (OnPrinterSetupDialog)
        r.setPendingPrinterSetupDialog(OnPrinterSetupDialog);
    else
        r.setPendingPrinterSetupDialog([this](QObject*) { defaultPrinterSetup(); });
    r.setPendingPrintControl(this);
    r.setDocumentName(DocumentName);

    m_job = new TJob(QStringLiteral("Liste drucken"), this);
    TJob* job = m_job;
    // The stop callback lets the preview window stop this run through its job.
    const std::shared_ptr<TLiveRecording> live = r.startRun([job] { job->stop(); });
    // Written on the job's thread on every way out of the run, and read by runFinished once the
    // job has finished.
    auto geometry = std::make_shared<TListLayout::Geometry>();
    connect(job, &TJob::finished, this, [this, geometry] { runFinished(*geometry); });
    TRecordingTarget::Hooks hooks;
    hooks.stopped = [job] { return job->stopRequested(); };
    hooks.pageBegun = [this] { announcePages(); };
    hooks.nextPage = g_nextPageForTesting;
    // The lambda holds only copies and shared pointers: a detached copy of the settings, today's
    // date, the shared source and the geometry. The grid and the settings can therefore change
    // while the run goes on.
    job->start([source, live, facts = r.recordedFacts(), hooks = std::move(hooks),
                settings = m_settings.detached(), today = Clock::today(), geometry](TJob& job) {
        TRecordingTarget target(live, facts, hooks);
        source->setIdle([&target] { target.letReadersIn(); });
        TListLayout layout(settings, *source);
        // The date is fixed when the run starts, while the time is read whenever the layout asks.
        // A run started just before midnight keeps the day it was started on.
        layout.setClock([today] { return QDateTime(today, QTime::currentTime()); });
        try {
            layout.printTo(target);
        } catch (const EAbort&) {
            *geometry = layout.geometry();
            // An abort that no stop request explains is rethrown like any other error; an abort
            // that follows a stop request returns normally.
            if (!job.stopRequested())
                throw;
            return;
        } catch (...) {
            *geometry = layout.geometry();
            throw;
        }
        *geometry = layout.geometry();
    });
}

void TGridListPrint::announcePages()
{
    // One notice on its way at a time; the window reads how far the run is
    // when it gets it.
    if (!m_noticePending.exchange(true))
        Q_EMIT pagesBegun();
}

void TGridListPrint::hearPages()
{
    TListPreviewForm* form = previewForm(false);
    if (!form)
        return;
    TPageRecorder& recorder = form->ListPreview1->recorder();
    recorder.runAdvanced();
    // While the first page is still being printed, the flag is cleared at once, so the next notice
    // goes out without waiting.
    if (recorder.Printing() && recorder.PageNumber() < 2) {
        m_noticePending = false; // the first page shows as soon as it is complete
        return;
    }
    // The window shows pages as they come but need not hear of each: the
    // next notice waits a moment, and what came meanwhile is told then.
    QTimer::singleShot(NoticeInterval, this, [this] {
        m_noticePending = false;
        if (TListPreviewForm* form = previewForm(false); form && m_job)
            form->ListPreview1->recorder().runAdvanced();
    });
}

void TGridListPrint::runFinished(const TListLayout::Geometry& geometry)
{
    // m_job is cleared first, so running() reads false, and Preview can start a new run from a
    // handler of runEnded.
    TJob* job = std::exchange(m_job, nullptr);
    // deleteLater is used because this is reached from the job's own finished signal; the job
    // stays readable for outcome() and error() below.
    job->deleteLater();
    m_lastGeometry = geometry;
    if (TListPreviewForm* form = previewForm(false))
        form->ListPreview1->recorder().runEnded();
    if (job->outcome() == TJob::Outcome::Failed)
        Dialogs::guarded(m_grid ? m_grid->window() : nullptr, [&] { std::rethrow_exception(job->error()); });
    Q_EMIT runEnded();
}

void TGridListPrint::defaultPrinterSetup()
{
    // A new preview runs only when the dialog was confirmed.
    if (PrinterSetupDialog())
        Preview();
}

bool TGridListPrint::PrinterSetupDialog()
{
    return TListPageSetupDialog::instance().execute(*this);
}

// ------------------------------------------------------------------ stored form

QByteArray TGridListPrint::saveState() const
{
    // Each property is written as its name followed by its values, which is the order loadState
    // reads for that name. The rich texts are written only when they hold lines.
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    const auto band = [&](const char* name, const TPageBand& b) {
        s << QString::fromLatin1(name) << b.LeftText << b.CenterText << b.RightText << b.Font
          << int(b.LineType);
    };
    s << QStringLiteral("Options") << quint8(m_settings.Options);
    s << QStringLiteral("Page") << m_settings.Page.BottomMargin << m_settings.Page.LeftMargin
      << m_settings.Page.RightMargin << m_settings.Page.TopMargin;
    band("PageFooter", m_settings.PageFooter);
    band("PageHeader", m_settings.PageHeader);
    s << QStringLiteral("PrintFontName") << m_settings.PrintFontName;
    s << QStringLiteral("Title") << m_settings.Title;
    s << QStringLiteral("Units") << int(m_settings.Units);
    if (const TRichEditStrings* t = m_settings.beforeGridTextIfAny(); t && t->count() > 0)
        s << QStringLiteral("BeforeGridText_Data") << t->saveData();
    if (const TRichEditStrings* t = m_settings.afterGridTextIfAny(); t && t->count() > 0)
        s << QStringLiteral("AfterGridText_Data") << t->saveData();
    return out;
}

void TGridListPrint::loadState(const QByteArray& state)
{
    QDataStream s(state);
    const auto band = [&](TPageBand& b) {
        int line = 0;
        s >> b.LeftText >> b.CenterText >> b.RightText >> b.Font >> line;
        // Out-of-range line types are clamped to 0..2; a stored 5, for example, loads as 2.
        b.LineType = TPageBandLineType(std::clamp(line, 0, 2));
    };
    // Names and their values are read until the data ends or the stream fails.
    while (!s.atEnd() && s.status() == QDataStream::Ok) {
        QString name;
        s >> name;
        if (name == QLatin1String("Options")) {
            quint8 options = 0;
            s >> options;
            m_settings.Options = options;
        } else if (name == QLatin1String("Page")) {
            s >> m_settings.Page.BottomMargin >> m_settings.Page.LeftMargin >> m_settings.Page.RightMargin >>
                m_settings.Page.TopMargin;
        } else if (name == QLatin1String("PageFooter")) {
            band(m_settings.PageFooter);
        } else if (name == QLatin1String("PageHeader")) {
            band(m_settings.PageHeader);
        } else if (name == QLatin1String("PrintFontName")) {
            s >> m_settings.PrintFontName;
        } else if (name == QLatin1String("Title")) {
            s >> m_settings.Title;
        } else if (name == QLatin1String("Units")) {
            int units = 0;
            s >> units;
            // Any stored unit other than 1 loads as TMeasureUnits::MM.
            m_settings.setUnits(units == 1 ? TMeasureUnits::Inches : TMeasureUnits::MM, true);
        } else if (name == QLatin1String("BeforeGridText_Data")) {
            QByteArray data;
            s >> data;
            m_settings.BeforeGridText().loadData(data);
        } else if (name == QLatin1String("AfterGridText_Data")) {
            QByteArray data;
            s >> data;
            m_settings.AfterGridText().loadData(data);
        } else {
            // Reading has to stop here: the unknown property's values have no known length, so no
            // later name can be found. Those later properties keep their current values.
            break; // a property this version does not know
        }
    }
}

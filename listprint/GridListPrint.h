#pragma once

#include "ListLayout.h"
#include "ListPrintSettings.h"
#include "PageRecorder.h"

#include <QObject>
#include <QPointer>
#include <atomic>

#include "controls/ListGrid.h"
class TJob;
class TListPreviewForm;
class TListPageSetupDialog;

// The list print component: prints the records of a grid as a paged table,
// one row per record, into the preview window. Its properties are the
// stored settings of the list print; each run reads the grid's columns and
// the records of its data set in their current order and under their
// current filter.
class TGridListPrint : public QObject
{
    Q_OBJECT
public:
    explicit TGridListPrint(QObject* parent = nullptr);
    ~TGridListPrint() override;

    TListGrid* ListGrid() const { return m_grid; }
    void SetListGrid(TListGrid* grid) { m_grid = grid; }

    TListPrintSettings& settings() { return m_settings; }
    const TListPrintSettings& settings() const { return m_settings; }
    TGridListPrintOptions Options() const { return m_settings.Options; }
    void SetOptions(TGridListPrintOptions options) { m_settings.Options = options; }
    TPageMargins& Page() { return m_settings.Page; }
    TPageBand& PageHeader() { return m_settings.PageHeader; }
    TPageBand& PageFooter() { return m_settings.PageFooter; }
    const QString& PrintFontName() const { return m_settings.PrintFontName; }
    void SetPrintFontName(const QString& name) { m_settings.PrintFontName = name; }
    QStringList& Title() { return m_settings.Title; }
    TRichEditStrings& BeforeGridText() { return m_settings.BeforeGridText(); }
    TRichEditStrings& AfterGridText() { return m_settings.AfterGridText(); }
    TMeasureUnits Units() const { return m_settings.Units; }
    void SetUnits(TMeasureUnits units) { m_settings.setUnits(units); }

    // What a printed list is called in the print queue and in its PDF.
    QString DocumentName = QStringLiteral("Liste");

    // Replaces the page setup of the preview's "Printer setup" when set.
    TNotifyEvent OnPrinterSetupDialog;

    // Records every page into the preview window, which shows them while
    // they come: a job lays the list out on a thread of its own from what
    // it took of the grid and the table as it began; the window goes on
    // meanwhile. A failed run shows its message when it has ended.
    void Preview();
    // The page setup dialog; true when the user confirmed it and the
    // settings were taken over.
    bool PrinterSetupDialog();

    // The stored form of the properties, and reading it back.
    QByteArray saveState() const;
    void loadState(const QByteArray& state);

    // The preview window, made on the first list print and kept.
    static TListPreviewForm* previewForm(bool create = true);
    // The shared recorder, inside the preview window.
    static TPageRecorder& recorder();

    bool running() const { return m_job != nullptr; }
Q_SIGNALS:
    // A run has ended, whole, stopped or failed.
    void runEnded();
    // Sent from the run's thread: it has begun pages since the window last
    // heard of it.
    void pagesBegun();

public:
    // For tests: runs on the run's thread before each page after the first
    // begins, with that page's number; the preview may read meanwhile.
    static void setNextPageHookForTesting(std::function<void(int)> hook);
    // What the last run laid out.
    const TListLayout::Geometry& lastGeometry() const { return m_lastGeometry; }

private:
    void defaultPrinterSetup();
    // On the run's thread: the window is to learn how far the run is.
    void announcePages();
    void hearPages();
    void runFinished(const TListLayout::Geometry& geometry);

    QPointer<TListGrid> m_grid;
    TListPrintSettings m_settings;
    TJob* m_job = nullptr; // the run, while it runs
    std::atomic<bool> m_noticePending{false};
    TListLayout::Geometry m_lastGeometry;
};

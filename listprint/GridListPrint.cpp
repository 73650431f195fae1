#include "GridListPrint.h"

#include "ListPageSetupDialog.h"
#include "ListPreviewForm.h"
#include "base/Errors.h"
#include "controls/ListGrid.h"
#include "db/Table.h"
#include "jobs/Job.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QDataStream>
#include <QHeaderView>
#include <QIODevice>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace
{

int g_instances = 0;
QPointer<TListPreviewForm> g_form;

// The display texts of the rows, read and formatted on a thread of its own
// while the list is laid out: reading and formatting a million receipts
// takes as long as laying them out. Rows come in batches of texts packed
// into one buffer (strings made on one thread and freed on another cost
// more than they save); the thread stays a few batches ahead.
class TRowFeeder
{
public:
    // `idle` runs while the window waits for rows (the reader's pass over
    // the file for the next part of the list), so that the window answers.
    TRowFeeder(std::unique_ptr<TTable::TVisibleRowReader> reader,
               std::vector<std::optional<TFieldFormat>> fields, std::function<void()> idle)
        : m_reader(std::move(reader)), m_fields(std::move(fields)), m_idle(std::move(idle))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~TRowFeeder()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The next row's texts; false after the last. Throws what reading threw.
    bool next(std::vector<QString>& cells)
    {
        while (m_at >= m_batch.rows) {
            std::unique_lock lock(m_mutex);
            const auto arrived = [this] { return !m_ready.empty() || m_done; };
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(15), arrived)) {
                if (m_idle) {
                    lock.unlock();
                    m_idle();
                    lock.lock();
                }
            }
            if (m_ready.empty()) {
                if (m_error)
                    std::rethrow_exception(m_error);
                return false;
            }
            m_batch = std::move(m_ready.front());
            m_ready.pop_front();
            m_at = 0;
            lock.unlock();
            m_changed.notify_all();
        }
        const size_t columns = m_fields.size();
        cells.resize(columns);
        const quint32* offsets = m_batch.offsets.data() + m_at * columns;
        for (size_t i = 0; i < columns; ++i) {
            const quint32 from = offsets[i], to = offsets[i + 1];
            if (from == to)
                cells[i].clear();
            else
                cells[i] =
                    QString(reinterpret_cast<const QChar*>(m_batch.text.data() + from), qsizetype(to - from));
        }
        ++m_at;
        return true;
    }

private:
    static constexpr size_t BatchSize = 512;
    static constexpr size_t BatchesAhead = 8;

    struct Batch {
        std::vector<char16_t> text;
        std::vector<quint32> offsets{0}; // where each cell's text begins; one more at the end
        size_t rows = 0;
    };

    void run()
    {
        Batch batch;
        TRow row;
        try {
            for (;;) {
                const bool more = m_reader->next(row);
                if (more) {
                    size_t value = 0;
                    for (size_t i = 0; i < m_fields.size(); ++i) {
                        if (const std::optional<TFieldFormat>& f = m_fields[i]) {
                            const QString text =
                                f->format(StoredValue::fromStorage(f->def, row[value++]), true);
                            batch.text.insert(batch.text.end(), text.utf16(), text.utf16() + text.size());
                        }
                        batch.offsets.push_back(quint32(batch.text.size()));
                    }
                    ++batch.rows;
                }
                if (batch.rows == BatchSize || (!more && batch.rows > 0)) {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [this] { return m_ready.size() < BatchesAhead || m_stop; });
                    if (m_stop)
                        return;
                    m_ready.push_back(std::move(batch));
                    batch = Batch();
                    lock.unlock();
                    m_changed.notify_all();
                }
                if (!more)
                    break;
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }

    std::unique_ptr<TTable::TVisibleRowReader> m_reader;     // used by the thread only
    const std::vector<std::optional<TFieldFormat>> m_fields; // per printed column; none: no field
    const std::function<void()> m_idle;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_ready;
    bool m_done = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    Batch m_batch; // being handed out
    size_t m_at = 0;
    std::thread m_thread;
};

// The rows and looks of a grid over a table, read in chunks without
// moving the table's cursor. The looks are taken as the run begins: the
// window goes on while the run lays pages out, and a grid closed meanwhile
// must not be read.
class TGridListSource : public TListSource
{
public:
    explicit TGridListSource(TListGrid* grid) : m_grid(grid)
    {
        TDataSource* source = grid ? grid->dataSource() : nullptr;
        m_table = source ? source->dataSet() : nullptr;
        if (!grid)
            return;
        m_gridFont = grid->font();
        m_titleFont = grid->titleFont();
        m_fixedColor = grid->palette().color(QPalette::Button);
        m_dpiX = grid->logicalDpiX();
        m_dpiY = grid->logicalDpiY();
    }

    TTable* table() const { return m_table; }
    bool ready() const override { return m_grid && m_table && m_table->active(); }
    QFont gridFont() const override { return m_gridFont; }
    QFont titleFont() const override { return m_titleFont; }
    QColor fixedColor() const override { return m_fixedColor; }
    bool flat() const override { return false; }
    int screenDpiX() const override { return m_dpiX; }
    int screenDpiY() const override { return m_dpiY; }

    std::vector<TListColumn> printedColumns() override
    {
        std::vector<TListColumn> out;
        m_fields.clear();
        const QList<TGridColumn>& columns = m_grid->dataModel().columns();
        TTable* t = table();
        for (int i = 0; i < columns.size(); ++i) {
            if (m_grid->isColumnHidden(i))
                continue;
            const TGridColumn& c = columns[i];
            TField* f = t->findField(c.fieldName);
            TListColumn column;
            column.title = c.title.isEmpty() ? (f ? f->displayLabel() : c.fieldName) : c.title;
            column.font = m_grid->font();
            column.titleFont = m_grid->titleFont();
            column.alignment = f && (f->alignment() & Qt::AlignRight) ? TextFlags::Right : TextFlags::Left;
            column.titleAlignment = TextFlags::Left;
            column.width = m_grid->columnWidthPixels(i);
            out.push_back(column);
            m_fields.push_back(f);
        }
        m_fieldIndexes.clear();
        for (TField* f : m_fields)
            if (f)
                m_fieldIndexes.push_back(f->index());
        return out;
    }

    // The rows are read through a connection of the reader's own, from the
    // row ids as they were when the run began: the table's cursor never
    // moves, so its controls go on showing and editing the current receipt.
    void endRun() noexcept override { m_feeder.reset(); }

    // The rows from the first on, as the table holds them now.
    void first() override
    {
        m_feeder.reset();
        if (!m_table)
            throw EAbort(); // the window with the list went during the run
        // The thread formats with copies: the fields belong to the window.
        std::vector<std::optional<TFieldFormat>> fields;
        for (const TField* f : m_fields)
            fields.push_back(f ? std::optional(f->formatSnapshot()) : std::nullopt);
        m_feeder = std::make_unique<TRowFeeder>(
            std::make_unique<TTable::TVisibleRowReader>(*table(), m_fieldIndexes), std::move(fields),
            [] { QCoreApplication::processEvents(); });
    }

    bool readRow(std::vector<QString>& cells) override
    {
        if (!m_feeder)
            first();
        return m_feeder->next(cells);
    }

private:
    QPointer<TListGrid> m_grid;
    QPointer<TTable> m_table;
    QFont m_gridFont, m_titleFont;
    QColor m_fixedColor;
    int m_dpiX = 96, m_dpiY = 96;
    std::vector<TField*> m_fields; // per printed column; null: none
    std::vector<int> m_fieldIndexes;
    std::unique_ptr<TRowFeeder> m_feeder;
};

} // namespace

TGridListPrint::TGridListPrint(QObject* parent) : QObject(parent)
{
    ++g_instances;
}

TGridListPrint::~TGridListPrint()
{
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
    return previewForm()->ListPreview1->recorder();
}

void TGridListPrint::Preview()
{
    if (m_running)
        return; // one run at a time; the window stays usable during one
    TPageRecorder& r = recorder();
    if (OnPrinterSetupDialog)
        r.setPendingPrinterSetupDialog(OnPrinterSetupDialog);
    else
        r.setPendingPrinterSetupDialog([this](QObject*) { defaultPrinterSetup(); });
    r.setPendingPrintControl(this);
    r.setDocumentName(DocumentName);
    PrintTo(r);
}

void TGridListPrint::PrintTo(TPrintTarget& target)
{
    if (m_running)
        return;
    // One long pass over the book at a time; the recording itself keeps the
    // program busy while it runs.
    TBusy::instance().checkIdle();
    const TBusy::Scope busy(QStringLiteral("Liste drucken"));
    m_running = true;
    TGridListSource source(m_grid);
    // A changed receipt is stored first, as moving to the first record
    // would; a failing save ends the run with its message before any page
    // is begun.
    if (source.ready()) {
        try {
            source.table()->checkBrowseMode();
        } catch (...) {
            m_running = false;
            throw;
        }
    }
    TListLayout layout(m_settings, source);
    layout.setMessagePump([] { QCoreApplication::processEvents(); });
    layout.setBusyCursor([](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    layout.setClock([] { return QDateTime(Clock::today(), QTime::currentTime()); });
    try {
        layout.printTo(target);
    } catch (...) {
        m_lastGeometry = layout.geometry();
        m_running = false;
        throw;
    }
    m_lastGeometry = layout.geometry();
    m_running = false;
}

void TGridListPrint::defaultPrinterSetup()
{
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
        b.LineType = TPageBandLineType(std::clamp(line, 0, 2));
    };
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
            break; // a property this version does not know
        }
    }
}

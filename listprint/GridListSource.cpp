#include "GridListSource.h"

#include "TextRuns.h"
#include "controls/ListGrid.h"

#include <QPalette>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The display texts of the rows, read and formatted on a thread of its own
// while the list is laid out: reading and formatting a million receipts
// takes as long as laying them out. Rows come in batches of texts packed
// into one buffer (strings made on one thread and freed on another cost
// more than they save); the thread stays a few batches ahead.
class TRowFeeder
{
public:
    // `idle` runs every few milliseconds while the layout waits for rows
    // (the reader's pass over the file for the next part of the list).
    TRowFeeder(TTable::TVisibleRowReader& reader, const std::vector<std::optional<TFieldFormat>>& fields,
               std::function<void()> idle)
        : m_reader(reader), m_fields(fields), m_idle(std::move(idle))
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
                const bool more = m_reader.next(row);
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

    TTable::TVisibleRowReader& m_reader;                      // used by the thread only
    const std::vector<std::optional<TFieldFormat>>& m_fields; // per printed column; none: no field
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

TGridListSource::TGridListSource(TListGrid* grid)
{
    TDataSource* source = grid ? grid->dataSource() : nullptr;
    m_table = source ? source->dataSet() : nullptr;
    m_ready = grid && m_table && m_table->active();
    if (!m_ready)
        return;
    m_gridFont = grid->font();
    m_titleFont = grid->titleFont();
    m_fixedColor = grid->palette().color(QPalette::Button);
    m_dpiX = grid->logicalDpiX();
    m_dpiY = grid->logicalDpiY();
    takeColumns(*grid);
}

TGridListSource::~TGridListSource() = default;

void TGridListSource::takeRows()
{
    m_reader = std::make_unique<TTable::TVisibleRowReader>(*m_table, m_fieldIndexes);
    m_table = nullptr;
}

void TGridListSource::endRun() noexcept
{
    m_feeder.reset();
}

void TGridListSource::first()
{
    m_feeder.reset();
    if (m_started)
        m_reader->rewind();
    m_started = true;
    m_feeder = std::make_unique<TRowFeeder>(*m_reader, m_formats, m_idle);
}

bool TGridListSource::readRow(std::vector<QString>& cells)
{
    if (!m_feeder)
        first();
    return m_feeder->next(cells);
}

void TGridListSource::takeColumns(TListGrid& grid)
{
    const QList<TGridColumn>& columns = grid.dataModel().columns();
    for (int i = 0; i < columns.size(); ++i) {
        if (grid.isColumnHidden(i))
            continue;
        const TGridColumn& c = columns[i];
        const TField* f = m_table->findField(c.fieldName);
        TListColumn column;
        column.title = c.title.isEmpty() ? (f ? f->displayLabel() : c.fieldName) : c.title;
        column.font = grid.font();
        column.titleFont = grid.titleFont();
        column.alignment = f && (f->alignment() & Qt::AlignRight) ? TextFlags::Right : TextFlags::Left;
        column.titleAlignment = TextFlags::Left;
        column.width = grid.columnWidthPixels(i);
        m_columns.push_back(column);
        // The run formats with copies: the fields belong to the window.
        m_formats.push_back(f ? std::optional(f->formatSnapshot()) : std::nullopt);
        if (f)
            m_fieldIndexes.push_back(f->index());
    }
}

#include "Sqlite.h"
#include "Table.h"
#include "TableFile.h"

#include <cstring>

// Reading a whole list in its order. Following the order record by record
// reads the file at random, a page per record, which at a million records
// costs seconds. So the list is read in parts: for each stretch of a
// quarter of a million records of the order, one pass over the file in
// its own order gathers the stretch's records, kept compactly, and hands
// them out in the list's order. A list in the order of the row ids, or one
// that the filter keeps short, is read by row id, a chunk at a time.

namespace
{

constexpr size_t PartSize = size_t(1) << 18;
// The first records of a list are read by row id, so that its first page
// does not wait for a pass over the file.
constexpr size_t FirstById = 1024;
constexpr quint32 Missing = ~0u;
// Row ids per read transaction of a pass: a few milliseconds of reading.
constexpr qint64 SliceIds = 32768;

enum Tag : char { Null, Integer, Real, Text, Blob };

void put(std::vector<char>& out, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    out.insert(out.end(), p, p + size);
}

// A column of the current step as stored: tag, then the value.
void encode(std::vector<char>& out, sqlite3_stmt* s, int col)
{
    switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER: {
        out.push_back(Integer);
        const qint64 v = sqlite3_column_int64(s, col);
        put(out, &v, sizeof v);
        break;
    }
    case SQLITE_FLOAT: {
        out.push_back(Real);
        const double v = sqlite3_column_double(s, col);
        put(out, &v, sizeof v);
        break;
    }
    case SQLITE_NULL:
        out.push_back(Null);
        break;
    case SQLITE_BLOB: {
        out.push_back(Blob);
        const quint32 n = quint32(sqlite3_column_bytes(s, col));
        put(out, &n, sizeof n);
        put(out, sqlite3_column_blob(s, col), n);
        break;
    }
    default: {
        out.push_back(Text);
        const auto* text = sqlite3_column_text(s, col);
        const quint32 n = quint32(sqlite3_column_bytes(s, col));
        put(out, &n, sizeof n);
        put(out, text, n);
        break;
    }
    }
}

// The SQL function rdx_in_part(rowid): whether a record belongs to the part
// being gathered. As a condition it spares the pass reading the columns of
// the three quarters of the records that belong to other parts.
void inPart(sqlite3_context* context, int, sqlite3_value** argv)
{
    const auto* slot = static_cast<const std::vector<qint32>*>(sqlite3_user_data(context));
    const qint64 id = sqlite3_value_int64(argv[0]);
    sqlite3_result_int(context, id >= 0 && size_t(id) < slot->size() && (*slot)[size_t(id)] >= 0);
}

const char* decode(const char* p, QVariant& v)
{
    const char tag = *p++;
    switch (tag) {
    case Integer: {
        qint64 x;
        std::memcpy(&x, p, sizeof x);
        v = x;
        return p + sizeof x;
    }
    case Real: {
        double x;
        std::memcpy(&x, p, sizeof x);
        v = x;
        return p + sizeof x;
    }
    case Text:
    case Blob: {
        quint32 n;
        std::memcpy(&n, p, sizeof n);
        p += sizeof n;
        if (tag == Text)
            v = QString::fromUtf8(p, qsizetype(n));
        else
            v = QByteArray(p, qsizetype(n));
        return p + n;
    }
    default:
        v = QVariant();
        return p;
    }
}

} // namespace

// What the list is is taken from the table at once; the file is opened on
// the first read, on the thread that reads (opening checks the table's
// layout, which takes a moment in a large book).
TTable::TVisibleRowReader::TVisibleRowReader(const TTable& table, std::vector<int> fields)
    : m_fields(std::move(fields)), m_order(table.m_activeOrder)
{
    table.checkActive();
    m_open = table.m_file->readerOpener();
    m_ids.reserve(table.m_keys.size());
    table.m_keys.forEach([this](qint64 id) { m_ids.push_back(id); });
    m_allCount = table.m_keysAreOrder ? m_ids.size() : table.m_order.size();
    m_rowIdOrder = table.isRowIdOrder() || m_order.empty();
    rewind();
}

void TTable::TVisibleRowReader::prepare()
{
    m_file = m_open();
    m_prepared = true;
    // Passes over the file in its own order are for a table file; a book
    // on a server hands out any records by number, a batch at a time.
    auto* file = dynamic_cast<TTableFile*>(m_file.get());
    const size_t visible = m_ids.size();
    const size_t all = m_allCount;
    if (!file && visible > 0 && visible * 8 >= all) {
        // A store that streams in order: one pass in the list's order.
        std::vector<qint64> sorted = m_ids;
        std::sort(sorted.begin(), sorted.end());
        m_visible = TRowIdSet::fromSorted(std::move(sorted));
        m_startMode = Mode::InOrder;
    } else if (!file || visible == 0 || visible * 8 < all) {
        m_startMode = Mode::ByRowId;
    } else if (m_rowIdOrder) {
        // The list's order is the file's: chunks by row id, each in a short
        // read transaction, rather than one scan that holds the file for the
        // whole run.
        m_startMode = Mode::ByRowId;
    } else {
        const qint64 maxId = file->maxRowId();
        // Places by row id, when the ids are not spread far wider than the
        // records.
        if (maxId > qint64(all) * 4 + 4096) {
            m_startMode = Mode::ByRowId;
        } else {
            m_startMode = Mode::Parts;
            m_slot.assign(size_t(maxId) + 1, -1);
            sqlite3_create_function(file->handle(), "rdx_in_part", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                    &m_slot, inPart, nullptr, nullptr);
        }
    }
    rewind();
}

TTable::TVisibleRowReader::~TVisibleRowReader() = default;

void TTable::TVisibleRowReader::rewind()
{
    m_scan.reset();
    m_pos = 0;
    m_chunk.clear();
    m_chunkAt = 0;
    for (size_t i = 0; i < m_partOffset.size(); ++i)
        if (const qint64 id = m_ids[m_partFirst + i]; id >= 0 && size_t(id) < m_slot.size())
            m_slot[size_t(id)] = -1;
    m_partData.clear();
    m_partOffset.clear();
    m_partFirst = 0;
    m_mode = m_startMode;
    m_byIdUntil = m_mode == Mode::Parts ? std::min(FirstById, m_ids.size()) : 0;
}

void TTable::TVisibleRowReader::loadPart()
{
    // Forget the places of the previous part.
    for (size_t i = 0; i < m_partOffset.size(); ++i)
        if (const qint64 id = m_ids[m_partFirst + i]; id >= 0 && size_t(id) < m_slot.size())
            m_slot[size_t(id)] = -1;
    m_partFirst = m_pos;
    const size_t count = std::min(PartSize, m_ids.size() - m_pos);
    m_partOffset.assign(count, Missing);
    m_partData.clear();
    m_partData.reserve(count * 96);
    for (size_t i = 0; i < count; ++i)
        if (const qint64 id = m_ids[m_pos + i]; id >= 0 && size_t(id) < m_slot.size())
            m_slot[size_t(id)] = qint32(i);
    // One pass over the file, a slice of row ids at a time, each slice in a
    // read transaction of its own: a receipt saved meanwhile waits for one
    // slice at most, never for the pass.
    const auto& file = static_cast<const TTableFile&>(*m_file);
    std::unique_ptr<Sqlite::Statement> scan = file.sliceScan(m_fields, QStringLiteral("rdx_in_part(rowid)"));
    sqlite3_stmt* s = scan->handle();
    const qint64 maxId = qint64(m_slot.size()) - 1;
    for (qint64 from = 0; from < maxId; from += SliceIds) {
        const Sqlite::Transaction reading = file.reading();
        scan->reset();
        scan->bindInt64(1, from);
        scan->bindInt64(2, from + SliceIds);
        while (scan->step()) {
            const qint64 id = sqlite3_column_int64(s, 0);
            if (id < 0 || size_t(id) >= m_slot.size() || m_slot[size_t(id)] < 0)
                continue;
            m_partOffset[size_t(m_slot[size_t(id)])] = quint32(m_partData.size());
            for (size_t f = 0; f < m_fields.size(); ++f)
                encode(m_partData, s, int(f) + 1);
        }
    }
}

bool TTable::TVisibleRowReader::nextById(TRow& row, size_t until)
{
    while (m_chunkAt >= m_chunk.size()) {
        if (m_pos >= until)
            return false;
        // A chunk read in the order of the row ids, handed out in the
        // list's order; records that vanished are left out.
        const size_t count = std::min<size_t>(4096, until - m_pos);
        std::vector<std::pair<qint64, size_t>> wanted;
        wanted.reserve(count);
        for (size_t i = 0; i < count; ++i)
            wanted.emplace_back(m_ids[m_pos + i], i);
        std::sort(wanted.begin(), wanted.end());
        std::vector<qint64> ids;
        ids.reserve(count);
        for (const auto& w : wanted)
            ids.push_back(w.first);
        std::vector<TRow> placed(count);
        std::vector<bool> found(count, false);
        {
            const auto reading = m_file->readScope();
            size_t at = 0;
            m_file->readRows(ids, m_fields, [&](qint64 rowid, TRow& r) {
                while (at < wanted.size() && wanted[at].first < rowid)
                    ++at;
                if (at < wanted.size() && wanted[at].first == rowid) {
                    placed[wanted[at].second] = std::move(r);
                    r.resize(m_fields.size());
                    found[wanted[at].second] = true;
                }
            });
        }
        m_chunk.clear();
        for (size_t i = 0; i < count; ++i)
            if (found[i])
                m_chunk.push_back(std::move(placed[i]));
        m_pos += count;
        m_chunkAt = 0;
    }
    row = std::move(m_chunk[m_chunkAt++]);
    return true;
}

bool TTable::TVisibleRowReader::next(TRow& row)
{
    if (!m_prepared)
        prepare();
    switch (m_mode) {
    case Mode::Parts:
        if (m_pos < m_byIdUntil || m_chunkAt < m_chunk.size()) {
            if (nextById(row, m_byIdUntil))
                return true;
        }
        while (m_pos < m_ids.size()) {
            if (m_pos >= m_partFirst + m_partOffset.size() || m_partOffset.empty())
                loadPart();
            const quint32 at = m_partOffset[m_pos - m_partFirst];
            ++m_pos;
            if (at == Missing)
                continue; // vanished since the list was ordered
            row.resize(m_fields.size());
            const char* p = m_partData.data() + at;
            for (size_t i = 0; i < m_fields.size(); ++i)
                p = decode(p, row[i]);
            return true;
        }
        return false;
    case Mode::ByRowId:
        return nextById(row, m_ids.size());
    case Mode::InOrder: {
        if (!m_scan)
            m_scan = m_file->scanInOrder(m_order, m_fields);
        qint64 id = 0;
        while (m_scan->next(id, row))
            if (m_visible->contains(id))
                return true; // records saved since the list was taken are not in it
        return false;
    }
    }
    return false;
}

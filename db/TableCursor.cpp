// The cursor: moving through the visible records, the rows a grid shows,
// bookmarks.
#include "RecordStore.h"
#include "Table.h"
#include "base/Errors.h"

#include <algorithm>
#include <numeric>

// A record is served from the cache when it is there; a miss reads that one record and caches it.
// The result is null when the store has no record with this row id.
std::shared_ptr<const TRow> TTable::row(qint64 rowid) const
{
    if (auto cached = m_rows.find(rowid))
        return cached;
    auto read = m_file->readRow(rowid);
    if (!read)
        return nullptr;
    auto shared = std::make_shared<const TRow>(std::move(*read));
    m_rows.insert(rowid, shared);
    return shared;
}

std::shared_ptr<const TRow> TTable::rowAt(size_t pos) const
{
    // pos must lie within m_keys; every caller checks this before calling.
    const qint64 id = m_keys[pos];
    if (auto cached = m_rows.find(id))
        return cached;
    // For a store that reads in batches, a quarter of a batch before pos and the rest after it are
    // read together, leaving out records already cached. With a batch of 40 at pos 100, positions
    // 90 to 129 are read; near the start, from is clamped to 0.
    const size_t batch = size_t(m_file->batchSize());
    if (batch > 1) {
        // The records around it, as a grid shows them, in one read.
        const size_t from = pos > batch / 4 ? pos - batch / 4 : 0;
        const size_t to = std::min(m_keys.size(), from + batch);
        std::vector<qint64> ids;
        for (size_t p = from; p < to; ++p)
            if (!m_rows.find(m_keys[p]))
                ids.push_back(m_keys[p]);
        // The missing ids go to the store in ascending row-id order, together with every field
        // index.
        std::sort(ids.begin(), ids.end());
        std::vector<int> all(m_fields.size());
        std::iota(all.begin(), all.end(), 0);
        m_file->readRows(
            ids, all, [this](qint64 read, TRow& r) { m_rows.insert(read, std::make_shared<const TRow>(r)); });
    }
    // The batch has usually cached the record by now; if it did not, row reads it alone and may
    // return null.
    return row(id);
}

void TTable::setPosition(int pos)
{
    std::shared_ptr<const TRow> record;
    if (pos >= 0 && size_t(pos) < m_keys.size())
        record = rowAt(size_t(pos)); // may throw: then nothing moved
    // m_pos changes only after the read has succeeded. A position outside the keyset leaves no
    // current record.
    m_pos = pos;
    if (record)
        m_current = *record;
    else
        m_current.clear();
}

qint64 TTable::currentRowId() const
{
    // The result is 0 when the cursor stands on no record, which is why a bookmark of 0 means
    // none.
    return (m_pos >= 0 && size_t(m_pos) < m_keys.size()) ? m_keys[size_t(m_pos)] : 0;
}

void TTable::dropVanishedRecord()
{
    const qint64 id = currentRowId();
    if (!id)
        return;
    // The record leaves the cache, the visible keyset and, while filtered, the whole order.
    m_rows.remove(id);
    m_keys.erase(size_t(m_pos));
    if (!m_keysAreOrder) {
        const qsizetype at = m_order.indexOf(id);
        if (at >= 0)
            m_order.erase(size_t(at));
    }
    // The cursor keeps its position, which now holds the next record, or moves to the new last
    // record. With 5 records and the one at position 4 removed, it goes to 3.
    const int pos = m_keys.empty() ? -1 : std::min(m_pos, int(m_keys.size()) - 1);
    // The position is cleared first, so a failed read in setPosition leaves the cursor on no
    // record rather than on the removed one.
    m_pos = -1;
    m_current.clear();
    setPosition(pos);
    m_bof = m_eof = m_keys.empty();
    dataEvent(TDataEvent::deDataSetChange);
}

void TTable::first()
{
    // A record in edit or insert is posted or dropped before the cursor moves.
    checkBrowseMode();
    setPosition(m_keys.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_keys.empty();
    dataEvent(TDataEvent::deDataSetChange);
}

void TTable::last()
{
    checkBrowseMode();
    setPosition(int(m_keys.size()) - 1);
    m_eof = true;
    m_bof = m_keys.empty();
    dataEvent(TDataEvent::deDataSetChange);
}

int TTable::moveBy(int distance)
{
    checkBrowseMode();
    int moved = 0;
    // Moving forward at eof or backward at bof does nothing and sends no event. Otherwise the
    // target is clamped to the keyset: with 10 records at position 8, moveBy(5) goes to 9, moves 1
    // step and sets eof.
    if ((distance > 0 && !m_eof) || (distance < 0 && !m_bof)) {
        const int n = int(m_keys.size());
        const int target = std::clamp(m_pos + distance, 0, std::max(n - 1, 0));
        moved = target - m_pos;
        if (moved)
            setPosition(target);
        m_bof = m_eof = false;
        if (distance > 0 && moved < distance)
            m_eof = true;
        if (distance < 0 && moved > distance)
            m_bof = true;
        // The event's info is the number of steps actually made, not the number asked for.
        dataEvent(TDataEvent::deDataSetScroll, moved);
    }
    return moved;
}

bool TTable::moveToNumber(qint64 nr)
{
    checkActive();
    checkBrowseMode();
    // The number is looked up in the keyset as a row id.
    const qsizetype at = m_keys.indexOf(nr);
    if (at < 0)
        return false;
    moveTo(int(at));
    return true;
}

void TTable::moveTo(int row)
{
    checkActive();
    // While inserting, the insert row is already the cursor, and grid rows after it are one past
    // their keyset position.
    if (m_state == TDataSetState::dsInsert && row == m_insertRow)
        return;
    if (m_state == TDataSetState::dsInsert && row > m_insertRow)
        --row;
    if (row < 0 || size_t(row) >= m_keys.size())
        return;
    if (row == m_pos && m_state == TDataSetState::dsBrowse)
        return;
    // The target is remembered by row id because posting may move records within the keyset. It is
    // looked up again after checkBrowseMode, and the move is dropped if the record is no longer
    // visible.
    const qint64 target = m_keys[size_t(row)];
    const bool wasEditing = m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert;
    checkBrowseMode(); // a posted record may have moved within the order
    if (wasEditing) {
        const qsizetype at = m_keys.indexOf(target);
        if (at < 0)
            return;
        row = int(at);
    }
    const int distance = row - m_pos;
    setPosition(row);
    m_bof = m_eof = false;
    dataEvent(TDataEvent::deDataSetScroll, distance);
}

int TTable::recNo() const
{
    // The record being inserted has no number yet.
    if (m_state == TDataSetState::dsInsert)
        return 0;
    return m_pos < 0 ? 0 : m_pos + 1;
}

int TTable::rowCount() const
{
    // While inserting, the new record adds one row.
    return int(m_keys.size()) + (m_state == TDataSetState::dsInsert ? 1 : 0);
}

int TTable::currentRow() const
{
    return m_state == TDataSetState::dsInsert ? m_insertRow : m_pos;
}

QVariant TTable::rowValue(int rowNo, int fieldIndex) const
{
    const TFieldDef& def = m_fields[size_t(fieldIndex)]->def();
    // The insert row and the row in edit show the buffer, so grids display unposted values. Rows
    // after the insert row shift back by one to their keyset position.
    if (m_state == TDataSetState::dsInsert) {
        if (rowNo == m_insertRow)
            return StoredValue::fromStorage(def, m_buffer[size_t(fieldIndex)]);
        if (rowNo > m_insertRow)
            --rowNo;
    } else if (m_state == TDataSetState::dsEdit && rowNo == m_pos) {
        return StoredValue::fromStorage(def, m_buffer[size_t(fieldIndex)]);
    }
    if (rowNo < 0 || size_t(rowNo) >= m_keys.size())
        return {};
    const auto record = rowAt(size_t(rowNo));
    return record && size_t(fieldIndex) < record->size()
               ? StoredValue::fromStorage(def, (*record)[size_t(fieldIndex)])
               : QVariant();
}

// ---------------------------------------------------------------- bookmarks

TBookmark TTable::bookmark() const
{
    return currentRowId();
}

bool TTable::bookmarkValid(TBookmark bookmark) const
{
    // Row ids are positive, so 0 and negative values are never valid. A bookmark of a record that
    // was filtered out or deleted is invalid as well.
    return bookmark > 0 && m_keys.indexOf(bookmark) >= 0;
}

void TTable::gotoBookmark(TBookmark bookmark)
{
    checkBrowseMode();
    const qsizetype at = m_keys.indexOf(bookmark);
    // Unlike moveToNumber, this throws instead of returning false when the record is not visible.
    if (at < 0)
        throw EDatabaseError(QStringLiteral("Datensatz nicht gefunden"));
    setPosition(int(at));
    m_bof = m_eof = false;
    dataEvent(TDataEvent::deDataSetChange);
}

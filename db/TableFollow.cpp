// Following other seats: what they saved in a book on a server is taken
// into the keyset record by record, as a post of this table's own is.
#include "RecordStore.h"
#include "Table.h"

#include <algorithm>

namespace
{
// More changes at once than this read the order afresh.
constexpr size_t SingleChanges = 64;
} // namespace

void TTable::followOthers() noexcept
{
    // A record in edit or insert keeps its place; the changes wait in the
    // store until it is saved or dropped.
    if (!m_file || m_state != TDataSetState::dsBrowse || controlsDisabled())
        return;
    try {
        const std::vector<qint64> changed = m_file->othersChanges();
        if (changed.empty())
            return;
        if (changed.size() > SingleChanges ||
            std::find(changed.begin(), changed.end(), TRecordStore::AllChanged) != changed.end()) {
            refresh();
            return;
        }
        const qint64 current = currentRowId();
        for (const qint64 id : changed)
            if (id > 0)
                takeOthersChange(id);
        // The cursor stays on its record; one that was deleted gives way to
        // its neighbour.
        const qsizetype at = current ? m_keys.indexOf(current) : -1;
        const int pos =
            at >= 0 ? int(at) : (m_keys.empty() ? -1 : std::clamp(m_pos, 0, int(m_keys.size()) - 1));
        m_pos = -1;
        m_current.clear();
        setPosition(pos);
        m_bof = m_eof = m_keys.empty();
        dataEvent(TDataEvent::deDataSetChange);
    } catch (...) {
        // The server is not reachable now: the next round tries again, and
        // a save says so.
    }
}

void TTable::takeOthersChange(qint64 id)
{
    m_rows.remove(id);
    if (const qsizetype at = m_keys.indexOf(id); at >= 0)
        m_keys.erase(size_t(at));
    if (!m_keysAreOrder)
        if (const qsizetype at = m_order.indexOf(id); at >= 0)
            m_order.erase(size_t(at));
    const auto stored = row(id);
    if (!stored) {
        if (m_accepted)
            m_accepted->set(id, false);
        return; // deleted
    }
    const TRow key = m_activeOrder.keyOf(*stored);
    bool accepted = true;
    try {
        accepted = acceptsStored(*stored);
    } catch (...) {
        accepted = true; // a failing filter handler must not hide a stored record
    }
    if (!m_keysAreOrder) {
        m_order.insert(lowerBound(m_order, key, id), id);
        if (m_accepted)
            m_accepted->set(id, accepted);
    }
    if (accepted)
        m_keys.insert(lowerBound(m_keys, key, id), id);
}

// The per-record filter: evaluated over the whole table when it is switched
// on or its conditions change, and for a posted record alone.
// The filter changed, the order did not: the order at hand holds every
// record already, so only the filter is evaluated.
#include "RecordStore.h"
#include "Table.h"

void TTable::setFiltered(bool on)
{
    if (on != m_filtered)
        switchFilter(on);
}

// The whole order is taken before the switch, while the keys still hold it;
// the cursor goes to the first record of the new set.
void TTable::switchFilter(bool on)
{
    if (!active()) {
        m_filtered = on;
        return;
    }
    checkBrowseMode();
    std::vector<qint64> order = wholeOrder();
    const bool was = m_filtered;
    m_filtered = on;
    m_accepted.reset();
    try {
        loadKeys(std::move(order));
    } catch (...) {
        m_filtered = was; // the order and the cursor are as they were
        throw;
    }
    first();
}

void TTable::setOnFilterRecord(FilterRecordEvent handler, QList<TFilterRange> narrowing)
{
    m_onFilterRecord = std::move(handler);
    m_narrowing = std::move(narrowing);
    if (active() && m_filtered)
        refilter();
}

void TTable::setFilter(bool on, FilterRecordEvent handler, QList<TFilterRange> narrowing)
{
    m_onFilterRecord = std::move(handler);
    m_narrowing = std::move(narrowing);
    switchFilter(on);
}

void TTable::refilter()
{
    checkBrowseMode();
    std::vector<qint64> order = wholeOrder();
    m_accepted.reset();
    loadKeys(std::move(order));
    first();
}

std::vector<qint64> TTable::wholeOrder() const
{
    const TKeySet& all = m_keysAreOrder ? m_keys : m_order;
    std::vector<qint64> ids;
    ids.reserve(all.size());
    all.forEach([&ids](qint64 id) { ids.push_back(id); });
    return ids;
}

TRowIdSet TTable::evaluateFilter()
{
    struct Looking {
        TTable* t;
        ~Looking() { t->m_filterScan = nullptr; }
    } looking{this};
    return m_file->filter(m_narrowing, [this](const TScanRecord& record) {
        m_filterScan = &record;
        bool accept = true;
        m_onFilterRecord(*this, accept);
        return accept;
    });
}

bool TTable::acceptsStored(const TRow& row)
{
    if (!m_filtered || !m_onFilterRecord)
        return true;
    bool accept = true;
    m_filterRow = &row;
    try {
        m_onFilterRecord(*this, accept);
    } catch (...) {
        m_filterRow = nullptr;
        throw;
    }
    m_filterRow = nullptr;
    return accept;
}

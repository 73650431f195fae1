// The per-record filter: evaluated over the whole table when it is switched
// on or its conditions change, and for a posted record alone.
#include "FilterScan.h"
#include "Table.h"
#include "TableFile.h"

void TTable::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    if (!active()) {
        m_filtered = on;
        return;
    }
    checkBrowseMode();
    m_filtered = on;
    m_accepted.clear();
    loadKeys();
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
    if (!active()) {
        m_filtered = on;
        return;
    }
    checkBrowseMode();
    m_filtered = on;
    m_accepted.clear();
    loadKeys();
    first();
}

void TTable::refilter()
{
    checkBrowseMode();
    m_accepted.clear();
    loadKeys();
    first();
}

std::vector<bool> TTable::evaluateFilter()
{
    TFilterScan scan(*m_file, m_narrowing);
    struct Looking {
        TTable* t;
        ~Looking() { t->m_filterScan = nullptr; }
    } looking{this};
    m_filterScan = &scan;
    return scan.run([this] {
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

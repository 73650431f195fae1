#pragma once

#include <QtGlobal>
#include <algorithm>
#include <vector>

// The row ids a filter accepted. Row ids usually lie close together, and a
// bitmap over their range answers fastest; a few far apart (a receipt
// numbered 2147483647 among ones numbered from 1) would make that bitmap
// huge, so such a set keeps its ids sorted instead.
class TRowIdSet
{
public:
    // Built from ids in ascending order.
    static TRowIdSet fromSorted(std::vector<qint64> ids)
    {
        TRowIdSet s;
        s.m_ids = std::move(ids);
        s.compact();
        return s;
    }

    bool contains(qint64 id) const
    {
        if (m_bitmap)
            return id >= m_first && id - m_first < qint64(m_bits.size()) && m_bits[size_t(id - m_first)];
        return std::binary_search(m_ids.begin(), m_ids.end(), id);
    }

    void set(qint64 id, bool in)
    {
        if (m_bitmap) {
            if (id >= m_first && id - m_first < qint64(m_bits.size())) {
                m_bits[size_t(id - m_first)] = in;
                return;
            }
            if (!in)
                return;
            toSorted();
        }
        const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
        const bool there = at != m_ids.end() && *at == id;
        if (in && !there)
            m_ids.insert(at, id);
        else if (!in && there)
            m_ids.erase(at);
        compact();
    }

    size_t memoryBytes() const
    {
        return m_bitmap ? m_bits.capacity() / 8 : m_ids.capacity() * sizeof(qint64);
    }

private:
    static bool dense(qint64 span, size_t count) { return span <= qint64(count) * 64 + 4096; }

    void compact()
    {
        if (m_ids.empty() || !dense(m_ids.back() - m_ids.front() + 1, m_ids.size()))
            return;
        m_first = m_ids.front();
        // Room for the records that follow, so that posting new ones stays
        // within the bitmap.
        m_bits.assign(size_t(m_ids.back() - m_first + 1 + 1024), false);
        for (qint64 id : m_ids)
            m_bits[size_t(id - m_first)] = true;
        m_ids = {};
        m_bitmap = true;
    }

    void toSorted()
    {
        for (size_t i = 0; i < m_bits.size(); ++i)
            if (m_bits[i])
                m_ids.push_back(m_first + qint64(i));
        m_bits = {};
        m_bitmap = false;
    }

    bool m_bitmap = false;
    qint64 m_first = 0;
    std::vector<bool> m_bits;  // by row id - m_first
    std::vector<qint64> m_ids; // sorted, when no bitmap
};

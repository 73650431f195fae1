#pragma once

#include "StoredValue.h"

#include <memory>
#include <unordered_map>

// The records a table read last, by row id. A record handed out stays valid
// however the cache changes afterwards: it is shared, never a reference
// into the cache. Kept in two generations; when the newer one is full it
// becomes the older and the oldest records go.
class TRowCache
{
public:
    explicit TRowCache(size_t capacity = 1024) : m_capacity(capacity) {}

    std::shared_ptr<const TRow> find(qint64 rowid)
    {
        if (auto it = m_recent.find(rowid); it != m_recent.end())
            return it->second;
        if (auto it = m_older.find(rowid); it != m_older.end()) {
            auto row = it->second;
            m_older.erase(it);
            insert(rowid, row);
            return row;
        }
        return nullptr;
    }

    void insert(qint64 rowid, std::shared_ptr<const TRow> row)
    {
        if (m_recent.size() >= m_capacity)
            m_older = std::exchange(m_recent, {});
        m_recent[rowid] = std::move(row);
    }

    void remove(qint64 rowid)
    {
        m_recent.erase(rowid);
        m_older.erase(rowid);
    }

    void clear()
    {
        m_recent.clear();
        m_older.clear();
    }

private:
    size_t m_capacity;
    std::unordered_map<qint64, std::shared_ptr<const TRow>> m_recent;
    std::unordered_map<qint64, std::shared_ptr<const TRow>> m_older;
};

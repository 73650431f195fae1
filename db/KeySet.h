#pragma once

#include <QtGlobal>
#include <vector>

// The row ids of a table's records in one order. Kept in blocks of a few
// thousand, so that placing or removing one id moves a few kilobytes
// whatever the table's size, while reading by position stays a binary
// search over the block starts.
class TKeySet
{
public:
    static constexpr size_t BlockSize = 2048;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    qint64 operator[](size_t pos) const;
    void insert(size_t pos, qint64 id);
    void erase(size_t pos);
    // The position of an id; -1 when it is not here. Reads the whole set.
    qsizetype indexOf(qint64 id) const;
    void assign(const std::vector<qint64>& ids);
    void clear();
    // The position of each block's first id: positions whose ids change
    // only when a block begins or ends there.
    const std::vector<size_t>& blockStarts() const { return m_starts; }
    // Bytes the ids take, blocks included.
    size_t memoryBytes() const;

    template <typename F> void forEach(F&& f) const
    {
        for (const auto& block : m_blocks)
            for (qint64 id : block)
                f(id);
    }

private:
    size_t blockOf(size_t pos) const; // the block holding position pos
    void updateStarts(size_t fromBlock);

    std::vector<std::vector<qint64>> m_blocks;
    std::vector<size_t> m_starts; // position of each block's first id
    size_t m_size = 0;
};

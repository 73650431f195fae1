/*
 * Stores row ids in blocks of 2048 to 4095, with m_starts holding each block's first position. A
 * position is read by binary search over m_starts. Insert and erase touch one block and then
 * rebuild m_starts from that block onward, so the starts stay in step with the block sizes.
 */
#include "KeySet.h"

#include <algorithm>

qint64 TKeySet::operator[](size_t pos) const
{
    const size_t b = blockOf(pos);
    return m_blocks[b][pos - m_starts[b]];
}

size_t TKeySet::blockOf(size_t pos) const
{
    // upper_bound minus one finds the last block starting at or before pos. Example: with starts
    // {0, 2048, 4096}, pos 2048 lands in block 1.
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), pos);
    return size_t(it - m_starts.begin()) - 1;
}

void TKeySet::updateStarts(size_t fromBlock)
{
    m_starts.resize(m_blocks.size());
    // Starts before fromBlock are already correct, so counting resumes from the previous block's
    // end.
    size_t start = fromBlock == 0 ? 0 : m_starts[fromBlock - 1] + m_blocks[fromBlock - 1].size();
    for (size_t b = fromBlock; b < m_blocks.size(); ++b) {
        m_starts[b] = start;
        start += m_blocks[b].size();
    }
}

void TKeySet::insert(size_t pos, qint64 id)
{
    if (m_blocks.empty()) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(BlockSize);
        m_starts.assign(1, 0);
    }
    // At the very end the last block takes it.
    const size_t b = pos >= m_size ? m_blocks.size() - 1 : blockOf(pos);
    auto& block = m_blocks[b];
    block.insert(block.begin() + qsizetype(pos - m_starts[b]), id);
    ++m_size;
    // A block of 4096 ids is split: its upper 2048 move into a new block placed right after it.
    if (block.size() >= 2 * BlockSize) {
        std::vector<qint64> upper(block.begin() + qsizetype(BlockSize), block.end());
        block.resize(BlockSize);
        m_blocks.insert(m_blocks.begin() + qsizetype(b) + 1, std::move(upper));
    }
    updateStarts(b);
}

void TKeySet::erase(size_t pos)
{
    const size_t b = blockOf(pos);
    auto& block = m_blocks[b];
    block.erase(block.begin() + qsizetype(pos - m_starts[b]));
    --m_size;
    // An emptied block is removed unless it is the only one, so an empty set can keep one empty
    // block.
    if (block.empty() && m_blocks.size() > 1)
        m_blocks.erase(m_blocks.begin() + qsizetype(b));
    // Recomputes from the previous block, because block b may be gone and its index now names the
    // next block.
    updateStarts(b == 0 ? 0 : b - 1);
}

qsizetype TKeySet::indexOf(qint64 id) const
{
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        const auto& block = m_blocks[b];
        const auto it = std::find(block.begin(), block.end(), id);
        if (it != block.end())
            return qsizetype(m_starts[b] + size_t(it - block.begin()));
    }
    return -1;
}

void TKeySet::assign(const std::vector<qint64>& ids)
{
    m_blocks.clear();
    // Fills full blocks of 2048, with a shorter last block. An empty list leaves no blocks and no
    // starts.
    for (size_t i = 0; i < ids.size(); i += BlockSize) {
        const size_t end = std::min(ids.size(), i + BlockSize);
        m_blocks.emplace_back(ids.begin() + qsizetype(i), ids.begin() + qsizetype(end));
    }
    m_size = ids.size();
    updateStarts(0);
}

void TKeySet::clear()
{
    m_blocks.clear();
    m_starts.clear();
    m_size = 0;
}

size_t TKeySet::memoryBytes() const
{
    // Counts reserved capacity rather than used size, so unused room reserved in a block counts
    // too.
    size_t bytes = m_starts.capacity() * sizeof(size_t) + m_blocks.capacity() * sizeof(m_blocks[0]);
    for (const auto& block : m_blocks)
        bytes += block.capacity() * sizeof(qint64);
    return bytes;
}

// The active order: index definitions, switching the order, the keyset in
// that order and the nearest-key search on it.
#include "RecordStore.h"
#include "Table.h"
#include "base/Errors.h"

#include <algorithm>
#include <limits>

QList<TIndexDef> TTable::indexDefs()
{
    if (active())
        m_indexDefsCache = m_file->readIndexDefs();
    return m_indexDefsCache;
}

void TTable::updateIndexDefs()
{
    if (active())
        m_indexDefsCache = m_file->readIndexDefs();
}

TKeyOrder TTable::activeOrder() const
{
    TKeyOrder order;
    const auto fill = [this, &order](const TIndexDef& def, const QStringList& fields) {
        for (const QString& name : fields) {
            TKeyOrder::Key k;
            const TField* f = findField(name);
            k.field = f ? f->fieldName() : name;
            k.fieldIndex = f ? f->index() : -1;
            k.column = k.field;
            k.descending = bool(def.options & ixDescending);
            if (def.options & ixCaseInsensitive) {
                const QString keyColumn = m_file->sortKeyColumn(k.field);
                if (!keyColumn.isEmpty()) {
                    k.kind = TKeyOrder::Kind::SortKey;
                    k.column = keyColumn;
                } else {
                    k.kind = TKeyOrder::Kind::GermanCollation; // a table of an earlier version, read only
                }
            }
            order.keys.push_back(k);
        }
    };
    if (!m_indexFieldNames.isEmpty()) {
        QStringList fields;
        for (const QString& f : m_indexFieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const TField* field = findField(f.trimmed());
            if (!field)
                throw EDatabaseError(QStringLiteral("Feld „%1“ nicht gefunden").arg(f.trimmed()));
            fields << field->fieldName();
        }
        // Take the text order of an index over these fields, if there is one.
        for (const TIndexDef& def : m_indexDefsCache) {
            const QStringList keys = def.fieldList();
            if (keys.size() >= fields.size() && std::equal(fields.begin(), fields.end(), keys.begin(),
                                                           [](const QString& a, const QString& b) {
                                                               return a.compare(b, Qt::CaseInsensitive) == 0;
                                                           })) {
                fill(def, fields);
                return order;
            }
        }
        fill(TIndexDef{}, fields);
        return order;
    }
    for (const TIndexDef& def : m_indexDefsCache) {
        const bool match = m_indexName.isEmpty() ? bool(def.options & ixPrimary)
                                                 : def.name.compare(m_indexName, Qt::CaseInsensitive) == 0;
        if (match) {
            if (def.options & ixExpression)
                throw EDatabaseError(QStringLiteral("Index „%1“ kann nicht verwendet werden").arg(def.name));
            fill(def, def.fieldList());
            return order;
        }
    }
    if (!m_indexName.isEmpty())
        throw EDatabaseError(QStringLiteral("Index „%1“ nicht gefunden").arg(m_indexName));
    return order; // the table's own order
}

QList<TField*> TTable::indexFields() const
{
    QList<TField*> out;
    for (const TKeyOrder::Key& k : m_activeOrder.keys)
        if (TField* field = findField(k.field))
            out << field;
    return out;
}

void TTable::setIndexName(const QString& name)
{
    switchOrder(name, QString());
}

void TTable::setIndexFieldNames(const QString& fields)
{
    switchOrder(QString(), fields);
}

void TTable::switchOrder(const QString& indexName, const QString& fieldNames)
{
    if (!active()) {
        m_indexName = indexName;
        m_indexFieldNames = fieldNames;
        return;
    }
    checkBrowseMode();
    const QString oldName = m_indexName, oldFields = m_indexFieldNames;
    m_indexName = indexName;
    m_indexFieldNames = fieldNames;
    try {
        m_indexDefsCache = m_file->readIndexDefs();
        m_activeOrder = activeOrder();
    } catch (...) {
        m_indexName = oldName;
        m_indexFieldNames = oldFields;
        throw;
    }
    const qint64 current = currentRowId();
    m_file->useKeyOrder(m_activeOrder);
    // The order of the numbers is the order of the row ids: the keyset at
    // hand holds every record, so nothing needs reading. (The file would walk
    // every page of the records to list them.)
    if (isRowIdOrder()) {
        loadKeys(sortedIds(wholeOrder()));
    } else {
        loadKeys();
    }
    placeCursorOn(current);
    dataEvent(TDataEvent::deDataSetChange);
}

bool TTable::isRowIdOrder() const
{
    return m_activeOrder.size() == 1 && m_activeOrder.keys[0].fieldIndex == m_autoIncField &&
           m_autoIncField >= 0 && !m_activeOrder.keys[0].descending &&
           m_activeOrder.keys[0].kind == TKeyOrder::Kind::Plain;
}

// Row ids in ascending order, by marking them in a bitmap over their range
// (a few milliseconds for a million, where sorting takes tens).
std::vector<qint64> TTable::sortedIds(std::vector<qint64> ids)
{
    if (ids.empty())
        return ids;
    const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    const qint64 first = *lo, range = *hi - *lo + 1;
    if (range > qint64(ids.size()) * 64) {
        std::sort(ids.begin(), ids.end()); // too sparse for a bitmap
        return ids;
    }
    std::vector<bool> present(size_t(range), false);
    for (qint64 id : ids)
        present[size_t(id - first)] = true;
    ids.clear();
    for (qint64 i = 0; i < range; ++i)
        if (present[size_t(i)])
            ids.push_back(first + i);
    return ids;
}

void TTable::loadKeys(std::optional<std::vector<qint64>> ordered)
{
    std::vector<qint64> keys = ordered ? std::move(*ordered) : m_file->orderedIds(m_activeOrder);
    if (m_filtered && m_onFilterRecord) {
        if (!m_accepted)
            m_accepted = evaluateFilter();
        std::vector<qint64> visible;
        visible.reserve(keys.size());
        for (qint64 id : keys)
            if (m_accepted->contains(id))
                visible.push_back(id);
        m_order.assign(keys);
        m_keys.assign(visible);
        m_keysAreOrder = false;
    } else {
        m_keys.assign(keys);
        m_order.clear();
        m_keysAreOrder = true;
    }
}

void TTable::placeCursorOn(qint64 rowid)
{
    const qsizetype at = rowid ? m_keys.indexOf(rowid) : -1;
    m_pos = -1;
    m_current.clear();
    setPosition(at >= 0 ? int(at) : (m_keys.empty() ? -1 : 0));
    m_bof = m_keys.empty() || at < 0;
    m_eof = m_keys.empty();
}

// The first position whose key (and row id) is not before the given ones,
// by binary search that reads one key per probe; where a read is a round
// trip, by a search that reads the keys of many probes at once and narrows
// by that many each time (a million records: four reads, not twenty).
size_t TTable::lowerBound(const TKeySet& keys, const TRow& key, qint64 rowid, int count) const
{
    const auto reading = m_file->readScope();
    const auto before = [&](const TRow& probeKey, qint64 probeId) {
        int c = m_activeOrder.empty() ? 0 : m_activeOrder.compare(probeKey, key, count);
        if (c == 0 && count < 0)
            c = probeId < rowid ? -1 : (probeId > rowid ? 1 : 0);
        return c < 0;
    };
    const size_t probes = size_t(std::max(1, m_file->batchSize()));
    // Where keys are kept, the first round reads the blocks' first records,
    // which stay the same from one search to the next, at no cost once read.
    bool blockRound =
        probes > 1 && m_file->keepsKeys() && keys.blockStarts().size() > 1 && keys.size() > probes;
    size_t lo = 0, hi = keys.size();
    while (lo < hi) {
        if (probes == 1) {
            const size_t mid = lo + (hi - lo) / 2;
            if (before(m_file->readKey(keys[mid]), keys[mid]))
                lo = mid + 1;
            else
                hi = mid;
            continue;
        }
        // Probes spread evenly over [lo, hi), all of it when it is short.
        std::vector<size_t> at;
        const size_t span = hi - lo;
        if (blockRound) {
            at = keys.blockStarts();
            blockRound = false;
        } else if (span <= probes) {
            for (size_t p = lo; p < hi; ++p)
                at.push_back(p);
        } else {
            for (size_t i = 1; i <= probes; ++i)
                at.push_back(lo + span * i / (probes + 1));
        }
        std::vector<qint64> ids;
        ids.reserve(at.size());
        for (const size_t p : at)
            ids.push_back(keys[p]);
        const std::vector<TRow> read = m_file->readKeys(ids);
        size_t first = at.size(); // the first probe not before the key
        for (size_t i = 0; i < at.size(); ++i)
            if (!before(read[i], ids[i])) {
                first = i;
                break;
            }
        const size_t newLo = first == 0 ? lo : at[first - 1] + 1;
        const size_t newHi = first == at.size() ? hi : at[first];
        if (span <= probes)
            return first == at.size() ? hi : at[first];
        lo = newLo;
        hi = newHi;
    }
    return lo;
}

void TTable::removeFromKeys(TKeySet& keys, qint64 rowid, const TRow& key)
{
    size_t at = lowerBound(keys, key, rowid);
    if (at >= keys.size() || keys[at] != rowid) {
        const qsizetype found = keys.indexOf(rowid);
        if (found < 0)
            return;
        at = size_t(found);
    }
    keys.erase(at);
}

void TTable::findNearest(const QVariantList& keyValues)
{
    checkBrowseMode();
    const int count = std::min(int(keyValues.size()), m_activeOrder.size());
    TRow key;
    for (int i = 0; i < count; ++i) {
        const TField* f = fieldByName(m_activeOrder.keys[size_t(i)].field);
        const QVariant& v = keyValues[i];
        const QVariant typed = v.typeId() == QMetaType::QString ? f->parse(v.toString()) : v;
        key.push_back(m_activeOrder.keyValue(i, StoredValue::toStorage(f->def(), typed)));
    }
    if (m_keys.empty())
        return;
    size_t at = count == 0 ? 0 : lowerBound(m_keys, key, std::numeric_limits<qint64>::min(), count);
    bool eof = false;
    if (at >= m_keys.size()) {
        at = m_keys.size() - 1;
        eof = true;
    }
    setPosition(int(at));
    m_bof = false;
    m_eof = eof;
    dataEvent(TDataEvent::deDataSetChange);
}

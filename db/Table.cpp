#include "Table.h"

#include "Alias.h"
#include "Collation.h"
#include "Errors.h"
#include "Sqlite.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sqlite3.h>

namespace
{

const QString NotEditing = QStringLiteral("Datenmenge weder im Editier- noch im Einfügemodus");
const QString EmptyDataSet = QStringLiteral("Operation bei leerer Datenmenge nicht ausführbar");
const QString NotOpen = QStringLiteral("Operation bei geschlossener Datenmenge nicht ausführbar");
const QString ReadOnly = QStringLiteral("Die Datenmenge kann nicht geändert werden");

bool isEditState(TDataSetState s)
{
    return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert;
}

// SQLite's order of stored values: null, numbers, texts.
int storageRank(const QVariant& v)
{
    if (v.isNull())
        return 0;
    return v.typeId() == QMetaType::QString ? 2 : 1;
}

int compareStored(const QVariant& a, const QVariant& b, bool germanCi)
{
    const int ra = storageRank(a), rb = storageRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 0)
        return 0;
    if (ra == 1) {
        if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const long double x = a.typeId() == QMetaType::LongLong ? (long double)a.toLongLong() : a.toDouble();
        const long double y = b.typeId() == QMetaType::LongLong ? (long double)b.toLongLong() : b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const QString& x = *static_cast<const QString*>(a.constData());
    const QString& y = *static_cast<const QString*>(b.constData());
    if (germanCi)
        return Collation::compareGerman(x, y);
    const int c = x.toUtf8().compare(y.toUtf8());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

TTable::TTable(QObject* parent) : QObject(parent) {}

TTable::~TTable()
{
    try {
        close();
    } catch (...) {
    }
    const auto sources = m_sources;
    for (TDataSource* s : sources)
        s->setDataSet(nullptr);
}

void TTable::setDatabaseName(const QString& name)
{
    if (active())
        throw EDatabaseError(QStringLiteral("Diese Operation ist bei geöffneter Datenmenge nicht zulässig"));
    m_databaseName = name;
}

void TTable::setTableName(const QString& fileName)
{
    if (active())
        throw EDatabaseError(QStringLiteral("Diese Operation ist bei geöffneter Datenmenge nicht zulässig"));
    m_tableName = fileName;
}

QString TTable::filePath() const
{
    return QDir(Alias::folder(m_databaseName)).filePath(m_tableName);
}

// ---------------------------------------------------------------- open, close

void TTable::open()
{
    if (active())
        return;
    const QString path = filePath();
    if (!QFileInfo(path).isFile())
        throw EDatabaseError(QStringLiteral("Die Tabelle '%1' existiert nicht").arg(path));

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail = db ? Sqlite::lastError(db) : QString();
        sqlite3_close(db);
        throw EDatabaseError(Sqlite::describe(rc, path, detail));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 1000);
    Collation::install(db);

    std::vector<TFieldDef> defs;
    try {
        try {
            Sqlite::Statement tables(db,
                                     QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                                                    "name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY rowid"));
            if (!tables.step())
                throw EDatabaseError(Sqlite::describe(SQLITE_NOTADB, path, {}));
            m_sqlName = tables.value(0).toString();
            Sqlite::Statement version(db, QStringLiteral("PRAGMA user_version"));
            version.step();
            if (version.int64(0) > Schema::Version)
                throw EDatabaseError(
                    QStringLiteral("Die Tabelle '%1' hat ein unbekanntes Format (Version %2)")
                        .arg(path)
                        .arg(version.int64(0)));
            Sqlite::Statement columns(db, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1)"));
            columns.bind(1, m_sqlName);
            while (columns.step())
                defs.push_back(Schema::fieldFromSql(columns.value(0).toString(), columns.value(1).toString(),
                                                    columns.int64(2) != 0));
            m_readOnlyFile = sqlite3_db_readonly(db, "main") == 1;
            if (!m_readOnlyFile) {
                // Proves that no other program holds the table, without changing it.
                rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                if ((rc & 0xff) == SQLITE_READONLY)
                    m_readOnlyFile = true;
                else
                    Sqlite::check(db, rc, path);
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                Sqlite::execute(db, QStringLiteral("PRAGMA synchronous = FULL"));
            }
        } catch (const EDatabaseError& e) {
            // Name the file in messages that came without it.
            if (!e.message().contains(path))
                throw EDatabaseError(Sqlite::describe(sqlite3_errcode(db), path, {}));
            throw;
        }
        m_db = db;
        m_fields.clear();
        m_autoIncField = -1;
        for (size_t i = 0; i < defs.size(); ++i) {
            auto f = std::make_unique<TField>(this, defs[i], int(i));
            if (defs[i].type == ftAutoInc)
                m_autoIncField = int(i);
            const auto fmt = m_displayFormats.constFind(defs[i].name);
            if (fmt != m_displayFormats.cend())
                f->setDisplayFormat(*fmt);
            m_fields.push_back(std::move(f));
        }
        m_indexDefsCache = readIndexDefs();
        m_activeOrder = activeOrder();
        prepareStatements();
        m_accepted.clear();
        loadKeys();
    } catch (const EDatabaseError& e) {
        const int code = sqlite3_errcode(db) & 0xff;
        m_db = db;
        releaseConnection();
        if (code == SQLITE_CORRUPT && !e.message().contains(path))
            throw EDatabaseError(Sqlite::describe(SQLITE_CORRUPT, path, {}));
        throw;
    }
    m_rowCache.clear();
    m_modified = false;
    m_insertRow = -1;
    setPosition(m_keys.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_keys.empty();
    setState(TDataSetState::dsBrowse);
}

void TTable::close()
{
    if (!active())
        return;
    m_buffer.clear();
    m_modified = false;
    m_insertRow = -1;
    setState(TDataSetState::dsInactive);
    releaseConnection();
}

// Drops the statements, fields, cursor and connection of an open (or half
// opened) table.
void TTable::releaseConnection()
{
    m_selectRow.reset();
    m_selectKey.reset();
    m_insertStmt.reset();
    m_updateStmt.reset();
    m_deleteStmt.reset();
    m_fields.clear();
    m_keys.clear();
    m_order.clear();
    m_keysAreOrder = true;
    m_accepted.clear();
    m_current.clear();
    m_rowCache.clear();
    m_pos = -1;
    m_bof = m_eof = true;
    sqlite3_close(m_db);
    m_db = nullptr;
}

void TTable::setFieldDisplayFormat(const QString& fieldName, const QString& format)
{
    m_displayFormats.insert(fieldName, format);
    if (TField* f = findField(fieldName))
        f->setDisplayFormat(format);
}

void TTable::prepareStatements()
{
    QStringList names, placeholders, assignments;
    int n = 0;
    for (const auto& f : m_fields) {
        if (f->dataType() == ftAutoInc)
            continue;
        ++n;
        names << Schema::quoted(f->fieldName());
        placeholders << QStringLiteral("?%1").arg(n);
        assignments << QStringLiteral("%1 = ?%2").arg(Schema::quoted(f->fieldName())).arg(n);
    }
    QStringList all;
    for (const auto& f : m_fields)
        all << Schema::quoted(f->fieldName());
    const QString table = Schema::quoted(m_sqlName);
    m_selectRow = std::make_unique<Sqlite::Statement>(
        m_db,
        QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1").arg(all.join(QStringLiteral(", ")), table));
    m_insertStmt = std::make_unique<Sqlite::Statement>(
        m_db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))));
    m_updateStmt =
        std::make_unique<Sqlite::Statement>(m_db, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                                                      .arg(table, assignments.join(QStringLiteral(", ")))
                                                      .arg(n + 1));
    m_deleteStmt = std::make_unique<Sqlite::Statement>(
        m_db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(table));
    prepareKeyStatement();
}

void TTable::prepareKeyStatement()
{
    QStringList keys;
    for (const QString& f : m_activeOrder.fields)
        keys << Schema::quoted(f);
    if (keys.isEmpty())
        keys << QStringLiteral("NULL");
    m_selectKey = std::make_unique<Sqlite::Statement>(
        m_db, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1")
                  .arg(keys.join(QStringLiteral(", ")), Schema::quoted(m_sqlName)));
}

// ---------------------------------------------------------------- indexes

QList<TIndexDef> TTable::readIndexDefs() const
{
    QList<TIndexDef> defs;
    if (m_autoIncField >= 0)
        defs.append({QString(), m_fields[size_t(m_autoIncField)]->fieldName(), ixPrimary | ixUnique});
    Sqlite::Statement list(
        m_db, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 "
                             "AND sql IS NOT NULL ORDER BY rowid"));
    list.bind(1, m_sqlName);
    Sqlite::Statement info(m_db, QStringLiteral("SELECT cid, name, desc, coll FROM pragma_index_xinfo(?1) "
                                                "WHERE key = 1 ORDER BY seqno"));
    Sqlite::Statement unique(m_db,
                             QStringLiteral("SELECT \"unique\" FROM pragma_index_list(?1) WHERE name = ?2"));
    while (list.step()) {
        TIndexDef def;
        def.name = list.value(0).toString();
        info.reset();
        info.bind(1, def.name);
        QStringList fields;
        bool ci = false;
        while (info.step()) {
            if (info.int64(0) < 0) {
                def.options |= ixExpression;
                continue;
            }
            fields << info.value(1).toString();
            if (info.int64(2))
                def.options |= ixDescending;
            if (info.value(3).toString() == QLatin1String(Schema::GermanCollation))
                ci = true;
        }
        if (ci)
            def.options |= ixCaseInsensitive;
        unique.reset();
        unique.bind(1, m_sqlName);
        unique.bind(2, def.name);
        if (unique.step() && unique.int64(0))
            def.options |= ixUnique;
        def.fields = fields.join(QLatin1Char(';'));
        defs.append(def);
    }
    return defs;
}

QList<TIndexDef> TTable::indexDefs()
{
    if (active())
        m_indexDefsCache = readIndexDefs();
    return m_indexDefsCache;
}

TTable::Order TTable::activeOrder() const
{
    Order order;
    const auto fill = [&order](const TIndexDef& def, const QStringList& fields) {
        order.fields = fields;
        order.germanCi.assign(size_t(fields.size()), bool(def.options & ixCaseInsensitive));
        order.descending.assign(size_t(fields.size()), bool(def.options & ixDescending));
    };
    if (!m_indexFieldNames.isEmpty()) {
        const QStringList fields = m_indexFieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& f : fields)
            if (!findField(f.trimmed()))
                throw EDatabaseError(QStringLiteral("Feld '%1' nicht gefunden").arg(f.trimmed()));
        QStringList trimmed;
        for (const QString& f : fields)
            trimmed << findField(f.trimmed())->fieldName();
        // Take the text order of an index over these fields, if there is one.
        for (const TIndexDef& def : m_indexDefsCache) {
            const QStringList keys = def.fieldList();
            if (keys.size() >= trimmed.size() && std::equal(trimmed.begin(), trimmed.end(), keys.begin(),
                                                            [](const QString& a, const QString& b) {
                                                                return a.compare(b, Qt::CaseInsensitive) == 0;
                                                            })) {
                fill(def, trimmed);
                return order;
            }
        }
        fill(TIndexDef{}, trimmed);
        return order;
    }
    for (const TIndexDef& def : m_indexDefsCache) {
        const bool match = m_indexName.isEmpty() ? bool(def.options & ixPrimary)
                                                 : def.name.compare(m_indexName, Qt::CaseInsensitive) == 0;
        if (match) {
            if (def.options & ixExpression)
                throw EDatabaseError(QStringLiteral("Index '%1' kann nicht verwendet werden").arg(def.name));
            fill(def, def.fieldList());
            return order;
        }
    }
    if (!m_indexName.isEmpty())
        throw EDatabaseError(QStringLiteral("Index '%1' nicht gefunden").arg(m_indexName));
    return order; // the table's own order
}

QList<TField*> TTable::indexFields() const
{
    QList<TField*> out;
    for (const QString& f : m_activeOrder.fields)
        if (TField* field = findField(f))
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
        m_indexDefsCache = readIndexDefs();
        m_activeOrder = activeOrder();
    } catch (...) {
        m_indexName = oldName;
        m_indexFieldNames = oldFields;
        throw;
    }
    const qint64 current = currentRowId();
    prepareKeyStatement();
    loadKeys();
    placeCursorOn(current);
    dataEvent(TDataEvent::deDataSetChange);
}

// ---------------------------------------------------------------- keyset

void TTable::loadKeys()
{
    QStringList terms;
    for (size_t i = 0; i < size_t(m_activeOrder.fields.size()); ++i) {
        QString t = Schema::quoted(m_activeOrder.fields[qsizetype(i)]);
        if (m_activeOrder.germanCi[i])
            t += QStringLiteral(" COLLATE ") + QLatin1String(Schema::GermanCollation);
        if (m_activeOrder.descending[i])
            t += QStringLiteral(" DESC");
        terms << t;
    }
    terms << QStringLiteral("rowid");
    Sqlite::Statement scan(m_db, QStringLiteral("SELECT rowid FROM %1 ORDER BY %2")
                                     .arg(Schema::quoted(m_sqlName), terms.join(QStringLiteral(", "))));
    std::vector<qint64> keys;
    keys.reserve(std::max(m_keys.size(), m_order.size()));
    while (scan.step())
        keys.push_back(scan.int64(0));
    if (m_filtered && m_onFilterRecord) {
        if (m_accepted.empty())
            m_accepted = evaluateFilter();
        std::vector<qint64> visible;
        visible.reserve(keys.size());
        for (qint64 id : keys)
            if (size_t(id) < m_accepted.size() && m_accepted[size_t(id)])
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
    setPosition(at >= 0 ? int(at) : (m_keys.empty() ? -1 : 0));
    m_bof = m_keys.empty() || at < 0;
    m_eof = m_keys.empty();
}

std::vector<bool> TTable::evaluateFilter()
{
    qint64 maxId = 0;
    {
        Sqlite::Statement max(m_db,
                              QStringLiteral("SELECT max(rowid) FROM %1").arg(Schema::quoted(m_sqlName)));
        if (max.step())
            maxId = max.int64(0);
    }
    std::vector<bool> accepted(size_t(maxId) + 1, false);
    const QString table = Schema::quoted(m_sqlName);
    const int n = int(m_fields.size());

    struct ScanGuard {
        TTable* t;
        ~ScanGuard()
        {
            t->m_filterScan = nullptr;
            t->m_filterColumns.clear();
        }
    } guard{this};

    // Reading every column of a million rows costs more than the handler
    // itself, so the first records are read whole while noting which fields
    // the handler looks at; the rest of the table is read with those alone.
    QStringList all;
    for (const auto& f : m_fields)
        all << Schema::quoted(f->fieldName());
    m_filterColumns.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        m_filterColumns[size_t(i)] = i + 1;
    m_filterUsed.assign(size_t(n), false);
    Sqlite::Statement probe(m_db, QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid LIMIT 64")
                                      .arg(all.join(QStringLiteral(", ")), table));
    m_filterScan = &probe;
    qint64 lastId = 0;
    while (probe.step()) {
        lastId = probe.int64(0);
        bool accept = true;
        m_onFilterRecord(*this, accept);
        accepted[size_t(lastId)] = accept;
    }
    m_filterScan = nullptr;

    QStringList needed;
    m_filterColumns.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        if (m_filterUsed[size_t(i)]) {
            needed << Schema::quoted(m_fields[size_t(i)]->fieldName());
            m_filterColumns[size_t(i)] = int(needed.size());
        }
    }
    Sqlite::Statement scan(
        m_db,
        QStringLiteral("SELECT rowid%1 FROM %2 WHERE rowid > ?1 ORDER BY rowid")
            .arg(needed.isEmpty() ? QString() : QStringLiteral(", ") + needed.join(QStringLiteral(", ")),
                 table));
    scan.bindInt64(1, lastId);
    m_filterScan = &scan;
    while (scan.step()) {
        bool accept = true;
        m_onFilterRecord(*this, accept);
        if (accept)
            accepted[size_t(scan.int64(0))] = true;
    }
    return accepted;
}

QVariant TTable::filterScanValue(int index) const
{
    m_filterUsed[size_t(index)] = true;
    const TFieldDef& def = m_fields[size_t(index)]->def();
    const int col = m_filterColumns[size_t(index)];
    if (col < 0) {
        // A field the first records did not need: read it for this record.
        m_selectRow->reset();
        m_selectRow->bindInt64(1, m_filterScan->int64(0));
        QVariant v = m_selectRow->step() ? fromStorage(def, m_selectRow->value(index)) : QVariant();
        m_selectRow->reset();
        return v;
    }
    sqlite3_stmt* s = m_filterScan->handle();
    switch (sqlite3_column_type(s, col)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_TEXT:
        if (def.type == ftString || def.type == ftMemo) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                                     sqlite3_column_bytes(s, col));
        }
        break;
    case SQLITE_FLOAT:
        if (def.type == ftFloat)
            return sqlite3_column_double(s, col);
        break;
    default:
        break;
    }
    return fromStorage(def, m_filterScan->value(col));
}

bool TTable::acceptsStored(const Row& row)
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

const TTable::Row& TTable::rowById(qint64 rowid) const
{
    if (const Row* cached = m_rowCache.object(rowid))
        return *cached;
    auto row = std::make_unique<Row>();
    m_selectRow->reset();
    m_selectRow->bindInt64(1, rowid);
    if (m_selectRow->step()) {
        row->reserve(m_fields.size());
        for (int i = 0; i < int(m_fields.size()); ++i)
            row->push_back(m_selectRow->value(i));
    }
    m_selectRow->reset();
    Row* raw = row.release();
    m_rowCache.insert(rowid, raw);
    return *raw;
}

TTable::Row TTable::readKey(qint64 rowid) const
{
    Row key;
    m_selectKey->reset();
    m_selectKey->bindInt64(1, rowid);
    if (m_selectKey->step())
        for (int i = 0; i < m_activeOrder.fields.size(); ++i)
            key.push_back(m_selectKey->value(i));
    m_selectKey->reset();
    return key;
}

TTable::Row TTable::keyOf(const Row& row) const
{
    Row key;
    for (const QString& f : m_activeOrder.fields)
        key.push_back(row[size_t(findField(f)->index())]);
    return key;
}

int TTable::compareKeys(const Row& a, qint64 rowidA, const Row& b, qint64 rowidB, int count) const
{
    const int n = count < 0 ? int(m_activeOrder.fields.size()) : count;
    for (int i = 0; i < n && i < int(a.size()) && i < int(b.size()); ++i) {
        int c = compareStored(a[size_t(i)], b[size_t(i)], m_activeOrder.germanCi[size_t(i)]);
        if (m_activeOrder.descending[size_t(i)])
            c = -c;
        if (c)
            return c;
    }
    if (count >= 0)
        return 0;
    return rowidA < rowidB ? -1 : (rowidA > rowidB ? 1 : 0);
}

size_t TTable::lowerBound(const TKeySet& keys, const Row& key, qint64 rowid, int count) const
{
    size_t lo = 0, hi = keys.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const Row probe = m_activeOrder.fields.isEmpty() ? Row() : readKey(keys[mid]);
        if (compareKeys(probe, keys[mid], key, rowid, count) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void TTable::setPosition(int pos)
{
    m_pos = pos;
    if (pos >= 0 && size_t(pos) < m_keys.size())
        m_current = rowById(m_keys[size_t(pos)]);
    else
        m_current.clear();
}

qint64 TTable::currentRowId() const
{
    return (m_pos >= 0 && size_t(m_pos) < m_keys.size()) ? m_keys[size_t(m_pos)] : 0;
}

// ---------------------------------------------------------------- cursor

void TTable::checkActive() const
{
    if (!active())
        throw EDatabaseError(NotOpen);
}

void TTable::first()
{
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
    if ((distance > 0 && !m_eof) || (distance < 0 && !m_bof)) {
        m_bof = m_eof = false;
        const int n = int(m_keys.size());
        const int target = std::clamp(m_pos + distance, 0, std::max(n - 1, 0));
        moved = target - m_pos;
        if (distance > 0 && moved < distance)
            m_eof = true;
        if (distance < 0 && moved > distance)
            m_bof = true;
        if (moved)
            setPosition(target);
        dataEvent(TDataEvent::deDataSetScroll, moved);
    }
    return moved;
}

void TTable::moveTo(int row)
{
    checkActive();
    if (m_state == TDataSetState::dsInsert && row == m_insertRow)
        return;
    if (m_state == TDataSetState::dsInsert && row > m_insertRow)
        --row;
    if (row < 0 || size_t(row) >= m_keys.size())
        return;
    if (row == m_pos && m_state == TDataSetState::dsBrowse)
        return;
    const qint64 target = m_keys[size_t(row)];
    const bool wasEditing = isEditState(m_state);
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
    if (m_state == TDataSetState::dsInsert)
        return 0;
    return m_pos < 0 ? 0 : m_pos + 1;
}

int TTable::rowCount() const
{
    return int(m_keys.size()) + (m_state == TDataSetState::dsInsert ? 1 : 0);
}

int TTable::currentRow() const
{
    return m_state == TDataSetState::dsInsert ? m_insertRow : m_pos;
}

QVariant TTable::rowValue(int row, int fieldIndex) const
{
    const TFieldDef& def = m_fields[size_t(fieldIndex)]->def();
    if (m_state == TDataSetState::dsInsert) {
        if (row == m_insertRow)
            return fromStorage(def, m_buffer[size_t(fieldIndex)]);
        if (row > m_insertRow)
            --row;
    } else if (m_state == TDataSetState::dsEdit && row == m_pos) {
        return fromStorage(def, m_buffer[size_t(fieldIndex)]);
    }
    if (row < 0 || size_t(row) >= m_keys.size())
        return {};
    const Row& r = rowById(m_keys[size_t(row)]);
    return size_t(fieldIndex) < r.size() ? fromStorage(def, r[size_t(fieldIndex)]) : QVariant();
}

// ---------------------------------------------------------------- fields

TField* TTable::findField(const QString& name) const
{
    for (const auto& f : m_fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField* TTable::fieldByName(const QString& name) const
{
    if (TField* f = findField(name))
        return f;
    throw EDatabaseError(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
}

QList<TFieldDef> TTable::fieldDefs() const
{
    QList<TFieldDef> out;
    for (const auto& f : m_fields)
        out << f->def();
    return out;
}

QVariant TTable::fieldValue(int index) const
{
    const TFieldDef& def = m_fields[size_t(index)]->def();
    if (m_filterScan)
        return filterScanValue(index);
    if (m_filterRow)
        return fromStorage(def, (*m_filterRow)[size_t(index)]);
    const Row& row = isEditState(m_state) ? m_buffer : m_current;
    return size_t(index) < row.size() ? fromStorage(def, row[size_t(index)]) : QVariant();
}

void TTable::setFieldValue(TField* field, const QVariant& value)
{
    checkActive();
    if (!isEditState(m_state))
        throw EDatabaseError(NotEditing);
    if (field->readOnly())
        throw EDatabaseError(QStringLiteral("Feld '%1' kann nicht verändert werden").arg(field->fieldName()));
    m_buffer[size_t(field->index())] = toStorage(field->def(), value);
    m_modified = true;
    dataEvent(TDataEvent::deFieldChange, reinterpret_cast<qintptr>(field));
}

QVariant TTable::toStorage(const TFieldDef& def, const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (def.type) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return value.toDouble();
    case ftAutoInc:
    case ftInteger:
    case ftSmallint:
    case ftWord:
        return qint64(value.toLongLong());
    case ftDate: {
        const QDate d = value.typeId() == QMetaType::QDate ? value.toDate() : value.toDateTime().date();
        return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
    }
    default: {
        const QString s = cutToFieldSize(value.toString(), def.type == ftString ? def.size : 0);
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    }
}

QVariant TTable::fromStorage(const TFieldDef& def, const QVariant& stored)
{
    if (stored.isNull())
        return {};
    switch (def.type) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return stored.toDouble();
    case ftAutoInc:
    case ftInteger:
    case ftSmallint:
    case ftWord:
        return int(stored.toLongLong());
    case ftDate:
        return QDate::fromString(stored.toString(), Qt::ISODate);
    default:
        return stored.toString();
    }
}

// ---------------------------------------------------------------- editing

void TTable::checkBrowseMode()
{
    checkActive();
    dataEvent(TDataEvent::deCheckBrowseMode);
    if (!isEditState(m_state))
        return;
    updateRecord();
    if (m_modified) {
        if (m_beforeImplicitPost)
            m_beforeImplicitPost();
        post();
    } else {
        cancel();
    }
}

bool TTable::hasPendingChanges() const
{
    if (!isEditState(m_state))
        return false;
    if (m_modified)
        return true;
    for (const TDataSource* s : m_sources)
        for (const TDataLink* link : s->links())
            if (link->hasPendingChange())
                return true;
    return false;
}

void TTable::updateRecord()
{
    checkActive();
    if (!isEditState(m_state))
        throw EDatabaseError(NotEditing);
    dataEvent(TDataEvent::deUpdateRecord);
}

void TTable::insert()
{
    checkBrowseMode();
    if (!canModify())
        throw EDatabaseError(ReadOnly);
    m_buffer.assign(m_fields.size(), QVariant());
    m_modified = false;
    m_insertRow = std::max(m_pos, 0);
    setState(TDataSetState::dsInsert);
    dataEvent(TDataEvent::deDataSetChange);
}

void TTable::edit()
{
    checkActive();
    if (isEditState(m_state))
        return;
    if (m_keys.empty()) {
        insert();
        return;
    }
    checkBrowseMode();
    if (!canModify())
        throw EDatabaseError(ReadOnly);
    const qint64 id = currentRowId();
    m_rowCache.remove(id); // edit the stored record as it is now
    m_current = rowById(id);
    m_buffer = m_current;
    m_modified = false;
    setState(TDataSetState::dsEdit);
    dataEvent(TDataEvent::deRecordChange);
}

void TTable::post()
{
    updateRecord();
    dataEvent(TDataEvent::deCheckBrowseMode);
    const bool inserting = m_state == TDataSetState::dsInsert;
    const qint64 oldId = inserting ? 0 : currentRowId();
    const Row oldKey = inserting ? Row() : keyOf(m_current);

    const qint64 id = writeRecord();

    m_rowCache.remove(id);
    const Row& stored = rowById(id);
    const Row newKey = keyOf(stored);
    bool accepted = true;
    try {
        accepted = acceptsStored(stored);
    } catch (...) {
        accepted = true; // a failing filter handler must not hide a stored record
    }
    if (!m_keysAreOrder) {
        if (!inserting)
            removeFromKeys(m_order, oldId, oldKey);
        m_order.insert(lowerBound(m_order, newKey, id), id);
        if (size_t(id) >= m_accepted.size())
            m_accepted.resize(size_t(id) + 1, false);
        m_accepted[size_t(id)] = accepted;
    }
    if (!inserting)
        m_keys.erase(size_t(m_pos));
    const size_t at = lowerBound(m_keys, newKey, id);
    if (accepted)
        m_keys.insert(at, id);

    m_buffer.clear();
    m_modified = false;
    m_insertRow = -1;
    const int pos = m_keys.empty() ? -1 : int(std::min(at, m_keys.size() - 1));
    setPosition(pos);
    m_bof = m_eof = m_keys.empty();
    setState(TDataSetState::dsBrowse);
    dataEvent(TDataEvent::deDataSetChange);
}

void TTable::removeFromKeys(TKeySet& keys, qint64 rowid, const Row& key)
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

qint64 TTable::writeRecord()
{
    const bool inserting = m_state == TDataSetState::dsInsert;
    Sqlite::Statement& stmt = inserting ? *m_insertStmt : *m_updateStmt;
    stmt.reset();
    int n = 0;
    for (const auto& f : m_fields) {
        if (f->dataType() == ftAutoInc)
            continue; // the engine numbers new records itself
        stmt.bind(++n, m_buffer[size_t(f->index())]);
    }
    const qint64 oldId = currentRowId();
    if (!inserting)
        stmt.bindInt64(n + 1, oldId);
    beginTransaction();
    qint64 id = oldId;
    try {
        stmt.exec();
        if (inserting)
            id = sqlite3_last_insert_rowid(m_db);
        else if (sqlite3_changes(m_db) != 1)
            throw EDatabaseError(QStringLiteral("Der Datensatz wurde von einem anderen Benutzer gelöscht"));
        commit();
    } catch (...) {
        rollback();
        throw;
    }
    stmt.reset();
    return id;
}

void TTable::beginTransaction()
{
    const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    Sqlite::check(m_db, rc, filePath());
}

void TTable::commit()
{
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    Sqlite::check(m_db, rc, filePath());
}

void TTable::rollback()
{
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TTable::cancel()
{
    checkActive();
    if (!isEditState(m_state))
        return;
    dataEvent(TDataEvent::deCheckBrowseMode);
    m_buffer.clear();
    m_modified = false;
    m_insertRow = -1;
    setPosition(m_pos);
    setState(TDataSetState::dsBrowse);
    dataEvent(TDataEvent::deDataSetChange);
}

void TTable::deleteRecord()
{
    checkActive();
    if (m_state == TDataSetState::dsInsert) {
        cancel();
        return;
    }
    if (m_keys.empty())
        throw EDatabaseError(EmptyDataSet);
    if (!canModify())
        throw EDatabaseError(ReadOnly);
    dataEvent(TDataEvent::deCheckBrowseMode);
    const qint64 id = currentRowId();
    const Row key = keyOf(m_current);
    beginTransaction();
    try {
        m_deleteStmt->reset();
        m_deleteStmt->bindInt64(1, id);
        m_deleteStmt->exec();
        commit();
    } catch (...) {
        rollback();
        throw;
    }
    if (!m_keysAreOrder)
        removeFromKeys(m_order, id, key);
    m_keys.erase(size_t(m_pos));
    m_rowCache.remove(id);
    m_buffer.clear();
    m_modified = false;
    const int pos = m_keys.empty() ? -1 : std::min(m_pos, int(m_keys.size()) - 1);
    setPosition(pos);
    m_bof = m_eof = m_keys.empty();
    if (m_state != TDataSetState::dsBrowse)
        setState(TDataSetState::dsBrowse);
    dataEvent(TDataEvent::deDataSetChange);
}

void TTable::refresh()
{
    checkBrowseMode();
    const qint64 current = currentRowId();
    m_rowCache.clear();
    m_accepted.clear();
    loadKeys();
    placeCursorOn(current);
    dataEvent(TDataEvent::deDataSetChange);
}

// ---------------------------------------------------------------- search

void TTable::findNearest(const QVariantList& keyValues)
{
    checkBrowseMode();
    const int count = std::min(int(keyValues.size()), int(m_activeOrder.fields.size()));
    Row key;
    for (int i = 0; i < count; ++i) {
        const TField* f = fieldByName(m_activeOrder.fields[i]);
        const QVariant& v = keyValues[i];
        const QVariant typed = v.typeId() == QMetaType::QString ? f->parse(v.toString()) : v;
        key.push_back(toStorage(f->def(), typed));
    }
    if (m_keys.empty())
        return;
    size_t at = count == 0 ? 0 : lowerBound(m_keys, key, std::numeric_limits<qint64>::min(), count);
    m_bof = m_eof = false;
    if (at >= m_keys.size()) {
        at = m_keys.size() - 1;
        m_eof = true;
    }
    setPosition(int(at));
    dataEvent(TDataEvent::deDataSetChange);
}

// ---------------------------------------------------------------- filter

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

void TTable::setOnFilterRecord(FilterRecordEvent handler)
{
    m_onFilterRecord = std::move(handler);
    if (active() && m_filtered)
        refilter();
}

void TTable::refilter()
{
    checkBrowseMode();
    m_accepted.clear();
    loadKeys();
    first();
}

// ---------------------------------------------------------------- bookmarks

TBookmark TTable::bookmark() const
{
    return currentRowId();
}

bool TTable::bookmarkValid(TBookmark bookmark) const
{
    return bookmark > 0 && m_keys.indexOf(bookmark) >= 0;
}

void TTable::gotoBookmark(TBookmark bookmark)
{
    checkBrowseMode();
    const qsizetype at = m_keys.indexOf(bookmark);
    if (at < 0)
        throw EDatabaseError(QStringLiteral("Datensatz nicht gefunden"));
    setPosition(int(at));
    m_bof = m_eof = false;
    dataEvent(TDataEvent::deDataSetChange);
}

// ---------------------------------------------------------------- notification

void TTable::disableControls()
{
    if (m_disableCount++ == 0)
        m_disabledState = m_state;
}

void TTable::enableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0) {
        if (m_state != m_disabledState)
            dataEvent(TDataEvent::deUpdateState);
        if (active())
            dataEvent(TDataEvent::deDataSetChange);
    }
}

void TTable::setState(TDataSetState state)
{
    if (state == m_state)
        return;
    m_state = state;
    dataEvent(TDataEvent::deUpdateState);
}

void TTable::dataEvent(TDataEvent event, qintptr info)
{
    if (m_disableCount > 0)
        return;
    const auto sources = m_sources;
    for (TDataSource* s : sources)
        if (m_sources.contains(s))
            s->notify(event, info);
}

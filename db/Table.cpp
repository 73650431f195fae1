// Opening and closing, the fields of the current record, notifications.
#include "Table.h"

#include "Alias.h"
#include "Book.h"
#include "TableFile.h"
#include "base/Errors.h"
#include "pg/ServerStore.h"

#include <QDir>

namespace
{
// These German messages are thrown as EDatabaseError in three cases: no record is in edit or
// insert, the table is closed, or a setting may only change while the table is closed.
const QString NotEditing = QStringLiteral("Datenmenge weder im Editier- noch im Einfügemodus");
const QString NotOpen = QStringLiteral("Operation bei geschlossener Datenmenge nicht ausführbar");
const QString WhileOpen = QStringLiteral("Diese Operation ist bei geöffneter Datenmenge nicht zulässig");
} // namespace

TTable::TTable(QObject* parent) : QObject(parent)
{
    // While a store that sees other seats' writes is open, followOthers runs every 500 ms; open
    // starts this timer and close stops it.
    m_follow.setInterval(500);
    connect(&m_follow, &QTimer::timeout, this, &TTable::followOthers);
}

TTable::~TTable()
{
    // close may throw, and a destructor must not let an exception out, so any error here is
    // swallowed.
    try {
        close();
    } catch (...) {
    }
    // A copy of m_sources is walked so that the loop does not depend on the list staying unchanged
    // while each source is detached.
    const auto sources = m_sources;
    for (TDataSource* s : sources)
        s->setDataSet(nullptr);
}

void TTable::setDatabaseName(const QString& name)
{
    // The name may only change while the table is closed, because the open store was made from it.
    if (active())
        throw EDatabaseError(WhileOpen);
    m_databaseName = name;
}

void TTable::setTableName(const QString& fileName)
{
    if (active())
        throw EDatabaseError(WhileOpen);
    m_tableName = fileName;
}

QString TTable::filePath() const
{
    // An alias that names a server connection wins. The path then names the table within that
    // server's book; otherwise the table file lies in the alias's folder.
    if (const QString server = Alias::connection(m_databaseName); !server.isEmpty())
        return TBook::onServer(server).shown() + QLatin1Char('/') + m_tableName;
    return QDir(Alias::folder(m_databaseName)).filePath(m_tableName);
}

TBook TTable::book() const
{
    return TBook::ofAlias(m_databaseName);
}

bool TTable::onServer() const
{
    return !Alias::connection(m_databaseName).isEmpty();
}

bool TTable::canModify() const
{
    // active() is tested first, so m_file is only dereferenced while the table is open.
    return active() && !m_file->readOnly();
}

// ---------------------------------------------------------------- open, close

void TTable::open()
{
    // Calling open on an already open table does nothing.
    if (active())
        return;
    if (const QString server = Alias::connection(m_databaseName); !server.isEmpty()) {
        // The store is either a server store or a local TTableFile. If opening throws here,
        // nothing of the table has changed yet.
        m_file = TServerStore::open(server, m_tableName, m_forceReadOnly);
    } else {
        auto file = std::make_unique<TTableFile>();
        file->open(filePath(), m_forceReadOnly, m_takeOver);
        m_file = std::move(file);
    }
    // If anything after the store opened throws, the fields and keysets are emptied and the store
    // is dropped. m_state is still dsInactive, so the table stays closed, and the error is
    // rethrown.
    try {
        m_fields.clear();
        m_autoIncField = -1;
        const auto& defs = m_file->fields();
        for (size_t i = 0; i < defs.size(); ++i) {
            // Each field gets its index in the record, and the last ftAutoInc field found is
            // remembered. Display formats set by name before opening are applied here.
            auto f = std::make_unique<TField>(this, defs[i], int(i));
            if (defs[i].type == ftAutoInc)
                m_autoIncField = int(i);
            const auto fmt = m_displayFormats.constFind(defs[i].name);
            if (fmt != m_displayFormats.cend())
                f->setDisplayFormat(*fmt);
            m_fields.push_back(std::move(f));
        }
        m_indexDefsCache = m_file->readIndexDefs();
        // The active order has to be given to the store before loadKeys reads the keyset in that
        // order. m_accepted is cleared so that the filter is evaluated afresh.
        m_activeOrder = activeOrder();
        m_file->useKeyOrder(m_activeOrder);
        m_accepted.reset();
        m_rows.clear();
        loadKeys();
        m_modified = false;
        m_insertRow = -1;
        m_pos = -1;
        m_current.clear();
        // The cursor goes to the first record, or to none (-1) when no record is visible.
        setPosition(m_keys.empty() ? -1 : 0);
    } catch (...) {
        m_fields.clear();
        m_keys.clear();
        m_order.clear();
        m_file.reset();
        throw;
    }
    // bof is always set, but eof only when nothing is visible, so isEmpty is true just for an
    // empty keyset.
    m_bof = true;
    m_eof = m_keys.empty();
    // The state changes last, so controls hear of dsBrowse only once the keyset and the current
    // record are ready.
    setState(TDataSetState::dsBrowse);
    if (m_file->seesOthers())
        m_follow.start();
}

QString TTable::journalDamage() const
{
    return active() ? m_file->damage() : QString();
}

bool TTable::needsTakeOver() const
{
    return active() && m_file->needsTakeOver();
}

QStringList TTable::checkJournal() const
{
    return active() ? m_file->checkJournal() : QStringList();
}

JournalTable::Tip TTable::journalTip() const
{
    return active() ? m_file->journalTip() : JournalTable::Tip();
}

QDate TTable::fixedUntil() const
{
    return active() ? m_file->fixedUntil() : QDate();
}

TReceiptMark TTable::rowMark(int row) const
{
    // Only journaled stores mark rows, and a table without an "Nr" field has no marks. The date is
    // optional: without a "Datum" field or value, an invalid QDate is passed.
    if (!m_file || !m_file->journaled())
        return {};
    const TField* nr = findField(QStringLiteral("Nr"));
    const TField* day = findField(QStringLiteral("Datum"));
    if (!nr)
        return {};
    const QVariant n = rowValue(row, nr->index());
    if (n.isNull())
        return {}; // the record being inserted
    const QVariant d = day ? rowValue(row, day->index()) : QVariant();
    return m_file->mark(n.toLongLong(), d.isNull() ? QDate() : QDate::fromString(d.toString(), Qt::ISODate));
}

qint64 TTable::changeableCount() const
{
    return m_file ? m_file->changeableCount() : 0;
}

void TTable::fixUntil(const QDate& date)
{
    // The open check comes first, so a closed table reports that it is not open rather than that
    // it cannot be changed.
    checkActive();
    if (!canModify())
        throw EDatabaseError(QStringLiteral("Die Datenmenge kann nicht geändert werden"));
    m_file->fixUntil(date);
}

qint64 TTable::cancelledBy(qint64 nr) const
{
    return active() ? m_file->cancelledBy(nr) : 0;
}

qint64 TTable::cancels(qint64 nr) const
{
    return active() ? m_file->cancels(nr) : 0;
}

void TTable::checkCancellable(qint64 nr) const
{
    checkActive();
    m_file->checkCancellable(nr);
}

void TTable::close()
{
    if (!active())
        return;
    // The edit buffer is dropped without posting, so closing loses unposted changes. Controls hear
    // dsInactive while the fields still exist.
    m_buffer.clear();
    m_modified = false;
    m_insertRow = -1;
    setState(TDataSetState::dsInactive);
    m_fields.clear();
    m_keys.clear();
    m_order.clear();
    m_keysAreOrder = true;
    m_accepted.reset();
    m_current.clear();
    m_rows.clear();
    m_pos = -1;
    m_bof = m_eof = true;
    m_follow.stop();
    // The edit lock is released and the timer stopped before the store is closed and freed.
    releaseEditLock();
    m_file->close();
    m_file.reset();
}

void TTable::checkActive() const
{
    if (!active())
        throw EDatabaseError(NotOpen);
}

// ---------------------------------------------------------------- fields

void TTable::setFieldDisplayFormat(const QString& fieldName, const QString& format)
{
    // The format is kept by name even while the table is closed, so open applies it to the field
    // later.
    m_displayFormats.insert(fieldName, format);
    if (TField* f = findField(fieldName))
        f->setDisplayFormat(format);
}

TField* TTable::findField(const QString& name) const
{
    // Names match regardless of case, and the first match wins.
    for (const auto& f : m_fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField* TTable::fieldByName(const QString& name) const
{
    if (TField* f = findField(name))
        return f;
    throw EDatabaseError(QStringLiteral("Feld „%1“ nicht gefunden").arg(name));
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
    // While the filter handler runs, values come from the record it is judging: the scan's current
    // record or a single stored row. Otherwise they come from the edit buffer in edit or insert,
    // else from the current record.
    if (m_filterScan)
        return m_filterScan->value(index);
    const TFieldDef& def = m_fields[size_t(index)]->def();
    if (m_filterRow)
        return StoredValue::fromStorage(def, (*m_filterRow)[size_t(index)]);
    const TRow& row =
        (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) ? m_buffer : m_current;
    // An index past the row's end gives null, for example when the cursor stands on no record and
    // m_current is empty.
    return size_t(index) < row.size() ? StoredValue::fromStorage(def, row[size_t(index)]) : QVariant();
}

void TTable::setFieldValue(TField* field, const QVariant& value)
{
    checkActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw EDatabaseError(NotEditing);
    if (field->readOnly())
        throw EDatabaseError(QStringLiteral("Feld „%1“ kann nicht verändert werden").arg(field->fieldName()));
    // An empty buffer means that no record was prepared for writing, and this is reported as not
    // editing.
    if (size_t(field->index()) >= m_buffer.size())
        throw EDatabaseError(NotEditing); // no record to write into
    // The value is stored in its converted form, so a text too long for a text field is cut here.
    m_buffer[size_t(field->index())] = StoredValue::toStorage(field->def(), value);
    m_modified = true;
    // The field's address is passed as the event's info.
    dataEvent(TDataEvent::deFieldChange, reinterpret_cast<qintptr>(field));
}

// ---------------------------------------------------------------- notification

void TTable::disableControls()
{
    // Calls nest. Only the first disable remembers the state, and only the matching last enable
    // notifies, so after disable, disable, enable the controls are still disabled.
    if (m_disableCount++ == 0)
        m_disabledState = m_state;
}

void TTable::enableControls()
{
    // An enable without a matching disable is ignored, so the count never goes below zero.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0) {
        // Controls hear of a state change made while they were disabled, and, when the table is
        // open, that the whole data set changed.
        if (m_state != m_disabledState)
            dataEvent(TDataEvent::deUpdateState);
        if (active())
            dataEvent(TDataEvent::deDataSetChange);
    }
}

void TTable::setState(TDataSetState state)
{
    // Setting the same state again notifies nobody.
    if (state == m_state)
        return;
    m_state = state;
    dataEvent(TDataEvent::deUpdateState);
}

void TTable::dataEvent(TDataEvent event, qintptr info)
{
    if (m_disableCount > 0)
        return;
    // A copy of the list is walked, and each source is checked again before it is told. A source
    // that leaves m_sources during an earlier notification is therefore not told.
    const auto sources = m_sources;
    for (TDataSource* s : sources)
        if (m_sources.contains(s))
            s->notify(event, info);
}

// Editing: the record buffer of insert and edit, posting, cancelling,
// deleting, and leaving an edit state when the cursor moves.
#include "RecordStore.h"
#include "Table.h"
#include "base/Errors.h"

#include <algorithm>
#include <utility>

namespace
{
// Error texts: NotEditing is raised by updateRecord, EmptyDataSet by deleteRecord on an empty key
// list, ReadOnly when canModify() refuses in insert, edit or deleteRecord, and Vanished when edit
// or post finds the stored record gone.
const QString NotEditing = QStringLiteral("Datenmenge weder im Editier- noch im Einfügemodus");
const QString EmptyDataSet = QStringLiteral("Operation bei leerer Datenmenge nicht ausführbar");
const QString ReadOnly = QStringLiteral("Die Datenmenge kann nicht geändert werden");
const QString Vanished = QStringLiteral("Der Datensatz wurde von einem anderen Programm gelöscht");

// Only dsEdit and dsInsert count as editing. Every other state makes checkBrowseMode, edit and
// cancel return early and makes updateRecord throw.
bool isEditState(TDataSetState s)
{
    return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert;
}
} // namespace

// Leaves any edit state so that the caller can move or reload. deCheckBrowseMode goes out even in
// browse state.
void TTable::checkBrowseMode()
{
    checkActive();
    dataEvent(TDataEvent::deCheckBrowseMode);
    if (!isEditState(m_state))
        return;
    updateRecord();
    // m_modified is read only after updateRecord has sent deUpdateRecord. A change made while that
    // event is handled therefore still leads to post() and not to cancel().
    if (m_modified) {
        // The hook runs only on this implicit path, never for a direct post(), and only when it is
        // set.
        if (m_beforeImplicitPost)
            m_beforeImplicitPost();
        post();
    } else {
        cancel();
    }
}

void TTable::updateRecord()
{
    checkActive();
    if (!isEditState(m_state))
        throw EDatabaseError(NotEditing);
    dataEvent(TDataEvent::deUpdateRecord);
}

// Outside edit state nothing is pending. Inside it, either the buffer's own flag or any link of
// any attached source reporting hasPendingChange() makes the result true.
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

void TTable::insert()
{
    // A record still in edit is posted or cancelled before the new buffer replaces it.
    checkBrowseMode();
    if (!canModify())
        throw EDatabaseError(ReadOnly);
    // One null QVariant per field. m_keys is not touched; post() places the new id.
    m_buffer.assign(m_fields.size(), QVariant());
    m_modified = false;
    // Zero makes post() add a plain record; a nonzero number makes it insert a Storno of that
    // record.
    m_insertCancels = 0;
    // The cursor index clamped to 0. For example, m_pos -1 on an empty table gives 0.
    m_insertRow = std::max(m_pos, 0);
    setState(TDataSetState::dsInsert);
    dataEvent(TDataEvent::deDataSetChange);
}

void TTable::edit()
{
    checkActive();
    if (isEditState(m_state))
        return;
    // On an empty key list there is nothing to edit, so editing becomes inserting.
    if (m_keys.empty()) {
        insert();
        return;
    }
    checkBrowseMode();
    if (!canModify())
        throw EDatabaseError(ReadOnly);
    // Edit the stored record as it is now.
    const qint64 id = currentRowId();
    // The cached row is dropped and read anew, so the buffer starts from what is stored now and
    // not from a cached copy.
    m_rows.remove(id);
    const auto stored = row(id);
    if (!stored) {
        dropVanishedRecord();
        throw EDatabaseError(Vanished);
    }
    m_file->checkChangeable(id); // a final receipt is not even taken into edit
    // Another seat has it in edit: it stays as it is shown, for reading.
    if (const QString holder = m_file->beginEdit(id); !holder.isEmpty())
        throw EDatabaseError(holder);
    // Set only after checkChangeable and beginEdit have passed. A refusal from either therefore
    // leaves no lock to release.
    m_editLock = id;
    // m_current keeps the values as read beside the buffer. post() passes both to change() and
    // takes the old sort key from m_current.
    m_current = *stored;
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
    // The old id and key are taken before writing, because the key of m_current is what finds the
    // record's entry in m_order.
    const qint64 oldId = inserting ? 0 : currentRowId();
    const TRow oldKey = inserting ? TRow() : m_activeOrder.keyOf(m_current);

    qint64 id = oldId;
    if (inserting)
        id = m_insertCancels ? m_file->insertStorno(m_insertCancels, m_buffer) : m_file->add(m_buffer);
    else if (!m_file->change(oldId, m_current, m_buffer))
        throw EDatabaseError(Vanished); // the texts stay in edit; "Abbrechen" lets the record go
    // Reached only after a successful write. A vanished record throws first and keeps both the
    // lock and dsEdit.
    releaseEditLock();

    // The stored row is read back so that the key reflects what the store made of it, such as a
    // number the engine assigned. Only when it can't be read does the buffer stand in.
    m_rows.remove(id);
    const auto read = row(id);
    const TRow stored = read ? *read : m_buffer;
    const TRow newKey = m_activeOrder.keyOf(stored);
    bool accepted = true;
    try {
        accepted = acceptsStored(stored);
    } catch (...) {
        accepted = true; // a failing filter handler must not hide a stored record
    }
    // A separate m_order always takes the record at its new key, whatever the filter says. Only
    // m_keys, the visible list, leaves out a rejected record.
    if (!m_keysAreOrder) {
        if (!inserting)
            removeFromKeys(m_order, oldId, oldKey);
        m_order.insert(lowerBound(m_order, newKey, id), id);
        if (m_accepted)
            m_accepted->set(id, accepted);
    }
    if (!inserting)
        m_keys.erase(size_t(m_pos));
    // at is computed even for a rejected record, so that the cursor lands where the record would
    // sort. Example: with m_keys {5, 9} and a record sorting last, at is 2. If accepted, the list
    // has size 3 and the position is 2. If rejected, the size stays 2 and min(2, 1) gives 1.
    const size_t at = lowerBound(m_keys, newKey, id);
    if (accepted)
        m_keys.insert(at, id);

    m_buffer.clear();
    m_modified = false;
    m_insertRow = -1;
    m_insertCancels = 0;
    const int pos = m_keys.empty() ? -1 : int(std::min(at, m_keys.size() - 1));
    // Cleared so that setPosition() starts from no current record, even when pos equals the old
    // index.
    m_pos = -1;
    m_current.clear();
    setPosition(pos);
    m_bof = m_eof = m_keys.empty();
    setState(TDataSetState::dsBrowse);
    dataEvent(TDataEvent::deDataSetChange);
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
    m_insertCancels = 0;
    // Taken before setState(dsBrowse) changes m_state.
    const bool editing = m_state == TDataSetState::dsEdit;
    releaseEditLock();
    // Evicted so that setPosition() rereads the stored record. An id with an empty m_current
    // afterwards means the record was deleted while it was in edit.
    if (editing)
        m_rows.remove(currentRowId());
    setPosition(m_pos);
    setState(TDataSetState::dsBrowse);
    // A record that another program deleted while it was in edit goes.
    if (editing && currentRowId() && m_current.empty())
        dropVanishedRecord();
    else
        dataEvent(TDataEvent::deDataSetChange);
}

void TTable::checkDeletable() const
{
    // Only a stored, current record is checked, and with deleting set to true. With no file, in
    // insert state or on an empty list, nothing is checked.
    if (m_file && m_state != TDataSetState::dsInsert && !m_keys.empty())
        m_file->checkChangeable(currentRowId(), true);
}

void TTable::deleteRecord()
{
    checkActive();
    // In insert state, deleting means discarding the record that was never posted.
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
    // Taken before removal, because it locates the id in m_order.
    const TRow key = m_activeOrder.keyOf(m_current);
    m_file->remove(id, m_current);
    releaseEditLock();
    if (!m_keysAreOrder)
        removeFromKeys(m_order, id, key);
    m_keys.erase(size_t(m_pos));
    m_rows.remove(id);
    m_buffer.clear();
    m_modified = false;
    // The cursor keeps its index, clamped to the new end. Deleting the last of {3, 7, 8} at index
    // 2 leaves index 1. Deleting the only record gives -1, with both m_bof and m_eof set.
    const int pos = m_keys.empty() ? -1 : std::min(m_pos, int(m_keys.size()) - 1);
    m_pos = -1;
    m_current.clear();
    setPosition(pos);
    m_bof = m_eof = m_keys.empty();
    if (m_state != TDataSetState::dsBrowse)
        setState(TDataSetState::dsBrowse);
    dataEvent(TDataEvent::deDataSetChange);
}

void TTable::refresh()
{
    checkBrowseMode();
    // Remembered before the caches are dropped and the keys reloaded, then handed to
    // placeCursorOn().
    const qint64 current = currentRowId();
    m_rows.clear();
    m_file->forgetMarks();
    m_accepted.reset();
    loadKeys();
    placeCursorOn(current);
    dataEvent(TDataEvent::deDataSetChange);
}

void TTable::releaseEditLock() noexcept
{
    // std::exchange zeroes m_editLock before endEdit runs, so a second call or a throw from
    // endEdit never releases the same id twice. Failures are swallowed because the function is
    // noexcept and lies on the normal path of post, cancel and deleteRecord.
    const qint64 id = std::exchange(m_editLock, 0);
    if (!id || !m_file)
        return;
    try {
        m_file->endEdit(id);
    } catch (...) {
        // the lock goes with the connection at the latest
    }
}

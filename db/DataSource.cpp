/*
 * TDataSource stands between one TTable and its TDataLink objects. The table calls notify(), and
 * the source passes each event on to its links and then emits its Qt signals. setDataSet keeps the
 * table's m_sources list in step, and TDataLink::setDataSource keeps this source's m_links in
 * step. State events go to each link's refresh(), which derives active and editing from the
 * source's state and calls the virtual hooks.
 */
#include "DataSource.h"

#include "Table.h"

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

TDataSource::~TDataSource()
{
    // Detaching first takes this source out of the table's list, so the table stops notifying it.
    // The links are walked over a copy because each setDataSource(nullptr) removes its link from
    // m_links and then refreshes it to inactive.
    setDataSet(nullptr);
    const auto links = m_links;
    for (TDataLink* link : links)
        link->setDataSource(nullptr);
}

void TDataSource::setDataSet(TTable* table)
{
    if (table == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->m_sources.removeAll(this);
    m_dataSet = table;
    if (m_dataSet)
        m_dataSet->m_sources.append(this);
    // Sent on detaching too, so that the links turn inactive.
    notify(TDataEvent::deUpdateState, 0);
}

void TDataSource::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    notify(TDataEvent::deUpdateState, 0);
}

TDataSetState TDataSource::state() const
{
    // A disabled source reports dsInactive, so disabling it makes its links inactive.
    return (m_dataSet && m_enabled) ? m_dataSet->state() : TDataSetState::dsInactive;
}

void TDataSource::addLink(TDataLink* link)
{
    if (!m_links.contains(link))
        m_links.append(link);
}

void TDataSource::removeLink(TDataLink* link)
{
    m_links.removeAll(link);
}

void TDataSource::notify(TDataEvent event, qintptr info)
{
    // State updates pass even when the source is disabled; that is how links learn of the
    // dsInactive that disabling causes. stateChanged fires only on a real change, but every link
    // is refreshed each time, and refresh compares for itself.
    if (event == TDataEvent::deUpdateState) {
        const TDataSetState now = state();
        if (now != m_lastState) {
            m_lastState = now;
            Q_EMIT stateChanged();
        }
        // Iterates over a copy because a link's handler may detach links; the contains check skips
        // any link removed during the loop.
        const auto links = m_links;
        for (TDataLink* link : links)
            if (m_links.contains(link))
                link->refresh();
        return;
    }
    if (!m_enabled)
        return;
    const auto links = m_links;
    for (TDataLink* link : links)
        if (m_links.contains(link))
            link->dataEvent(event, info);
    // The signal follows the links. deFieldChange carries its field, and the other data events
    // carry null; deUpdateRecord and deCheckBrowseMode emit nothing.
    switch (event) {
    case TDataEvent::deFieldChange:
        Q_EMIT dataChanged(reinterpret_cast<TField*>(info));
        break;
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
        Q_EMIT dataChanged(nullptr);
        break;
    default:
        break;
    }
}

TDataLink::~TDataLink()
{
    // Unregistering here keeps the source from calling a destroyed link.
    if (m_dataSource)
        m_dataSource->removeLink(this);
}

void TDataLink::setDataSource(TDataSource* source)
{
    if (source == m_dataSource)
        return;
    if (m_dataSource)
        m_dataSource->removeLink(this);
    m_dataSource = source;
    if (m_dataSource)
        m_dataSource->addLink(this);
    refresh();
}

TTable* TDataLink::dataSet() const
{
    return m_dataSource ? m_dataSource->dataSet() : nullptr;
}

bool TDataLink::edit()
{
    // m_active implies a source, since refresh() clears it without one. The value returned is
    // m_editing after the call, which changes only if the table's new state reaches this link's
    // refresh().
    if (m_active && !m_editing && m_dataSource->state() == TDataSetState::dsBrowse)
        dataSet()->edit();
    return m_editing;
}

void TDataLink::updateRecord()
{
    // While set, the field changes that updateData() itself causes are not echoed back to
    // recordChanged. The flag is reset before rethrowing, so a failed write does not mute later
    // changes.
    m_updating = true;
    try {
        updateData();
    } catch (...) {
        m_updating = false;
        throw;
    }
    m_updating = false;
}

void TDataLink::dataSetScrolled(int)
{
    dataSetChanged();
}

void TDataLink::recordChanged(TField*) {}

void TDataLink::refresh()
{
    const TDataSetState state = m_dataSource ? m_dataSource->state() : TDataSetState::dsInactive;
    const bool active = state != TDataSetState::dsInactive;
    const bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
    // Turning inactive clears m_editing before activeChanged(), so editingChanged() is not called
    // for that drop.
    if (active != m_active) {
        m_active = active;
        if (!active)
            m_editing = false;
        activeChanged();
    }
    if (editing != m_editing) {
        m_editing = editing;
        editingChanged();
    }
}

void TDataLink::dataEvent(TDataEvent event, qintptr info)
{
    if (!m_active)
        return;
    switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
        if (!m_updating)
            recordChanged(reinterpret_cast<TField*>(info));
        break;
    case TDataEvent::deDataSetChange:
        dataSetChanged();
        break;
    case TDataEvent::deDataSetScroll:
        dataSetScrolled(int(info));
        break;
    case TDataEvent::deLayoutChange:
        layoutChanged();
        break;
    case TDataEvent::deUpdateRecord:
        updateRecord();
        break;
    case TDataEvent::deCheckBrowseMode:
        checkBrowseMode();
        break;
    case TDataEvent::deUpdateState:
        refresh();
        break;
    }
}

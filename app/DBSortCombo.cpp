/*
 * Keeps a pick-only combo box in step with a table's index definitions. rebuild refills the
 * entries from the cached definitions, skipping expression indexes and repeated texts, and selects
 * the entry of the active order. change, run on a user pick, hands the chosen entry's field list
 * or index name to the table. Data-link notifications and the enabled change call rebuild, which
 * blocks the box's signals so that refilling never looks like a pick. m_definitions runs parallel
 * to the first entries, so definition() maps an entry back to its index.
 */
#include "DBSortCombo.h"

#include "base/Errors.h"
#include "db/Table.h"
#include "platform/Dialogs.h"

#include <QEvent>

TDBSortCombo::TDBSortCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    // activated comes only from the user, not from setCurrentIndex in rebuild; an error thrown by
    // change ends in the common error box.
    connect(this, &QComboBox::activated, this, [this] { Dialogs::guarded(this, [this] { change(); }); });
}

void TDBSortCombo::setDataSource(TDataSource* source)
{
    TDataLink::setDataSource(source);
    rebuild();
}

void TDBSortCombo::setDisplayMode(TSortDisplayMode mode)
{
    m_displayMode = mode;
    rebuild();
}

void TDBSortCombo::setEnableNoIndex(bool on)
{
    m_enableNoIndex = on;
    rebuild();
}

void TDBSortCombo::setNoIndexItem(const QString& text)
{
    m_noIndexItem = text;
    rebuild();
}

void TDBSortCombo::setBusy(bool busy)
{
    m_busy = busy;
    // The enabled change this causes skips rebuild while busy (see changeEvent), so the entries
    // and the selection stay as they are.
    setEnabled(!busy);
}

void TDBSortCombo::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !m_busy)
        rebuild();
}

const TIndexDef* TDBSortCombo::definition(int entry) const
{
    // The no-index entry lies past m_definitions, and -1 means no selection; both give null.
    return entry >= 0 && entry < m_definitions.size() ? &m_definitions[entry] : nullptr;
}

QString TDBSortCombo::entryText(const TIndexDef& def) const
{
    if (m_displayMode == dmIndexName)
        return def.name;
    QStringList parts;
    TTable* t = dataSet();
    for (const QString& name : def.fieldList()) {
        const TField* f = t->findField(name);
        // A key field the table does not know is shown by its name as the definition lists it.
        parts << (!f ? name : m_displayMode == dmFieldLabels ? f->displayLabel() : f->fieldName());
    }
    return parts.join(QStringLiteral("; "));
}

void TDBSortCombo::rebuild()
{
    const QSignalBlocker quiet(this);
    // Entries and m_definitions are cleared together, so entry i and definition i always belong to
    // each other.
    clear();
    m_definitions.clear();
    TTable* t = dataSet();
    // A busy box is disabled but still filled, so it goes on showing the active order.
    if ((!isEnabled() && !m_busy) || !active() || !t)
        return;
    // Called from notifications and the enabled change: a table another
    // program has locked keeps the definitions read last, and the command
    // that meets the lock reports it.
    try {
        t->updateIndexDefs();
    } catch (const ERendalixError&) {
    }
    for (const TIndexDef& def : t->cachedIndexDefs()) {
        if (def.options & ixExpression)
            continue;
        const QString text = entryText(def);
        // Two indexes on the same fields give the same text in the field modes; only the first
        // becomes an entry.
        if (findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
            continue; // the first definition with a text wins
        addItem(text);
        m_definitions << def;
    }
    int noIndex = -1;
    if (m_enableNoIndex) {
        // When an index entry already has the no-index text, that entry is reused and keeps its
        // definition.
        noIndex = findText(m_noIndexItem, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (noIndex < 0) {
            addItem(m_noIndexItem);
            noIndex = count() - 1;
        }
    }

    // The entry of the active order: by its key fields when the order was
    // set by a field list, else by the index name.
    QStringList fields;
    if (!t->indexFieldNames().isEmpty())
        for (const TField* f : t->indexFields())
            fields << f->fieldName();
    const QString keys = fields.join(QLatin1Char(';'));
    const QString name = t->indexName();
    int selected = -1;
    for (int i = 0; i < m_definitions.size() && selected < 0; ++i) {
        const TIndexDef& def = m_definitions[i];
        // The active key names are joined with ';' and compared ignoring case, so fields
        // "Name;Ort" match an order set as "name;ort".
        if ((!keys.isEmpty() && def.fields.compare(keys, Qt::CaseInsensitive) == 0) ||
            (!name.isEmpty() && def.name.compare(name, Qt::CaseInsensitive) == 0))
            selected = i;
    }
    // No entry fits and the table has neither a field list nor an index name, so it runs unordered
    // and the no-index entry is shown; otherwise -1 leaves nothing selected.
    if (selected < 0 && m_enableNoIndex && t->indexFieldNames().isEmpty() && name.isEmpty())
        selected = noIndex;
    setCurrentIndex(selected);
}

void TDBSortCombo::change()
{
    TTable* t = dataSet();
    if (!isEnabled() || !active() || !t)
        return;
    // The engine keeps the current record when the order changes.
    const TIndexDef* def = definition(currentIndex());
    // A null definition (the no-index entry) clears the field list; a definition with fields sets
    // them, and one without fields is chosen by its name.
    if (!def || !def->fields.isEmpty())
        t->setIndexFieldNames(def ? def->fields : QString());
    else
        t->setIndexName(def->name);
    Q_EMIT changed();
}

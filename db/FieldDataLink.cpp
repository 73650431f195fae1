/*
 * Connects an entry control to one field of the linked data set. The field is looked up again by
 * name whenever the name, the link's activity or the layout changes, and each lookup tells the
 * control to show the value afresh. updateData calls onUpdateData only while the control has set
 * the modified flag, and every write-back or refresh clears that flag.
 */
#include "FieldDataLink.h"

#include "Table.h"

void TFieldDataLink::setFieldName(const QString& name)
{
    if (name == m_fieldName)
        return;
    m_fieldName = name;
    updateField();
}

void TFieldDataLink::reset()
{
    recordChanged(nullptr);
}

bool TFieldDataLink::canModify() const
{
    return m_field && m_field->canModify();
}

void TFieldDataLink::updateField()
{
    // An inactive link or an empty name leaves no field, and canModify is then false.
    m_field = (active() && !m_fieldName.isEmpty()) ? dataSet()->findField(m_fieldName) : nullptr;
    recordChanged(nullptr);
}

void TFieldDataLink::activeChanged()
{
    updateField();
    if (onActiveChange)
        onActiveChange();
}

void TFieldDataLink::editingChanged()
{
    if (onEditingChange)
        onEditingChange();
}

void TFieldDataLink::recordChanged(TField* field)
{
    // A null field stands for a change of the whole record, so the control refreshes; a change to
    // another field is ignored.
    if (field == nullptr || field == m_field) {
        if (onDataChange)
            onDataChange();
        m_modified = false;
    }
}

void TFieldDataLink::updateData()
{
    if (m_modified) {
        if (m_field && onUpdateData)
            onUpdateData();
        m_modified = false;
    }
}

void TFieldDataLink::layoutChanged()
{
    updateField();
}

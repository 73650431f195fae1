#pragma once

#include "DataSource.h"

#include <QString>
#include <functional>

// The link an entry control holds to one field: it tells the control when to
// show the field afresh and when to write its text back, and keeps the
// modified flag (the control's text differs from the field).
class TFieldDataLink : public TDataLink
{
public:
    void setFieldName(const QString& name);
    const QString& fieldName() const { return m_fieldName; }
    TField* field() const { return m_field; }

    bool modified() const { return m_modified; }
    bool hasPendingChange() const override { return m_modified; }
    void setModified() { m_modified = true; }
    // Shows the field's stored value again and forgets the change.
    void reset();
    bool canModify() const;

    std::function<void()> onDataChange;    // show the field's value
    std::function<void()> onEditingChange; // the table began or ended editing
    std::function<void()> onUpdateData;    // write the control's text into the field
    std::function<void()> onActiveChange;

protected:
    void activeChanged() override;
    void editingChanged() override;
    void recordChanged(TField* field) override;
    void updateData() override;
    void layoutChanged() override;

private:
    void updateField();

    QString m_fieldName;
    TField* m_field = nullptr;
    bool m_modified = false;
};

#pragma once

#include "db/FieldDataLink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStringList>

// A switch over a number field: on stores 1, off 0. Switching it begins
// editing the record, as typing into a field does; it shows nothing while
// the table lacks the field.
class TFlatDataCheck : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit TFlatDataCheck(QWidget* parent = nullptr);

    void setDataSource(TDataSource* source) { m_link.setDataSource(source); }
    QString dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    TFieldDataLink& dataLink() { return m_link; }

protected:
    void nextCheckState() override;

private:
    void load();
    TFieldDataLink m_link;
};

// A choice among fixed texts for a text field; the first item (empty)
// stores nothing. Choosing begins editing the record.
class TFlatDataCombo : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(QStringList choices READ choices WRITE setChoices)
public:
    explicit TFlatDataCombo(QWidget* parent = nullptr);

    void setDataSource(TDataSource* source) { m_link.setDataSource(source); }
    QString dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    QStringList choices() const;
    void setChoices(const QStringList& texts);
    TFieldDataLink& dataLink() { return m_link; }

private:
    void load();
    void choose(int index);
    TFieldDataLink m_link;
    bool m_loading = false;
};

/*
 * Binds a check box and a combo box each to one field through a TFieldDataLink. Every data, active
 * or editing notification reloads the widget from the field through load(). A user change first
 * puts the record into editing, then writes the field, then reloads, so what the widget shows
 * always comes from the field.
 */
#include "FlatDataChoice.h"

#include "db/Field.h"
#include "platform/Dialogs.h"

TFlatDataCheck::TFlatDataCheck(QWidget* parent) : QCheckBox(parent)
{
    m_link.onDataChange = [this] { load(); };
    m_link.onActiveChange = [this] { load(); };
    m_link.onEditingChange = [this] { load(); };
    load();
}

void TFlatDataCheck::load()
{
    const TField* f = m_link.field();
    setEnabled(f != nullptr);
    // The box is checked only for a non-null value whose integer is nonzero; a null value or a
    // missing field shows it unchecked.
    setChecked(f && !f->value().isNull() && f->value().toLongLong() != 0);
}

// A click changes the field, not the box: the box follows the field.
void TFlatDataCheck::nextCheckState()
{
    // The base class is not called, so the box itself is never toggled. The field receives the
    // opposite of what is shown (checked stores 0), and load() then shows the stored value. When
    // the record cannot be edited, the box beeps and stays as it was.
    Dialogs::guarded(this, [this] {
        if (!m_link.canModify() || !m_link.edit()) {
            Dialogs::beep();
            return;
        }
        if (TField* f = m_link.field())
            f->setValue(isChecked() ? qint64(0) : qint64(1));
    });
    load();
}

TFlatDataCombo::TFlatDataCombo(QWidget* parent) : QComboBox(parent)
{
    m_link.onDataChange = [this] { load(); };
    m_link.onActiveChange = [this] { load(); };
    m_link.onEditingChange = [this] { load(); };
    connect(this, &QComboBox::activated, this, &TFlatDataCombo::choose);
    load();
}

QStringList TFlatDataCombo::choices() const
{
    QStringList out;
    // Item 0 is the empty item that setChoices adds, so it is left out.
    for (int i = 1; i < count(); ++i)
        out << itemText(i);
    return out;
}

void TFlatDataCombo::setChoices(const QStringList& texts)
{
    // m_loading stays set while the items are rebuilt, so choose ignores any activation in the
    // meantime.
    m_loading = true;
    clear();
    addItem(QString());
    addItems(texts);
    m_loading = false;
    load();
}

void TFlatDataCombo::load()
{
    const TField* f = m_link.field();
    setEnabled(f != nullptr);
    m_loading = true;
    // A text another program stored stays visible as it is.
    const QString text = f ? f->asString() : QString();
    // A text not among the items is appended as an extra item. A null field's empty text matches
    // the empty first item.
    int at = findText(text);
    if (at < 0) {
        addItem(text);
        at = count() - 1;
    }
    setCurrentIndex(at);
    m_loading = false;
}

void TFlatDataCombo::choose(int index)
{
    if (m_loading)
        return;
    Dialogs::guarded(this, [&] {
        if (!m_link.canModify() || !m_link.edit()) {
            Dialogs::beep();
            return;
        }
        if (TField* f = m_link.field())
            f->setValue(index <= 0 ? QVariant() : QVariant(itemText(index)));
    });
    load();
}

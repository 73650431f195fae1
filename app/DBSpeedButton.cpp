/*
 * Binds a tool button to a table through the data link. Each data notification calls
 * updateEnabled, which collects the table's present conditions as TDBSBDisableReasons flags and
 * disables the button when any of them is in m_reasons; setDataButtonType fills that set per type.
 * Click runs the type's record operation after the onClick and onBeforeAction hooks, and both the
 * button and an optional menu action reach it through the error-guarded call. setButtonEnabled
 * switches the automatic enabling off until setRuntimeEnabled turns it on again.
 */
#include "DBSpeedButton.h"

#include "db/Table.h"
#include "platform/Dialogs.h"

#include <QAction>

TDBSpeedButton::TDBSpeedButton(QWidget* parent) : QToolButton(parent)
{
    connect(this, &QToolButton::clicked, this, [this] { Dialogs::guarded(window(), [this] { Click(); }); });
    updateEnabled();
}

void TDBSpeedButton::setDataButtonType(TDBSpeedButtonType type)
{
    m_type = type;
    using T = TDBSpeedButtonType;
    switch (type) {
    // A custom button keeps whatever reasons were set before.
    case T::nbCustom:
        break;
    case T::nbFirst:
    case T::nbPrior:
        m_reasons = drBOF | drEditing | drEmpty;
        break;
    case T::nbNext:
    case T::nbLast:
        m_reasons = drEOF | drEditing | drEmpty;
        break;
    case T::nbInsert:
        m_reasons = drReadonly | drEditing;
        break;
    case T::nbDelete:
    case T::nbEdit:
        m_reasons = drReadonly | drEditing | drEmpty;
        break;
    case T::nbPost:
    case T::nbCancel:
        m_reasons = drNotEditing;
        break;
    case T::nbRefresh:
        m_reasons = drEditing;
        break;
    }
    // Only prior and next repeat while held: the first repeat after 400 ms, then one every 100 ms.
    setAutoRepeat(type == T::nbPrior || type == T::nbNext);
    setAutoRepeatDelay(400);
    setAutoRepeatInterval(100);
    updateEnabled();
}

void TDBSpeedButton::setDisableReasons(TDBSBDisableReasons reasons)
{
    m_reasons = reasons;
    updateEnabled();
}

void TDBSpeedButton::setDataSource(TDataSource* source)
{
    TDataLink::setDataSource(source);
    updateEnabled();
}

void TDBSpeedButton::setMenuItem(QAction* item)
{
    m_menuItem = item;
    if (item) {
        item->setEnabled(isEnabled());
        connect(
            item, &QAction::triggered, this, [this] { Dialogs::guarded(window(), [this] { Click(); }); },
            Qt::DirectConnection);
    }
}

void TDBSpeedButton::setRuntimeEnabled(bool on)
{
    m_runtimeEnabled = on;
    updateEnabled();
}

void TDBSpeedButton::setButtonEnabled(bool on)
{
    // The menu action is set directly, as updateEnabled would have set it.
    m_runtimeEnabled = false;
    setEnabled(on);
    if (m_menuItem)
        m_menuItem->setEnabled(on);
}

void TDBSpeedButton::updateEnabled()
{
    // While off, the state set by setButtonEnabled stays untouched.
    if (!m_runtimeEnabled)
        return;
    TDBSBDisableReasons present;
    TTable* t = active() ? dataSet() : nullptr;
    if (!t) {
        // With no active table every reason but drEditing counts, so only a button with empty
        // reasons, as nbCustom starts, stays enabled.
        present = drBOF | drEOF | drReadonly | drNotEditing | drEmpty;
    } else {
        if (t->bof())
            present |= drBOF;
        if (t->eof())
            present |= drEOF;
        if (!t->canModify())
            present |= drReadonly;
        // Both ends at once means the table has no records.
        if (t->bof() && t->eof())
            present |= drEmpty;
        present |= editing() ? drEditing : drNotEditing;
    }
    // Example: nbNext while the table reports eof has drEOF both present and among its reasons, so
    // it is disabled.
    const bool enabled = !(present & m_reasons);
    const bool changed = enabled != isEnabled();
    setEnabled(enabled);
    if (m_menuItem)
        m_menuItem->setEnabled(enabled);
    // onEnabledChanged is called only when the state really flips, not on every notification.
    if (changed && onEnabledChanged)
        onEnabledChanged(this);
}

void TDBSpeedButton::Click()
{
    if (onClick)
        onClick(this);
    if (onBeforeAction) {
        // A hook that leaves done true stops the click here; it starts true for nbCustom and false
        // for the other types.
        bool done = m_type == TDBSpeedButtonType::nbCustom;
        onBeforeAction(this, done);
        if (done)
            return;
    }
    TTable* t = active() ? dataSet() : nullptr;
    if (!t)
        return;
    using T = TDBSpeedButtonType;
    switch (m_type) {
    case T::nbCustom:
        break;
    case T::nbFirst:
        t->first();
        break;
    case T::nbPrior:
        t->prior();
        break;
    case T::nbNext:
        t->next();
        break;
    case T::nbLast:
        t->last();
        break;
    case T::nbInsert:
        t->insert();
        break;
    case T::nbDelete:
        t->checkDeletable(); // a final receipt is refused before anything is asked
        // Declining the question returns before deleteRecord; a throw from checkDeletable ends in
        // the guarded caller's error box.
        if (confirmDelete &&
            !Dialogs::confirm(window(), QStringLiteral("Bestätigen"), QStringLiteral("Datensatz löschen?")))
            return;
        t->deleteRecord();
        break;
    case T::nbEdit:
        t->edit();
        break;
    case T::nbPost:
        t->post();
        break;
    case T::nbCancel:
        t->cancel();
        break;
    case T::nbRefresh:
        t->refresh();
        break;
    }
}

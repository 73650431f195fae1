#pragma once

#include "controls/DataNavigator.h"
#include "db/DataSource.h"

#include <QFlags>
#include <QToolButton>
#include <functional>

class QAction;

using TDBSpeedButtonType = TNavigateBtn;

enum TDBSBDisableReason {
    drBOF = 1,
    drEOF = 2,
    drReadonly = 4,
    drNotEditing = 8,
    drEditing = 16,
    drEmpty = 32
};
Q_DECLARE_FLAGS(TDBSBDisableReasons, TDBSBDisableReason)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDBSBDisableReasons)

// A speed button bound to a table that runs one record operation and
// enables itself as the table's state allows.
class TDBSpeedButton : public QToolButton, private TDataLink
{
    Q_OBJECT
public:
    explicit TDBSpeedButton(QWidget* parent = nullptr);

    TDBSpeedButtonType dataButtonType() const { return m_type; }
    // Choosing a type gives the button that type's disable reasons.
    void setDataButtonType(TDBSpeedButtonType type);
    TDBSBDisableReasons disableReasons() const { return m_reasons; }
    void setDisableReasons(TDBSBDisableReasons reasons);
    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const { return TDataLink::dataSource(); }
    bool confirmDelete = true;
    // A menu entry that mirrors the button: its enabled state follows the
    // button, and choosing it clicks the button first.
    void setMenuItem(QAction* item);
    bool runtimeEnabled() const { return m_runtimeEnabled; }
    void setRuntimeEnabled(bool on);
    // Setting the enabled state by program stops the automatic enabling.
    void setButtonEnabled(bool on);

    std::function<void(TDBSpeedButton*)> onClick;
    std::function<void(TDBSpeedButton*, bool& actionIsDone)> onBeforeAction;
    std::function<void(TDBSpeedButton*)> onEnabledChanged;

    // Runs the click, whatever the button's own enabled state.
    void Click();
    void updateEnabled();

private:
    void activeChanged() override { updateEnabled(); }
    void dataSetChanged() override { updateEnabled(); }
    void dataSetScrolled(int) override { updateEnabled(); }
    void editingChanged() override { updateEnabled(); }

    TDBSpeedButtonType m_type = TDBSpeedButtonType::nbCustom;
    TDBSBDisableReasons m_reasons;
    bool m_runtimeEnabled = true;
    QAction* m_menuItem = nullptr;
};

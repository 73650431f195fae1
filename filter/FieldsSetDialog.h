#pragma once

#include "FieldsSetPanel.h"

#include <QDialog>
#include <QIcon>
#include <QObject>
#include <QPointer>

class QCheckBox;
class QPushButton;

enum TStateOption { soClear = 1, soSetup = 2, soHelp = 4, soNext = 8, soFilter = 16 };
using TStateOptions = int; // a set of TStateOption, stored as one byte
inline constexpr TStateOptions DefaultStateOptions = soClear | soSetup | soNext | soFilter; // 27

enum class TCloseState { csConfirm, csCancel, csKeepOpen };

class TfmFieldsSet;

// The non-visual component of a fields dialog: owns the panel of
// conditions and its settings for the life of its owner, and shows them in
// a window created for each run.
class TFieldsSet : public QObject
{
    Q_OBJECT
public:
    TFieldsSet(std::unique_ptr<TPanelFieldsSet> panel, QObject* parent = nullptr);
    ~TFieldsSet() override;

    TPanelFieldsSet& panel() { return *m_panel; }
    TFieldsList& fields() { return m_panel->fields(); }
    void setDataSource(TDataSource* source) { m_panel->model().setDataSource(source); }
    TDataSource* dataSource() const { return m_panel->model().dataSource(); }
    // Settings read: the conditions bind to their table.
    void loaded() { m_panel->model().setLoading(false); }

    bool autoSaveValues() const { return m_panel->autoSaveValues; }
    void setAutoSaveValues(bool on) { m_panel->autoSaveValues = on; }
    int horzMargin = 0;
    int vertMargin = 50;
    QString title;
    int helpContext = 0;
    TStateOptions options() const { return m_options; }
    void setOptions(TStateOptions options);
    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon& icon);
    std::function<void(TFieldsSet*)> onFormActivate;
    std::function<void(TFieldsSet*, TCloseState&)> onFormClose;

    // Shows the dialog modally; true when it was closed with "OK". The
    // filter is applied once, when the dialog has closed.
    virtual bool Execute();
    // The setup window is not part of this system: takes and releases the
    // apply lock and changes nothing.
    virtual bool Setup();

    TfmFieldsSet* window() const { return m_window; }

protected:
    virtual std::unique_ptr<TfmFieldsSet> createWindow() = 0;

private:
    std::unique_ptr<TPanelFieldsSet> m_panel;
    TStateOptions m_options = DefaultStateOptions;
    QIcon m_icon;
    TfmFieldsSet* m_window = nullptr;
};

// The filter dialog component: its conditions filter the table.
class TDBFilterDialog : public TFieldsSet
{
    Q_OBJECT
public:
    explicit TDBFilterDialog(QObject* parent = nullptr);
    TRecordFilter& filter() { return static_cast<TDBCustomFilterPanel&>(panel()).filter(); }
    bool filtered() const { return const_cast<TDBFilterDialog*>(this)->filter().filtered(); }
    void setFiltered(bool on) { filter().setFiltered(on); }
    void setOnFilterRecord(TTable::FilterRecordEvent handler)
    {
        filter().setOnFilterRecord(std::move(handler));
    }

protected:
    std::unique_ptr<TfmFieldsSet> createWindow() override;
};

// The generic fields window: the bars around the condition panel and the
// rules of opening and closing it. Its form is the subclass's.
class TfmFieldsSet : public QDialog
{
    Q_OBJECT
public:
    ~TfmFieldsSet() override;

    TFieldsSet* component() const { return m_component; }
    // Shows the optional bars and buttons the component's options ask for.
    virtual void updateOptions();
    // Places the visible panels of the top bar side by side from the left.
    void arrangeTopBar();
    // Sizes the window around the panel and centres it on the screen.
    void layOut();

    void FormActivate();
    void bbClearClick();
    void bbSetupClick();
    void bbHelpClick();

protected:
    TfmFieldsSet(TFieldsSet* component, QWidget* parent);
    // After the subclass built its form: finds the controls, takes the panel.
    void prepare();
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    // What the subclass adds to activating and closing.
    virtual void activated() {}
    virtual void closing(int /*result*/) {}

    QWidget* paTop = nullptr;
    QWidget* paClear = nullptr;
    QWidget* paSetup = nullptr;
    QWidget* paHelp = nullptr;
    QWidget* paNext = nullptr;
    QWidget* paBottom = nullptr;

private:
    struct Remembered {
        QString fieldName;
        QVariant values[2];
    };

    TFieldsSet* m_component;
    QString m_ownCaption;
    bool m_activated = false;
    bool m_bracketOpen = false;
    std::vector<Remembered> m_snapshot;
};

// The filter window: adds the "Filtern" check box.
class TfmFilter : public TfmFieldsSet
{
    Q_OBJECT
public:
    TfmFilter(TDBFilterDialog* component, QWidget* parent = nullptr);
    QCheckBox* cbFiltered() const { return m_filtered; }
    void updateOptions() override;

protected:
    void activated() override;
    void closing(int result) override;

private:
    QCheckBox* m_filtered = nullptr;
};

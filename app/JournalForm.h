#pragma once

#include "journal/JournalList.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <functional>
#include <memory>

#include "ui_JournalForm.h"

// The change journal's entries as a table: newest first, by place in the
// list, read as they are shown.
class TJournalModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TJournalModel(TJournalList& list, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // After the list was narrowed.
    void reload();

private:
    TJournalList& m_list;
};

// "Extras – Änderungsprotokoll": the entries of the receipt book's journal,
// narrowed to one receipt on request. Printing and the CSV export close the
// window; the main window then prints into its preview or starts the export.
class TJournalForm : public QDialog, public Ui::TJournalForm
{
    Q_OBJECT
public:
    enum class Action { None, Print, Csv };

    // Throws EDatabaseError when the table has no journal to show.
    explicit TJournalForm(const QString& tablePath, QWidget* parent = nullptr);
    ~TJournalForm() override;

    Action action() const { return m_action; }
    qint64 narrowedTo() const { return m_list->narrowedTo(); }
    const TJournalList& list() const { return *m_list; }

    // Tests: told the window once it is made, before it is shown.
    static void setDialogHookForTesting(std::function<void(TJournalForm&)> hook);
    static void callHook(TJournalForm& form);

private:
    void showNumber();
    void showAll();
    void updateCount();

    std::unique_ptr<TJournalList> m_list;
    std::unique_ptr<TJournalModel> m_model;
    Action m_action = Action::None;
};

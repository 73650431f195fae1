#pragma once

#include "db/journal/JournalList.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

#include "ui_JournalForm.h"

// The change journal's entries as a table, in the list's filter and order,
// read as they are shown.
class TJournalModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Entry, Time, User, Kind, Nr, Changes, ColumnCount };

    explicit TJournalModel(TJournalList& list, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // After the list was read anew.
    void reload();

private:
    TJournalList& m_list;
};

// "Extras – Änderungsprotokoll": the entries of the receipt book's journal,
// filtered by receipt, period and kind, ordered by a click on a column's
// head, each to be opened whole. The window stays open beside the main
// window, follows the book as entries come, and keeps its filter while
// the main window prints or exports what it shows.
class TJournalForm : public QDialog, public Ui::TJournalForm
{
    Q_OBJECT
public:
    // Throws EDatabaseError when the table has no journal to show.
    explicit TJournalForm(const TBook& book, QWidget* parent = nullptr);
    ~TJournalForm() override;

    const TJournalList& list() const { return *m_list; }
    QString title() const;
    // Reads the journal again when it has grown (also every second).
    void follow();
    // Shows the entry at a place of the list whole.
    void openEntry(int row);

    // Tests: told the window once it is made, before it is shown.
    static void setDialogHookForTesting(std::function<void(TJournalForm&)> hook);
    static void callHook(TJournalForm& form);

Q_SIGNALS:
    void printRequested();
    void csvRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyFilter();
    void showAll();
    void orderBy(int column);
    void reread(const std::function<void()>& read);
    void updateCount();

    std::unique_ptr<TJournalList> m_list;
    std::unique_ptr<TJournalModel> m_model;
    QTimer m_follow;
};

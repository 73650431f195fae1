#pragma once

#include "DatevExport.h"

#include <QDialog>
#include <QTimer>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "ui_DatevDialog.h"

// Asks for the period and the settings of a DATEV export: the advisor's and
// client's numbers, the chart of accounts, the account length, the start
// of the fiscal year, the cash account and the revenue account per VAT
// rate. Confirmed settings are saved for the next export.
class TDatevDialog : public QDialog, public Ui::TDatevDialog
{
    Q_OBJECT
public:
    TDatevDialog(const DatevExport::Settings& settings, const QDate& from, const QDate& to,
                 QWidget* parent = nullptr);

    // The settings as the dialog shows them; `wrong` collects the rates
    // that are no numbers.
    DatevExport::Settings settings(QStringList* wrong = nullptr) const;

    ~TDatevDialog() override;

    // Counts the receipts of the period in `book` as the period
    // changes, and names those that would stop the export.
    void setBook(const TBook& book);
    // The receipt the user asked to see instead of exporting; 0: none.
    qint64 receiptToShow() const { return m_receiptToShow; }

    // Shows the saved settings and the period proposed (the month before;
    // in January the year before); true with the settings and the period
    // when the user confirms them. `show` gets a receipt the user asked to
    // see instead.
    static bool ask(QWidget* parent, const TBook& book, DatevExport::Settings& settings, QDate& from,
                    QDate& to, qint64* show = nullptr);
    // Tests: told the dialog once it is made, before it is shown.
    static void setDialogHookForTesting(std::function<void(TDatevDialog&)> hook);

    void accept() override;

private:
    void showAccounts(const DatevExport::Settings& settings);
    void chartChosen();
    void recount();
    // A count has ended: its answer, taken from its future, is shown when
    // it is the newest question's.
    Q_INVOKABLE void takeCount(quint64 generation);
    void showCheck(const DatevExport::Result& check);

    TBook m_book; // none: nothing is counted
    QTimer m_recount;
    quint64 m_generation = 0; // of the count asked last
    // The same, for the counts' threads: a count of an older question
    // stops, and every count stops when the dialog goes.
    std::shared_ptr<std::atomic<quint64>> m_wanted = std::make_shared<std::atomic<quint64>>(0);
    bool m_counted = false;   // the labels show the count of the period as it stands
    QString m_obstacles;
    qint64 m_firstObstacle = 0;
    qint64 m_receiptToShow = 0;
    std::vector<std::pair<quint64, std::future<DatevExport::Result>>>
        m_counts; // waited for as the dialog goes
};

#pragma once

#include "DatevExport.h"

#include <QDialog>
#include <functional>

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

    // Shows the saved settings and the previous month; true with the
    // settings and the period when the user confirms them.
    static bool ask(QWidget* parent, DatevExport::Settings& settings, QDate& from, QDate& to);
    // Tests: told the dialog once it is made, before it is shown.
    static void setDialogHookForTesting(std::function<void(TDatevDialog&)> hook);

    void accept() override;

private:
    void showAccounts(const DatevExport::Settings& settings);
    void chartChosen();
};

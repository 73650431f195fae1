#pragma once

#include <QDialog>
#include <functional>

#include "ui_PeriodDialog.h"

// Asks for the range of receipt dates a report covers.
class TPeriodDialog : public QDialog, public Ui::TPeriodDialog
{
    Q_OBJECT
public:
    explicit TPeriodDialog(QWidget* parent = nullptr);

    // Shows the dialog with the range last chosen (this year at first)
    // under `caption`; true with the range when the user confirms.
    static bool ask(QWidget* parent, QDate& from, QDate& to,
                    const QString& caption = QStringLiteral("Auswertung"));
    // Tests: told the dialog once it is made, before it is shown.
    static void setDialogHookForTesting(std::function<void(TPeriodDialog&)> hook);

    void accept() override;
};

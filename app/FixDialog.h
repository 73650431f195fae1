#pragma once

#include <QDate>
#include <QDialog>
#include <functional>

#include "ui_FixDialog.h"

// Asks up to which day the receipts are to be festgeschrieben (final).
class TFixDialog : public QDialog, public Ui::TFixDialog
{
    Q_OBJECT
public:
    // `fixedSoFar`: the day so far (invalid: none); `today`: the latest day
    // that can be chosen.
    TFixDialog(const QDate& fixedSoFar, const QDate& today, QWidget* parent = nullptr);

    // Proposes the last day of the previous month; true with the day when
    // the user confirms one after the day so far.
    static bool ask(QWidget* parent, const QDate& fixedSoFar, const QDate& today, QDate& until);
    // Tests: told the dialog once it is made, before it is shown.
    static void setDialogHookForTesting(std::function<void(TFixDialog&)> hook);

    void accept() override;

private:
    QDate m_fixedSoFar, m_today;
};

#pragma once

#include <QDialog>
#include <functional>

#include "ui_IssuerDialog.h"

class TTable;

// The issuer's master data for e-invoices, entered once: address, VAT
// number, contact, IBAN and the small-business rule. Edits the issuer
// line the window shows; saved with its journal entry like any change.
class TIssuerDialog : public QDialog, public Ui::TIssuerDialog
{
    Q_OBJECT
public:
    TIssuerDialog(TTable& issuers, QWidget* parent = nullptr);

    // Shows the dialog; true when the master data were saved.
    static bool ask(QWidget* parent, TTable& issuers);
    // Tests: told the dialog once it is made, before it is shown.
    static void setDialogHookForTesting(std::function<void(TIssuerDialog&)> hook);

    void accept() override;
    void reject() override;

private:
    QString problem() const;
    TTable& m_issuers;
};

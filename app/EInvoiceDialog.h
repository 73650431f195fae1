#pragma once

#include "einvoice/EInvoice.h"

#include <QDialog>
#include <functional>

#include "ui_EInvoiceDialog.h"

// Asks in which format e-invoices are written: the PDF with the invoice
// inside, or the XRechnung for public customers.
class TEInvoiceDialog : public QDialog, public Ui::TEInvoiceDialog
{
    Q_OBJECT
public:
    explicit TEInvoiceDialog(QWidget* parent = nullptr);

    // `what` says what is written ("Quittung Nr. 17 an …"); `profile` is
    // proposed and, when the user confirms, the one chosen.
    static bool ask(QWidget* parent, const QString& what, EInvoice::Profile& profile);
    // Tests: told the dialog once it is made, before it is shown.
    static void setDialogHookForTesting(std::function<void(TEInvoiceDialog&)> hook);
};

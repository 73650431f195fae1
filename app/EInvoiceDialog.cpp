/*
 * Shows the format dialog modally and maps its two radio buttons to and from EInvoice::Profile.
 * ask proposes the given profile, lets an optional test hook act on the dialog before exec, and
 * writes the choice back only when the user accepts.
 */
#include "EInvoiceDialog.h"

namespace
{

// The function-local static keeps the hook for the program's lifetime; an empty function means
// that no hook runs.
std::function<void(TEInvoiceDialog&)>& hook()
{
    static std::function<void(TEInvoiceDialog&)> h;
    return h;
}

} // namespace

TEInvoiceDialog::TEInvoiceDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    connect(ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool TEInvoiceDialog::ask(QWidget* parent, const QString& what, EInvoice::Profile& profile)
{
    TEInvoiceDialog dialog(parent);
    dialog.LabelWhat->setText(what);
    (profile == EInvoice::Profile::XRechnung ? dialog.RadioXRechnung : dialog.RadioPdf)->setChecked(true);
    if (hook())
        hook()(dialog);
    // On cancel the caller's profile stays as it was.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The PDF button always yields En16931, so a proposed XRechnung can come back as En16931.
    profile = dialog.RadioXRechnung->isChecked() ? EInvoice::Profile::XRechnung : EInvoice::Profile::En16931;
    return true;
}

void TEInvoiceDialog::setDialogHookForTesting(std::function<void(TEInvoiceDialog&)> h)
{
    hook() = std::move(h);
}

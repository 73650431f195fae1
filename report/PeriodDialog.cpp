/*
 * Asks the user for the range of receipt dates a report covers, in a fixed-size modal dialog, and
 * remembers the last confirmed range for the next call in the same process. ask() seeds that range
 * on first use, fills both date fields, attaches the preset combo box, and lets a test hook see
 * the dialog before exec() blocks. The overridden accept() keeps the dialog open while a day field
 * fails checkDays or the end lies before the start. Only after a confirmed close does ask() copy
 * the dates into the caller's outputs and the remembered range.
 */
#include "PeriodDialog.h"

#include "controls/PeriodPresets.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <QPushButton>

namespace
{
std::function<void(TPeriodDialog&)>& dialogHook()
{
    // A function-local static, so every dialog shares one hook; it stays empty, and is skipped in
    // ask(), until a test sets it.
    static std::function<void(TPeriodDialog&)> hook;
    return hook;
}
} // namespace

TPeriodDialog::TPeriodDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setFixedSize(size());
    ButtonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    ButtonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(ButtonBox, &QDialogButtonBox::accepted, this, &TPeriodDialog::accept);
    connect(ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TPeriodDialog::accept()
{
    if (!checkDays(this, {DateFrom, DateTo}))
        return;
    if (DateTo->date() < DateFrom->date()) {
        Dialogs::showInformation(this, windowTitle(),
                                 QStringLiteral("Das Datum „bis“ liegt vor dem Datum „von“."));
        DateTo->setFocus();
        return;
    }
    QDialog::accept();
}

bool TPeriodDialog::ask(QWidget* parent, QDate& from, QDate& to, const QString& caption)
{
    // The period used last; at first this year, or in January the year before.
    static QDate lastFrom, lastTo;
    if (!lastFrom.isValid()) {
        const QDate today = Clock::today();
        // The statics are seeded only once per process, on the first call, from the preset at
        // place 3 of the list for today; later calls start from the last confirmed range.
        const PeriodPresets::Preset p = PeriodPresets::proposed(today, PeriodPresets::presets(today).at(3));
        lastFrom = p.from;
        lastTo = p.to;
    }
    TPeriodDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.DateFrom->setDate(lastFrom);
    dialog.DateTo->setDate(lastTo);
    PeriodPresets::attach(dialog.ComboPreset, dialog.DateFrom, dialog.DateTo, Clock::today());
    // Called after the fields and presets are set, so a test sees the dialog as the user would and
    // can drive it before exec() blocks.
    if (dialogHook())
        dialogHook()(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Reached only on Accepted: a cancelled dialog leaves both the caller's dates and the
    // remembered range unchanged.
    from = lastFrom = dialog.DateFrom->date();
    to = lastTo = dialog.DateTo->date();
    return true;
}

void TPeriodDialog::setDialogHookForTesting(std::function<void(TPeriodDialog&)> hook)
{
    dialogHook() = std::move(hook);
}

/*
 * Asks up to which day the receipts become final, and refuses a day that does not move the fixed
 * day forward or that lies after today. The static ask builds the dialog, proposes a day, hands
 * the dialog to the test hook if one is set, and returns the chosen day only when the dialog is
 * accepted. The hook lives in a function-local static, is set through setDialogHookForTesting and
 * runs before exec.
 */
#include "FixDialog.h"

#include "base/Shown.h"

#include "platform/Dialogs.h"

#include <QPushButton>

namespace
{

std::function<void(TFixDialog&)>& dialogHook()
{
    // An empty function means no hook; ask tests it before calling.
    static std::function<void(TFixDialog&)> hook;
    return hook;
}

} // namespace

TFixDialog::TFixDialog(const QDate& fixedSoFar, const QDate& today, QWidget* parent)
    : QDialog(parent), m_fixedSoFar(fixedSoFar), m_today(today)
{
    setupUi(this);
    setFixedSize(size());
    ButtonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    ButtonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(ButtonBox, &QDialogButtonBox::accepted, this, &TFixDialog::accept);
    connect(ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    LabelNote->setText(
        QStringLiteral(
            "Festgeschriebene Quittungen können nicht mehr geändert oder gelöscht, sondern nur noch "
            "storniert werden, und es kann keine Quittung mit einem Datum in diesem Zeitraum mehr "
            "gespeichert werden.\n\n%1")
            .arg(fixedSoFar.isValid()
                     ? QStringLiteral("Bisher festgeschrieben bis: %1").arg(Shown::date(fixedSoFar))
                     : QStringLiteral("Bisher ist nichts festgeschrieben.")));
}

void TFixDialog::accept()
{
    // checkDays rejects an unreadable date first, so the comparisons below only ever see a real
    // date.
    if (!checkDays(this, {DateUntil}))
        return;
    const QDate until = DateUntil->date();
    QString refusal;
    // The fixed day only moves forward: choosing the same day as the one fixed so far is refused
    // as well as an earlier one.
    if (m_fixedSoFar.isValid() && until <= m_fixedSoFar)
        refusal =
            QStringLiteral("Das Buch ist bereits bis zum %1 festgeschrieben; die Festschreibung kann nur "
                           "vorrücken.")
                .arg(Shown::date(m_fixedSoFar));
    else if (until > m_today)
        refusal = QStringLiteral("Ein Tag nach dem heutigen kann nicht festgeschrieben werden.");
    if (!refusal.isEmpty()) {
        Dialogs::showInformation(this, windowTitle(), refusal);
        DateUntil->setFocus();
        return;
    }
    QDialog::accept();
}

bool TFixDialog::ask(QWidget* parent, const QDate& fixedSoFar, const QDate& today, QDate& until)
{
    TFixDialog dialog(fixedSoFar, today, parent);
    // The first of the current month minus one day is the last day of the month before; addDays
    // also handles January, giving the last of December of the year before.
    dialog.DateUntil->setDate(QDate(today.year(), today.month(), 1).addDays(-1));
    if (dialogHook())
        dialogHook()(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Read only after acceptance, when accept has already checked the day.
    until = dialog.DateUntil->date();
    return true;
}

void TFixDialog::setDialogHookForTesting(std::function<void(TFixDialog&)> hook)
{
    dialogHook() = std::move(hook);
}

/*
 * Lists a book's kept backups, one row each, showing when it was made, how many receipts it holds
 * and whether its check passed, and returns the folder of the one chosen. ask fetches the backups
 * from Backup::kept and tells the user when there are none. Otherwise it shows the dialog with the
 * first passed, readable backup selected; a test hook in a function-local static sees the dialog
 * before exec. Table rows map to m_backups by index, so the table keeps the list's order.
 */
#include "RestoreDialog.h"

#include "platform/Dialogs.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>

namespace
{

std::function<void(TRestoreDialog&)>& dialogHook()
{
    static std::function<void(TRestoreDialog&)> hook;
    return hook;
}

} // namespace

TRestoreDialog::TRestoreDialog(const QList<Backup::Kept>& backups, QWidget* parent)
    : QDialog(parent), m_backups(backups)
{
    setupUi(this);
    ButtonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Zurückspielen …"));
    ButtonBox->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click on a row chooses it just as the OK button does.
    connect(BackupTable, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    const QLocale german(QLocale::German, QLocale::Germany);
    BackupTable->setRowCount(int(backups.size()));
    int proposed = -1;
    for (int row = 0; row < backups.size(); ++row) {
        const Backup::Kept& k = backups[row];
        auto* made =
            new QTableWidgetItem(k.made.isValid() ? k.made.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                                  : QFileInfo(k.folder).fileName());
        made->setToolTip(k.folder);
        // A negative count marks a backup that could not be read.
        auto* receipts = new QTableWidgetItem(k.receipts < 0 ? QStringLiteral("nicht lesbar")
                                                             : german.toString(k.receipts));
        receipts->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* check =
            new QTableWidgetItem(k.passed ? QStringLiteral("bestanden") : QStringLiteral("nicht bestanden"));
        if (!k.passed)
            check->setForeground(QColor(192, 0, 0));
        BackupTable->setItem(row, 0, made);
        BackupTable->setItem(row, 1, receipts);
        BackupTable->setItem(row, 2, check);
        // The proposal is the first row that passed and is readable: for rows "not passed",
        // "passed", "passed", that is row 1.
        if (proposed < 0 && k.passed && k.receipts >= 0)
            proposed = row;
    }
    BackupTable->verticalHeader()->hide();
    BackupTable->horizontalHeader()->setStretchLastSection(true);
    BackupTable->setColumnWidth(0, 170);
    BackupTable->setColumnWidth(1, 110);
    // When no row qualifies, the first row is selected.
    BackupTable->selectRow(std::max(proposed, 0));
}

QString TRestoreDialog::chosen() const
{
    const int row = BackupTable->currentRow();
    // With no current row, the result is an empty string.
    return row >= 0 && row < m_backups.size() ? m_backups[row].folder : QString();
}

QString TRestoreDialog::ask(QWidget* parent, const QString& bookFolder)
{
    const QList<Backup::Kept> backups = Backup::kept(bookFolder);
    if (backups.isEmpty()) {
        Dialogs::showInformation(
            parent, QStringLiteral("Sicherung zurückspielen"),
            QStringLiteral("Für dieses Quittungsbuch gibt es keine Sicherung. Sicherungen "
                           "legt „Datei – Schließen + Sichern“ an."));
        return {};
    }
    TRestoreDialog dialog(backups, parent);
    if (dialogHook())
        dialogHook()(dialog);
    // Cancelling returns an empty string, just like having no backups, so the caller treats empty
    // as nothing chosen.
    return dialog.exec() == QDialog::Accepted ? dialog.chosen() : QString();
}

void TRestoreDialog::setDialogHookForTesting(std::function<void(TRestoreDialog&)> hook)
{
    dialogHook() = std::move(hook);
}

#pragma once

#include "db/Backup.h"

#include <QDialog>
#include <functional>

#include "ui_RestoreDialog.h"

// "Datei – Sicherung zurückspielen…": the kept backups, newest first, each
// with its day, its receipts and whether it passed the check when it was
// made; the newest that passed is proposed.
class TRestoreDialog : public QDialog, public Ui::TRestoreDialog
{
    Q_OBJECT
public:
    TRestoreDialog(const QList<Backup::Kept>& backups, QWidget* parent = nullptr);

    // The backup chosen; empty when none.
    QString chosen() const;

    // Shows the backups of `bookFolder`; the folder of the one chosen, or
    // empty when the user cancels or there is none (then it says so).
    static QString ask(QWidget* parent, const QString& bookFolder);
    // Tests: told the dialog once it is made, before it is shown.
    static void setDialogHookForTesting(std::function<void(TRestoreDialog&)> hook);

private:
    QList<Backup::Kept> m_backups;
};

#pragma once

#include "ui_ListPageSetupDialog.h"

#include <QDialog>

class QFontDialog;
class QLineEdit;
class QPageSetupDialog;
class TGridListPrint;

// The page setup of a list print: margins in the list print's units, the
// fitting options and the print font. Made on first use and kept.
class TListPageSetupDialog : public QDialog, public Ui::TListPageSetupDialog
{
    Q_OBJECT
public:
    explicit TListPageSetupDialog(QWidget* parent = nullptr);
    ~TListPageSetupDialog() override;

    static TListPageSetupDialog& instance();

    // Fills the dialog from the list print, shows it modally and, on OK,
    // takes the values over. True when they were taken over.
    bool execute(TGridListPrint& print);

    QFontDialog* FontDialog1 = nullptr;
    QPageSetupDialog* PrinterSetupDialog1 = nullptr;

    // The margin edits in the order they are taken over.
    QList<QLineEdit*> marginEdits() const { return {seUpMargin, seLowMargin, seLeftMargin, seRightMargin}; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(const TGridListPrint& print);
    void takeOver(TGridListPrint& print);
    // Checks a margin text; shows the message, puts the focus back into the
    // field and returns false when it is no number.
    bool checkMargin(QLineEdit* edit);
    // Every margin, the first faulty one reported; false then.
    bool checkMargins();
    void bOkClick();
    void bPrintFontClick();
    void bPrinterSetupDialogClick();
};

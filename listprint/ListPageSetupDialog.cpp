/*
 * Edits a list print's settings: page margins, fit-to-width and how it fits, print font, row
 * stretching, colour and optimal column widths. fill copies the settings into the controls,
 * execute shows the dialog modally, and only on acceptance does takeOver write them back. Each
 * margin edit must hold a finite floating-point number. It is checked when focus leaves it for
 * another control, and all margins are checked before OK, the font dialog or printer setup
 * proceed. One dialog is shared through instance().
 */
#include "ListPageSetupDialog.h"

#include "GridListPrint.h"
#include "ListPreviewForm.h"
#include "db/NumText.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDialog>
#include <QFontInfo>
#include <QPageSetupDialog>
#include <QPointer>
#include <QTimer>

namespace
{

// Guarded pointer: it turns null once the dialog is destroyed, for example along with its parent,
// so instance() then builds a new one.
QPointer<TListPageSetupDialog> g_dialog;

// Empty when the text does not parse or gives an infinite or NaN value; takeOver dereferences the
// result, so it must only run after this check passed for every margin.
std::optional<double> marginOf(const QString& text)
{
    const auto v = NumText::parseFloat(text);
    if (!v || !std::isfinite(double(*v)))
        return std::nullopt;
    return double(*v);
}

// Produces the text that marginOf reads back, so an unchanged margin passes the check.
QString marginText(TMargin m)
{
    return NumText::formatGeneral(marginToDouble(m));
}

} // namespace

TListPageSetupDialog::TListPageSetupDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Fixes the dialog at the size its designed layout gives it.
    setFixedSize(size());
    // Created once as a child and reused by every font button click.
    FontDialog1 = new QFontDialog(this);
    FontDialog1->setObjectName(QStringLiteral("FontDialog1"));
    // Lets eventFilter see each margin edit losing focus.
    for (QLineEdit* e : marginEdits())
        e->installEventFilter(this);
    // The fitting choice only matters while fitting to page width is on.
    connect(cbFitWidthToPage, &QCheckBox::toggled, rgFitingType, &QWidget::setEnabled);
    connect(bOk, &QPushButton::clicked, this, &TListPageSetupDialog::bOkClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bPrintFont, &QPushButton::clicked, this, &TListPageSetupDialog::bPrintFontClick);
    connect(bPrinterSetupDialog, &QPushButton::clicked, this,
            &TListPageSetupDialog::bPrinterSetupDialogClick);
}

TListPageSetupDialog::~TListPageSetupDialog() = default;

TListPageSetupDialog& TListPageSetupDialog::instance()
{
    // Lives with the preview window it is reached from.
    if (!g_dialog)
        g_dialog = new TListPageSetupDialog(TGridListPrint::previewForm());
    return *g_dialog;
}

void TListPageSetupDialog::fill(const TGridListPrint& print)
{
    const TListPrintSettings& s = print.settings();
    seUpMargin->setText(marginText(s.Page.TopMargin));
    seLowMargin->setText(marginText(s.Page.BottomMargin));
    seLeftMargin->setText(marginText(s.Page.LeftMargin));
    seRightMargin->setText(marginText(s.Page.RightMargin));
    cbFitWidthToPage->setChecked(s.Options & lpoFitGridToPageWidth);
    // Set explicitly because setChecked emits toggled only when the state changes, so an unchanged
    // box would leave the group's enabled state stale.
    rgFitingType->setEnabled(cbFitWidthToPage->isChecked());
    ePrintFont->setText(s.PrintFontName);
    cbAutoStretch->setChecked(s.Options & lpoRowAutoStretch);
    cbColored->setChecked(s.Options & lpoColored);
    // An unset option selects scaling the whole grid.
    if (s.Options & lpoFitingByColWidths)
        rbChangeColumnWidths->setChecked(true);
    else
        rbScaleWholeGrid->setChecked(true);
    cbOptimalColWidths->setChecked(s.Options & lpoOptimalColWidths);
}

bool TListPageSetupDialog::execute(TGridListPrint& print)
{
    fill(print);
    seUpMargin->setFocus();
    // Cancelling or closing leaves the settings untouched.
    if (exec() != QDialog::Accepted)
        return false;
    takeOver(print);
    return true;
}

void TListPageSetupDialog::takeOver(TGridListPrint& print)
{
    TListPrintSettings& s = print.settings();
    // Every margin was checked before the dialog closed.
    s.Page.TopMargin = marginFromDouble(*marginOf(seUpMargin->text()));
    s.Page.BottomMargin = marginFromDouble(*marginOf(seLowMargin->text()));
    s.Page.LeftMargin = marginFromDouble(*marginOf(seLeftMargin->text()));
    s.Page.RightMargin = marginFromDouble(*marginOf(seRightMargin->text()));
    // Sets or clears one option bit and leaves the others as they were.
    const auto set = [&](TGridListPrintOption option, bool on) {
        s.Options = on ? (s.Options | option) : (s.Options & ~option);
    };
    set(lpoFitGridToPageWidth, cbFitWidthToPage->isChecked());
    s.PrintFontName = ePrintFont->text();
    set(lpoRowAutoStretch, cbAutoStretch->isChecked());
    set(lpoColored, cbColored->isChecked());
    set(lpoFitingByColWidths, rbChangeColumnWidths->isChecked());
    set(lpoOptimalColWidths, cbOptimalColWidths->isChecked());
}

bool TListPageSetupDialog::checkMargin(QLineEdit* edit)
{
    if (marginOf(edit->text()))
        return true;
    // Focus and a full selection go back to the faulty edit so it can be typed over at once.
    Dialogs::showError(this, QStringLiteral("'%1' ist kein gültiger Fließkommawert").arg(edit->text()));
    edit->setFocus();
    edit->selectAll();
    return false;
}

bool TListPageSetupDialog::checkMargins()
{
    // Stops at the first faulty edit, so at most one message shows.
    for (QLineEdit* e : marginEdits())
        if (!checkMargin(e))
            return false;
    return true;
}

void TListPageSetupDialog::bOkClick()
{
    // All margins are checked before any is taken over: a faulty one keeps
    // the dialog open on it and changes nothing.
    if (checkMargins())
        accept();
}

bool TListPageSetupDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Leaving for another control of the dialog checks the text; a
        // message box taking the activation, or the buttons that check all
        // margins themselves before anything else, do not: one window at a
        // time.
        QWidget* next = QApplication::focusWidget();
        const bool toButton =
            next == bOk || next == bCancel || next == bPrintFont || next == bPrinterSetupDialog;
        if (edit && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !toButton &&
            isVisible())
            QTimer::singleShot(0, this, [this, edit] {
                if (isVisible()) // not when the dialog was closed meanwhile
                    checkMargin(edit);
            });
    }
    return QDialog::eventFilter(watched, event);
}

void TListPageSetupDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Printers are listed again on every showing; without any, the printer setup button stays
    // disabled.
    InstalledPrinters::refresh();
    bPrinterSetupDialog->setEnabled(!InstalledPrinters::names().isEmpty());
}

void TListPageSetupDialog::bPrintFontClick()
{
    if (!checkMargins())
        return;
    // Opens on the family the print font really is: a name the system only
    // substitutes ("Arial") shows as the font that stands in for it, and
    // confirming that unchanged keeps the name as it was.
    const QString family = QFontInfo(QFont(ePrintFont->text())).family();
    QFont current(family);
    FontDialog1->setCurrentFont(current);
    if (FontDialog1->exec() != QDialog::Accepted)
        return;
    // Only the family is kept; style and size chosen in the dialog are dropped.
    const QString chosen = FontDialog1->selectedFont().family();
    if (chosen != family)
        ePrintFont->setText(chosen);
}

void TListPageSetupDialog::bPrinterSetupDialogClick()
{
    if (!checkMargins())
        return;
    // Accepted changes go straight to the recorder's printer, not through takeOver, so cancelling
    // this dialog afterwards does not undo them.
    QPageSetupDialog dialog(&TGridListPrint::recorder().printer(), this);
    // Points at the stack dialog only while it runs and is reset afterwards, so it never refers to
    // a destroyed dialog.
    PrinterSetupDialog1 = &dialog;
    dialog.exec();
    PrinterSetupDialog1 = nullptr;
}

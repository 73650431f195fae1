/*
 * Runs the calculator dialog modally for the component. It copies the component's settings and
 * memory into the form's calculator and forwards the calculator's key and display callbacks to the
 * component's handlers. On OK it copies the memory and the displayed value back. A hook shared by
 * the whole process, set for tests, receives each form just before it is shown.
 */
#include "PocketCalculator.h"

#include "CalculatorForm.h"

#include <QApplication>
#include <QScreen>

namespace
{
std::function<void(TPocketCalculatorForm&)>& dialogHook()
{
    static std::function<void(TPocketCalculatorForm&)> hook;
    return hook;
}
} // namespace

TPocketCalculator::TPocketCalculator(QObject* parent) : QObject(parent) {}

void TPocketCalculator::setDialogHookForTesting(std::function<void(TPocketCalculatorForm&)> hook)
{
    dialogHook() = std::move(hook);
}

bool TPocketCalculator::RunDialog()
{
    auto* parentWindow = QApplication::activeWindow();
    TPocketCalculatorForm form(parentWindow);
    if (HelpContext != 0)
        form.setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    form.setWindowTitle(Title);
    TCalculator& calc = form.calculator();
    calc.setMemory(m_memory);
    form.updateMemoryMark();
    // Precision below 2 is raised to 2: for example, 0 becomes 2 and 15 stays 15.
    calc.setPrecision(std::max(2, Precision));
    calc.beepOnError = BeepOnError;
    if (Value != 0)
        calc.showResult(Value);
    // Each forwarding lambda looks up the component's handler on every call, so a handler set or
    // cleared while the dialog is open takes effect at once.
    calc.onCalcKey = [this](QChar& key) {
        if (OnCalcKey)
            OnCalcKey(this, key);
    };
    calc.onDisplayChange = [this] {
        if (OnDisplayChange)
            OnDisplayChange(this);
    };
    // Centred on the screen.
    if (const QScreen* screen = parentWindow ? parentWindow->screen() : QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    if (dialogHook())
        dialogHook()(form);
    // When the dialog is cancelled, the memory and Value keep their values from before the dialog,
    // whatever was typed.
    const bool ok = form.exec() == QDialog::Accepted;
    if (ok) {
        m_memory = calc.memory();
        const double v = calc.displayValue();
        // OnChange fires only for an accepted value that differs, so pressing OK on an unchanged
        // value is silent.
        if (v != Value) {
            Value = v;
            if (OnChange)
                OnChange(this);
        }
    }
    return ok;
}

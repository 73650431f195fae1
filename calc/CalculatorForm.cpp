/*
 * Wires a TCalculator to a fixed-size dialog. Buttons and memory buttons send keys to the
 * calculator. Its callbacks refresh the display, the memory mark, the beep and the clipboard. An
 * event filter on every child routes keystrokes through handleKey, so a key with a matching button
 * presses that button visibly and the click then reaches the calculator. OK accepts only outside
 * the Error status, after normalising the display text. TCalcButton adds a text colour and the
 * visible press.
 */
#include "CalculatorForm.h"

#include "db/NumText.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QThread>

namespace
{

// The keys the keyboard presses buttons for, in the order of
// TPocketCalculatorForm::m_keyButtons: digits, sign, separator, the four
// operators, root, percent, reciprocal, equals, backspace and clear.
const QString KeyString = QStringLiteral("0123456789_./*-+Q%R=\bC");

} // namespace

TCalcButton::TCalcButton(QWidget* parent) : QPushButton(parent) {}

// Keeps the colour and writes it into the ButtonText role of the button's own palette.
void TCalcButton::setTextColor(const QColor& color)
{
    m_color = color;
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, color);
    setPalette(p);
}

// Disabled buttons ignore the keyboard. setDown with repaint draws the pressed state at once. The
// 20 ms wait blocks the event loop, so that state stays visible before click() emits clicked and
// the calculator gets its key.
void TCalcButton::pressVisibly()
{
    if (!isEnabled())
        return;
    setDown(true);
    repaint();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20)
        QThread::msleep(1);
    click();
    setDown(false);
    repaint();
}

TPocketCalculatorForm::TPocketCalculatorForm(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The separator button shows the decimal separator of the program.
    BtnDecimal->setText(QString(NumText::DecimalSeparator));

    // The order must match KeyString, because buttonFor uses a character's index there as the
    // index into this list. For example, 'Q' is at index 16, which is BtnSqrt.
    m_keyButtons = {Btn0,    Btn1,       Btn2,     Btn3,       Btn4,    Btn5,    Btn6,   Btn7,
                    Btn8,    Btn9,       BtnSign,  BtnDecimal, BtnDiv,  BtnMul,  BtnSub, BtnAdd,
                    BtnSqrt, BtnPercent, BtnRecip, BtnEquals,  BtnBack, BtnClear};
    for (TCalcButton* b : std::as_const(m_keyButtons))
        connect(b, &QPushButton::clicked, this, [this, b] {
            // A button's calcKey is text. Backspace is written as backslash and 'b' and maps to
            // TCalculator::Backspace; any other key is its first character.
            const QChar k =
                b->calcKey() == QLatin1String("\\b") ? TCalculator::Backspace : b->calcKey().at(0);
            m_calc.key(k);
        });
    connect(BtnMC, &QPushButton::clicked, this, [this] { m_calc.memoryClear(); });
    connect(BtnMR, &QPushButton::clicked, this, [this] { m_calc.memoryRecall(); });
    connect(BtnMS, &QPushButton::clicked, this, [this] { m_calc.memoryStore(); });
    connect(BtnMP, &QPushButton::clicked, this, [this] { m_calc.memoryPlus(); });
    connect(BtnOK, &QPushButton::clicked, this, &TPocketCalculatorForm::OKClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TPocketCalculatorForm::CancelClick);

    // onTextChange alone is enough for the display, because setText calls it for computed values
    // too.
    m_calc.onTextChange = [this] { updateDisplay(); };
    m_calc.onMemoryChange = [this] { updateMemoryMark(); };
    m_calc.beep = [] { Dialogs::beep(); };
    // Returns a null QString when the clipboard has no text, which paste reads as nothing to
    // paste.
    m_calc.clipboardText = [] {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return data && data->hasText() ? data->text() : QString();
    };
    m_calc.setClipboardText = [](const QString& text) { QApplication::clipboard()->setText(text); };

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    CopyItem = PopupMenu->addAction(QStringLiteral("&Copy"), this, [this] { m_calc.copy(); });
    // The shortcuts are added to the dialog itself, so they work without opening the menu. The
    // event filter lets Insert pass for them.
    CopyItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    PasteItem = PopupMenu->addAction(QStringLiteral("&Paste"), this, [this] { m_calc.paste(); });
    PasteItem->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    addActions({CopyItem, PasteItem});
    // Paste is enabled only if the clipboard holds text at the moment the menu opens.
    connect(PopupMenu, &QMenu::aboutToShow, this, [this] {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        PasteItem->setEnabled(data && data->hasText());
    });
    // popup needs screen coordinates, so the click position in MainPanel is mapped to global.
    connect(MainPanel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(MainPanel->mapToGlobal(at)); });

    // The dialog sees every key before its buttons.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // Shows the initial "0" and memory mark, since the callbacks fire only on changes.
    updateDisplay();
    updateMemoryMark();
}

void TPocketCalculatorForm::updateDisplay()
{
    DisplayLabel->setText(m_calc.displayText());
}

void TPocketCalculatorForm::updateMemoryMark()
{
    // "M" is shown while the memory is not zero.
    MemoryLabel->setText(m_calc.memory() != 0 ? QStringLiteral("M") : QString());
}

void TPocketCalculatorForm::OKClick()
{
    // In Error, OK only beeps and the dialog stays open.
    if (m_calc.status() == TCalculator::Status::Error) {
        if (m_calc.beepOnError)
            Dialogs::beep();
        return;
    }
    // The pending operation is not carried out; the text is normalised.
    m_calc.showValue(m_calc.displayValue());
    accept();
}

void TPocketCalculatorForm::CancelClick()
{
    reject();
}

// Characters not in KeyString have no button and give null. For example, 'C' at index 21 gives
// BtnClear.
TCalcButton* TPocketCalculatorForm::buttonFor(QChar c) const
{
    const qsizetype at = KeyString.indexOf(c);
    return at >= 0 && at < m_keyButtons.size() ? m_keyButtons[at] : nullptr;
}

// Maps a key to a calculator character. A key with a button presses it visibly; any other key goes
// straight to the calculator. Returns false only when the key text is not exactly one character,
// leaving such keys to Qt.
bool TPocketCalculatorForm::handleKey(QKeyEvent* event)
{
    QChar c;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        c = QLatin1Char('=');
        break;
    // Escape becomes clear, so it never reaches QDialog and does not close the dialog.
    case Qt::Key_Escape:
        c = QLatin1Char('C');
        break;
    case Qt::Key_Backspace:
        c = TCalculator::Backspace;
        break;
    default:
        if (event->matches(QKeySequence::Copy)) {
            m_calc.key(TCalculator::CopyKey);
            return true;
        }
        if (event->matches(QKeySequence::Paste)) {
            m_calc.key(TCalculator::PasteKey);
            return true;
        }
        if (event->text().size() != 1)
            return false;
        c = event->text().at(0);
        // Both the comma and the program's decimal separator map to '.', the KeyString entry of
        // BtnDecimal.
        if (c == QLatin1Char(',') || c == NumText::DecimalSeparator)
            c = QLatin1Char('.');
        c = c.toUpper();
    }
    if (TCalcButton* b = buttonFor(c)) {
        b->pressVisibly();
        return true;
    }
    m_calc.key(c);
    return true;
}

bool TPocketCalculatorForm::eventFilter(QObject* watched, QEvent* event)
{
    // Keys are intercepted only while the dialog is visible. Everything else goes to the usual
    // filtering.
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab and the shortcuts of the pop-up menu keep their meaning.
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab && key->key() != Qt::Key_Insert &&
            handleKey(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Handles keys that reach the dialog itself rather than one of its filtered children.
void TPocketCalculatorForm::keyPressEvent(QKeyEvent* event)
{
    if (handleKey(event))
        return;
    QDialog::keyPressEvent(event);
}

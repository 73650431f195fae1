/*
 * Implements a pocket calculator's key handling on a display text. A key either edits the number
 * being typed or applies the pending operator to the stored operand and the displayed value. The
 * status drives everything. In Fresh, the next digit starts a new number. In Typing, digits are
 * appended. In Error, every key except C and Escape is blocked. Results go through showValue,
 * which formats them and reports the change through the optional callbacks. Each callback is
 * checked before it is called.
 */
#include "Calculator.h"

#include "db/NumText.h"

#include <cmath>

namespace
{

const QString ErrorText = QStringLiteral("Error");
// The currency symbol a pasted amount may carry.
const QString CurrencySymbol = QStringLiteral("€");

// Enter counts as an operator so it reaches operatorKey, where it ends a calculation just as '='
// does.
bool isOperator(QChar k)
{
    switch (k.unicode()) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '=':
    case '%':
        return true;
    default:
        return k == TCalculator::Enter;
    }
}

} // namespace

double TCalculator::displayValue() const
{
    if (m_status == Status::Error)
        return 0;
    const auto v = NumText::parseFloat(m_text.trimmed());
    return v ? double(*v) : 0;
}

// Formatting is left to NumText with m_precision, which is 15 by default and never below 2 (see
// setPrecision).
QString TCalculator::format(double value) const
{
    return NumText::formatGeneral(value, m_precision, -4);
}

// Unchanged text returns early, so no callback fires. onTextChange fires on every real change.
// onDisplayChange follows it only for computed values.
void TCalculator::setText(const QString& text, bool computed)
{
    if (text == m_text)
        return;
    m_text = text;
    if (onTextChange)
        onTextChange();
    if (computed && onDisplayChange)
        onDisplayChange();
}

// Leaves the status as it is; callers set it themselves. The only exception is the error path.
void TCalculator::showValue(double value)
{
    // A result beyond the range of a double is an error, as a division by
    // zero is.
    if (!std::isfinite(value)) {
        error();
        return;
    }
    setText(format(value), true);
}

// Sets Fresh together with '=' as the operator. The next digit then replaces the result, and the
// next operator takes the result as its operand without applying anything first.
void TCalculator::showResult(double value)
{
    showValue(value);
    if (m_status != Status::Error) {
        m_status = Status::Fresh;
        m_operator = QLatin1Char('=');
    }
}

// Sets the text without "computed", so onDisplayChange stays silent. onError runs after the status
// and text are already in the Error state.
void TCalculator::error()
{
    m_status = Status::Error;
    setText(ErrorText);
    if (beepOnError && beep)
        beep();
    if (onError)
        onError();
}

void TCalculator::refuse()
{
    if (beepOnError && beep)
        beep();
}

// Only the first digit after a result or error-clear resets the display to "0". While Typing this
// does nothing.
void TCalculator::startNumber()
{
    if (m_status == Status::Fresh) {
        m_status = Status::Typing;
        setText(QStringLiteral("0"));
    }
}

void TCalculator::key(QChar k)
{
    // Upper-casing lets 'q', 'r' and 'c' act like 'Q', 'R' and 'C'.
    k = k.toUpper();
    if (m_status == Status::Error && k != QLatin1Char('C') && k != Escape)
        return;
    // The callback gets k by reference, so it can rewrite the key before it is handled. Keys
    // blocked by the Error status never reach it.
    if (onCalcKey)
        onCalcKey(k);
    // Example: "12" becomes "12" plus the separator. A second separator is ignored.
    if (k == QLatin1Char('.') || k == QLatin1Char(',') || k == NumText::DecimalSeparator) {
        startNumber();
        if (!m_text.contains(NumText::DecimalSeparator))
            setText(m_text + NumText::DecimalSeparator);
        return;
    }
    // The ASCII check admits only 0–9, since isDigit also accepts digits of other scripts.
    if (k.isDigit() && k.unicode() < 128) {
        startNumber();
        if (m_text.contains(QLatin1Char('E')))
            return; // no digits after an exponent
        // A lone "0" is replaced rather than extended, so "0" followed by 5 gives "5".
        const QString text = m_text == QLatin1String("0") ? QString() : m_text;
        // A leading minus does not count towards the limit, but the decimal separator does. With
        // precision 15, "-" plus 15 characters is the most the display accepts.
        const int limit = m_precision + (text.startsWith(QLatin1Char('-')) ? 1 : 0);
        if (text.size() < limit)
            setText(text + k);
        else
            refuse();
        return;
    }
    // Examples: "12" becomes "1"; "7" and "-7" both become "0".
    if (k == Backspace) {
        startNumber();
        if (m_text.size() == 1 || (m_text.size() == 2 && m_text.startsWith(QLatin1Char('-'))))
            setText(QStringLiteral("0"));
        else
            setText(m_text.chopped(1));
        return;
    }
    if (isOperator(k)) {
        operatorKey(k);
        return;
    }
    switch (k.unicode()) {
    case '_':
        showValue(-displayValue());
        break;
    // The status is set to Fresh before showing the root, so it stands as a result. A negative
    // value gives Error.
    case 'Q':
        if (calculating()) {
            m_status = Status::Fresh;
            const double v = displayValue();
            if (v < 0)
                error();
            else
                showValue(std::sqrt(v));
        }
        break;
    case 'R':
        if (calculating()) {
            m_status = Status::Fresh;
            const double v = displayValue();
            if (v == 0)
                error();
            else
                showValue(1 / v);
        }
        break;
    // Clears the display and the pending operator. The memory is kept.
    case 'C':
    case 0x1b: // Escape
        m_status = Status::Fresh;
        showValue(0);
        m_operator = QLatin1Char('=');
        break;
    case 0x03:
        copy();
        break;
    case 0x16:
        paste();
        break;
    default:
        break;
    }
}

// The pending operation is carried out only while Typing. Example: 5 + 3 = leaves 5 as the operand
// and '+' as the operator. The '=' then shows 8, and 8 becomes the operand of the next step.
void TCalculator::operatorKey(QChar k)
{
    if (m_status == Status::Typing) {
        m_status = Status::Fresh;
        double r = displayValue();
        // Percent examples: 200 + 10 % gives r = 200·10·0.01 = 20, so the result is 220. 200 * 10
        // % gives r = 0.1, so the result is 20.
        if (k == QLatin1Char('%')) {
            if (m_operator == QLatin1Char('*') || m_operator == QLatin1Char('/'))
                r = r * 0.01;
            else if (m_operator == QLatin1Char('+') || m_operator == QLatin1Char('-'))
                r = m_operand * r * 0.01;
        }
        // When '=', '%' or Enter is pending, no arithmetic is done and the display stays as it is.
        switch (m_operator.unicode()) {
        case '+':
            showValue(m_operand + r);
            break;
        case '-':
            showValue(m_operand - r);
            break;
        case '*':
            showValue(m_operand * r);
            break;
        case '/':
            if (r == 0)
                error();
            else
                showValue(m_operand / r);
            break;
        default:
            break;
        }
    }
    // Also when nothing was typed: a second operator replaces the first.
    m_operator = k;
    // The operand is read after the result is shown, so it is the result. After an error it reads
    // as 0.
    m_operand = displayValue();
    if ((k == QLatin1Char('=') || k == QLatin1Char('%') || k == Enter) && onResult)
        onResult();
}

// Blocked in Error. Fresh makes the next digit start a new number.
void TCalculator::memoryPlus()
{
    if (!calculating())
        return;
    m_status = Status::Fresh;
    m_memory += displayValue();
    if (onMemoryChange)
        onMemoryChange();
}

void TCalculator::memoryStore()
{
    if (!calculating())
        return;
    m_status = Status::Fresh;
    m_memory = displayValue();
    if (onMemoryChange)
        onMemoryChange();
}

// startNumber turns Fresh into Typing. The recalled value therefore counts as typed: a following
// operator applies the pending operation to it, and a following digit is appended.
void TCalculator::memoryRecall()
{
    if (!calculating())
        return;
    m_status = Status::Fresh;
    startNumber();
    showValue(m_memory);
}

// Works even in Error, unlike the other memory keys.
void TCalculator::memoryClear()
{
    m_memory = 0;
    if (onMemoryChange)
        onMemoryChange();
}

void TCalculator::copy()
{
    if (setClipboardText)
        setClipboardText(m_text);
}

// The currency symbol is stripped before parsing, so "€ 7" shows 7. Text that cannot be parsed, or
// parses to an infinite value, shows "0". The status is left unchanged.
void TCalculator::paste()
{
    if (!clipboardText)
        return;
    QString text = clipboardText();
    if (text.isNull())
        return;
    text.remove(CurrencySymbol);
    const auto v = NumText::parseFloat(text.trimmed());
    if (v && std::isfinite(double(*v)))
        showValue(double(*v));
    else
        setText(QStringLiteral("0"));
}

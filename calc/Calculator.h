#pragma once

#include <QChar>
#include <QString>
#include <functional>

// The logic of the pocket calculator, without widgets: the display text, its
// status, the pending operator with its operand, the memory and the keys.
// Numbers are shown and read with the decimal comma.
class TCalculator
{
public:
    enum class Status { Fresh, Typing, Error };

    // Keys that are no printable characters.
    static constexpr QChar Backspace = QChar(0x08);
    static constexpr QChar Enter = QChar(0x0d);
    static constexpr QChar Escape = QChar(0x1b);
    static constexpr QChar CopyKey = QChar(0x03);  // Ctrl+C
    static constexpr QChar PasteKey = QChar(0x16); // Ctrl+V

    const QString& displayText() const { return m_text; }
    Status status() const { return m_status; }
    QChar pendingOperator() const { return m_operator; }
    double operand() const { return m_operand; }
    double memory() const { return m_memory; }
    void setMemory(double memory) { m_memory = memory; }
    int precision() const { return m_precision; }
    void setPrecision(int digits) { m_precision = std::max(2, digits); }
    bool beepOnError = true;

    // The display text as a number; 0 in the Error status or when the text
    // is no number.
    double displayValue() const;
    // Shows a value in the general format with the panel's precision.
    void showValue(double value);
    // Shows a value as a fresh result waiting for an operator ("=").
    void showResult(double value);

    // Every key, from the keyboard or a button.
    void key(QChar key);
    // The memory buttons.
    void memoryPlus();
    void memoryStore();
    void memoryRecall();
    void memoryClear();
    void copy();
    void paste();

    // What a value looks like on the display.
    QString format(double value) const;

    // Notifications and seams; all may stay unset.
    std::function<void(QChar& key)> onCalcKey;
    std::function<void()> onDisplayChange; // the text was replaced by a computed value
    std::function<void()> onTextChange;    // the text changed in any way
    std::function<void()> onResult;
    std::function<void()> onError; // after the Error status was entered
    std::function<void()> onMemoryChange;
    std::function<void()> beep;
    std::function<QString()> clipboardText; // null QString: no text
    std::function<void(const QString&)> setClipboardText;

private:
    void startNumber();
    void setText(const QString& text, bool computed = false);
    void error();
    void refuse();
    void operatorKey(QChar key);
    bool calculating() const { return m_status != Status::Error; }

    QString m_text = QStringLiteral("0");
    Status m_status = Status::Fresh;
    QChar m_operator = QLatin1Char('=');
    double m_operand = 0;
    double m_memory = 0;
    int m_precision = 15;
};

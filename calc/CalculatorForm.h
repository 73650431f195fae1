#pragma once

#include "calc/Calculator.h"

#include <QColor>
#include <QDialog>
#include <QPushButton>

class QMenu;

// A button of the calculator: the key it sends and the colour of its
// caption.
class TCalcButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString calcKey READ calcKey WRITE setCalcKey)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
public:
    explicit TCalcButton(QWidget* parent = nullptr);
    QString calcKey() const { return m_key; }
    void setCalcKey(const QString& key) { m_key = key; }
    QColor textColor() const { return m_color; }
    void setTextColor(const QColor& color);
    // Drawn down for 20 ms, then clicked: what the keyboard does.
    void pressVisibly();

private:
    QString m_key;
    QColor m_color;
};

// The panel that holds the buttons and the memory mark.
class TCalculatorPanel : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

#include "ui_CalculatorForm.h"

// The calculator's dialog: the display, the memory mark, 28 buttons and the
// keyboard, over the calculator's logic.
class TPocketCalculatorForm : public QDialog, public Ui::TPocketCalculatorForm
{
    Q_OBJECT
public:
    explicit TPocketCalculatorForm(QWidget* parent = nullptr);

    TCalculator& calculator() { return m_calc; }
    QMenu* PopupMenu = nullptr;
    QAction* CopyItem = nullptr;
    QAction* PasteItem = nullptr;

    // Handlers
    void OKClick();
    void CancelClick();
    void updateDisplay();
    void updateMemoryMark();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The button a typed character presses, or null.
    TCalcButton* buttonFor(QChar c) const;
    bool handleKey(QKeyEvent* event);

    TCalculator m_calc;
    QList<TCalcButton*> m_keyButtons; // in the order of the key string
};

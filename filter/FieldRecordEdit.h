#pragma once

#include "FieldsSet.h"

#include <QLineEdit>

class QToolButton;

// The entry field of a condition row: a line edit that knows whether it has
// the focus, selects its text on entering, refuses characters its condition
// cannot take (with a beep) and leaves the Enter key to the dialog's default
// button. An optional button inside its right edge raises buttonClicked.
class TFieldMaskEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TFieldMaskEdit(QWidget* parent = nullptr);

    bool hasFocusMark() const { return m_hasFocus; }
    bool autoSelect = true;
    bool showButton() const { return m_button != nullptr; }
    void setShowButton(bool on);
    int buttonWidth() const;

Q_SIGNALS:
    void entered();
    void exited();
    void clickedByMouse();
    void doubleClicked();
    void buttonClicked();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Whether a typed character is refused; the plain field refuses none.
    virtual bool refuses(QChar) const { return false; }

private:
    bool m_hasFocus = false;
    QToolButton* m_button = nullptr;
};

// The entry field linked to one value (0 or 1) of a condition.
class TFieldRecordEdit : public TFieldMaskEdit, public TRecordEditor
{
    Q_OBJECT
public:
    TFieldRecordEdit(TFieldRecord* record, int valueIndex, QWidget* parent = nullptr);
    ~TFieldRecordEdit() override;

    TFieldRecord* record() const { return m_record; }
    int valueIndex() const { return m_index; }

    void showValueText(const QString& text) override;
    void setEditModified(bool modified) override { setModified(modified); }
    void recordSettingsChanged() override;

protected:
    bool refuses(QChar c) const override;

private:
    TFieldRecord* m_record;
    int m_index;
};

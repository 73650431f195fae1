#pragma once

#include "db/FieldDataLink.h"

#include <QColor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <functional>

class TDataSource;
class QKeyEvent;
class QMenu;
class QWidget;

// What the data-aware entry fields share: the field link, the key rules that
// start editing, and writing the text back.
class TEntryBinding
{
public:
    struct Access {
        std::function<QString()> text;
        std::function<void(const QString&)> setText;
        std::function<void(bool)> setReadOnly;
        std::function<void()> selectAll;
        std::function<void(int)> setMaxLength; // optional: text fields take at most their size
    };

    TEntryBinding(QWidget* control, Access access);

    TFieldDataLink& link() { return m_link; }
    const TFieldDataLink& link() const { return m_link; }
    void setDataSource(TDataSource* source) { m_link.setDataSource(source); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    // Whether Tab, Ctrl+J and Enter are typing too (the multi-line kinds).
    bool multiLine = false;

    // Shows the field: its edit text while focused and modifiable, else its
    // display text.
    void load();
    void store();
    void textChanged();
    // Returns true when the key was handled and must go no further.
    bool keyPress(QKeyEvent* event);
    void focusIn();
    // Writes a changed text back when the focus moves on within the window;
    // on failure keeps the focus, reports and returns false.
    bool focusOut(Qt::FocusReason reason);
    // Moving between the window's own controls, not the window losing or
    // regaining the activation to a box or pop-up.
    static bool movesWithinWindow(Qt::FocusReason reason);
    void updateReadOnly();
    // The edit's own context menu: cut and paste are offered whenever the
    // field may be changed, and choosing one starts editing first, as
    // Ctrl+X and Ctrl+V do.
    // Whether typing may change the field (it starts editing if need be).
    bool mayChange() const { return !m_readOnly && m_link.canModify(); }
    void offerCutAndPaste(QMenu* menu, bool hasSelection, const std::function<void()>& cut,
                          const std::function<void()>& paste);
    // Whether the user typed into the control since it last showed its
    // field's value.
    bool typed() const { return m_typed; }
    // The text as the user last left it, before the field showed it again
    // in its own format ("05" that the cent field shows as "5").
    const QString& typedText() const { return m_typedText; }

private:
    QWidget* m_control;
    Access m_access;
    TFieldDataLink m_link;
    bool m_readOnly = false;
    bool m_loading = false;
    bool m_typed = false;
    QString m_typedText;
};

// The flat look the entry fields share: one-pixel rings over the whole
// control, sunken while it has the focus or the mouse.
namespace FlatFrame
{
void paint(QWidget* control, bool hot, const QColor& background);
}

// Single-line entry field bound to one field.
class TFlatDataEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool dataReadOnly READ dataReadOnly WRITE setDataReadOnly)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor colorDisable READ colorDisable WRITE setColorDisable)
    Q_PROPERTY(bool selectAllOnEntry READ selectAllOnEntry WRITE setSelectAllOnEntry)
public:
    explicit TFlatDataEdit(QWidget* parent = nullptr);

    void setDataSource(TDataSource* source) { m_binding.setDataSource(source); }
    QString dataField() const { return m_binding.link().fieldName(); }
    void setDataField(const QString& name) { m_binding.setDataField(name); }
    TFieldDataLink& dataLink() { return m_binding.link(); }
    void setDataReadOnly(bool on) { m_binding.setReadOnly(on); }
    bool dataReadOnly() const { return m_binding.readOnly(); }
    // Background while enabled (Color) and while disabled (ColorDisable).
    QColor color() const { return m_color; }
    void setColor(const QColor& background);
    QColor colorDisable() const { return m_colorDisable; }
    void setColorDisable(const QColor& background);
    QColor background() const { return isEnabled() ? m_color : m_colorDisable; }
    bool typedSinceLoad() const { return m_binding.typed(); }
    const QString& typedText() const { return m_binding.typedText(); }
    bool hot() const { return hasFocus() || m_mouseOver; }
    // A short field whose whole text is selected when it is entered, by
    // mouse as by keyboard, so that typing replaces it ("0" in a rate
    // becomes "19", not "01").
    bool selectAllOnEntry() const { return m_selectAllOnEntry; }
    void setSelectAllOnEntry(bool on) { m_selectAllOnEntry = on; }
    // A text as one line: line breaks and tabs as one space, no other
    // control characters.
    static QString singleLine(const QString& text);

Q_SIGNALS:
    void clickedByMouse();
    void entered();
    void left();
    void mouseEntered();
    void mouseLeft();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

    TEntryBinding m_binding;

private:
    void applyBackground();
    void fitHeight();

    QColor m_color;
    QColor m_colorDisable;
    bool m_mouseOver = false;
    bool m_selectAllOnEntry = false;
    bool m_enteredByMouse = false; // the press that gave the focus is still to come
};

class TCalendarPopup;

// The date field, with a calendar drop-down behind the button at its right.
class TFlatDataEditDate : public TFlatDataEdit
{
    Q_OBJECT
    Q_PROPERTY(QString calendarButtonCaption READ calendarButtonCaption WRITE setCalendarButtonCaption)
public:
    explicit TFlatDataEditDate(QWidget* parent = nullptr);

    QString calendarButtonCaption() const { return m_calendarButtonCaption; }
    void setCalendarButtonCaption(const QString& caption) { m_calendarButtonCaption = caption; }
    std::function<void()> onDropDown;

    int buttonWidth() const;
    // Opens the calendar under the field (as a press on the button does).
    void dropDown();
    TCalendarPopup* popup() const { return m_popup; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pick(const QDate& date);

    QString m_calendarButtonCaption = QStringLiteral("&Today");
    TCalendarPopup* m_popup = nullptr;
    bool m_buttonDown = false;
};

// Multi-line entry field (the right-aligned euro amount).
class TFlatDataMemo : public QPlainTextEdit
{
    Q_OBJECT
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
public:
    explicit TFlatDataMemo(QWidget* parent = nullptr);

    void setDataSource(TDataSource* source) { m_binding.setDataSource(source); }
    QString dataField() const { return m_binding.link().fieldName(); }
    void setDataField(const QString& name) { m_binding.setDataField(name); }
    Qt::Alignment alignment() const { return m_alignment; }
    TFieldDataLink& dataLink() { return m_binding.link(); }
    void setAlignment(Qt::Alignment alignment);
    QString text() const { return toPlainText(); }
    void setText(const QString& text)
    {
        setPlainText(text);
        setAlignment(m_alignment);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    TEntryBinding m_binding;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

// Rich text entry field (the hidden gross amount).
class TFlatDataRichEdit : public QTextEdit
{
    Q_OBJECT
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit TFlatDataRichEdit(QWidget* parent = nullptr);

    void setDataSource(TDataSource* source) { m_binding.setDataSource(source); }
    QString dataField() const { return m_binding.link().fieldName(); }
    void setDataField(const QString& name) { m_binding.setDataField(name); }
    TFieldDataLink& dataLink() { return m_binding.link(); }
    QString text() const { return toPlainText(); }
    void setText(const QString& text) { setPlainText(text); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TEntryBinding m_binding;
};

/*
 * Implements the entry fields of condition rows. TFieldMaskEdit turns focus, mouse and button
 * events into its signals and filters typed characters through refuses(). TFieldRecordEdit
 * registers itself as the editor of one value of a TFieldRecord, and takes its mask, alignment,
 * read-only state and valid characters from that record.
 */
#include "FieldRecordEdit.h"

#include "platform/Dialogs.h"

#include <QKeyEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

TFieldMaskEdit::TFieldMaskEdit(QWidget* parent) : QLineEdit(parent) {}

int TFieldMaskEdit::buttonWidth() const
{
    return m_button ? m_button->width() : 0;
}

void TFieldMaskEdit::setShowButton(bool on)
{
    if (on == showButton())
        return;
    if (on) {
        m_button = new QToolButton(this);
        m_button->setText(QStringLiteral("…"));
        m_button->setCursor(Qt::ArrowCursor);
        m_button->setFocusPolicy(Qt::NoFocus);
        connect(m_button, &QToolButton::clicked, this, &TFieldMaskEdit::buttonClicked);
    } else {
        delete m_button;
        m_button = nullptr;
    }
    // Called with null to lay out the button and the text margin again without passing a resize on
    // to QLineEdit.
    resizeEvent(nullptr);
}

void TFieldMaskEdit::resizeEvent(QResizeEvent* event)
{
    if (event)
        QLineEdit::resizeEvent(event);
    // The button is as wide as a scroll bar; the right text margin keeps text from running under
    // it and is 0 when there is no button.
    const int w = m_button ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
    if (m_button)
        m_button->setGeometry(width() - w - 1, 1, w, height() - 2);
    setTextMargins(0, 0, w, 0);
}

void TFieldMaskEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_hasFocus = true;
    if (autoSelect)
        QTimer::singleShot(0, this, [this] {
            if (hasFocus())
                selectAll();
        });
    Q_EMIT entered();
}

void TFieldMaskEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    m_hasFocus = false;
    // A box or pop-up taking the activation is no leaving of the field.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        Q_EMIT exited();
}

void TFieldMaskEdit::keyPressEvent(QKeyEvent* event)
{
    // Enter belongs to the dialog's default button; a typed carriage
    // return is dropped.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    const QString typed = event->text();
    // Only printable text typed without Ctrl is checked; control keys and shortcuts pass to
    // QLineEdit unchanged.
    if (!typed.isEmpty() && typed[0].unicode() >= 32 && typed[0].unicode() != 127 &&
        !(event->modifiers() & Qt::ControlModifier)) {
        for (QChar c : typed) {
            // A carriage return or a refused character drops the whole key event, not just that
            // character.
            if (c == QLatin1Char('\r'))
                return;
            if (refuses(c)) {
                Dialogs::beep();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TFieldMaskEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    Q_EMIT clickedByMouse();
}

void TFieldMaskEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    Q_EMIT doubleClicked();
}

TFieldRecordEdit::TFieldRecordEdit(TFieldRecord* record, int valueIndex, QWidget* parent)
    : TFieldMaskEdit(parent), m_record(record), m_index(valueIndex)
{
    m_record->setEditor(m_index, this);
    recordSettingsChanged();
}

TFieldRecordEdit::~TFieldRecordEdit()
{
    // Unregisters only while the record still names this field, so an editor set since then is
    // kept.
    if (m_record->editor(m_index) == this)
        m_record->setEditor(m_index, nullptr);
}

void TFieldRecordEdit::showValueText(const QString& text)
{
    setText(text);
}

void TFieldRecordEdit::recordSettingsChanged()
{
    setInputMask(m_record->editMask());
    setAlignment(m_record->alignment() | Qt::AlignVCenter);
    // Without direct input the field is read-only, though its text can still be set through
    // showValueText.
    setReadOnly(!m_record->directInput());
}

bool TFieldRecordEdit::refuses(QChar c) const
{
    return !m_record->isValidChar(c);
}

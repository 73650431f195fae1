#include "FlatDataEdit.h"

#include "db/Table.h"
#include "platform/Dialogs.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

// ---------------------------------------------------------------- binding

TEntryBinding::TEntryBinding(QWidget* control, Access access) : m_control(control), m_access(std::move(access))
{
    m_link.onDataChange = [this] {
        m_typed = false;
        m_typedText.clear();
        load();
    };
    m_link.onEditingChange = [this] { updateReadOnly(); };
    m_link.onActiveChange = [this] { updateReadOnly(); };
    m_link.onUpdateData = [this] { store(); };
    updateReadOnly();
}

void TEntryBinding::setReadOnly(bool on)
{
    m_readOnly = on;
    updateReadOnly();
}

void TEntryBinding::updateReadOnly()
{
    m_access.setReadOnly(m_readOnly || !m_link.editing());
}

void TEntryBinding::load()
{
    m_loading = true;
    TField* f = m_link.field();
    if (!f)
        m_access.setText(QString());
    else if (m_control->hasFocus() && f->canModify())
        m_access.setText(f->asString());
    else
        m_access.setText(f->displayText());
    m_loading = false;
}

void TEntryBinding::store()
{
    if (TField* f = m_link.field())
        f->setAsString(m_access.text());
}

void TEntryBinding::textChanged()
{
    if (m_loading)
        return;
    m_link.setModified();
    if (m_typed)
        m_typedText = m_access.text();
}

bool TEntryBinding::keyPress(QKeyEvent* e)
{
    const QString typed = e->text();
    const bool printable = !typed.isEmpty() && typed.at(0).unicode() >= 32 && typed.at(0).unicode() != 127;
    TField* f = m_link.field();
    if (printable && f && !(e->modifiers() & Qt::ControlModifier) && !f->isValidChar(typed.at(0))) {
        Dialogs::beep();
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        m_link.reset();
        m_access.selectAll();
        return true;
    }
    const bool typing = printable || e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete
                        || e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)
                        || (e->key() == Qt::Key_Insert && (e->modifiers() & Qt::ShiftModifier))
                        || (multiLine && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter));
    if (typing) {
        if (m_readOnly || !m_link.canModify())
            return true;
        bool editing = false;
        if (!Dialogs::guarded(m_control, [&] { editing = m_link.edit(); }) || !editing)
            return true;
        if (!m_typed) {
            m_typed = true;
            m_typedText = m_access.text();
        }
    }
    return false;
}

void TEntryBinding::focusIn()
{
    if (!m_link.modified())
        load();
}

bool TEntryBinding::focusOut()
{
    if (!m_link.field())
        return true;
    const bool ok = Dialogs::guarded(m_control, [this] {
        if (m_link.modified() && m_link.editing())
            m_link.updateRecord();
    });
    if (!ok) {
        m_access.selectAll();
        QTimer::singleShot(0, m_control, [c = m_control] { c->setFocus(); });
        return false;
    }
    if (!m_link.modified())
        load();
    return true;
}

// ---------------------------------------------------------------- line edit

TFlatDataEdit::TFlatDataEdit(QWidget* parent)
    : QLineEdit(parent),
      m_binding(this, {[this] { return QLineEdit::text(); }, [this](const QString& t) { QLineEdit::setText(t); },
                       [this](bool on) { QLineEdit::setReadOnly(on); }, [this] { QLineEdit::selectAll(); }})
{
    setFrame(false);
    connect(this, &QLineEdit::textChanged, this, [this] { m_binding.textChanged(); });
}

void TFlatDataEdit::setColors(const QColor& background)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, background);
    setPalette(p);
}

void TFlatDataEdit::keyPressEvent(QKeyEvent* event)
{
    if (!m_binding.keyPress(event))
        QLineEdit::keyPressEvent(event);
}

namespace {
// Moving between the window's own controls, not the window losing or
// regaining the activation.
bool withinWindow(const QFocusEvent* event)
{
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}
} // namespace

void TFlatDataEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_binding.focusIn();
    if (withinWindow(event))
        Q_EMIT entered();
}

void TFlatDataEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (m_binding.focusOut() && withinWindow(event))
        Q_EMIT left();
}

void TFlatDataEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    Q_EMIT clickedByMouse();
}

TFlatDataEditDate::TFlatDataEditDate(QWidget* parent) : TFlatDataEdit(parent) {}

// ---------------------------------------------------------------- memo

TFlatDataMemo::TFlatDataMemo(QWidget* parent)
    : QPlainTextEdit(parent),
      m_binding(this, {[this] { return toPlainText(); },
                       [this](const QString& t) {
                           setPlainText(t);
                           setAlignment(m_alignment);
                       },
                       [this](bool on) { QPlainTextEdit::setReadOnly(on); }, [this] { selectAll(); }})
{
    m_binding.multiLine = true;
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { m_binding.textChanged(); });
}

void TFlatDataMemo::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(alignment);
    document()->setDefaultTextOption(option);
}

void TFlatDataMemo::keyPressEvent(QKeyEvent* event)
{
    if (!m_binding.keyPress(event))
        QPlainTextEdit::keyPressEvent(event);
}

void TFlatDataMemo::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    m_binding.focusIn();
}

void TFlatDataMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    m_binding.focusOut();
}

// ---------------------------------------------------------------- rich edit

TFlatDataRichEdit::TFlatDataRichEdit(QWidget* parent)
    : QTextEdit(parent),
      m_binding(this, {[this] { return toPlainText(); }, [this](const QString& t) { setPlainText(t); },
                       [this](bool on) { QTextEdit::setReadOnly(on); }, [this] { selectAll(); }})
{
    m_binding.multiLine = true;
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextEdit::textChanged, this, [this] { m_binding.textChanged(); });
}

void TFlatDataRichEdit::keyPressEvent(QKeyEvent* event)
{
    if (!m_binding.keyPress(event))
        QTextEdit::keyPressEvent(event);
}

void TFlatDataRichEdit::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    m_binding.focusIn();
}

void TFlatDataRichEdit::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    m_binding.focusOut();
}

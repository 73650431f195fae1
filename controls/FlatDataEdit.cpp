/*
 * Binds Qt text controls to one database field through TEntryBinding and draws them flat. Each
 * control (line edit, date edit, plain memo, rich edit) hands its binding an Access set of lambdas
 * over its own text, read-only state, selection and optional length limit, then forwards key,
 * focus and context-menu events to it. Field changes arrive through the link's callbacks and reach
 * the control through load(). A key that types starts editing in keyPress(), and the text goes
 * back to the field through store() when the link asks for it, or on updateRecord when the focus
 * moves on. FlatFrame::paint draws the shared border after each control's own painting.
 */
#include "FlatDataEdit.h"

#include <algorithm>

#include "CalendarPopup.h"
#include "db/NumText.h"
#include "db/Table.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

// ---------------------------------------------------------------- binding

TEntryBinding::TEntryBinding(QWidget* control, Access access)
    : m_control(control), m_access(std::move(access))
{
    // New record data discards any typing state, so typedText stops reflecting old input, and then
    // shows the new value.
    m_link.onDataChange = [this] {
        m_typed = false;
        m_typedText.clear();
        load();
    };
    // The control is writable only while the link edits, so both a change of editing and a change
    // of activity recompute it.
    m_link.onEditingChange = [this] { updateReadOnly(); };
    m_link.onActiveChange = [this] { updateReadOnly(); };
    m_link.onUpdateData = [this] { store(); };
    // Run once here so the control's read-only state matches the link from the start.
    updateReadOnly();
}

void TEntryBinding::setReadOnly(bool on)
{
    m_readOnly = on;
    updateReadOnly();
}

void TEntryBinding::updateReadOnly()
{
    // Read-only whenever it was asked for or the link is not editing. Typing while the table
    // browses gets through only after keyPress has started editing.
    m_access.setReadOnly(m_readOnly || !m_link.editing());
}

void TEntryBinding::load()
{
    TField* f = m_link.field();
    // Only string fields with a positive size cap the length, and only controls that supply
    // setMaxLength. The memo and the rich edit pass none.
    if (f && f->dataType() == ftString && f->size() > 0 && m_access.setMaxLength)
        m_access.setMaxLength(f->size());
    // While focused and modifiable the control shows the field's edit string, so the user works on
    // the stored value. Otherwise it shows the formatted display text. Without a field the text is
    // empty.
    QString text;
    if (f)
        text = (m_control->hasFocus() && f->canModify()) ? f->asString() : f->displayText();
    // The same text is not set again, so the selection stays as it is.
    if (text == m_access.text())
        return;
    // m_loading tells textChanged that this change comes from the field, so showing a value never
    // marks the link modified.
    m_loading = true;
    m_access.setText(text);
    m_loading = false;
}

void TEntryBinding::store()
{
    // Without a field there is nothing to write and the text is dropped.
    if (TField* f = m_link.field())
        f->setAsString(m_access.text());
}

void TEntryBinding::textChanged()
{
    if (m_loading)
        return;
    m_link.setModified();
    // While the user types, each new text is kept, so typedText survives the field later showing
    // the value in its own format.
    if (m_typed)
        m_typedText = m_access.text();
}

bool TEntryBinding::keyPress(QKeyEvent* e)
{
    const QString typed = e->text();
    // Printable means a non-empty text whose first unit is neither a C0 control nor DEL. Enter
    // gives "\r" (13), so it is not printable.
    const bool printable = !typed.isEmpty() && typed.at(0).unicode() >= 32 && typed.at(0).unicode() != 127;
    TField* f = m_link.field();
    // A printable character that the field refuses is swallowed with a beep. Ctrl combinations
    // pass, so shortcuts keep working.
    if (printable && f && !(e->modifiers() & Qt::ControlModifier) && !f->isValidChar(typed.at(0))) {
        Dialogs::beep();
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        // Escape hands the reset to the link and selects the whole text. The key is consumed.
        m_link.reset();
        m_access.selectAll();
        return true;
    }
    // Keys that would change the text: printable characters, Backspace, Delete, paste, cut,
    // Shift+Insert and, in multi-line controls only, Return and Enter.
    const bool typing = printable || e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete ||
                        e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
                        (e->key() == Qt::Key_Insert && (e->modifiers() & Qt::ShiftModifier)) ||
                        (multiLine && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter));
    if (typing) {
        // Such keys are swallowed when the field may not change, so they never alter a read-only
        // control.
        if (m_readOnly || !m_link.canModify())
            return true;
        bool editing = false;
        // Editing starts before the key reaches the control. If the guarded call fails or edit()
        // returns false, the key is dropped.
        if (!Dialogs::guarded(m_control, [&] { editing = m_link.edit(); }) || !editing)
            return true;
        // The text before the first keystroke seeds typedText.
        if (!m_typed) {
            m_typed = true;
            m_typedText = m_access.text();
        }
    }
    // false lets the control handle the key itself.
    return false;
}

void TEntryBinding::offerCutAndPaste(QMenu* menu, bool hasSelection, const std::function<void()>& cut,
                                     const std::function<void()>& paste)
{
    // When the field cannot change, the menu's cut and paste entries are left as the control set
    // them.
    if (!mayChange())
        return;
    for (QAction* action : menu->actions()) {
        // Actions are matched by object name. contextMenuEvent gives the line edit's actions these
        // names before calling here.
        const bool isCut = action->objectName() == QLatin1String("edit-cut");
        const bool isPaste = action->objectName() == QLatin1String("edit-paste");
        if (!isCut && !isPaste)
            continue;
        // Cut needs a selection and paste needs non-empty clipboard text, whatever read-only state
        // the control had when it built the menu.
        action->setEnabled(isCut ? hasSelection : !QGuiApplication::clipboard()->text().isEmpty());
        // The edit's own handling does nothing while the table browses.
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        // The replacement handler starts editing first, as keyPress does, and only then runs the
        // control's cut or paste. The callbacks are captured by value, so they outlive this call.
        QObject::connect(action, &QAction::triggered, m_control, [this, isCut, cut, paste] {
            bool editing = false;
            if (!Dialogs::guarded(m_control, [&] { editing = m_link.edit(); }) || !editing)
                return;
            if (!m_typed) {
                m_typed = true;
                m_typedText = m_access.text();
            }
            isCut ? cut() : paste();
        });
    }
}

void TEntryBinding::focusIn()
{
    // A modified text belongs to the user and stays. Otherwise the newly focused control switches
    // to the field's edit text.
    if (!m_link.modified())
        load();
}

bool TEntryBinding::focusOut(Qt::FocusReason reason)
{
    // A message box or pop-up taking the activation is no leaving: the text
    // stays as it is, and reaches the field when the focus moves on within
    // the window or a post asks for it. (Writing it here would report a bad
    // text a second time over the box that is reporting it.)
    if (!m_link.field() || !movesWithinWindow(reason))
        return true;
    // The record is written only when there is a pending change and the link edits. Any failure
    // comes back from the guard as false.
    const bool ok = Dialogs::guarded(m_control, [this] {
        if (m_link.modified() && m_link.editing())
            m_link.updateRecord();
    });
    if (!ok) {
        // On failure the text is selected for correction. The focus is taken back through a zero
        // timer, because the focus change is still in progress inside this handler.
        m_access.selectAll();
        QTimer::singleShot(0, m_control, [c = m_control] { c->setFocus(); });
        return false;
    }
    // After a successful write the control loses focus, so load now shows the display text.
    if (!m_link.modified())
        load();
    return true;
}

// ---------------------------------------------------------------- look

void FlatFrame::paint(QWidget* control, bool hot, const QColor& background)
{
    // Draws three one-pixel rings from the edge inward over what the control painted. The outer
    // ring is sunken when hot and face-coloured otherwise, the middle ring is face-coloured, and
    // the inner ring takes the background colour.
    QPainter p(control);
    const QRect r = control->rect();
    const QColor face = control->palette().color(QPalette::Button);
    const auto ring = [&p](const QRect& rect, const QColor& c) {
        p.setPen(c);
        p.setBrush(Qt::NoBrush);
        // The rect shrinks by one because drawRect with a one-pixel pen covers one pixel past its
        // width and height.
        p.drawRect(rect.adjusted(0, 0, -1, -1));
    };
    if (hot) {
        // Sunken edge: dark above and left, light below and right.
        p.setPen(control->palette().color(QPalette::Dark));
        p.drawLine(r.left(), r.bottom(), r.left(), r.top());
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.setPen(control->palette().color(QPalette::Light));
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
    } else {
        ring(r, face);
    }
    ring(r.adjusted(1, 1, -1, -1), face);
    // On a 100x20 control this inner ring covers x 2..97 and y 2..17.
    ring(r.adjusted(2, 2, -2, -2), background);
}

// ---------------------------------------------------------------- line edit

TFlatDataEdit::TFlatDataEdit(QWidget* parent)
    : QLineEdit(parent),
      m_binding(this,
                {[this] { return QLineEdit::text(); }, [this](const QString& t) { QLineEdit::setText(t); },
                 [this](bool on) { QLineEdit::setReadOnly(on); }, [this] { QLineEdit::selectAll(); },
                 [this](int n) {
                     if (QLineEdit::maxLength() != n) // setting it anew drops the selection
                         QLineEdit::setMaxLength(n);
                 }})
{
    // No native frame, because FlatFrame::paint draws the border. The margins keep the text clear
    // of its rings.
    setFrame(false);
    setTextMargins(2, 1, 2, 1);
    setAttribute(Qt::WA_Hover);
    m_color = palette().color(QPalette::Base);
    m_colorDisable = palette().color(QPalette::Button);
    // Sets the height once here; changeEvent repeats it whenever the font changes.
    fitHeight();
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The line edit's own limit cuts by UTF-16 units and may leave half
        // of an emoji behind; that half goes, the rest stays as typed.
        const QString whole = cutToFieldSize(text, 0);
        if (whole.size() != text.size()) {
            const int cursor = cursorPosition();
            // Setting the text raises textChanged again, so this pass returns without reporting to
            // the binding.
            QLineEdit::setText(whole);
            setCursorPosition(std::min(cursor, int(whole.size())));
            return;
        }
        m_binding.textChanged();
    });
    // What the user types or pastes is one line of text: a pasted line
    // break or tab becomes a space, other control characters (a NUL from a
    // PDF, an escape) go, so that none reaches the table and the export.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString clean = singleLine(text);
        if (clean == text)
            return;
        // The cursor moves back by the number of units removed. Pasting "a\r\nb" at the end of "x"
        // gives "xa\r\nb" (5), cleaned to "xa b" (4), so the cursor goes from 5 to 4. The clamp
        // keeps it within the text.
        const int cursor = cursorPosition() - int(text.size() - clean.size());
        QLineEdit::setText(clean);
        setCursorPosition(std::clamp(cursor, 0, int(clean.size())));
    });
}

// A run of break characters becomes one space, and leading breaks give none: "\ta\r\nb" becomes "a
// b". A trailing break still leaves one trailing space.
QString TFlatDataEdit::singleLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool spaced = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool breaks = u == u'\n' || u == u'\r' || u == u'\t' || u == 0x2028 || u == 0x2029;
        if (breaks) {
            if (!spaced && !out.isEmpty())
                out += QLatin1Char(' ');
            spaced = true;
            continue;
        }
        // Units below 0x20 and 0x7F to 0x9F are dropped. A dropped control character does not end
        // a run of breaks.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            continue;
        out += c;
        spaced = false;
    }
    return out;
}

void TFlatDataEdit::setColor(const QColor& background)
{
    m_color = background;
    applyBackground();
}

void TFlatDataEdit::setColorDisable(const QColor& background)
{
    m_colorDisable = background;
    applyBackground();
}

void TFlatDataEdit::applyBackground()
{
    QPalette p = palette();
    // The normal Base colour follows background(), which depends on the current enabled state. The
    // disabled group gets m_colorDisable of its own.
    p.setColor(QPalette::Base, background());
    p.setColor(QPalette::Disabled, QPalette::Base, m_colorDisable);
    setPalette(p);
    update();
}

// The height of the font's text plus 8 pixels, whatever the font.
void TFlatDataEdit::fitHeight()
{
    resize(width(), fontMetrics().height() + 8);
}

void TFlatDataEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    // The frame is painted after the line edit so that its rings lie over the edges. The inner
    // ring uses the same background as the palette.
    FlatFrame::paint(this, hot(), background());
}

void TFlatDataEdit::enterEvent(QEnterEvent* event)
{
    QLineEdit::enterEvent(event);
    // m_mouseOver feeds hot(), and update repaints the frame sunken.
    m_mouseOver = true;
    update();
    Q_EMIT mouseEntered();
}

void TFlatDataEdit::leaveEvent(QEvent* event)
{
    QLineEdit::leaveEvent(event);
    m_mouseOver = false;
    update();
    Q_EMIT mouseLeft();
}

void TFlatDataEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // Enabling or disabling switches background() between the two colours, so the palette is set
    // again.
    if (event->type() == QEvent::EnabledChange)
        applyBackground();
    else if (event->type() == QEvent::FontChange)
        fitHeight();
}

void TFlatDataEdit::keyPressEvent(QKeyEvent* event)
{
    if (!m_binding.keyPress(event))
        QLineEdit::keyPressEvent(event);
}

bool TEntryBinding::movesWithinWindow(Qt::FocusReason reason)
{
    // Only a loss or regain of activation, or a pop-up, is excluded. Tab, mouse, shortcut and
    // other reasons all count as moves.
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

void TFlatDataEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_binding.focusIn();
    // The binding loads first, because setting the text drops the selection that follows.
    if (m_selectAllOnEntry && TEntryBinding::movesWithinWindow(event->reason())) {
        // A click places the cursor after the focus came: select after it.
        m_enteredByMouse = event->reason() == Qt::MouseFocusReason;
        if (!m_enteredByMouse)
            selectAll();
    }
    // entered and left fire only for moves within the window, so a message box does not make the
    // field report leaving and coming back.
    if (TEntryBinding::movesWithinWindow(event->reason()))
        Q_EMIT entered();
}

void TFlatDataEdit::focusOutEvent(QFocusEvent* event)
{
    // A pending select-on-click is cancelled if the focus leaves before the press arrives.
    m_enteredByMouse = false;
    QLineEdit::focusOutEvent(event);
    // left is withheld when the write back failed, because the focus is being taken back.
    if (m_binding.focusOut(event->reason()) && TEntryBinding::movesWithinWindow(event->reason()))
        Q_EMIT left();
}

void TFlatDataEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // A read-only line edit leaves cut and paste out of its menu; while the
    // table browses, the field is read-only only until typing starts.
    const bool readOnly = isReadOnly();
    if (m_binding.mayChange())
        QLineEdit::setReadOnly(false);
    QMenu* menu = createStandardContextMenu();
    QLineEdit::setReadOnly(readOnly);
    // The line edit names its actions by text only; name them as the text
    // edits do.
    for (QAction* action : menu->actions()) {
        // The part before a tab drops the shortcut text. The comparison uses Qt's own translated
        // captions, so it matches in any language.
        const QString text = action->text().section(QLatin1Char('\t'), 0, 0);
        if (text == QCoreApplication::translate("QLineEdit", "Cu&t"))
            action->setObjectName(QStringLiteral("edit-cut"));
        else if (text == QCoreApplication::translate("QLineEdit", "&Paste"))
            action->setObjectName(QStringLiteral("edit-paste"));
    }
    m_binding.offerCutAndPaste(
        menu, hasSelectedText(), [this] { cut(); }, [this] { paste(); });
    // popup() does not block, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TFlatDataEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    // The first press after a mouse entry selects all once QLineEdit has placed the cursor. Later
    // presses behave normally.
    if (m_enteredByMouse) {
        m_enteredByMouse = false;
        selectAll();
    }
    Q_EMIT clickedByMouse();
}

// ---------------------------------------------------------------- date

TFlatDataEditDate::TFlatDataEditDate(QWidget* parent) : TFlatDataEdit(parent)
{
    setMouseTracking(true);
    // The right margin keeps text clear of the drop-down button plus the frame rings. It is
    // recomputed on each resize.
    setTextMargins(2, 1, buttonWidth() + 4, 1);
}

int TFlatDataEditDate::buttonWidth() const
{
    // The button is two pixels narrower than the style's scroll bar extent, so a 16-pixel extent
    // gives 14.
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) - 2;
}

void TFlatDataEditDate::resizeEvent(QResizeEvent* event)
{
    TFlatDataEdit::resizeEvent(event);
    setTextMargins(2, 1, buttonWidth() + 4, 1);
}

void TFlatDataEditDate::paintEvent(QPaintEvent* event)
{
    TFlatDataEdit::paintEvent(event);
    QPainter p(this);
    QStyleOption option;
    option.initFrom(this);
    // The arrow sits inside the rings, 3 pixels in from the top, the bottom and the right edge.
    option.rect = QRect(width() - buttonWidth() - 3, 3, buttonWidth(), height() - 6);
    if (!isEnabled())
        option.state &= ~QStyle::State_Enabled;
    if (m_buttonDown)
        option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &p, this);
}

void TFlatDataEditDate::mouseMoveEvent(QMouseEvent* event)
{
    TFlatDataEdit::mouseMoveEvent(event);
    setCursor(event->position().x() >= width() - 21 ? Qt::ArrowCursor : Qt::IBeamCursor);
}

void TFlatDataEditDate::mousePressEvent(QMouseEvent* event)
{
    // A left press in the rightmost buttonWidth()+2 pixels opens the calendar. It is not passed
    // on, so the cursor stays put.
    if (event->button() == Qt::LeftButton && event->position().x() >= width() - (buttonWidth() + 2)) {
        m_buttonDown = true;
        update();
        dropDown();
        return;
    }
    TFlatDataEdit::mousePressEvent(event);
}

void TFlatDataEditDate::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_buttonDown) {
        m_buttonDown = false;
        update();
    }
    TFlatDataEdit::mouseReleaseEvent(event);
}

void TFlatDataEditDate::dropDown()
{
    // The callback runs before the popup is built.
    if (onDropDown)
        onDropDown();
    TField* f = m_binding.link().field();
    // Starts at the field's date. A missing or null field, or an invalid date, gives today.
    const QDate start = (f && !f->isNull()) ? f->asDate() : Clock::today();
    // The popup is a child of this edit. The destroyed connection clears m_popup and the pressed
    // look when it goes.
    m_popup = new TCalendarPopup(start.isValid() ? start : Clock::today(), m_calendarButtonCaption, this);
    connect(m_popup, &TCalendarPopup::datePicked, this, [this](const QDate& d) { pick(d); });
    connect(m_popup, &QObject::destroyed, this, [this] {
        m_popup = nullptr;
        m_buttonDown = false;
        update();
    });
    m_popup->showUnder(this);
}

void TFlatDataEditDate::pick(const QDate& date)
{
    TFieldDataLink& link = m_binding.link();
    // With no data source, no field, or a read-only control, the pick is ignored.
    if (!link.dataSource() || !link.field() || dataReadOnly())
        return;
    // Editing starts first, then the date goes to the field as text through NumText::formatDate.
    // Failures are reported over the window by the guard.
    Dialogs::guarded(window(), [&] {
        if (link.edit())
            link.field()->setAsString(NumText::formatDate(date));
    });
}

// ---------------------------------------------------------------- memo

TFlatDataMemo::TFlatDataMemo(QWidget* parent)
    : QPlainTextEdit(parent), m_binding(this, {[this] { return toPlainText(); },
                                               [this](const QString& t) {
                                                   setPlainText(t);
                                                   // Alignment is applied again after each load, as
                                                   // setText does.
                                                   setAlignment(m_alignment);
                                               },
                                               [this](bool on) { QPlainTextEdit::setReadOnly(on); },
                                               [this] { selectAll(); },
                                               {}})
{
    // Makes Return and Enter count as typing keys in keyPress.
    m_binding.multiLine = true;
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(3, 3, 3, 3);
    setAttribute(Qt::WA_Hover);
    // Tab moves the focus instead of inserting a tab character.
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
    // The viewport and the frame are repainted so that the rings lose the sunken look.
    m_binding.focusOut(event->reason());
    viewport()->update();
    update();
}

void TFlatDataMemo::contextMenuEvent(QContextMenuEvent* event)
{
    const bool readOnly = isReadOnly();
    if (m_binding.mayChange())
        QPlainTextEdit::setReadOnly(false);
    QMenu* menu = createStandardContextMenu(event->pos());
    QPlainTextEdit::setReadOnly(readOnly);
    m_binding.offerCutAndPaste(
        menu, textCursor().hasSelection(), [this] { cut(); }, [this] { paste(); });
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool TFlatDataMemo::event(QEvent* event)
{
    // The rings are painted after the base handling so that they cover the edge. Hot means focus
    // or mouse, as in the line edit. Enter, leave and focus-in only trigger a repaint to refresh
    // that look.
    const bool handled = QPlainTextEdit::event(event);
    if (event->type() == QEvent::Paint)
        FlatFrame::paint(this, hasFocus() || underMouse(), palette().color(QPalette::Base));
    else if (event->type() == QEvent::Enter || event->type() == QEvent::Leave ||
             event->type() == QEvent::FocusIn)
        update();
    return handled;
}

// ---------------------------------------------------------------- rich edit

TFlatDataRichEdit::TFlatDataRichEdit(QWidget* parent)
    : QTextEdit(parent), m_binding(this, {[this] { return toPlainText(); },
                                          [this](const QString& t) { setPlainText(t); },
                                          [this](bool on) { QTextEdit::setReadOnly(on); },
                                          [this] { selectAll(); },
                                          {}})
{
    m_binding.multiLine = true;
    // Pasting inserts plain text only, matching the plain text the binding loads and stores.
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
    m_binding.focusOut(event->reason());
}

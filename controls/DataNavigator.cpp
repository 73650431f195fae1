/*
 * Keeps a row of ten flat tool buttons, indexed by TNavigateBtn, over the linked table. The
 * buttons are made once, in enum order. m_visible chooses which ones are laid out, and captions
 * and hints fall back to the Kinds table. The TDataLink notifications feed updateButtons, which
 * enables each button as the table's state allows. Every click goes through btnClick, which runs
 * beforeAction, then the table operation, then onClick. Once the navigator is made a tab stop,
 * Left and Right move a mark among the visible buttons, Space clicks the marked one, and the event
 * filter draws its focus frame.
 */
#include "DataNavigator.h"

#include "db/Table.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolButton>

namespace
{
// There is one row per button, in TNavigateBtn order from nbFirst, so Kinds[k] describes the
// button of kind k; the loops' count of 10 is this table's length.
struct Kind {
    const char* caption;
    const char* hint;
    const char* picture; // resource "FLATBN_" + picture
};
const Kind Kinds[] = {
    {"First", "FirstRecord", "FIRST"},  {"Prior", "PriorRecord", "PRIOR"},
    {"Next", "NextRecord", "NEXT"},     {"Last", "LastRecord", "LAST"},
    {"New", "NewRecord", "INSERT"},     {"Delete", "DeleteRecord", "DELETE"},
    {"Edit", "EditRecord", "EDIT"},     {"Save", "SaveEdit", "POST"},
    {"Cancel", "CancelEdit", "CANCEL"}, {"Refresh", "RefreshRecord", "REFRESH"},
};
} // namespace

TFlatDataNavigator::TFlatDataNavigator(QWidget* parent) : QWidget(parent)
{
    for (int k = 0; k < 10; ++k) {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setIcon(QIcon(QStringLiteral(":/pictures/FLATBN_%1.svg").arg(QLatin1String(Kinds[k].picture))));
        b->setFocusPolicy(Qt::NoFocus);
        // Only Prior and Next repeat while held: first after 400 ms, then every 100 ms.
        if (k == nbPrior || k == nbNext) {
            b->setAutoRepeat(true);
            b->setAutoRepeatDelay(400);
            b->setAutoRepeatInterval(100);
        }
        connect(b, &QToolButton::clicked, this, [this, k] { btnClick(TNavigateBtn(k)); });
        // A mouse press marks this button for Space and gives the navigator the focus if it is a
        // tab stop. Every button repaints so that the previous mark's frame disappears.
        connect(b, &QToolButton::pressed, this, [this, k] {
            m_focused = TNavigateBtn(k);
            if (focusPolicy() & Qt::TabFocus)
                setFocus(Qt::MouseFocusReason);
            update();
            for (QToolButton* other : m_buttons)
                other->update();
        });
        // The filter draws the marked button's focus frame and repaints the navigator when a
        // button gains or loses focus.
        b->installEventFilter(this);
        m_buttons[size_t(k)] = b;
        // Every button starts out visible.
        m_visible.insert(TNavigateBtn(k));
    }
    applyTexts();
    // The buttons take no focus either, so Left, Right and Space work only after a caller gives
    // the navigator a tab focus policy.
    setFocusPolicy(Qt::NoFocus); // not a tab stop unless made one
    resize(241, 25);
    // Without a data source there is no table yet, so this disables every button.
    updateButtons(true, true);
}

void TFlatDataNavigator::setDataSource(TDataSource* source)
{
    // Recomputes every button's enabled state for the new source's table.
    TDataLink::setDataSource(source);
    updateButtons(true, true);
}

void TFlatDataNavigator::setButtonsVisible(const QSet<TNavigateBtn>& kinds)
{
    m_visible = kinds;
    layoutButtons();
}

namespace
{
// The names follow TNavigateBtn order, with index k naming kind k; the buttonsVisible property
// reads and writes these names.
const char* const KindNames[] = {"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                                 "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
} // namespace

void TFlatDataNavigator::setButtonsVisible(const QStringList& kinds)
{
    // Names not in the table are ignored, and an empty list hides every button.
    QSet<TNavigateBtn> visible;
    for (int k = 0; k < int(std::size(KindNames)); ++k)
        if (kinds.contains(QLatin1String(KindNames[k])))
            visible.insert(TNavigateBtn(k));
    setButtonsVisible(visible);
}

QStringList TFlatDataNavigator::buttonsVisibleNames() const
{
    QStringList out;
    for (int k = 0; k < int(std::size(KindNames)); ++k)
        if (m_visible.contains(TNavigateBtn(k)))
            out << QLatin1String(KindNames[k]);
    return out;
}

void TFlatDataNavigator::setButtonsShowCaption(bool on)
{
    m_showCaption = on;
    applyTexts();
}

void TFlatDataNavigator::setButtonsCaption(const QStringList& captions)
{
    m_captions = captions;
    applyTexts();
}

void TFlatDataNavigator::setHints(const QStringList& hints)
{
    m_hints = hints;
    applyTexts();
}

void TFlatDataNavigator::applyTexts()
{
    for (int k = 0; k < 10; ++k) {
        QToolButton* b = m_buttons[size_t(k)];
        // value(k) gives an empty string past the list's end. Together with empty entries, this
        // means a short list changes only the buttons it names: {"", "Back"} keeps "First" and
        // shows "Back" on Prior.
        const QString caption =
            m_captions.value(k).isEmpty() ? QString::fromLatin1(Kinds[k].caption) : m_captions[k];
        const QString hint = m_hints.value(k).isEmpty() ? QString::fromLatin1(Kinds[k].hint) : m_hints[k];
        b->setText(caption);
        b->setToolTip(hint);
        b->setToolButtonStyle(m_showCaption ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    }
}

void TFlatDataNavigator::layoutButtons()
{
    // Counts the visible buttons.
    int n = 0;
    for (int k = 0; k < 10; ++k)
        n += m_visible.contains(TNavigateBtn(k)) ? 1 : 0;
    // Holding n at least 1 keeps the width division defined when every button is hidden.
    n = std::max(n, 1);
    // Each visible button gets an equal whole-pixel share, at least 20 pixels, and a height of at
    // least 18. For example, a width of 241 with 10 visible buttons gives 24 each, and a width of
    // 100 gives 20 each, so the row reaches 200 pixels.
    const int w = std::max(width(), n * 20) / n;
    int x = 0;
    for (int k = 0; k < 10; ++k) {
        QToolButton* b = m_buttons[size_t(k)];
        if (m_visible.contains(TNavigateBtn(k))) {
            b->setGeometry(x, 0, w, std::max(height(), 18));
            b->show();
            x += w;
        } else {
            // Hidden buttons are parked just right of the navigator as well as hidden.
            b->setGeometry(width() + 1, 0, w, height());
            b->hide();
        }
    }
}

void TFlatDataNavigator::resizeEvent(QResizeEvent*)
{
    layoutButtons();
}

void TFlatDataNavigator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Disabling the navigator disables every button, and enabling it again restores their states
    // from the table.
    if (event->type() == QEvent::EnabledChange)
        updateButtons(true, true);
}

void TFlatDataNavigator::keyPressEvent(QKeyEvent* event)
{
    // Moves the mark one place, wrapping modulo 10 and skipping hidden buttons; the +10 keeps the
    // index non-negative, so Left from First checks Refresh next. With First, Next and Last
    // visible, Right from Last wraps to First. With no button visible, ten steps return the mark
    // to where it was.
    const auto step = [this](int direction) {
        int k = int(m_focused);
        for (int n = 0; n < 10; ++n) {
            k = (k + direction + 10) % 10;
            if (m_visible.contains(TNavigateBtn(k)))
                break;
        }
        m_focused = TNavigateBtn(k);
        for (QToolButton* b : m_buttons)
            b->update();
    };
    switch (event->key()) {
    case Qt::Key_Left:
        step(-1);
        break;
    case Qt::Key_Right:
        step(1);
        break;
    case Qt::Key_Space:
        // Space clicks only a marked button that is both enabled and visible.
        if (button(m_focused)->isEnabled() && m_visible.contains(m_focused))
            btnClick(m_focused);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

// The marked button shows a focus rectangle 3 pixels inside its edge,
// moved by 1 pixel while pressed.
bool TFlatDataNavigator::eventFilter(QObject* watched, QEvent* event)
{
    // The filter removes itself, re-sends the paint event so the button paints itself normally,
    // reinstalls itself, and then draws the frame on top. Without the removal, sendEvent would
    // reach this filter again. Returning true keeps the original event from painting the button a
    // second time.
    if (event->type() == QEvent::Paint && hasFocus() && watched == button(m_focused)) {
        auto* b = static_cast<QToolButton*>(watched);
        b->removeEventFilter(this);
        QApplication::sendEvent(b, event);
        b->installEventFilter(this);
        QPainter p(b);
        QStyleOptionFocusRect option;
        option.initFrom(b);
        option.rect = b->rect().adjusted(3, 3, -3, -3).translated(b->isDown() ? 1 : 0, b->isDown() ? 1 : 0);
        b->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, b);
        return true;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QWidget::eventFilter(watched, event);
}

void TFlatDataNavigator::updateButtons(bool data, bool editing)
{
    // With the navigator disabled, or no active link and table, every button is disabled.
    TTable* t = active() ? dataSet() : nullptr;
    if (!isEnabled() || !t) {
        for (QToolButton* b : m_buttons)
            b->setEnabled(false);
        return;
    }
    const bool canModify = t->canModify();
    // On the data side, First and Prior are off at bof and Next and Last are off at eof. Delete
    // stays off when bof and eof hold together.
    if (data) {
        button(nbFirst)->setEnabled(!t->bof());
        button(nbPrior)->setEnabled(!t->bof());
        button(nbNext)->setEnabled(!t->eof());
        button(nbLast)->setEnabled(!t->eof());
        button(nbDelete)->setEnabled(canModify && !(t->bof() && t->eof()));
    }
    // On the editing side, Edit is on only while not editing, and Post and Cancel only while
    // editing. Insert and Refresh follow canModify alone.
    if (editing) {
        const bool isEditing = TDataLink::editing();
        button(nbInsert)->setEnabled(canModify);
        button(nbRefresh)->setEnabled(canModify);
        button(nbEdit)->setEnabled(canModify && !isEditing);
        button(nbPost)->setEnabled(canModify && isEditing);
        button(nbCancel)->setEnabled(canModify && isEditing);
    }
}

void TFlatDataNavigator::btnClick(TNavigateBtn kind)
{
    // Without an active table, neither beforeAction nor any operation runs.
    TTable* t = active() ? dataSet() : nullptr;
    if (t) {
        if (beforeAction)
            beforeAction(this, kind);
        Dialogs::guarded(window(), [&] {
            switch (kind) {
            case nbFirst:
                t->first();
                break;
            case nbPrior:
                t->prior();
                break;
            case nbNext:
                t->next();
                break;
            case nbLast:
                t->last();
                break;
            case nbInsert:
                t->insert();
                // With alwaysPostAfterInsert, the new record is posted immediately.
                if (alwaysPostAfterInsert)
                    t->post();
                break;
            case nbDelete:
                // Unless confirmDelete is off, the user must confirm in a dialog titled with the
                // application's display name; declining deletes nothing.
                if (!confirmDelete ||
                    Dialogs::confirm(window(), QApplication::applicationDisplayName(), confirmDeleteMessage))
                    t->deleteRecord();
                break;
            case nbEdit:
                t->edit();
                break;
            case nbPost:
                t->post();
                break;
            case nbCancel:
                t->cancel();
                break;
            case nbRefresh:
                t->refresh();
                break;
            case nbCustom:
                break; // the navigator has no such button
            }
        });
    }
    // onClick runs after every click, even with no table or after a declined delete.
    if (onClick)
        onClick(this, kind);
}

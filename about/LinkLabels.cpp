/*
 * Link-like labels. The base class tracks hover by swapping in the hand cursor and an underlined
 * font on entry, and endHover undoes both on leave, hide or destruction. It also turns a left
 * press and release into clicked and a left double click into doubleClicked. The web label opens
 * its caption as an address on a click, and the mail label starts a Mailto target on a double
 * click. When the desktop opens nothing, both show a box with the address so it can be copied.
 */
#include "LinkLabels.h"

#include "platform/Dialogs.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QMouseEvent>

namespace
{
void setTextColor(QLabel& label, const QColor& color)
{
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, color);
    label.setPalette(p);
}
} // namespace

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {}

TLinkLabel::~TLinkLabel()
{
    endHover();
}

void TLinkLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    // A second enter without a leave must not save the already underlined font or push a second
    // override cursor, which one restore would not remove.
    if (m_hovered)
        return;
    m_hovered = true;
    m_savedFont = font();
    QApplication::setOverrideCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void TLinkLabel::leaveEvent(QEvent* event)
{
    endHover();
    QLabel::leaveEvent(event);
}

// A label that disappears under the mouse (its window closed by the
// keyboard) gets no leave event; the cursor must not stay the hand.
void TLinkLabel::hideEvent(QHideEvent* event)
{
    endHover();
    QLabel::hideEvent(event);
}

void TLinkLabel::endHover()
{
    // endHover restores only after a matching enter, so leave, hide and the destructor can all
    // call it and the override-cursor stack stays balanced.
    if (!m_hovered)
        return;
    m_hovered = false;
    QApplication::restoreOverrideCursor();
    setFont(m_savedFont);
}

void TLinkLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A click needs a left press on this label, no double click since it, and a release inside the
    // label's rect; pressing and dragging out before releasing gives none.
    const bool click = m_pressed && !m_afterDoubleClick && rect().contains(event->position().toPoint());
    m_pressed = false;
    // Both flags are reset on every left release, so one double click suppresses only the release
    // that follows it.
    m_afterDoubleClick = false;
    if (click)
        Q_EMIT clicked();
}

// The first click of a double click was reported on its release; the second
// release belongs to the double click.
void TLinkLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    m_afterDoubleClick = true;
    Q_EMIT doubleClicked();
}

void TLinkLabel::openTarget(const QString& target, const QString& shown, const QString& failureText)
{
    // Only when Shell::open reports failure is the box shown, with `shown` under the failure text;
    // the mail label passes the bare caption there, without "Mailto:".
    if (Shell::open(target))
        return;
    Dialogs::showInformation(window(), QApplication::applicationDisplayName(),
                             failureText + QLatin1String("\n\n") + shown +
                                 QStringLiteral("\n\nSie können die Adresse hier markieren und kopieren."),
                             true);
}

// ------------------------------------------------------------ web label

TWebLinkLabel::TWebLinkLabel(QWidget* parent) : TLinkLabel(parent)
{
    setTextColor(*this, QColor(128, 0, 128));
    connect(this, &TLinkLabel::clicked, this, [this] {
        const QString address = target(text(), m_secureHttp);
        openTarget(address, address,
                   QStringLiteral("Es konnte kein Browser gestartet werden, um diese Adresse zu öffnen:"));
    });
}

QString TWebLinkLabel::target(const QString& caption, bool secureHttp)
{
    if (caption.startsWith(QLatin1String("HTTP://"), Qt::CaseInsensitive) ||
        caption.startsWith(QLatin1String("HTTPS://"), Qt::CaseInsensitive))
        return caption;
    return (secureHttp ? QLatin1String("Https://") : QLatin1String("Http://")) + caption;
}

// ----------------------------------------------------------- mail label

TMailLinkLabel::TMailLinkLabel(QWidget* parent) : TLinkLabel(parent)
{
    setTextColor(*this, QColor(0, 0, 255));
    connect(this, &TLinkLabel::doubleClicked, this, [this] {
        openTarget(QLatin1String("Mailto:") + text(), text(),
                   QStringLiteral("Es konnte kein E-Mail-Programm gestartet werden, um eine E-Mail an "
                                  "diese Adresse zu schreiben:"));
    });
}

/*
 * Draws a flat custom button with an optional glyph and caption whose look moves between Rest,
 * Over and Down with the mouse. Entering the button shows Over and leaving it shows Rest. A left
 * press shows Down, and a left release inside emits clicked. While setButtonEnabled(false) is in
 * force, entering and all presses and releases are ignored. setLook picks the caption colour for
 * Rest and Over and repaints. paintEvent derives the face colour, the one-pixel content shift
 * while Down, and the raised or sunken edge lines from the current look.
 */
#include "HoverButton.h"

#include <QApplication>
#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

THoverButton::THoverButton(QWidget* parent) : QWidget(parent)
{
    m_color = palette().color(QPalette::Button);
    QFont f(QStringLiteral("Arial"));
    setFont(f);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    resize(86, 22);
}

void THoverButton::setCaption(const QString& caption)
{
    m_caption = caption;
    setLook(Look::Rest);
}

void THoverButton::setShowCaption(bool on)
{
    m_showCaption = on;
    setLook(Look::Rest);
}

void THoverButton::setGlyph(const QPixmap& glyph)
{
    m_glyph = glyph;
    update();
}

void THoverButton::setColor(const QColor& c)
{
    m_color = c;
    setLook(Look::Rest);
}

void THoverButton::setColorBorder(const QColor& c)
{
    m_colorBorder = c;
    setLook(Look::Rest);
}

void THoverButton::setButtonEnabled(bool on)
{
    m_enabled = on;
    // Disabling also drops any Over or Down look. Enabling leaves the look as it is until the
    // mouse next enters.
    if (!on)
        setLook(Look::Rest);
}

void THoverButton::setLook(Look look)
{
    m_look = look;
    // Down keeps the caption colour of the previous look.
    if (look == Look::Rest)
        m_captionColor = m_fontColor;
    else if (look == Look::Over)
        m_captionColor = m_colorOverCaption;
    update();
}

int THoverButton::captionX() const
{
    const int tw = QFontMetrics(font()).horizontalAdvance(m_caption);
    const int shift = m_look == Look::Down ? 1 : 0;
    // With a glyph the caption starts past the glyph plus 4 pixels. At width 86, glyph 16 and
    // caption 40 this gives 43 - 12 + 4 = 35, just right of the glyph at 14..29.
    if (!m_glyph.isNull())
        return width() / 2 + (m_glyph.width() - tw) / 2 + 4 + shift;
    return width() / 2 - tw / 2 + shift;
}

void THoverButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width(), H = height();
    const QColor face = m_look == Look::Rest ? m_color : (m_look == Look::Over ? m_colorOver : m_colorDown);
    p.fillRect(1, 1, W - 2, H - 2, face);
    const int shift = m_look == Look::Down ? 1 : 0;
    const QFontMetrics fm(font());
    const int tw = fm.horizontalAdvance(m_caption), th = fm.height();
    if (!m_glyph.isNull()) {
        QPixmap g = m_glyph;
        // The top-left pixel's colour counts as transparent. Pixels of that colour are masked out,
        // and the rest is drawn onto a pixmap filled with the face colour.
        const QColor key = g.toImage().pixelColor(0, 0);
        QPixmap shown(g.size());
        shown.fill(face);
        g.setMask(g.createMaskFromColor(key, Qt::MaskInColor));
        QPainter(&shown).drawPixmap(0, 0, g);
        const int gx = m_showCaption ? W / 2 - (g.width() + tw) / 2 - 1 : W / 2 - g.width() / 2;
        p.drawPixmap(gx + shift, H / 2 - g.height() / 2 + shift, shown);
    }
    if (m_showCaption && !m_caption.isEmpty()) {
        p.setPen(m_captionColor);
        p.drawText(QRect(captionX(), H / 2 - th / 2 + shift, tw + 2, th), Qt::AlignLeft | Qt::AlignTop,
                   m_caption);
    }
    p.setPen(m_colorBorder);
    p.drawRect(0, 0, W - 1, H - 1);
    // Rest shows only the border. Over adds a raised edge, light top-left and dark bottom-right,
    // and Down the reverse.
    if (m_look == Look::Rest)
        return;
    const QColor light(248, 244, 237), dark(79, 79, 79);
    const bool raised = m_look == Look::Over;
    p.setPen(raised ? light : dark);
    p.drawLine(0, H - 2, 0, 0);
    p.drawLine(0, 0, W - 1, 0);
    p.setPen(raised ? dark : light);
    p.drawLine(W - 1, 0, W - 1, H);
    p.drawLine(W, H - 1, -1, H - 1);
}

void THoverButton::enterEvent(QEnterEvent*)
{
    if (m_enabled)
        setLook(Look::Over);
}

void THoverButton::leaveEvent(QEvent*)
{
    setLook(Look::Rest);
}

void THoverButton::mousePressEvent(QMouseEvent* e)
{
    if (!m_enabled || e->button() != Qt::LeftButton)
        return;
    Q_EMIT mousePressed(e->button(), e->modifiers(), e->position().toPoint());
    m_look = Look::Down; // the caption keeps the colour it had
    update();
}

void THoverButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_enabled || e->button() != Qt::LeftButton)
        return;
    const bool inside = rect().contains(e->position().toPoint());
    // Only a release inside the button is a click, while mouseReleased is emitted either way.
    if (inside) {
        setLook(Look::Rest);
        Q_EMIT clicked();
    }
    Q_EMIT mouseReleased(e->button(), e->modifiers(), e->position().toPoint());
    // After the release the look returns to Over only if it was inside and the mouse is still over
    // the button.
    setLook(inside && underMouse() ? Look::Over : Look::Rest);
}

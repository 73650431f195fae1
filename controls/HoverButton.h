#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

// A flat command button: a coloured face with a one-pixel border that lights
// up with a raised edge under the mouse and shows a sunken edge while
// pressed. It takes no keyboard focus; the menu offers the same commands.
class THoverButton : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(bool showCaption READ showCaption WRITE setShowCaption)
    Q_PROPERTY(QPixmap glyph READ glyph WRITE setGlyph)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor colorOver READ colorOver WRITE setColorOver)
    Q_PROPERTY(QColor colorOverCaption READ colorOverCaption WRITE setColorOverCaption)
    Q_PROPERTY(QColor colorDown READ colorDown WRITE setColorDown)
    Q_PROPERTY(QColor colorBorder READ colorBorder WRITE setColorBorder)
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
public:
    enum class Look { Rest, Over, Down };

    explicit THoverButton(QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);
    bool showCaption() const { return m_showCaption; }
    void setShowCaption(bool on);
    QPixmap glyph() const { return m_glyph; }
    void setGlyph(const QPixmap& glyph);

    QColor color() const { return m_color; }
    void setColor(const QColor& c);
    QColor colorOver() const { return m_colorOver; }
    void setColorOver(const QColor& c)
    {
        m_colorOver = c;
        update();
    }
    QColor colorOverCaption() const { return m_colorOverCaption; }
    void setColorOverCaption(const QColor& c)
    {
        m_colorOverCaption = c;
        update();
    }
    QColor colorDown() const { return m_colorDown; }
    void setColorDown(const QColor& c)
    {
        m_colorDown = c;
        update();
    }
    QColor colorBorder() const { return m_colorBorder; }
    void setColorBorder(const QColor& c);
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor& c)
    {
        m_fontColor = c;
        update();
    }

    // The button's own switch: off, it neither lights up nor reports clicks.
    bool buttonEnabled() const { return m_enabled; }
    void setButtonEnabled(bool on);

    Look look() const { return m_look; }
    // Where the caption's left edge is painted in the current look.
    int captionX() const;

    QSize sizeHint() const override { return {86, 22}; }

Q_SIGNALS:
    void clicked();
    void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setLook(Look look);

    QString m_caption;
    bool m_showCaption = true;
    QPixmap m_glyph;
    QColor m_color;
    QColor m_colorOver{216, 190, 10};
    QColor m_colorOverCaption{Qt::black};
    QColor m_colorDown{216, 190, 10};
    QColor m_colorBorder{153, 143, 130};
    QColor m_fontColor{Qt::black};
    QColor m_captionColor{Qt::black};
    bool m_enabled = true;
    Look m_look = Look::Rest;
};

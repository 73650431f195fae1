#pragma once

#include <QCursor>
#include <QFont>
#include <QLabel>
#include <optional>

// A label that behaves like a link: under the mouse the screen cursor is the
// hand and the text is underlined; leaving restores the cursor and the font
// style found on entry.
class TLinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);
    ~TLinkLabel() override;

    bool hovered() const { return m_hovered; }

Q_SIGNALS:
    // The label's ordinary click and double click (left button).
    void clicked();
    void doubleClicked();

protected:
    // Hands the target to the desktop; when no program takes it, tells the
    // user which address could not be opened, so that it can be copied.
    void openTarget(const QString& target, const QString& shown, const QString& failureText);

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void endHover();

    bool m_hovered = false;
    QFont m_savedFont;
    bool m_pressed = false;
    bool m_afterDoubleClick = false;
};

// Opens its caption as a web address on a click; without a scheme of its
// own the caption gets "Http://" or, with SecureHttp, "Https://".
class TWebLinkLabel : public TLinkLabel
{
    Q_OBJECT
    Q_PROPERTY(bool SecureHttp READ secureHttp WRITE setSecureHttp)
public:
    explicit TWebLinkLabel(QWidget* parent = nullptr);

    bool secureHttp() const { return m_secureHttp; }
    void setSecureHttp(bool on) { m_secureHttp = on; }

    // The address a click opens for this caption.
    static QString target(const QString& caption, bool secureHttp);

private:
    bool m_secureHttp = false;
};

// Starts a new e-mail to its caption on a double click.
class TMailLinkLabel : public TLinkLabel
{
    Q_OBJECT
public:
    explicit TMailLinkLabel(QWidget* parent = nullptr);
};

/*
 * Builds the date field's calendar drop-down from child widgets at fixed pixel positions: a title
 * bar in the highlight colour with two month arrows, a month grid in the German locale, and a
 * today button. Arrow clicks page the grid, and every page change rewrites the title. A click on a
 * day, or on the today button, records the pick, closes the pop-up and emits datePicked. Any other
 * hiding emits closedWithoutPick from hideEvent. placement computes the position that showUnder
 * applies on the control's screen.
 */
#include "CalendarPopup.h"

#include "platform/Clock.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextCharFormat>
#include <QToolButton>

TCalendarPopup::TCalendarPopup(const QDate& start, const QString& todayCaption, QWidget* parent)
    : QWidget(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("CalendarPopup"));
    // Each pop-up frees itself once closed, so a holder should keep only a guarded pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(185, 159);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The pop-up's background takes the palette's button colour.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);

    auto* titleBar = new QWidget(this);
    titleBar->setGeometry(0, 0, 185, 24);
    titleBar->setAutoFillBackground(true);
    QPalette tp = titleBar->palette();
    // The title bar uses the highlight colour as its background and the base colour for its text.
    tp.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    tp.setColor(QPalette::WindowText, pal.color(QPalette::Base));
    titleBar->setPalette(tp);
    m_title = new QLabel(titleBar);
    m_title->setObjectName(QStringLiteral("CalendarTitle"));
    m_title->setGeometry(30, 0, 125, 24);
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont(QStringLiteral("MS Sans Serif"), 8);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    // Makes one month arrow. Its name serves as both the object name and the SVG resource name,
    // and holding it down repeats the step every 300 ms.
    const auto arrow = [titleBar](const char* name, int x) {
        auto* b = new QToolButton(titleBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 4, 25, 16);
        b->setIcon(QIcon(QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(name))));
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(300);
        b->setAutoRepeatInterval(300);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    m_prev = arrow("FORMCALPREV", 4);
    m_next = arrow("FORMCALNEXT", 155);

    m_grid = new QCalendarWidget(this);
    m_grid->setObjectName(QStringLiteral("CalendarGrid"));
    m_grid->setGeometry(1, 24, 183, 101);
    // The grid's own navigation bar is hidden because the title bar and the arrows above take its
    // place.
    m_grid->setNavigationBarVisible(false);
    m_grid->setGridVisible(false);
    m_grid->setLocale(QLocale(QLocale::German, QLocale::Germany));
    m_grid->setFirstDayOfWeek(Qt::Sunday);
    m_grid->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_grid->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    QFont small = m_grid->font();
    small.setPixelSize(9);
    m_grid->setFont(small);
    // The grid selects start and pages to start's month, so the title set at the end of the
    // constructor names that month.
    m_grid->setSelectedDate(start);
    m_grid->setCurrentPage(start.year(), start.month());

    auto* line = new QFrame(this);
    line->setGeometry(0, 127, 185, 2);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Raised);
    m_today = new QPushButton(todayCaption, this);
    m_today->setObjectName(QStringLiteral("CalendarToday"));
    m_today->setGeometry(96, 127 + 4, 73, 25);

    connect(m_prev, &QToolButton::clicked, m_grid, &QCalendarWidget::showPreviousMonth);
    connect(m_next, &QToolButton::clicked, m_grid, &QCalendarWidget::showNextMonth);
    // Any page change, from the arrows or from a selection in another month, rewrites the title.
    connect(m_grid, &QCalendarWidget::currentPageChanged, this, [this] { updateTitle(); });
    connect(m_grid, &QCalendarWidget::clicked, this, [this](const QDate& d) {
        // m_picked is set before close(), so the hideEvent that close() causes does not report
        // closedWithoutPick. The pop-up still exists for the emit, because WA_DeleteOnClose
        // deletes it later through the event loop.
        m_picked = true;
        close();
        Q_EMIT datePicked(d);
    });
    connect(m_today, &QPushButton::clicked, this, [this] {
        const QDate today = Clock::today();
        m_grid->setSelectedDate(today);
        m_picked = true;
        close();
        Q_EMIT datePicked(today);
    });
    // The first title is set here, because the connection above covers only later page changes.
    updateTitle();
}

// QRect's right() and bottom() are the last pixel inside the rectangle, hence the +1. Take a
// control with left 900, right 999 and bottom 519, a 185×159 pop-up and a 1024×768 screen. Then
// 900+185 is greater than 1024, so x becomes 1000−185 = 815, while y stays at 520 because 520+159
// ≤ 768.
QPoint TCalendarPopup::placement(const QRect& control, const QSize& popup, const QRect& screen)
{
    int x = control.left();
    int y = control.bottom() + 1;
    if (x + popup.width() > screen.right() + 1)
        x = control.right() + 1 - popup.width();
    if (y + popup.height() > screen.bottom() + 1)
        y = control.top() - popup.height();
    return {x, y};
}

QDate TCalendarPopup::shownMonth() const
{
    // Returns the first day of the month the grid shows, whichever day is selected.
    return QDate(m_grid->yearShown(), m_grid->monthShown(), 1);
}

QString TCalendarPopup::title() const
{
    return m_title->text();
}

void TCalendarPopup::updateTitle()
{
    // Shows the German month name with a four-digit year.
    m_title->setText(
        QLocale(QLocale::German, QLocale::Germany).toString(shownMonth(), QStringLiteral("MMMM yyyy")));
}

void TCalendarPopup::hideEvent(QHideEvent* event)
{
    // This runs for every hiding, including a Qt::Popup closing on a click outside it; m_picked
    // separates a pick from any other close.
    QWidget::hideEvent(event);
    if (!m_picked)
        Q_EMIT closedWithoutPick();
}

void TCalendarPopup::showUnder(const QWidget* control)
{
    // Builds the control's rectangle in global coordinates, as placement expects.
    const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
    const QScreen* s = control->screen();
    // When the control has no screen, placement works against a 1024 by 768 area at the origin.
    const QRect available = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    move(placement(at, size(), available));
    show();
}

#pragma once

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLabel;
class QPushButton;
class QToolButton;

// The calendar drop-down of the date field: a borderless pop-up with the
// month in its title bar, buttons for the month before and after, a month
// grid whose weeks start on Sunday, and a button for today.
class TCalendarPopup : public QWidget
{
    Q_OBJECT
public:
    TCalendarPopup(const QDate& start, const QString& todayCaption, QWidget* parent = nullptr);

    // Places the pop-up under `control`, left-aligned; moved left to end at
    // the control's right edge when it would pass the screen's right edge,
    // and above the control when it would pass the bottom.
    static QPoint placement(const QRect& control, const QSize& popup, const QRect& screen);
    // Shows the pop-up placed so under `control`, on the control's screen.
    void showUnder(const QWidget* control);

    QDate shownMonth() const;
    QCalendarWidget* grid() const { return m_grid; }
    QToolButton* previousButton() const { return m_prev; }
    QToolButton* nextButton() const { return m_next; }
    QPushButton* todayButton() const { return m_today; }
    QString title() const;

Q_SIGNALS:
    void datePicked(const QDate& date);
    void closedWithoutPick();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void updateTitle();

    QCalendarWidget* m_grid;
    QLabel* m_title;
    QToolButton* m_prev;
    QToolButton* m_next;
    QPushButton* m_today;
    bool m_picked = false;
};

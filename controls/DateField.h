#pragma once

#include <QDate>
#include <QLineEdit>
#include <QPointer>
#include <initializer_list>

class TCalendarPopup;

// A day in a dialog: typed whole as TT.MM.JJJJ (a one- or two-digit year
// is taken in this century), or picked from the calendar behind the
// field's button. Unlike a date spin box it never changes one part because
// of another while the user is still typing: what stands in the field is
// the day, or no day at all, and the dialog says so.
class TDateField : public QLineEdit
{
    Q_OBJECT
public:
    explicit TDateField(QWidget* parent = nullptr);

    // The day the text names; invalid when it names none.
    QDate date() const;
    void setDate(const QDate& date);
    // Why the text is no day ("„31.02.2026“ ist kein gültiges Datum."),
    // empty when it is one.
    QString problem() const;

    void openCalendar();
    TCalendarPopup* calendar() const;

Q_SIGNALS:
    void dateChanged(const QDate& date);

private:
    QPointer<TCalendarPopup> m_popup;
};

// For a dialog's OK: true when every field names a day; else says why the
// first that does not is none, puts the focus there and returns false.
bool checkDays(QWidget* dialog, std::initializer_list<TDateField*> fields);

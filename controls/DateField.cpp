/*
 * Gives a line edit for a day typed as text, parsed by NumText::parseDate against Clock::today(),
 * with a trailing calendar action that opens a TCalendarPopup. Every text change emits
 * dateChanged, which carries an invalid date while the text names no day. Leaving the field
 * rewrites a valid short entry in Shown::date's full form. checkDays applies the same rewrite and
 * validation to a dialog's fields in order.
 */
#include "DateField.h"

#include "base/Shown.h"

#include "CalendarPopup.h"

#include "db/NumText.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QIcon>

TDateField::TDateField(QWidget* parent) : QLineEdit(parent)
{
    // Ten characters hold the whole TT.MM.JJJJ form.
    setMaxLength(10);
    setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
    QAction* pick = addAction(
        QIcon::fromTheme(QStringLiteral("view-calendar"), QIcon(QStringLiteral(":/pictures/CALENDAR.svg"))),
        QLineEdit::TrailingPosition);
    pick->setToolTip(QStringLiteral("Kalender"));
    connect(pick, &QAction::triggered, this, &TDateField::openCalendar);
    connect(this, &QLineEdit::textChanged, this, [this] { Q_EMIT dateChanged(date()); });
    // A day typed short is shown whole once the field is left.
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (const QDate d = date(); d.isValid() && text() != Shown::date(d))
            setDate(d);
    });
}

QDate TDateField::date() const
{
    const QString typed = text().trimmed();
    if (typed.isEmpty())
        return {};
    // Today is passed so that the parser can complete short input; a failed parse gives an invalid
    // date.
    return NumText::parseDate(typed, Clock::today()).value_or(QDate());
}

void TDateField::setDate(const QDate& date)
{
    setText(date.isValid() ? Shown::date(date) : QString());
}

QString TDateField::problem() const
{
    // A blank field and unreadable text get different messages.
    if (date().isValid())
        return {};
    if (text().trimmed().isEmpty())
        return QStringLiteral("Bitte geben Sie ein Datum ein (TT.MM.JJJJ).");
    return QStringLiteral("„%1“ ist kein gültiges Datum.").arg(text().trimmed());
}

TCalendarPopup* TDateField::calendar() const
{
    return m_popup;
}

void TDateField::openCalendar()
{
    // Only one pop-up opens at a time. m_popup is a QPointer and goes null once the pop-up deletes
    // itself after closing, so the next click opens a new one.
    if (m_popup)
        return;
    // The calendar starts at the typed day, or at today when the text names none.
    const QDate start = date().isValid() ? date() : Clock::today();
    m_popup = new TCalendarPopup(start, QStringLiteral("Heute"), this);
    connect(m_popup, &TCalendarPopup::datePicked, this, [this](const QDate& d) {
        setDate(d);
        // After a pick the focus returns to the field with all its text selected, ready to be
        // typed over.
        setFocus();
        selectAll();
    });
    m_popup->showUnder(this);
}

bool checkDays(QWidget* dialog, std::initializer_list<TDateField*> fields)
{
    for (TDateField* f : fields) {
        // Each valid field is rewritten in full form before its check, so fields before the first
        // failing one stay rewritten; checking stops at that first failure.
        if (const QDate d = f->date(); d.isValid())
            f->setDate(d); // as the dialog takes it
        if (const QString why = f->problem(); !why.isEmpty()) {
            Dialogs::showInformation(dialog, dialog->windowTitle(), why);
            f->setFocus();
            f->selectAll();
            return false;
        }
    }
    return true;
}

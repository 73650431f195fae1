#pragma once

#include <QDate>
#include <QString>

// How the program shows a day to its users: "31.12.2026", the form in which
// it is typed as well. Empty for an invalid date.
namespace Shown
{

inline const QString& dateFormat()
{
    static const QString format = QStringLiteral("dd.MM.yyyy");
    return format;
}

inline QString date(const QDate& day)
{
    return day.toString(dateFormat());
}

} // namespace Shown

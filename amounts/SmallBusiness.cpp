/*
 * Builds a German warning from the receipt totals, in cents, of a year and of the year before.
 * Each limit passed adds one sentence, and the sentences are joined by a space and followed by the
 * advice to switch the setting off. The result is empty when neither limit is passed.
 */
#include "SmallBusiness.h"

#include "Amounts.h"

#include <QStringList>

namespace SmallBusiness
{

QString warning(int year, qint64 yearCents, qint64 previousYearCents)
{
    QStringList said;
    // The limits are exclusive: exactly 2.500.000 cents (25.000 €) in the previous year gives no
    // sentence, and one cent more does.
    if (previousYearCents > PreviousYearLimitCents)
        said << QStringLiteral(
                    "Die Quittungen des Jahres %1 ergeben %2 € und liegen über 25.000 €: Für %3 gilt "
                    "die Kleinunternehmerregelung nach § 19 UStG nicht.")
                    .arg(year - 1)
                    .arg(Amounts::centsText(previousYearCents))
                    .arg(year);
    if (yearCents > YearLimitCents)
        said << QStringLiteral("Die Quittungen des Jahres %1 ergeben %2 € und liegen über 100.000 €: Von der "
                               "Quittung an, mit der die Grenze überschritten wurde, gilt die "
                               "Kleinunternehmerregelung nach § 19 UStG nicht mehr.")
                    .arg(year)
                    .arg(Amounts::centsText(yearCents));
    if (said.isEmpty())
        return {};
    return said.join(QLatin1Char(' ')) +
           QStringLiteral(
               " Quittungen mit Umsatzsteuer schreiben Sie, wenn Sie die Einstellung „Kleinunternehmer "
               "(§ 19 UStG)“ ausschalten; sprechen Sie mit Ihrer Steuerberatung.");
}

} // namespace SmallBusiness

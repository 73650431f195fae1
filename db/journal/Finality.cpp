/*
 * Implements the finality checks on top of four questions a concrete store answers: fixation(),
 * cancels(), cancelledBy() and recordedBefore(). refuseFinal() guards a save or a deletion,
 * refuseCancelling() guards a Storno, and refuseFixing() guards moving the Festschreibung. Each
 * returns normally when the step is allowed and otherwise throws EDatabaseError with a German
 * message.
 */
#include "Finality.h"

#include "base/Errors.h"
#include "base/Shown.h"

namespace
{

// Takes the first field called `name`. A missing field, a null value or text that is no ISO date
// all give an invalid QDate, which the callers treat as undated.
QDate dateIn(const ChangeJournal::Fields& fields, const QString& name)
{
    for (const auto& [n, v] : fields)
        if (n == name)
            return v.isNull() ? QDate() : QDate::fromString(v.toString(), Qt::ISODate);
    return {};
}

} // namespace

void TFinality::refuseFinal(const ChangeJournal::Fields& before, const ChangeJournal::Fields& after,
                            Intent intent) const
{
    const QString verb = intent == Deleting ? QStringLiteral("gelöscht") : QStringLiteral("geändert");
    // Stays 0 for a new record, whose `before` is empty. If several fields are named "Nr", the
    // last one wins.
    qint64 nr = 0;
    for (const auto& [n, v] : before)
        if (n == QLatin1String("Nr"))
            nr = v.toLongLong();
    // The Storno rules apply only to a stored receipt. They run before the Festschreibung check,
    // so a Storno pair is refused even in a book never festgeschrieben.
    if (!before.isEmpty()) {
        if (const qint64 original = cancels(nr))
            throw EDatabaseError(
                QStringLiteral("Die Quittung Nr. %1 ist das Storno zu Quittung Nr. %2 und kann "
                               "nicht mehr %3 werden.")
                    .arg(nr)
                    .arg(original)
                    .arg(verb));
        if (const qint64 storno = cancelledBy(nr))
            throw EDatabaseError(
                QStringLiteral("Die Quittung Nr. %1 ist durch Quittung Nr. %2 storniert und kann "
                               "nicht mehr %3 werden.")
                    .arg(nr)
                    .arg(storno)
                    .arg(verb));
    }
    const Fixation fixed = fixation();
    if (!fixed.day.isValid())
        return;
    const QString dateField = QStringLiteral("Datum");
    if (!before.isEmpty()) {
        const QDate was = dateIn(before, dateField);
        // The comparison is <=, so a receipt dated exactly the fixed day is refused. An undated
        // receipt passes here but may still fail the next test.
        if (was.isValid() && was <= fixed.day)
            throw EDatabaseError(
                QStringLiteral("Die Quittung Nr. %1 vom %2 ist festgeschrieben und kann nicht mehr "
                               "%3 werden. Stornieren Sie sie stattdessen.")
                    .arg(nr)
                    .arg(Shown::date(was), verb));
        // Catches a receipt dated after the fixed day that already has journal entries before the
        // Festschreibung's entry.
        if (recordedBefore(nr, fixed.entry))
            throw EDatabaseError(
                QStringLiteral(
                    "Die Quittung Nr. %1 wurde vor der Festschreibung am %2 erfasst und ist damit "
                    "festgeschrieben; sie kann nicht mehr %3 werden. Stornieren Sie sie stattdessen.")
                    .arg(nr)
                    .arg(Shown::date(fixed.time.toLocalTime().date()), verb));
    }
    const QDate will = dateIn(after, dateField);
    // A deletion has an empty `after` and skips this test, and so does a record saved without a
    // date.
    if (!after.isEmpty() && will.isValid() && will <= fixed.day)
        throw EDatabaseError(
            QStringLiteral("Das Buch ist bis zum %1 festgeschrieben. Eine Quittung vom %2 kann "
                           "nicht mehr gespeichert werden; geben Sie ein späteres Datum an.")
                .arg(Shown::date(fixed.day), Shown::date(will)));
}

void TFinality::refuseCancelling(qint64 nr, const ChangeJournal::Fields& stored) const
{
    if (stored.isEmpty())
        throw EDatabaseError(QStringLiteral("Die Quittung Nr. %1 gibt es nicht mehr").arg(nr));
    if (const qint64 original = cancels(nr))
        throw EDatabaseError(
            QStringLiteral("Die Quittung Nr. %1 ist selbst ein Storno (zu Quittung Nr. %2) und "
                           "kann nicht storniert werden")
                .arg(nr)
                .arg(original));
    if (const qint64 storno = cancelledBy(nr))
        throw EDatabaseError(QStringLiteral("Die Quittung Nr. %1 ist bereits durch Quittung Nr. %2 storniert")
                                 .arg(nr)
                                 .arg(storno));
}

void TFinality::refuseFixing(const QDate& before, const QDate& date)
{
    // The new day must be valid and strictly later than the current one. Equal days are refused,
    // and any valid day passes when none is fixed yet.
    if (!date.isValid() || (before.isValid() && date <= before))
        throw EDatabaseError(QStringLiteral("Das Buch ist bereits bis zum %1 festgeschrieben; die "
                                            "Festschreibung kann nur vorrücken")
                                 .arg(Shown::date(before)));
}

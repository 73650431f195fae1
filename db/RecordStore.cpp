/*
 * Picks a receipt's mark in order of precedence: cancelled by a Storno, being a Storno, then
 * fixed.
 */
#include "RecordStore.h"

#include "base/Shown.h"

TReceiptMark TRecordStore::markOf(qint64 nr, const QDate& date) const
{
    if (const qint64 storno = cancelledBy(nr))
        return {TReceiptMark::Cancelled, QStringLiteral("storniert durch Nr. %1").arg(storno)};
    if (const qint64 original = cancels(nr))
        return {TReceiptMark::Storno, QStringLiteral("Storno zu Nr. %1").arg(original)};
    const Fixation fixed = fixation();
    if (!fixed.day.isValid())
        return {};
    // Fixed when its date is on or before the fixation day, or when it was recorded before the
    // fixation's journal entry.
    const bool final = (date.isValid() && date <= fixed.day) || recordedBefore(nr, fixed.entry);
    if (!final)
        return {};
    return {TReceiptMark::Fixed, QStringLiteral("festgeschrieben bis %1").arg(Shown::date(fixed.day))};
}

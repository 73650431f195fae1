#pragma once

#include "ChangeJournal.h"

#include <QDate>
#include <QDateTime>

// What makes a receipt final, one set of rules for every store that holds a
// book: a receipt dated within the period festgeschrieben or recorded
// before the Festschreibung, whatever its date (an undated one included),
// is neither changed nor deleted, and none is saved with a date in that
// period. A Storno and the receipt it cancels stay as they are, so that
// the pair always cancels; a receipt is cancelled once, and a Storno itself
// is not. The store answers the questions; the rules and their messages
// are here.
class TFinality
{
public:
    // The newest Festschreibung: its day, its entry and when it was made.
    struct Fixation {
        QDate day;
        qint64 entry = 0;
        QDateTime time;
    };
    enum Intent { Changing, Deleting };

    virtual ~TFinality() = default;

    virtual Fixation fixation() const = 0;
    // The receipt that cancels `nr` (while it is in the table), else 0.
    virtual qint64 cancelledBy(qint64 nr) const = 0;
    // The receipt `nr` cancels when it is a Storno, else 0.
    virtual qint64 cancels(qint64 nr) const = 0;
    // Whether the journal has an entry about `nr` before entry `entry`.
    virtual bool recordedBefore(qint64 nr, qint64 entry) const = 0;

    // Throws EDatabaseError when a change from `before` to `after` (a new
    // record: `before` empty; a deletion: `after` empty) touches what is
    // final.
    void refuseFinal(const ChangeJournal::Fields& before, const ChangeJournal::Fields& after,
                     Intent intent = Changing) const;
    // Throws EDatabaseError saying why `nr` cannot be cancelled; `stored`
    // is its state as stored, empty when it is gone.
    void refuseCancelling(qint64 nr, const ChangeJournal::Fields& stored) const;
    // Throws EDatabaseError unless `date` moves the Festschreibung of day
    // `before` (invalid: none yet) forward.
    static void refuseFixing(const QDate& before, const QDate& date);
};

#pragma once

#include "db/Book.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

#include "db/journal/JournalTable.h"

// "Datei – Auswertung": for a range of receipt dates, the number of receipts
// and the sums of gross, net and VAT per VAT rate and in total, and the
// receipt numbers missing between the lowest and the highest number of the
// range. Sums are exact to the cent: each stored amount is rounded to whole
// cents as the receipt shows it (half a cent and more away from zero, on
// the amount's 15-digit decimal form), and the cents are added as integers.
namespace PeriodReport
{

struct Sums {
    qint64 count = 0;
    qint64 grossCents = 0;
    qint64 netCents = 0;
    qint64 vatCents = 0;
};

struct RateLine {
    std::optional<double> rate; // none: receipts without a rate
    Sums sums;
};

struct Result {
    QDate from, to;
    QList<RateLine> rates; // by rate, ascending; receipts without a rate last
    Sums total;
    qint64 lowestNr = 0; // of the range's receipts; 0 when there are none
    qint64 highestNr = 0;
    QList<QPair<qint64, qint64>> missing; // runs of numbers no receipt has
    qint64 missingCount = 0;
    // Of the missing numbers (the first MaxExplained), those the change
    // journal saw deleted: when and by whom.
    struct Deletion {
        qint64 nr = 0;
        QDateTime when;
        QString who;
    };
    QList<Deletion> deleted;
    JournalTable::Tip journal; // the change journal's newest entry when the sums were read
};

inline constexpr int MaxExplained = 500;

// The largest amount the report adds up: 999.999.999.999,99 €, far beyond any
// receipt, and within what a double holds to the cent.
inline constexpr double MaxAmount = 999999999999.99;

// Whole cents of a stored amount, as the receipt shows it. Throws EOverflow
// for an amount beyond MaxAmount either way.
qint64 cents(double amount);

// Reads the book's receipt table (read-only). Throws EDatabaseError, and
// EOverflow naming the receipt whose amount is beyond MaxAmount.
Result compute(const TBook& book, const QDate& from, const QDate& to);

// Lays the report out on an A4 page, writing each text at its place in
// 0.1 mm with the print markup.
void write(const Result& report, const QDate& madeOn,
           const std::function<void(int x, int y, const QString&)>& print);

} // namespace PeriodReport

/*
 * Sums a book's receipts over a range of receipt dates per VAT rate, finds the receipt numbers
 * missing between the range's lowest and highest, and lays the result out as print commands.
 * compute() opens one reader, so the sums, the number walk, the journal tip and the deletion
 * lookups all go through the same opened book. Each stored amount becomes whole cents through
 * cents(), and every addition goes through addChecked, so a sum too large for 64 bits raises
 * EOverflow instead of wrapping. write() then takes the finished Result and hands each text, its
 * position and its markup to the caller's print function, top to bottom.
 */
#include "PeriodReport.h"

#include "amounts/Amounts.h"

#include "base/Shown.h"

#include "db/journal/JournalTable.h"

#include "pdl/PdlDocument.h"

#include "base/Errors.h"
#include "db/BookReader.h"
#include "db/NumText.h"
#include "db/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <map>

namespace PeriodReport
{

namespace
{

QString rateText(const std::optional<double>& rate)
{
    // A receipt without a rate gets the "ohne Satz" label, which is why RateLine keeps its rate
    // optional; a rate is shown in NumText's general form followed by " %".
    return rate ? NumText::formatGeneral(*rate) + QStringLiteral(" %") : QStringLiteral("ohne Satz");
}

// Adds cents to a sum; a sum beyond what 64 bits hold is reported, never
// wrapped into a wrong amount.
void addChecked(qint64& sum, qint64 cents)
{
    // The compiler builtin stores the wrapped result in sum and returns true on overflow; the
    // throw then ends the whole report, so the wrapped value is never shown.
    if (__builtin_add_overflow(sum, cents, &sum))
        throw EOverflow(QStringLiteral("Die Summe der Beträge ist zu groß für die Auswertung"));
}

} // namespace

qint64 cents(double amount)
{
    // NaN and infinities count as no cents: they are never compared with MaxAmount nor formatted.
    if (!std::isfinite(amount))
        return 0;
    // Checked before formatting so that the digits read below fit in qint64: MaxAmount times 100
    // is about 1e14. The message shows the limit through centsText, MaxAmount times 100 rounded by
    // adding 0.5.
    if (std::fabs(amount) > MaxAmount)
        throw EOverflow(
            QStringLiteral("Der Betrag %1 ist zu groß für die Auswertung (höchstens %2 €)")
                .arg(NumText::formatGeneral(amount), Amounts::centsText(qint64(MaxAmount * 100 + 0.5))));
    // The receipt's own two-decimal form, read back as whole cents.
    const QString shown = NumText::formatFixed(amount, 2);
    qint64 value = 0;
    bool negative = false;
    // Every digit is read and anything else is skipped, so the decimal mark or grouping
    // formatFixed uses does not matter as long as it writes exactly two decimals. "1234.50" gives
    // 123450; "-0.07" sets negative and gives -7.
    for (const QChar c : shown) {
        if (c == QLatin1Char('-'))
            negative = true;
        else if (c.isDigit())
            value = value * 10 + (c.unicode() - '0');
    }
    return negative ? -value : value;
}

Result compute(const TBook& source, const QDate& from, const QDate& to)
{
    Result r;
    r.from = from;
    r.to = to;
    // One moment: the sums and the numbers see the same records.
    const std::unique_ptr<TBookReader> opened =
        source.read(Schema::receiptTable(), QStringLiteral("wiederholen"));
    // opened keeps the reader alive until compute() returns; every pass below goes through this
    // one book.
    const TBookReader& book = *opened;
    // The journal tip is taken before the sums so that the report can name the newest change it
    // saw.
    r.journal = book.journalTip();
    // A std::map keyed by the double rate: rates equal as doubles share one line, and iterating
    // the map yields them ascending, the order Result::rates promises.
    std::map<double, Sums> byRate;
    Sums noRate;
    book.forEachAmounts(from, to, [&](const TBookReader::Amounts& a) {
        Sums& sums = a.rate ? byRate[*a.rate] : noRate;
        const auto add = [&](qint64& sum, const std::optional<double>& amount) {
            // A missing amount adds nothing, but the receipt is still counted in its line.
            if (!amount)
                return;
            // Rethrown with the receipt number, so an overflow from cents() or from the running
            // sum names the receipt that caused it.
            try {
                addChecked(sum, cents(*amount));
            } catch (const EOverflow& e) {
                throw EOverflow(QStringLiteral("Quittung Nr. %1: %2").arg(a.nr).arg(e.message()));
            }
        };
        ++sums.count;
        add(sums.grossCents, a.gross);
        add(sums.netCents, a.net);
        add(sums.vatCents, a.vat);
        // While scanning, total.count serves only as "no receipt seen yet", so the first receipt
        // sets both bounds; numbers 7, 3, 9 end with lowest 3 and highest 9.
        if (r.total.count == 0 || a.nr < r.lowestNr)
            r.lowestNr = a.nr;
        if (r.total.count == 0 || a.nr > r.highestNr)
            r.highestNr = a.nr;
        ++r.total.count;
    });
    for (const auto& [rate, sums] : byRate)
        r.rates.append({rate, sums});
    if (noRate.count > 0)
        r.rates.append({std::nullopt, noRate});
    // The scan's count is dropped and the total rebuilt from the rate lines, so the Summe line
    // equals the sum of the lines above it and each addition is checked again.
    r.total = {};
    for (const RateLine& line : r.rates) {
        r.total.count += line.sums.count;
        addChecked(r.total.grossCents, line.sums.grossCents);
        addChecked(r.total.netCents, line.sums.netCents);
        addChecked(r.total.vatCents, line.sums.vatCents);
    }
    if (r.total.count > 0) {
        // The walk expects numbers in ascending order and records a run when a number jumps past
        // the expected one. With lowest 3 and numbers 3, 4, 7, 9: 3 and 4 match, 7 records run (5,
        // 6) and adds 2, 9 records (8, 8) and adds 1, so missingCount is 3 for two runs.
        qint64 expected = r.lowestNr;
        book.forEachNumber(r.lowestNr, r.highestNr, [&](qint64 nr) {
            if (nr > expected) {
                r.missing.append({expected, nr - 1});
                r.missingCount += nr - expected;
            }
            expected = nr + 1;
        });
    }
    // What the change journal knows of the missing numbers.
    int asked = 0;
    for (const auto& [first, last] : std::as_const(r.missing))
        for (qint64 nr = first; nr <= last && asked < MaxExplained; ++nr, ++asked)
            if (const std::optional<ChangeJournal::Entry> e = book.deletionOf(nr))
                r.deleted.append({nr, e->time, e->user});
    return r;
}

void write(const Result& r, const QDate& madeOn, const std::function<void(int, int, const QString&)>& print)
{
    // One date format for every date on the page, taken once.
    const QString date = Shown::dateFormat();
    // Positions are in 0.1 mm from the page's top left; y only grows, each printed line moving it
    // down by a fixed step.
    int y = 200;
    print(200, y, QStringLiteral("[B,S16]Auswertung der Quittungen"));
    y += 100;
    print(200, y,
          QStringLiteral("[BO,S11]Zeitraum: %1 bis %2").arg(r.from.toString(date), r.to.toString(date)));
    print(1400, y, QStringLiteral("erstellt am %1").arg(madeOn.toString(date)));

    // The table: one line per rate, then the total. The rate stands at the
    // left; counts and amounts end at their column's right edge, as amounts
    // do on the receipt, with their headings above them.
    const int rateColumn = 200;
    const int rightEdges[] = {760, 1160, 1560, 1900};
    y += 140;
    const QStringList heads{QStringLiteral("Anzahl"), QStringLiteral("Brutto EUR"),
                            QStringLiteral("Netto EUR"), QStringLiteral("MwSt EUR")};
    // Measured in the style the texts print in: each markup carries over to
    // the texts after it.
    Pdl::TextStyle style;
    style.bold = true;
    style.underline = true;
    style.pointSize = 11;
    print(rateColumn, y, QStringLiteral("[B,U,S11]MwSt-Satz"));
    const auto printRight = [&](int column, const QString& text) {
        // Right-aligned by measuring: a text 120 wide in column 1 starts at 1160 - 120 = 1040, so
        // its last character ends at the column's edge.
        print(rightEdges[column] - int(std::lround(Pdl::textWidth(text, style))), y, text);
    };
    for (int i = 0; i < heads.size(); ++i)
        printRight(i, heads[i]);
    const auto line = [&](const QString& first, const Sums& sums, bool bold) {
        y += 60;
        print(rateColumn, y, (bold ? QStringLiteral("[B,UO]") : QStringLiteral("[BO,UO]")) + first);
        style.bold = bold;
        style.underline = false;
        // A German locale groups large counts with points, as centsText does for the amounts
        // beside them.
        printRight(0, QLocale(QLocale::German, QLocale::Germany).toString(sums.count));
        printRight(1, Amounts::centsText(sums.grossCents));
        printRight(2, Amounts::centsText(sums.netCents));
        printRight(3, Amounts::centsText(sums.vatCents));
    };
    for (const RateLine& l : r.rates)
        line(rateText(l.rate), l.sums, false);
    // The extra 20 sets the total line apart from the rate lines above it.
    y += 20;
    line(QStringLiteral("Summe"), r.total, true);

    // The numbers: the range's lowest and highest, and the gaps between.
    y += 140;
    if (r.total.count == 0) {
        print(200, y, QStringLiteral("[BO]Im Zeitraum liegen keine Quittungen."));
    } else {
        print(200, y, QStringLiteral("[BO]Quittungsnummern von %1 bis %2").arg(r.lowestNr).arg(r.highestNr));
        y += 60;
        if (r.missing.isEmpty()) {
            print(200, y, QStringLiteral("Es fehlt keine Nummer."));
        } else {
            // missingCount counts numbers, not runs: runs (5, 6) and (8, 8) read as 3 missing
            // numbers.
            print(200, y,
                  r.missingCount == 1
                      ? QStringLiteral("Es fehlt 1 Nummer, die keine Quittung hat:")
                      : QStringLiteral("Es fehlen %1 Nummern, die keine Quittung hat:")
                            .arg(QLocale(QLocale::German, QLocale::Germany).toString(r.missingCount)));
            // The runs of missing numbers, as many lines as the page has room for.
            const int maxLines = 30;
            int lines = 0;
            bool cut = false;
            QString text;
            const auto flush = [&](const QString& t) {
                y += 50;
                print(250, y, t);
                ++lines;
            };
            for (const auto& [a, b] : r.missing) {
                const QString run = a == b ? QString::number(a) : QStringLiteral("%1–%2").arg(a).arg(b);
                // Runs are joined with ", " into lines of at most 90 characters; a single run is
                // never split, because a run always joins an empty line. When flushing would make
                // the 30th line, the loop stops and the remaining text becomes that last line with
                // the "nicht alle gezeigt" note, so at most 30 lines print.
                if (!text.isEmpty() && text.size() + 2 + run.size() > 90) {
                    if (lines + 1 == maxLines) {
                        cut = true;
                        break;
                    }
                    flush(text + QLatin1Char(','));
                    text.clear();
                }
                text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + run;
            }
            // Always printed: the last partial line, with the note when runs were left out.
            flush(cut ? text + QStringLiteral(", … (nicht alle gezeigt)") : text);
            // Where the change journal knows it: when and by whom.
            if (!r.deleted.isEmpty()) {
                y += 70;
                print(200, y, QStringLiteral("Laut Änderungsprotokoll gelöscht:"));
                const int maxDeleted = 12;
                // At most 12 deletions are listed, in local time to the minute; the rest are only
                // counted on the line after them.
                for (qsizetype i = 0; i < r.deleted.size() && i < maxDeleted; ++i) {
                    const Result::Deletion& d = r.deleted[i];
                    const QDateTime local = d.when.toLocalTime();
                    y += 50;
                    print(250, y,
                          QStringLiteral("Nr. %1 gelöscht am %2 um %3 von %4")
                              .arg(d.nr)
                              .arg(local.toString(date), local.toString(QStringLiteral("HH:mm")), d.who));
                }
                if (r.deleted.size() > maxDeleted) {
                    y += 50;
                    print(250, y, QStringLiteral("… und %1 weitere").arg(r.deleted.size() - maxDeleted));
                }
            }
        }
    }

    // The newest hash, to be handed over with the report and kept.
    if (r.journal.count > 0) {
        y += 100;
        const QString tip = JournalTable::describe(r.journal);
        // describe()'s text is split at its last ", " over two lines in 8-point: the first keeps
        // the comma, the second begins after the blank.
        const qsizetype comma = tip.lastIndexOf(QStringLiteral(", "));
        print(200, y, QStringLiteral("[S8]") + tip.left(comma + 1));
        print(200, y + 40, tip.mid(comma + 2));
    }
    y += 140;
    print(200, y,
          QStringLiteral("[S8]Rundung: Jeder gespeicherte Betrag zählt mit den vollen Cent, die die Quittung "
                         "zeigt (ab einem halben Cent"));
    print(200, y + 40,
          QStringLiteral("aufgerundet); die Summen addieren diese Centbeträge. Brutto, Netto und MwSt werden "
                         "je für sich summiert,"));
    print(200, y + 80, QStringLiteral("daher kann Netto + MwSt um Cent von Brutto abweichen."));
}

} // namespace PeriodReport

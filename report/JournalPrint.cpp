/*
 * Lays out journal entries as pages for a TPrintSink in two passes. First each entry becomes a
 * block of positioned items, and place assigns those items to pages. Then every page is printed
 * with the title, the creation date and a "Seite n von m" footer. Printing has to wait for the
 * layout because the footer needs the page count. wrap breaks a text to a width measured in the
 * Pdl text style of a markup prefix. At most MostEntries entries are laid out, and any older ones
 * are summed up in one line.
 */
#include "JournalPrint.h"

#include "base/Shown.h"

#include "pdl/PdlDocument.h"
#include "print/PrintSink.h"

#include <QLocale>

namespace JournalPrint
{

namespace
{

// Line heights of the 8- and 7-point texts, and where a page's entries
// begin and must end.
constexpr int Line = 40, SmallLine = 34;
constexpr int Top = 330, Bottom = 2800;

const QString Head = QStringLiteral("[B,S8]");
const QString Body = QStringLiteral("[BO,S8]");
const QString Small = QStringLiteral("[BO,S7]");

struct Item {
    int x, y;
    QString text;
};

} // namespace

// Words split on single spaces fill each line greedily; a word wider than the line is cut at its
// longest prefix that fits.
QStringList wrap(const QString& text, const QString& style, double width)
{
    Pdl::TextStyle s;
    Pdl::applyMarkup(style, s);
    const auto fits = [&](const QString& t) { return Pdl::textWidth(t, s) <= width; };
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (fits(joined)) {
            line = joined;
            continue;
        }
        if (!line.isEmpty())
            lines << line;
        // A word wider than the line goes on in pieces.
        line = word;
        while (!fits(line)) {
            qsizetype n = line.size() - 1;
            // n stops at 1, so each piece keeps at least one character and the loop ends even when
            // a single character is too wide.
            while (n > 1 && !fits(line.left(n)))
                --n;
            lines << line.left(n);
            line = line.mid(n);
        }
    }
    // Empty text still yields one empty line.
    if (!line.isEmpty() || lines.isEmpty())
        lines << line;
    return lines;
}

void write(TPrintSink& sink, const QString& title, const QDate& made, qint64 count,
           const std::function<TJournalList::Row(qint64)>& row)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    std::vector<std::vector<Item>> pages(1);
    int y = Top;
    // The lines of an entry stay together on a page where they fit on one;
    // an entry longer than a page goes on onto the next.
    const auto place = [&](const std::vector<Item>& block, int height) {
        // A fresh page is taken only when the block would cross Bottom, the page already holds
        // something, and the block fits a whole page (2470 units).
        if (y + height > Bottom && y > Top && height <= Bottom - Top) {
            pages.emplace_back();
            y = Top;
        }
        int base = y;
        for (const Item& i : block) {
            // An item of an over-long block that would cross Bottom starts a new page, and base
            // moves so that this item lands at Top: an item at 88 goes to 330.
            if (base + i.y + Line > Bottom && base + i.y > Top) {
                pages.emplace_back();
                base = Top - i.y;
            }
            pages.back().push_back({i.x, base + i.y, i.text});
        }
        y = base + height;
    };
    // Entries past MostEntries are never fetched through row.
    const qint64 shown = std::min(count, MostEntries);
    for (qint64 i = 0; i < shown; ++i) {
        const TJournalList::Row r = row(i);
        std::vector<Item> block;
        int h = 0;
        block.push_back({Left, h,
                         Head + QStringLiteral("Eintrag %1   %2   %3   %4%5")
                                    .arg(german.toString(r.number), r.time, r.user, r.kind,
                                         r.nr ? QStringLiteral("   Quittung Nr. %1").arg(r.nr) : QString())});
        // The heading line is followed by a gap of 4 before the changes.
        h += Line + 4;
        // Each "; "-separated change is wrapped on its own, indented, in the space between Indent
        // and Right.
        for (const QString& part : r.changes.split(QStringLiteral("; "), Qt::SkipEmptyParts))
            for (const QString& l : wrap(part, Body, Right - Indent)) {
                block.push_back({Indent, h, Body + l});
                h += Line;
            }
        block.push_back({Indent, h, Small + QStringLiteral("Hash ") + r.hash});
        // The hash line is followed by 26 units of space before the next entry.
        h += SmallLine + 26;
        place(block, h);
    }
    if (count > shown)
        place({{Left, 20,
                Body + QStringLiteral("… und %1 ältere Einträge; vollständig im CSV-Export des "
                                      "Änderungsprotokolls.")
                           .arg(german.toString(count - shown))}},
              Line + 20);
    // With no entries, the page carries a single "Keine Einträge." line.
    if (count == 0)
        place({{Left, 0, Body + QStringLiteral("Keine Einträge.")}}, Line);

    // The page count is fixed only now, after every block has been placed.
    const QString pageCount = QString::number(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        if (p > 0)
            sink.NewPage();
        sink.Print(Left, 200, QStringLiteral("[B,S14]%1").arg(title));
        sink.Print(1500, 220, QStringLiteral("[BO,S8]erstellt am %1").arg(Shown::date(made)));
        for (const Item& i : pages[p])
            sink.Print(i.x, i.y, i.text);
        sink.Print(Left, 2870, QStringLiteral("[BO,S8]Seite %1 von %2").arg(p + 1).arg(pageCount));
    }
}

} // namespace JournalPrint

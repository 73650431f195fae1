#pragma once

#include "db/journal/JournalList.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class TPrintSink;

// The change journal on paper (and in its PDF): each entry's head line
// (number, time, user, kind, receipt), then what it changed, wrapped to
// the width of the page so that every change can be read, then its hash;
// as many pages as it takes, each with the title and "Seite n von m".
namespace JournalPrint
{

// Entries on paper at most; beyond them the last page names how many more
// there are and where they are whole.
inline constexpr qint64 MostEntries = 1000;

// A page of A4 in 0.1 mm, and where the texts go.
inline constexpr int PageWidth = 2100, PageHeight = 2970;
inline constexpr int Left = 150, Indent = 250, Right = 1950;

// `count` entries, the one at place i from `row(i)`, in the order given.
void write(TPrintSink& sink, const QString& title, const QDate& made, qint64 count,
           const std::function<TJournalList::Row(qint64)>& row);

// A text cut into lines no wider than `width` (0.1 mm) in the style its
// markup `style` gives ("[S8]"): at blanks where it can, within a word
// where a word alone is wider.
QStringList wrap(const QString& text, const QString& style, double width);

} // namespace JournalPrint

/*
 * Computes a condition panel's geometry from measured sizes alone, with no widgets involved.
 * arrange works in two passes. The first finds the common column where entry fields start, if
 * formatted. The second places each row's caption, "von" caption, entry fields, comments and "bis"
 * caption, shrinking entry and comment widths to the room when autoEditWidth is set. scrollBars
 * settles which scroll bars the content needs, and hostSize gives the host size that results.
 */
#include "FieldsSetLayout.h"

#include <algorithm>

namespace FieldsSetLayout
{

Result arrange(const Input& in)
{
    const Metrics& m = in.metrics;
    const int left = 1;
    // Both heights drop the step height, so the room between rows stays free; e.g. an edit row of
    // 20 with step height 2 gives fields 18 high.
    const int labelHeight = m.textRowHeight - m.stepHeight;
    const int editHeight = m.editRowHeight - m.stepHeight;

    // First pass: the column the entry fields start in.
    int column = left;
    if (in.formatted) {
        for (const Row& r : in.rows) {
            // Example: captionWidth 60, gap 6 and a "von" caption of 20 give x = 1 + 60 + 6 + 20 +
            // 6 = 93. The column is the largest such x over all rows.
            int x = in.twoLine ? left : left + r.captionWidth + m.gap;
            if (r.twoValues && r.withWidth >= 0)
                x += r.withWidth + m.gap;
            column = std::max(column, x);
        }
    }
    Result out;
    out.rows.reserve(in.rows.size());
    // Rows times step minus the last row's gap: 3 rows of 20 with step height 2 give 58. No rows
    // give 0, not −2.
    const int contentHeight = std::max(int(in.rows.size()) * m.step - m.stepHeight, 0);
    // The width there really is: without the scroll box's frame and without
    // a vertical scroll bar where there is one.
    const int room = in.largestWidth - in.frame - (in.verticalBar ? in.scrollBar : 0);

    // Second pass: every row.
    int widest = 0;
    for (size_t i = 0; i < in.rows.size(); ++i) {
        const Row& r = in.rows[i];
        RowPlace place;
        const int top = int(i) * m.step;
        const int editTop = top + m.editShift + m.editTop;
        const int labelTop = top + m.editShift + m.captionTop;
        place.caption = QRect(left, top + m.captionTop, r.captionWidth, labelHeight);

        int x = in.formatted ? column : (in.twoLine ? left : left + r.captionWidth + m.gap);
        if (r.twoValues && r.withWidth >= 0) {
            // In the formatted patterns the "von" caption ends just before the common column.
            if (in.formatted)
                x = column - r.withWidth - m.gap;
            place.with = QRect(x, labelTop, r.withWidth, labelHeight);
            x += r.withWidth + m.gap;
        }
        if (in.formatted)
            x = column;

        const int available = room - x - 1;
        // The room of each of two values after the "bis" caption and two gaps. Example: (400 − 20
        // − 12) / 2 = 184. A missing caption (−1) counts as 0.
        const int half = (available - std::max(r.onWidth, 0) - 2 * m.gap) / 2;
        int commentWidth = r.commentVisible ? (r.commentWidth + 1) * m.gap : 0;
        // Example: 10 characters at 8 pixels give (10 + 1) × 8 = 88, and 104 with a 16-pixel
        // button.
        int entryWidth = (r.displayWidth + 1) * m.editCharWidth + (r.button ? in.scrollBar : 0);
        const int fits = r.twoValues ? half : available;
        if (in.autoEditWidth && entryWidth > fits - commentWidth) {
            // Entry and comment shrink by the same share. Example: an entry of 200 with 150 to fit
            // and no comment gives a share of 0.25 and an entry of 150. The entry never falls
            // below two characters, plus the button when it is kept.
            const double share = double(entryWidth - fits) / double(entryWidth + commentWidth);
            entryWidth = std::max(int(entryWidth * (1 - share)),
                                  2 * m.editCharWidth + (r.keepButton ? in.scrollBar : 0));
            if (r.commentVisible)
                commentWidth = std::max(int(commentWidth * (1 - share)) - m.gap - 1, 2 * m.gap);
        }
        const auto placeValue = [&](size_t k) {
            place.edit[k] = QRect(x, editTop, entryWidth, editHeight);
            x += entryWidth + m.gap;
            if (r.commentVisible) {
                place.comment[k] = QRect(x, labelTop, commentWidth, labelHeight);
                x += commentWidth + m.gap;
            }
        };
        placeValue(0);
        if (r.twoValues) {
            if (r.onWidth >= 0) {
                place.on = QRect(x, labelTop, r.onWidth, labelHeight);
                x += r.onWidth + m.gap;
            }
            placeValue(1);
        }
        // The trailing gap after the last element does not count toward the width.
        widest = std::max(widest, x - m.gap);
        out.rows.push_back(place);
    }
    out.content = QSize(std::max(widest, in.minContentWidth), contentHeight);
    return out;
}

Bars scrollBars(QSize content, int frame, int scrollBar, int largestWidth, int largestHeight)
{
    Bars bars;
    // A bar in one direction narrows the room in the other; settle on both.
    for (int round = 0; round < 3; ++round) {
        const Bars before = bars;
        bars.vertical = content.height() + frame + (bars.horizontal ? scrollBar : 0) > largestHeight;
        bars.horizontal = content.width() + frame + (bars.vertical ? scrollBar : 0) > largestWidth;
        if (bars.vertical == before.vertical && bars.horizontal == before.horizontal)
            break;
    }
    return bars;
}

QSize hostSize(QSize content, Bars bars, int frame, int scrollBar, int largestWidth, int largestHeight)
{
    // The vertical bar widens the host and the horizontal bar heightens it, before the width is
    // capped at largestWidth.
    int w = frame + content.width() + (bars.vertical ? scrollBar : 0);
    int h = frame + content.height() + (bars.horizontal ? scrollBar : 0);
    w = std::min(w, largestWidth);
    if (h - 2 >= largestHeight)
        h = largestHeight;
    return {w, h};
}

} // namespace FieldsSetLayout

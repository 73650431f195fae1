/*
 * Records pages as compact display lists and replays them onto a painter. beginPage notes where
 * each shared array ends, so a page's items are the range from its own starts to the next page's
 * starts. Border lines are reduced twice on the way in: straight axis-aligned pieces are merged,
 * and a page whose lines match one of the last eight distinct line sets points at that set instead
 * of storing a copy. drawPage paints a page's fills, then texts, then rich text, then lines on
 * top, under the page's scale; the test accessors read the same ranges.
 */
#include "PageRecording.h"

#include <QPainter>
#include <QTextDocument>
#include <algorithm>

TPageRecording::TPageRecording(int dpi) : m_texts(dpi) {}

TPageRecording::~TPageRecording() = default;

void TPageRecording::beginPage()
{
    // Each field is the current size of an array, so items added from now on belong to this page;
    // m_pageLineSets is used rather than m_lineSets because pages may share sets.
    m_pages.push_back({m_textItems.size(), m_fills.size(), m_pageLineSets.size(), m_rich.size(), 1, 1});
}

// Applies to the page being recorded; ignored before the first beginPage or for a zero or negative
// numerator or denominator.
void TPageRecording::setScale(int numerator, int denominator)
{
    if (!m_pages.empty() && numerator > 0 && denominator > 0) {
        m_pages.back().scaleNumerator = numerator;
        m_pages.back().scaleDenominator = denominator;
    }
}

void TPageRecording::addFill(const QRect& rect, QColor color)
{
    m_fills.push_back({rect, color.rgba()});
}

// A polyline's point count is 16 bits wide, so long ones are stored as pieces of at most 65535
// points, e.g. 70000 points become 65535 and 4465; the width is clamped into 0..65535.
void TPageRecording::addPolyline(const QPoint* points, int count, int width, QRgb color)
{
    for (int at = 0; at < count; at += 0xffff) {
        const int n = std::min(count - at, 0xffff);
        m_polylines.push_back(
            {quint32(m_points.size()), quint16(n), quint16(std::clamp(width, 0, 0xffff)), color});
        m_points.insert(m_points.end(), points + at, points + at + n);
    }
}

// Two-point pieces with equal y (horizontal) or equal x (vertical) are gathered for merging; every
// other polyline with points is stored at once, in its order, before the merged lines, and empty
// ones are skipped.
void TPageRecording::addPolylines(const QPoint* points, const int* counts, int polylines, int penWidth,
                                  QColor color)
{
    // Straight two-point pieces along the axes are joined where they touch
    // or overlap; everything else is kept as it came.
    struct Segment {
        int along, from, to;
    };
    std::vector<Segment> horizontal, vertical;
    const QRgb rgb = color.rgba();
    // Everything this call stores lands after this index in m_polylines, so the call's lines form
    // one contiguous LineSet.
    const LineSet set{quint32(m_polylines.size()), 0};
    const QPoint* p = points;
    for (int i = 0; i < polylines; ++i) {
        const int n = counts[i];
        if (n == 2 && p[0].y() == p[1].y())
            horizontal.push_back({p[0].y(), std::min(p[0].x(), p[1].x()), std::max(p[0].x(), p[1].x())});
        else if (n == 2 && p[0].x() == p[1].x())
            vertical.push_back({p[0].x(), std::min(p[0].y(), p[1].y()), std::max(p[0].y(), p[1].y())});
        else if (n > 0)
            addPolyline(p, n, penWidth, rgb);
        p += n;
    }
    const auto join = [&](std::vector<Segment>& segments, bool isHorizontal) {
        // A list's lines come nearly in order: row by row, cell by cell.
        const auto before = [](const Segment& a, const Segment& b) {
            return a.along != b.along ? a.along < b.along : a.from < b.from;
        };
        // Sorting is skipped when the pieces already arrive in order; the sort is stable so equal
        // pieces keep their order.
        if (!std::is_sorted(segments.begin(), segments.end(), before))
            std::stable_sort(segments.begin(), segments.end(), before);
        for (size_t i = 0; i < segments.size();) {
            Segment s = segments[i++];
            // Pieces on the same row or column merge while the next one starts at or before the
            // current end, e.g. at y=10 the pieces 0-50, 50-120 and 130-200 give 0-120 and
            // 130-200.
            while (i < segments.size() && segments[i].along == s.along && segments[i].from <= s.to)
                s.to = std::max(s.to, segments[i++].to);
            const QPoint ends[2] = {isHorizontal ? QPoint(s.from, s.along) : QPoint(s.along, s.from),
                                    isHorizontal ? QPoint(s.to, s.along) : QPoint(s.along, s.to)};
            addPolyline(ends, 2, penWidth, rgb);
        }
    };
    join(horizontal, true);
    join(vertical, false);
    LineSet added{set.first, quint32(m_polylines.size() - set.first)};
    if (added.count == 0)
        return;
    // Pages of a list mostly draw the same lines: keep one copy.
    const size_t look = std::min<size_t>(m_lineSets.size(), 8);
    for (size_t i = m_lineSets.size() - look; i < m_lineSets.size(); ++i)
        if (sameLines(m_lineSets[i], added)) {
            // The new polylines and their points are the last ones stored, so truncating both
            // arrays back to where the set began drops exactly them; the page then references the
            // matching set.
            m_points.resize(m_polylines[added.first].first);
            m_polylines.resize(added.first);
            m_pageLineSets.push_back(quint32(i));
            return;
        }
    m_lineSets.push_back(added);
    m_pageLineSets.push_back(quint32(m_lineSets.size() - 1));
}

// Two sets match only with the same polylines in the same order, each with equal width, colour and
// points.
bool TPageRecording::sameLines(const LineSet& a, const LineSet& b) const
{
    if (a.count != b.count)
        return false;
    for (quint32 i = 0; i < a.count; ++i) {
        const Polyline& p = m_polylines[a.first + i];
        const Polyline& q = m_polylines[b.first + i];
        if (p.count != q.count || p.width != q.width || p.color != q.color ||
            !std::equal(m_points.begin() + p.first, m_points.begin() + p.first + p.count,
                        m_points.begin() + q.first))
            return false;
    }
    return true;
}

void TPageRecording::addRichText(std::shared_ptr<QTextDocument> document, const QPoint& origin,
                                 const QRectF& clip)
{
    m_rich.push_back({std::move(document), origin, clip});
}

// Returns the item range of page `index` in one array: from its recorded start to the next page's
// start, or to the array's size for the last page, e.g. fill starts 0, 5, 9 with 12 fills give
// page 1 [5, 9) and page 2 [9, 12).
template <typename T>
std::pair<size_t, size_t> TPageRecording::range(size_t size, size_t Page::*start, int index) const
{
    const size_t from = m_pages[size_t(index)].*start;
    const size_t to = size_t(index) + 1 < m_pages.size() ? m_pages[size_t(index) + 1].*start : size;
    return {from, to};
}

void TPageRecording::drawPage(QPainter& painter, int index) const
{
    // Fonts are made for every call here; drawing many pages is cheaper through the overload that
    // takes them.
    TReplayFonts fonts(m_texts);
    drawPage(painter, index, fonts);
}

void TPageRecording::drawPage(QPainter& painter, int index, TReplayFonts& fonts) const
{
    // An index outside the recorded pages draws nothing.
    if (index < 0 || index >= pageCount())
        return;
    const Page& page = m_pages[size_t(index)];
    // Saved and restored around the page so the scale, hints and pens set here do not reach the
    // caller's later drawing.
    painter.save();
    if (page.scaleNumerator != page.scaleDenominator) {
        // For example a scale of 3/4 draws the page's coordinates at 0.75 of their size.
        const qreal s = qreal(page.scaleNumerator) / page.scaleDenominator;
        painter.scale(s, s);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);

    const auto [fillFrom, fillTo] = range<Fill>(m_fills.size(), &Page::fills, index);
    for (size_t i = fillFrom; i < fillTo; ++i)
        painter.fillRect(m_fills[i].rect, QColor::fromRgba(m_fills[i].color));

    painter.setPen(Qt::black);
    const auto [textFrom, textTo] = range<TPlacedText>(m_textItems.size(), &Page::texts, index);
    // Text items live in blocks, so they are handed to the fonts one contiguous piece at a time.
    m_textItems.forEachPiece(
        textFrom, textTo, [&](const TPlacedText* texts, size_t count) { fonts.draw(painter, texts, count); });

    const auto [richFrom, richTo] = range<Rich>(m_rich.size(), &Page::rich, index);
    for (size_t i = richFrom; i < richTo; ++i) {
        const Rich& r = m_rich[i];
        painter.save();
        // Moves the clip's top-left corner onto `origin`, so the part of the document inside the
        // clip appears from there.
        painter.translate(QPointF(r.origin) - r.clip.topLeft());
        r.document->drawContents(&painter, r.clip);
        painter.restore();
    }

    const auto [setFrom, setTo] = range<quint32>(m_pageLineSets.size(), &Page::lineSets, index);
    QPen pen;
    for (size_t k = setFrom; k < setTo; ++k)
        for (quint32 i = 0; i < m_lineSets[m_pageLineSets[k]].count; ++i) {
            const Polyline& l = m_polylines[m_lineSets[m_pageLineSets[k]].first + i];
            // The pen is rebuilt only when width or colour changes, so lines of one pen run on
            // without new setPen calls.
            if (pen.width() != l.width || pen.color().rgba() != l.color) {
                pen = QPen(QColor::fromRgba(l.color), l.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                painter.setPen(pen);
            }
            painter.drawPolyline(m_points.data() + l.first, l.count);
        }
    painter.restore();
}

// Counts reserved capacity (and whole text blocks) rather than items held; the documents behind
// rich text are not included.
size_t TPageRecording::memoryBytes() const
{
    return m_texts.memoryBytes() + m_pages.capacity() * sizeof(Page) + m_textItems.memoryBytes() +
           m_fills.capacity() * sizeof(Fill) + m_lineSets.capacity() * sizeof(LineSet) +
           m_pageLineSets.capacity() * sizeof(quint32) + m_polylines.capacity() * sizeof(Polyline) +
           m_points.capacity() * sizeof(QPoint) + m_rich.capacity() * sizeof(Rich);
}

// Splits every polyline of the page's line sets into its consecutive two-point segments; a shared
// set is listed on each page that uses it.
std::vector<TPageRecording::Line> TPageRecording::lines(int index) const
{
    std::vector<Line> out;
    const auto [from, to] = range<quint32>(m_pageLineSets.size(), &Page::lineSets, index);
    for (size_t s = from; s < to; ++s)
        for (quint32 i = m_lineSets[m_pageLineSets[s]].first;
             i < m_lineSets[m_pageLineSets[s]].first + m_lineSets[m_pageLineSets[s]].count; ++i)
            for (int k = 1; k < m_polylines[i].count; ++k)
                out.push_back({QLine(m_points[m_polylines[i].first + size_t(k) - 1],
                                     m_points[m_polylines[i].first + size_t(k)]),
                               m_polylines[i].width});
    return out;
}

std::vector<TPageRecording::Text> TPageRecording::texts(int index) const
{
    std::vector<Text> out;
    const auto [from, to] = range<TPlacedText>(m_textItems.size(), &Page::texts, index);
    // Items whose text is empty are left out.
    for (size_t i = from; i < to; ++i)
        if (const QString t = m_texts.text(m_textItems[i]); !t.isEmpty())
            out.push_back({t, m_texts.firstGlyph(m_textItems[i])});
    return out;
}

std::vector<QRect> TPageRecording::fills(int index) const
{
    std::vector<QRect> out;
    const auto [from, to] = range<Fill>(m_fills.size(), &Page::fills, index);
    for (size_t i = from; i < to; ++i)
        out.push_back(m_fills[i].rect);
    return out;
}

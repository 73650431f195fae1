#pragma once

#include "TextRuns.h"

#include <QColor>
#include <QLine>
#include <QRect>
#include <memory>
#include <vector>

class QPainter;
class QTextDocument;

// A growing array kept in blocks, so that growing never copies what is
// there (nor needs twice its room for a moment).
template <typename T> class TBlockArray
{
public:
    static constexpr size_t BlockSize = size_t(1) << 16;
    void push_back(const T& item)
    {
        if (m_size % BlockSize == 0)
            m_blocks.push_back(std::make_unique<T[]>(BlockSize));
        m_blocks.back()[m_size % BlockSize] = item;
        ++m_size;
    }
    size_t size() const { return m_size; }
    const T& operator[](size_t i) const { return m_blocks[i / BlockSize][i % BlockSize]; }
    size_t memoryBytes() const { return m_blocks.size() * BlockSize * sizeof(T); }
    // Calls f(items, count) for the contiguous pieces of [from, to).
    template <typename F> void forEachPiece(size_t from, size_t to, F&& f) const
    {
        while (from < to) {
            const size_t inBlock = std::min(to - from, BlockSize - from % BlockSize);
            f(&m_blocks[from / BlockSize][from % BlockSize], inBlock);
            from += inBlock;
        }
    }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    size_t m_size = 0;
};

// Recorded pages as compact display lists, in the device pixels of the
// printer they are recorded for, (0, 0) at the printable area's corner.
//
// A page keeps references into shared arrays: its texts (twelve bytes each,
// see TTextRuns), its filled rectangles, its border lines and, rarely, rich
// text. Border lines arrive as the list print gathers them, one short
// polyline per cell edge; touching pieces of one straight line are joined
// into one line, which draws the same and keeps a page's lines to a few
// dozen.
class TPageRecording
{
public:
    explicit TPageRecording(int dpi = 600);
    TPageRecording(const TPageRecording&) = delete;
    TPageRecording& operator=(const TPageRecording&) = delete;
    ~TPageRecording();

    int dpi() const { return m_texts.dpi(); }
    TTextRuns& texts() { return m_texts; }
    const TTextRuns& texts() const { return m_texts; }

    int pageCount() const { return int(m_pages.size()); }
    // Starts recording a new page; what follows lands on it.
    void beginPage();

    // Coordinates of the page's content are multiplied by numerator /
    // denominator when drawn (a table scaled to the page's width).
    void setScale(int numerator, int denominator);
    void addText(const TPlacedText& text) { m_textItems.push_back(text); }
    void addFill(const QRect& rect, QColor color);
    // Polylines of one pen: `counts` points each, one after another.
    void addPolylines(const QPoint* points, const int* counts, int polylines, int penWidth, QColor color);
    // A rich text drawn from `origin`, showing the part of the document
    // within `clip` (document coordinates).
    void addRichText(std::shared_ptr<QTextDocument> document, const QPoint& origin, const QRectF& clip);

    // Draws page `index` (0-based) in recorded coordinates; the painter's
    // transformation maps them onto its device.
    void drawPage(QPainter& painter, int index, TReplayFonts& fonts) const;
    // The same, with fonts for the calling thread made on the way.
    void drawPage(QPainter& painter, int index) const;
    bool hasRichText() const { return !m_rich.empty(); }

    size_t memoryBytes() const;
    size_t textCount() const { return m_textItems.size(); }

    // What a page holds, for tests.
    struct Line {
        QLine line;
        int width;
    };
    std::vector<Line> lines(int page) const;
    std::vector<QRect> fills(int page) const;
    struct Text {
        QString text;
        QPointF origin; // x of the first glyph, y of the text's top
    };
    std::vector<Text> texts(int page) const;

private:
    struct Page {
        size_t texts = 0;
        size_t fills = 0;
        size_t lineSets = 0; // into m_pageLineSets
        size_t rich = 0;
        int scaleNumerator = 1;
        int scaleDenominator = 1;
    };
    struct Polyline {
        quint32 first;
        quint16 count;
        quint16 width;
        QRgb color;
    };
    struct Fill {
        QRect rect;
        QRgb color;
    };
    struct Rich {
        std::shared_ptr<QTextDocument> document;
        QPoint origin;
        QRectF clip;
    };
    // A set of polylines, shared by the pages that draw the same lines.
    struct LineSet {
        quint32 first; // into m_polylines
        quint32 count;
    };
    template <typename T> std::pair<size_t, size_t> range(size_t size, size_t Page::*start, int index) const;
    void addPolyline(const QPoint* points, int count, int width, QRgb color);
    bool sameLines(const LineSet& a, const LineSet& b) const;

    TTextRuns m_texts;
    std::vector<Page> m_pages;
    TBlockArray<TPlacedText> m_textItems;
    std::vector<Fill> m_fills;
    std::vector<Polyline> m_polylines;
    std::vector<QPoint> m_points;
    std::vector<LineSet> m_lineSets;     // distinct sets
    std::vector<quint32> m_pageLineSets; // per page, its sets
    std::vector<Rich> m_rich;
};

#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>
#include <array>
#include <vector>

class QPainter;

// How a text is placed in its rectangle.
namespace TextFlags
{
enum : quint8 {
    Left = 0,
    Right = 1,
    Center = 2,
    HorizontalMask = 3,
    Bottom = 4,       // against the rectangle's bottom instead of its top
    WordWrap = 8,     // break lines at the rectangle's width
    EndEllipsis = 16, // a line too long ends in "…"
};
}

// A text placed on a page: which run of glyphs and where its origin lies,
// in device pixels of the recorded page (x in 1/64 pixel). Twelve bytes, so
// that a list of a million receipts keeps its texts in about a hundred
// megabytes.
struct TPlacedText {
    quint32 ref;
    qint32 x64;
    qint32 y;
};

// The texts of recorded pages, shaped at the resolution of the device the
// pages are recorded for (the printer's, or 600 dpi).
//
// Shaping a text is the costly part of laying out a list, and a list repeats
// its texts: names, places, purposes and titles are shaped once per font,
// width and placement, and every later occurrence refers to that run. Texts
// made of digits, commas, points and minus signs (numbers, amounts, dates,
// postcodes) are nearly all different; they are composed from each font's
// glyphs for those characters and the one kerned pair among them, which
// gives the positions Qt's own shaping gives, and kept as their characters.
//
// Replay draws all glyphs of a page in one font as one glyph run, onto any
// painter: the preview, a printer, a PDF writer. Replay may run on several
// threads at once, each with its own TReplayFonts.
class TTextRuns
{
public:
    explicit TTextRuns(int dpi = 600);
    TTextRuns(const TTextRuns&) = delete;
    TTextRuns& operator=(const TTextRuns&) = delete;

    int dpi() const { return m_dpi; }
    // Fonts carry their point size; they are measured and drawn at dpi().
    int fontId(const QFont& font);
    const QFont& font(int id) const { return m_fonts[size_t(id)].font; }
    int fontCount() const { return int(m_fonts.size()); }

    struct Metrics {
        int ascent = 0;
        int descent = 0;
        int height = 0; // ascent + descent
        int leading = 0;
        int overhang = 0;
    };
    const Metrics& metrics(int fontId) const { return m_fonts[size_t(fontId)].metrics; }
    // Width of a single line, in 1/64 pixel.
    qint64 width64(int fontId, const QString& text);
    int width(int fontId, const QString& text) { return int((width64(fontId, text) + 63) / 64); }
    // Height of a text laid out as it would be drawn in a rectangle of the
    // given width: lines times the font's height; 0 for an empty text.
    int layoutHeight(int fontId, const QString& text, int width, quint8 flags);

    // Shapes (or finds) a text placed in a rectangle. The text is cut at the
    // rectangle's edges (or at `clip`, when given) exactly where it would
    // be drawn.
    TPlacedText place(int fontId, const QString& text, const QRect& rect, quint8 flags,
                      const QRect& clip = QRect());

    // The text a placed text shows (after shortening with an ellipsis),
    // and where its first glyph stands.
    QString text(const TPlacedText& placed) const;
    QPointF firstGlyph(const TPlacedText& placed) const;

    // Memory the runs take, in bytes.
    size_t memoryBytes() const;
    // Distinct shaped runs, and composed numbers.
    int shapedRuns() const { return int(m_runs.size()); }
    size_t composedTexts() const { return m_composedCount; }

    friend class TReplayFonts;

private:
    static constexpr int DigitSetSize = 13; // 0-9 , . -
    static int digitIndex(QChar c);

    struct Font {
        QFont font;
        Metrics metrics;
        bool composable = false;
        std::array<quint32, DigitSetSize> glyph{};
        std::array<qint32, DigitSetSize> advance64{};
        std::array<std::array<qint32, DigitSetSize>, DigitSetSize> kern64{};
        qint32 ascent64 = 0; // baseline below the line's top
    };
    struct Run {
        quint32 firstGlyph;
        quint32 glyphCount;
        quint16 font;
        qint32 clip; // index into m_clips, -1: none
    };
    struct RunKey {
        int font;
        int width;
        int height;
        quint8 flags;
        QString text;
        QRect clip; // relative to the rectangle
        bool operator==(const RunKey&) const = default;
    };
    friend size_t qHash(const RunKey& key, size_t seed)
    {
        return qHashMulti(seed, key.font, key.width, key.height, key.flags, key.text, key.clip.x(),
                          key.clip.width());
    }

    void prepareDigits(Font& font);
    // The composed form of a text: true when every character is of the digit
    // set and the font allows it.
    bool composable(const Font& font, const QString& text) const;
    qint64 composedWidth64(const Font& font, const QString& text) const;
    quint32 shape(int fontId, const QString& text, const QRect& rect, quint8 flags, const QRect& clip);

    int m_dpi;
    QImage m_device; // a paint device of dpi() for Qt's shaping
    std::vector<Font> m_fonts;
    QHash<QFont, int> m_fontIds;

    std::vector<Run> m_runs;
    std::vector<quint32> m_glyphs;
    std::vector<QPointF> m_positions; // relative to the text's origin
    std::vector<QRectF> m_clips;      // relative to the text's origin
    std::vector<QString> m_runTexts;  // what each run shows
    QHash<RunKey, quint32> m_runIds;

    // Composed numbers: [font][length][characters] at the offset the
    // reference names.
    // In blocks of a megabyte that are never moved; an entry does not
    // cross a block's end.
    static constexpr size_t ComposedBlock = size_t(1) << 20;
    char* composedAt(quint32 offset) const
    {
        return m_composed[offset / ComposedBlock].get() + offset % ComposedBlock;
    }
    std::vector<std::unique_ptr<char[]>> m_composed;
    size_t m_composedEnd = ComposedBlock * 0; // where the next entry goes
    size_t m_composedCount = 0;
};

// Fonts for replaying runs in one thread. Qt's font engines belong to the
// thread that made them, so each replaying thread resolves its own.
class TReplayFonts
{
public:
    explicit TReplayFonts(const TTextRuns& runs);
    // Draws the texts in one glyph run per font; texts cut at their
    // rectangle are drawn clipped, each on its own.
    void draw(QPainter& painter, const TPlacedText* texts, size_t count);

private:
    void addFonts();

    const TTextRuns& m_runs;
    std::vector<QRawFont> m_raw;
    std::vector<std::vector<quint32>> m_glyphs; // per font, reused
    std::vector<std::vector<QPointF>> m_positions;
};

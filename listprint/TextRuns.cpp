/*
 * Measures, shapes and caches texts for recorded list pages at one fixed resolution, and replays
 * them as glyph runs. fontId registers each font once. Through prepareDigits it also records
 * glyphs, advances and pairwise kerning for the thirteen digit-set characters, but only when Qt
 * shapes each of them as one plain glyph. place then takes one of two paths. A short digit text
 * that fits is stored as bytes in megabyte blocks, and its reference is marked by the top bit. Any
 * other text is shaped with QTextLayout into shared glyph and position vectors, and a run is
 * reused for an equal key. TReplayFonts reads these stores, gathers the glyphs of each font into
 * one glyph run and draws clipped runs one by one.
 */
#include "TextRuns.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace
{

// Marks a reference as an offset into the composed-number blocks rather than an index into m_runs.
constexpr quint32 ComposedBit = 0x80000000u;
// The reference of an empty text; text() returns an empty string for it and draw skips it.
constexpr quint32 NoText = 0xffffffffu;
// Ordered so that each character's position equals what digitIndex returns for it: '0' is 0, ','
// is 10, '.' is 11 and '-' is 12.
const QString DigitSet = QStringLiteral("0123456789,.-");
// The width of a line that breaks only where the text breaks it.
constexpr qreal Unbounded = 1e7;

// Converts pixels to 1/64 pixel, rounding to nearest: 2.51 px gives lround(160.64) = 161.
qint32 to64(qreal v)
{
    return qint32(std::lround(v * 64));
}

// The lines of a text as drawn: CR LF, LF and CR break lines.
QString withLineSeparators(QString text)
{
    // CR LF is replaced first so that it becomes one separator, not two from its halves.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

// Where a line of width w begins in a room, both in 1/64 pixel.
qint64 alignedOffset(quint8 flags, qint64 room, qint64 w)
{
    // Right puts the line's end at the room's end. Center splits the spare room, truncating toward
    // zero: room 6400 and w 4481 give 959. Left and the value 3 start at 0. A line wider than the
    // room gives a negative offset.
    switch (flags & TextFlags::HorizontalMask) {
    case TextFlags::Right:
        return room - w;
    case TextFlags::Center:
        return (room - w) / 2;
    default:
        return 0;
    }
}

} // namespace

// The 1×1 image serves only as a paint device whose resolution Qt's shaping and metrics use.
TTextRuns::TTextRuns(int dpi) : m_dpi(dpi), m_device(1, 1, QImage::Format_RGB32)
{
    // QImage keeps its resolution per metre: 600 dpi / 0.0254 m gives 23622.
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    m_device.setDotsPerMeterX(dotsPerMeter);
    m_device.setDotsPerMeterY(dotsPerMeter);
}

// Maps a character to its slot in DigitSet and in the per-font tables, or to -1 for any other
// character, which makes a text non-composable.
int TTextRuns::digitIndex(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    switch (u) {
    case ',':
        return 10;
    case '.':
        return 11;
    case '-':
        return 12;
    default:
        return -1;
    }
}

// Equal fonts share one id, so the digit tables are built once for each distinct font.
int TTextRuns::fontId(const QFont& font)
{
    const auto found = m_fontIds.constFind(font);
    if (found != m_fontIds.constEnd())
        return *found;
    Font f;
    f.font = font;
    // Measured on m_device, so the metrics are in pixels at dpi().
    const QFontMetrics fm(font, &m_device);
    f.metrics.ascent = fm.ascent();
    f.metrics.descent = fm.descent();
    // height leaves out leading; layoutHeight and shape space their lines by this value.
    f.metrics.height = fm.ascent() + fm.descent();
    // A negative leading is taken as 0.
    f.metrics.leading = std::max(0, fm.leading());
    prepareDigits(f);
    // Ids are indices into m_fonts, given out in order of first use.
    const int id = int(m_fonts.size());
    m_fonts.push_back(std::move(f));
    m_fontIds.insert(font, id);
    return id;
}

// The glyphs of the digit set, their advances and the pairs the font kerns,
// as Qt's shaping gives them at this resolution.
void TTextRuns::prepareDigits(Font& f)
{
    // Lays the text out as one unwrapped line at the origin and returns Qt's glyph runs with the
    // line's natural width in pixels.
    const auto shaped = [&](const QString& text) {
        QTextLayout layout(text, f.font, &m_device);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(Unbounded);
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        return std::make_pair(runs, line.naturalTextWidth());
    };
    // Set true first. Any character or pair that Qt does not shape as expected clears it and stops
    // the tables, which leaves every text of this font to full shaping.
    f.composable = true;
    for (int i = 0; i < DigitSetSize; ++i) {
        const auto [runs, width] = shaped(DigitSet.mid(i, 1));
        // Each character must come out as exactly one glyph at x 0 in a single run, so that its
        // glyph and advance can be reused on their own.
        if (runs.size() != 1 || runs[0].glyphIndexes().size() != 1 || runs[0].positions()[0].x() != 0) {
            f.composable = false;
            return;
        }
        f.glyph[size_t(i)] = runs[0].glyphIndexes()[0];
        f.advance64[size_t(i)] = to64(width);
        // The glyph's y is its baseline below the line's top; each character overwrites it, so the
        // value of '-', the last one, is kept.
        f.ascent64 = to64(runs[0].positions()[0].y());
    }
    // All 169 ordered pairs are shaped, to learn how far Qt moves the second glyph away from the
    // first glyph's plain advance.
    for (int a = 0; a < DigitSetSize; ++a)
        for (int b = 0; b < DigitSetSize; ++b) {
            const auto [runs, width] = shaped(DigitSet.mid(a, 1) + DigitSet.mid(b, 1));
            // The pair must stay one run of two glyphs with the second glyph unchanged; a ligature
            // or a substitution makes the font non-composable.
            if (runs.size() != 1 || runs[0].glyphIndexes().size() != 2 ||
                runs[0].glyphIndexes()[1] != f.glyph[size_t(b)]) {
                f.composable = false;
                return;
            }
            // Kerning is the second glyph's x minus the first glyph's advance. If '1' advances
            // 2240 (35 px) and the next '1' stands at 34 px, the entry is 2176 - 2240 = -64.
            f.kern64[size_t(a)][size_t(b)] = to64(runs[0].positions()[1].x()) - f.advance64[size_t(a)];
        }
}

// The 255 limit comes from the one-byte length in a composed entry.
bool TTextRuns::composable(const Font& f, const QString& text) const
{
    if (!f.composable || text.isEmpty() || text.size() > 255)
        return false;
    for (QChar c : text)
        if (digitIndex(c) < 0)
            return false;
    return true;
}

// Adds each advance and, between neighbours, the pair's kerning, which is the same sum draw uses
// for positions. '1,5' gives adv[1] + kern[1][10] + adv[10] + kern[10][5] + adv[5].
qint64 TTextRuns::composedWidth64(const Font& f, const QString& text) const
{
    qint64 w = 0;
    int prev = -1;
    for (QChar c : text) {
        const int d = digitIndex(c);
        if (prev >= 0)
            w += f.kern64[size_t(prev)][size_t(d)];
        w += f.advance64[size_t(d)];
        prev = d;
    }
    return w;
}

// Composed texts are summed from the tables. Other texts are laid out line by line without
// wrapping, and the widest line counts.
qint64 TTextRuns::width64(int id, const QString& text)
{
    const Font& f = m_fonts[size_t(id)];
    if (composable(f, text))
        return composedWidth64(f, text);
    QTextLayout layout(withLineSeparators(text), f.font, &m_device);
    layout.beginLayout();
    qreal w = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line width is unbounded, so only explicit separators break the text.
        line.setLineWidth(Unbounded);
        w = std::max(w, line.naturalTextWidth());
    }
    layout.endLayout();
    return to64(w);
}

int TTextRuns::layoutHeight(int id, const QString& text, int width, quint8 flags)
{
    if (text.isEmpty())
        return 0;
    const Font& f = m_fonts[size_t(id)];
    // A composed text holds no separators, so it is always exactly one line.
    if (composable(f, text))
        return f.metrics.height;
    QTextLayout layout(withLineSeparators(text), f.font, &m_device);
    QTextOption option;
    option.setWrapMode((flags & TextFlags::WordWrap) ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // With WordWrap the text wraps at the given width, at least 1 pixel; otherwise it breaks
        // only at separators. This is the same rule shape uses, so measured heights match what is
        // drawn.
        line.setLineWidth((flags & TextFlags::WordWrap) ? std::max(width, 1) : Unbounded);
        ++lines;
    }
    layout.endLayout();
    // Two lines of a font of height 20 give 40; no leading is added.
    return lines * f.metrics.height;
}

TPlacedText TTextRuns::place(int id, const QString& text, const QRect& rect, quint8 flags, const QRect& clip)
{
    // Origin 0 with NoText, which draw and firstGlyph treat as nothing to show.
    if (text.isEmpty())
        return {NoText, 0, 0};
    const Font& f = m_fonts[size_t(id)];
    // The fast path is taken only without an explicit clip and only when the text fits the
    // rectangle in both width and height. Otherwise the text is shaped, so that a clip can cut it.
    if (clip.isNull() && composable(f, text)) {
        const qint64 w = composedWidth64(f, text);
        const qint64 room = qint64(rect.width()) * 64;
        if (w <= room && f.metrics.height <= rect.height()) {
            const qint64 dx = alignedOffset(flags, room, w);
            // Bottom sets the single line's bottom on the rectangle's bottom. A composed text
            // needs no wrapping or ellipsis, because it already fits.
            const int dy = (flags & TextFlags::Bottom) ? rect.height() - f.metrics.height : 0;
            // An entry is a font byte, a length byte and one byte per character; this works
            // because the digit set is ASCII. '12.50' needs 7 bytes.
            const size_t need = size_t(text.size()) + 2;
            // A new block is started for the first entry and whenever an entry would pass the
            // current block's end; the unused tail of the old block is skipped. The third test
            // covers an end that lies exactly on a block boundary with no block yet allocated
            // there.
            if (m_composed.empty() || m_composedEnd % ComposedBlock + need > ComposedBlock ||
                m_composedEnd / ComposedBlock >= m_composed.size()) {
                m_composedEnd = m_composed.size() * ComposedBlock;
                m_composed.push_back(std::make_unique<char[]>(ComposedBlock));
            }
            const size_t at = m_composedEnd;
            char* p = composedAt(quint32(at));
            // The font id is kept in one byte; draw reads it back as an unsigned byte.
            p[0] = char(id);
            p[1] = char(text.size());
            for (qsizetype k = 0; k < text.size(); ++k)
                p[2 + k] = char(text[k].unicode());
            m_composedEnd += need;
            ++m_composedCount;
            // x is rect.left() in 1/64 pixel plus the alignment offset; draw positions the glyphs
            // from this origin.
            return {ComposedBit | quint32(at), qint32(rect.left() * 64 + dx), rect.top() + dy};
        }
    }
    // The clip is stored relative to the rectangle, so equal texts at different places share one
    // run.
    const QRect relativeClip = clip.isNull() ? QRect() : clip.translated(-rect.topLeft());
    // The key holds everything that changes the shaped result except the rectangle's position,
    // which is added back in the returned origin.
    const RunKey key{id, rect.width(), rect.height(), flags, text, relativeClip};
    auto found = m_runIds.constFind(key);
    const quint32 run = found != m_runIds.constEnd() ? *found : shape(id, text, rect, flags, relativeClip);
    // Inserts only on a miss. The RunKey hash leaves out the clip's y and height, so operator==
    // alone tells keys apart that differ only there.
    if (found == m_runIds.constEnd())
        m_runIds.insert(key, run);
    // A shaped run carries its alignment inside its glyph positions, so its origin is the
    // rectangle's corner.
    return {run, rect.left() * 64, rect.top()};
}

quint32 TTextRuns::shape(int id, const QString& source, const QRect& rect, quint8 flags, const QRect& clip)
{
    const Font& f = m_fonts[size_t(id)];
    QString text = withLineSeparators(source);
    // Eliding works line by line, and only without WordWrap, where lines are not broken any
    // further; the limit is the rectangle's width in pixels.
    if ((flags & TextFlags::EndEllipsis) && !(flags & TextFlags::WordWrap)) {
        const QFontMetricsF fm(f.font, &m_device);
        QStringList lines = text.split(QChar::LineSeparator);
        for (QString& line : lines)
            line = fm.elidedText(line, Qt::ElideRight, rect.width());
        text = lines.join(QChar::LineSeparator);
    }
    QTextLayout layout(text, f.font, &m_device);
    QTextOption option;
    option.setWrapMode((flags & TextFlags::WordWrap) ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth((flags & TextFlags::WordWrap) ? std::max(rect.width(), 1) : Unbounded);
        lines.push_back(line);
    }
    // Lines are spaced by the font's height rather than by Qt's line height, matching
    // layoutHeight.
    const int total = int(lines.size()) * f.metrics.height;
    // Bottom alignment gives a negative top when the lines are taller than the rectangle.
    const int top = (flags & TextFlags::Bottom) ? rect.height() - total : 0;
    // Overflowing in height, or in width on any single line, makes the run clipped to its
    // rectangle.
    bool overflows = total > rect.height();
    for (size_t i = 0; i < lines.size(); ++i) {
        const qint64 w = to64(lines[i].naturalTextWidth());
        const qint64 room = qint64(rect.width()) * 64;
        overflows = overflows || w > room;
        const qint64 dx = alignedOffset(flags, room, w);
        // Positions are set before endLayout, so glyphRuns reports glyphs relative to the
        // rectangle's top-left with the alignment already applied.
        lines[i].setPosition(QPointF(qreal(dx) / 64, top + int(i) * f.metrics.height));
    }
    layout.endLayout();

    // The run records where its glyphs start in the shared vectors; clip stays -1 until a clip is
    // needed.
    Run run{quint32(m_glyphs.size()), 0, quint16(id), -1};
    for (const QGlyphRun& g : layout.glyphRuns()) {
        const QList<quint32> indexes = g.glyphIndexes();
        const QList<QPointF> positions = g.positions();
        // The glyphs of every run Qt returns are joined in order, and their positions are kept in
        // step at the same indexes.
        m_glyphs.insert(m_glyphs.end(), indexes.begin(), indexes.end());
        m_positions.insert(m_positions.end(), positions.begin(), positions.end());
        run.glyphCount += quint32(indexes.size());
    }
    // The default clip is the rectangle itself at the origin; an explicit clip is already relative
    // to the rectangle.
    if (overflows || !clip.isNull()) {
        run.clip = qint32(m_clips.size());
        m_clips.push_back(clip.isNull() ? QRectF(0, 0, rect.width(), rect.height()) : QRectF(clip));
    }
    m_runs.push_back(run);
    // The shown text, after eliding and with separators in place, for text().
    m_runTexts.push_back(text);
    return quint32(m_runs.size() - 1);
}

QString TTextRuns::text(const TPlacedText& placed) const
{
    if (placed.ref == NoText)
        return {};
    // A composed entry is rebuilt from its stored bytes, read as Latin-1 with an unsigned length.
    if (placed.ref & ComposedBit) {
        const char* p = composedAt(placed.ref & ~ComposedBit);
        return QString::fromLatin1(p + 2, quint8(p[1]));
    }
    return m_runTexts[placed.ref];
}

// Composed and empty texts report their origin. A shaped run adds its first glyph's x, so
// alignment shows, but keeps the origin's y, which is the line's top and not the baseline.
QPointF TTextRuns::firstGlyph(const TPlacedText& placed) const
{
    const QPointF origin(qreal(placed.x64) / 64, placed.y);
    if (placed.ref == NoText || (placed.ref & ComposedBit) || m_runs[placed.ref].glyphCount == 0)
        return origin;
    return origin + QPointF(m_positions[m_runs[placed.ref].firstGlyph].x(), 0);
}

// An estimate. Each key counts its struct, two bytes per text character and a fixed 16 bytes.
// Whole composed blocks count even when only partly used. Fonts and clips are not counted.
size_t TTextRuns::memoryBytes() const
{
    size_t keys = 0;
    for (auto it = m_runIds.cbegin(); it != m_runIds.cend(); ++it)
        keys += sizeof(RunKey) + size_t(it.key().text.capacity()) * 2 + 16;
    size_t texts = m_runTexts.capacity() * sizeof(QString);
    for (const QString& t : m_runTexts)
        texts += size_t(t.capacity()) * 2;
    return texts + m_runs.capacity() * sizeof(Run) + m_glyphs.capacity() * sizeof(quint32) +
           m_positions.capacity() * sizeof(QPointF) + m_composed.size() * ComposedBlock + keys;
}

// ------------------------------------------------------------------ replay

TReplayFonts::TReplayFonts(const TTextRuns& runs) : m_runs(runs)
{
    addFonts();
}

// Resolves only the fonts added since the last call, so existing QRawFonts are kept; the per-font
// gather buffers grow to match.
void TReplayFonts::addFonts()
{
    // The raw font of Qt's shaping at the runs' resolution: the same font
    // file and pixel size, made in this thread.
    for (size_t i = m_raw.size(); i < m_runs.m_fonts.size(); ++i) {
        const QFont& font = m_runs.m_fonts[i].font;
        QFont resolved(font);
        // The pixel size comes from the point size at the runs' dpi: 10 pt at 600 dpi gives 83.
        resolved.setPixelSize(int(std::lround(font.pointSizeF() * m_runs.m_dpi / 72.0)));
        m_raw.push_back(QRawFont::fromFont(resolved));
    }
    m_glyphs.resize(m_raw.size());
    m_positions.resize(m_raw.size());
}

void TReplayFonts::draw(QPainter& painter, const TPlacedText* texts, size_t count)
{
    if (m_raw.size() < m_runs.m_fonts.size())
        addFonts(); // fonts met since, while pages are still being recorded
    // Emits one glyph run of a font's gathered glyphs, whose positions are already absolute, then
    // empties the buffers for reuse.
    const auto flushFont = [&](size_t font) {
        if (m_glyphs[font].empty())
            return;
        QGlyphRun run;
        run.setRawFont(m_raw[font]);
        run.setGlyphIndexes(QList<quint32>(m_glyphs[font].begin(), m_glyphs[font].end()));
        run.setPositions(QList<QPointF>(m_positions[font].begin(), m_positions[font].end()));
        painter.drawGlyphRun(QPointF(0, 0), run);
        m_glyphs[font].clear();
        m_positions[font].clear();
    };
    for (size_t i = 0; i < count; ++i) {
        const TPlacedText& t = texts[i];
        if (t.ref == NoText)
            continue;
        const QPointF origin(qreal(t.x64) / 64, t.y);
        // A composed text is rebuilt from the digit tables. Each glyph stands at the running x in
        // 1/64 pixel, with kerning added, on a baseline ascent64 below the origin.
        if (t.ref & ComposedBit) {
            const char* p = m_runs.composedAt(t.ref & ~ComposedBit);
            const size_t font = size_t(quint8(p[0]));
            const int length = quint8(p[1]);
            const TTextRuns::Font& f = m_runs.m_fonts[font];
            std::vector<quint32>& glyphs = m_glyphs[font];
            std::vector<QPointF>& positions = m_positions[font];
            const qreal y = origin.y() + qreal(f.ascent64) / 64;
            qint64 x = t.x64;
            int prev = -1;
            for (int k = 0; k < length; ++k) {
                // The stored byte is read back as a Latin-1 character to find its slot.
                const int d = TTextRuns::digitIndex(QLatin1Char(p[2 + k]));
                if (prev >= 0)
                    x += f.kern64[size_t(prev)][size_t(d)];
                glyphs.push_back(f.glyph[size_t(d)]);
                positions.emplace_back(qreal(x) / 64, y);
                x += f.advance64[size_t(d)];
                prev = d;
            }
            continue;
        }
        const TTextRuns::Run& run = m_runs.m_runs[t.ref];
        const size_t font = run.font;
        // A clipped run is drawn at once, in its own glyph run and under an intersected clip, so
        // other texts are not cut; save and restore put the painter's clip back afterwards.
        if (run.clip >= 0) {
            QGlyphRun clipped;
            clipped.setRawFont(m_raw[font]);
            clipped.setGlyphIndexes(
                QList<quint32>(m_runs.m_glyphs.begin() + run.firstGlyph,
                               m_runs.m_glyphs.begin() + run.firstGlyph + run.glyphCount));
            clipped.setPositions(
                QList<QPointF>(m_runs.m_positions.begin() + run.firstGlyph,
                               m_runs.m_positions.begin() + run.firstGlyph + run.glyphCount));
            painter.save();
            painter.setClipRect(m_runs.m_clips[size_t(run.clip)].translated(origin), Qt::IntersectClip);
            painter.drawGlyphRun(origin, clipped);
            painter.restore();
            continue;
        }
        // Unclipped glyphs are gathered per font and shifted by the origin. They are therefore
        // drawn after all clipped runs, grouped by font, whatever their order in the list.
        for (quint32 g = run.firstGlyph; g < run.firstGlyph + run.glyphCount; ++g) {
            m_glyphs[font].push_back(m_runs.m_glyphs[g]);
            m_positions[font].push_back(m_runs.m_positions[g] + origin);
        }
    }
    for (size_t font = 0; font < m_raw.size(); ++font)
        flushFont(font);
}

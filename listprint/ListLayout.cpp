/*
 * Lays a list source out as a paged table on a print target: column widths, strips of columns that
 * fit the page width, header and footer bands with macros, a title block, the rows, and rich text
 * before and after the grid. printTo measures the geometry and the band heights once. When a band
 * uses the page count, it runs body in a counting pass on a throwaway canvas, rewinds the source
 * and then runs body again, this time drawing. body, printBand, printStrip and drawRichText share
 * m_pass: its canvas, its page offset and its pending row carry from one to the next. newPage
 * either counts a page or opens one and draws its bands, and lines are gathered and drawn in one
 * batch per strip.
 */
#include "ListLayout.h"

#include "PageCanvas.h"
#include "PrintTarget.h"
#include "base/Errors.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QLocale>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>
#include <numeric>

namespace
{

// Halves to even, as the list print's geometry rounds.
int roundEven(double v)
{
    // std::nearbyint follows the current rounding mode, which by default rounds halves to even:
    // 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(v));
}

int mulDiv(qint64 a, qint64 b, qint64 d)
{
    // a*b is formed in 64 bits, divided in double and rounded with halves away from zero; a zero
    // divisor yields -1. For example, mulDiv(100, 600, 800) = 75.
    return d == 0 ? -1 : int(std::llround(double(a * b) / double(d)));
}

const QLocale& german()
{
    // Built once and used only for the German day and month names of the long date.
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

} // namespace

// ------------------------------------------------------------------ macros

namespace ListMacros
{

QString replace(const QString& source, const TListMacroValues& v)
{
    const QDate date = v.now.date();
    // &[ShortDate] and &[Date] both give this form: day, month, two-digit year.
    const QString shortDate = date.toString(QStringLiteral("dd.MM.yy"));
    const std::pair<QString, QString> macros[] = {
        {QStringLiteral("&[Page]"), v.page},
        {QStringLiteral("&[ShortDate]"), shortDate},
        {QStringLiteral("&[Date]"), shortDate},
        {QStringLiteral("&[LongDate]"), german().toString(date, QStringLiteral("dddd, d. MMMM yyyy"))},
        {QStringLiteral("&[Time]"), v.now.time().toString(QStringLiteral("HH:mm:ss"))},
        {QStringLiteral("&[Pages]"), v.pages},
    };
    QString text = source;
    for (const auto& [macro, value] : macros) {
        qsizetype from = 0;
        for (;;) {
            // Matched without regard to case.
            const qsizetype at = text.indexOf(macro, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            // A macro preceded by a further '&' is written back unchanged, and both '&' stay.
            // "&&[Page]" stays as it is, while "&[Page]" on page 3 becomes "3".
            const bool escaped = at > 0 && text[at - 1] == QLatin1Char('&');
            const QString& with = escaped ? macro : value;
            text.replace(at, macro.size(), with);
            // The search goes on after the inserted text, so a value that contains the same macro
            // is not replaced again and the loop ends.
            from = at + with.size();
        }
    }
    return text;
}

bool usesPages(const QString& text)
{
    // Unlike replace, this matches only the exact spelling "&[Pages]".
    return text.contains(QLatin1String("&[Pages]"), Qt::CaseSensitive);
}

} // namespace ListMacros

// ------------------------------------------------------------------ the run

TListLayout::TListLayout(const TListPrintSettings& settings, TListSource& source)
    : m_settings(settings), m_source(source)
{
}

void TListLayout::printTo(TPrintTarget& target)
{
    // When the source is not ready, nothing is begun and the target gets no document.
    if (!m_source.ready())
        return;
    m_target = &target;
    m_g = Geometry();
    m_macros = TListMacroValues();
    // The clock lets the caller fix the date; without one, the system time is used.
    m_macros.now = m_clock ? m_clock() : QDateTime::currentDateTime();
    m_columns = m_source.printedColumns();

    target.BeginDoc();
    TPageCanvas* targetCanvas = target.Canvas();
    m_pass = Pass(targetCanvas);
    std::unique_ptr<TPageCanvas> throwAway;
    // Runs on success and on every exception, so the source's reading is ended and the target's
    // document closed either way. m_pass is reset so that no canvas of the target is kept.
    const auto endOfRun = [&] {
        m_source.endRun();
        target.EndDoc();
        m_clipped.clear();
        m_pass = Pass();
        m_target = nullptr;
    };
    try {
        // Starts reading rows. optimalWidths and the counting pass also read every row, then call
        // first again to begin over.
        m_source.first();
        target.SetTitle(QStringLiteral("Tabular information"));
        m_pass.canvas->setBrush(Qt::white, true);
        m_pass.canvas->setFont(printFont(m_source.gridFont()));

        computeGeometry();
        prepareCanvas();
        // The header and footer take their room from the content.
        const int headerHeight = band(m_settings.PageHeader, true, false);
        m_headerRect = QRect(QPoint(m_g.content.left(), m_g.content.top()),
                             QPoint(m_g.content.right(), m_g.content.top() + headerHeight - 1));
        const int footerHeight = band(m_settings.PageFooter, false, false);
        m_footerRect = QRect(QPoint(m_g.content.left(), m_g.content.bottom() - footerHeight + 1),
                             QPoint(m_g.content.right(), m_g.content.bottom()));
        m_g.headerHeight = headerHeight;
        m_g.footerHeight = footerHeight;
        m_g.tableArea = QRect(QPoint(m_g.content.left(), m_g.content.top() + headerHeight),
                              QPoint(m_g.content.right(), m_g.content.bottom() - footerHeight));
        m_contentBottom = m_g.tableArea.bottom() + 1;
        measureHeights();
        // Rows begin below the title row and any title block, both of which are repeated on each
        // strip.
        m_contentTop = m_g.tableArea.top() + m_g.titleRowHeight + m_titleBlockHeight;

        const TPageBand* bands[] = {&m_settings.PageHeader, &m_settings.PageFooter};
        bool pagesUsed = false;
        for (const TPageBand* b : bands)
            for (const QStringList* t : {&b->LeftText, &b->CenterText, &b->RightText})
                pagesUsed = pagesUsed || ListMacros::usesPages(t->join(QStringLiteral("\r\n")));
        // In the counting pass newPage only counts, and printStrip and drawTitles draw nothing,
        // but rows are read, measured and broken into bands as when drawing.
        if (pagesUsed) {
            // A pass that only counts the pages, for "&[Pages]".
            throwAway = std::make_unique<TPageCanvas>(targetCanvas->texts(), nullptr);
            throwAway->setFont(targetCanvas->font());
            m_pass = Pass(throwAway.get(), true);
            body();
            m_g.countedPages = m_pass.pages;
            // The clock is read again, so the drawing pass shows the time as it is after counting.
            m_macros.now = m_clock ? m_clock() : QDateTime::currentDateTime();
            m_macros.pages = QString::number(m_pass.pages);
            m_source.first();
        }
        m_pass = Pass(targetCanvas);
        // The first page has been open since BeginDoc, so its bands are drawn here; newPage draws
        // them on later pages.
        drawBands();
        body();
    } catch (...) {
        endOfRun();
        throw;
    }
    endOfRun();
}

void TListLayout::computeGeometry()
{
    TPrintTarget& t = *m_target;
    // Margins count from the paper's edge, while the canvas starts at the printable area, taken as
    // centred. A full width of 5100 and a printable width of 4800 give offX = 150.
    const int offX = (t.FullPageWidth() - t.PageWidth()) / 2;
    const int offY = (t.FullPageHeight() - t.PageHeight()) / 2;
    const double sX = m_source.screenDpiX(), sY = m_source.screenDpiY();
    const double pX = t.XResolution(), pY = t.YResolution();
    // The ratio of the larger to the smaller resolution, never below 1: a 96 dpi screen and a 600
    // dpi printer give 6.25.
    m_g.scaleX = std::max(1.0, std::max(sX, pX) / std::min(sX, pX));
    m_g.scaleY = std::max(1.0, std::max(sY, pY) / std::min(sY, pY));
    // With MM units the margin value is divided by 2.54 before being scaled by the dots per inch.
    // At 600 dpi a margin of 2.0 gives roundEven(472.4) = 472 dots.
    const double d = m_settings.Units == TMeasureUnits::MM ? 2.54 : 1.0;
    const TPageMargins& m = m_settings.Page;
    const int left = roundEven(pX * marginToDouble(m.LeftMargin) / d) - offX;
    const int top = roundEven(pY * marginToDouble(m.TopMargin) / d) - offY;
    const int right = t.PageWidth() + offX - roundEven(pX * marginToDouble(m.RightMargin) / d);
    const int bottom = t.PageHeight() + offY - roundEven(pY * marginToDouble(m.BottomMargin) / d);
    // QRect's right and bottom are inclusive; the run works with the
    // exclusive edges of the Part's rectangle, kept as right()+1.
    m_g.content = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    // Cell padding: at scale 6.25, hp = roundEven(12.5) = 12.
    m_g.hp = roundEven(2 * m_g.scaleX);
    if (m_source.flat())
        m_g.vp = roundEven(m_g.scaleY);
    else
        m_g.vp = roundEven(2 * m_g.scaleY);
    // At 600 by 600 dpi the lines are int(6.0) = 6 dots wide.
    m_g.lineWidth = int((pX + pY) * 0.005);

    m_g.widths.clear();
    for (const TListColumn& c : m_columns)
        m_g.widths.push_back(roundEven((c.width + 1) * m_g.scaleX));
    if (m_settings.Options & lpoOptimalColWidths)
        optimalWidths();
    // Widths are fitted before strips are cut, so the strips follow the fitted widths.
    fitWidths();
    computeStrips();

    m_fontIds.clear();
    m_cellFlags.clear();
    for (const TListColumn& c : m_columns) {
        // Each column's font id and cell flags are cached for measureRow and printStrip.
        m_fontIds.push_back(m_pass.canvas->texts().fontId(printFont(c.font)));
        m_cellFlags.push_back(quint8(c.alignment | (c.endEllipsis ? TextFlags::EndEllipsis : 0)));
    }
}

void TListLayout::optimalWidths()
{
    TTextRuns& texts = m_pass.canvas->texts();
    std::vector<int> ids;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const TListColumn& c = m_columns[i];
        const int titleWidth = texts.width(texts.fontId(printFont(c.titleFont)), c.title);
        // A column is at least 10 dots wide, and wide enough for its title plus padding on both
        // sides.
        m_g.widths[i] = std::max(10, titleWidth + 2 * m_g.hp);
        ids.push_back(texts.fontId(printFont(c.font)));
    }
    std::vector<QString> cells;
    // Every row is read once more just to be measured, and each column grows to fit its widest
    // cell.
    while (m_source.readRow(cells))
        for (size_t i = 0; i < m_columns.size() && i < cells.size(); ++i)
            m_g.widths[i] = std::max(m_g.widths[i], texts.width(ids[i], cells[i]) + 2 * m_g.hp);
    // Rewinds, so that the printing starts again at the first row.
    m_source.first();
}

void TListLayout::fitWidths()
{
    const int contentWidth = m_g.content.width();
    const bool fit = m_settings.Options & lpoFitGridToPageWidth;
    // Two ways of fitting: shrinking the column widths in proportion, or drawing the whole page
    // smaller.
    if (fit && (m_settings.Options & lpoFitingByColWidths)) {
        const int available = contentWidth - m_g.lineWidth;
        const qint64 total = std::accumulate(m_g.widths.begin(), m_g.widths.end(), qint64(0));
        // Widths only shrink; widths already within the room are kept.
        if (available < total && total > 0) {
            // With 1000 dots of room and three columns of 400, each column becomes 333, and
            // together they sum to 999.
            for (int& w : m_g.widths)
                w = mulDiv(w, available, total);
            // The last column takes up what rounding left over, either way,
            // so that the widths add up to the room exactly.
            const qint64 sum = std::accumulate(m_g.widths.begin(), m_g.widths.end(), qint64(0));
            // In that example sum − available is −1, so the last column grows to 334.
            if (!m_g.widths.empty())
                m_g.widths.back() -= int(sum - available);
        }
    } else if (fit) {
        const int g = m_g.lineWidth + std::accumulate(m_g.widths.begin(), m_g.widths.end(), 0);
        // The check that contentWidth > 0 guards the divisions by contentWidth below.
        if (g > contentWidth && contentWidth > 0) {
            // The whole table, header and footer included, is drawn smaller:
            // positions are laid out in a larger space mapped onto the page.
            m_scaled = true;
            // With a 4000-dot content width and a 5000-dot table, the canvas maps by 4000/5000 and
            // the content rectangle grows by 5000/4000. A left edge at 200 therefore moves to 250
            // in layout space.
            m_g.scaleNumerator = contentWidth;
            m_g.scaleDenominator = g;
            const QRect c = m_g.content;
            m_g.content = QRect(QPoint(mulDiv(c.left(), g, contentWidth), mulDiv(c.top(), g, contentWidth)),
                                QPoint(mulDiv(c.right() + 1, g, contentWidth) - 1,
                                       mulDiv(c.bottom() + 1, g, contentWidth) - 1));
        }
    }
}

void TListLayout::computeStrips()
{
    const int contentWidth = m_g.content.width();
    m_clipped.clear();
    // No column is wider than the content, so every strip can hold at least one column.
    for (int w : m_g.widths)
        m_clipped.push_back(std::min(w, contentWidth));
    m_g.stripEnds.clear();
    const int right = m_g.content.right() + 1;
    // Example: content 0..1000, line width 6 and widths 400, 400, 400. x reaches 806, the third
    // column would end at 1206, so stripEnds becomes {1, 2}.
    int x = m_g.content.left() + m_g.lineWidth;
    for (size_t i = 0; i < m_clipped.size(); ++i) {
        // A strip's first column always goes in; any later column that would cross the right edge
        // starts a new strip.
        if (i > 0 && x + m_clipped[i] > right) {
            m_g.stripEnds.push_back(int(i) - 1);
            x = m_g.content.left() + m_g.lineWidth + m_clipped[i];
        } else {
            x += m_clipped[i];
        }
    }
    // The last strip ends at the last column. With no columns this is −1, and the only strip is
    // empty.
    m_g.stripEnds.push_back(int(m_clipped.size()) - 1);
}

void TListLayout::prepareCanvas()
{
    // Each new page brings a fresh canvas, so pen, brush, font and scale are set again here.
    m_pass.canvas->setPen(m_g.lineWidth, Qt::black);
    m_pass.canvas->setBrush(Qt::white, true);
    m_pass.canvas->setFont(printFont(m_source.gridFont()));
    if (m_scaled)
        m_pass.canvas->setScale(m_g.scaleNumerator, m_g.scaleDenominator);
}

void TListLayout::newPage()
{
    // While counting, pages are only counted: no page is opened and no bands are drawn.
    if (m_pass.counting) {
        ++m_pass.pages;
        return;
    }
    m_target->NewPage();
    m_pass.canvas = m_target->Canvas();
    prepareCanvas();
    // Bands are drawn on each new page, with the page number the target now reports.
    drawBands();
}

// The header or footer block: its height, and, when drawing, its texts and
// lines.
int TListLayout::band(const TPageBand& b, bool isHeader, bool draw)
{
    const int pY = m_target->YResolution();
    const QFont font = printFont(b.Font);
    // The band's own font is used while measuring and drawing it; the grid font is set back at the
    // end of drawing.
    m_pass.canvas->setFont(font);
    const int leading = m_pass.canvas->metrics().leading;
    const int width = m_g.content.width();
    const QStringList* texts[] = {&b.LeftText, &b.CenterText, &b.RightText};
    const quint8 aligns[] = {TextFlags::Left, TextFlags::Center, TextFlags::Right};
    QString values[3];
    int textHeight = 0;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (texts[i]->isEmpty())
            continue;
        any = true;
        values[i] = ListMacros::replace(texts[i]->join(QStringLiteral("\r\n")), m_macros);
        if (!draw) // drawing places the texts in the rectangle measured before
            textHeight = std::max(textHeight, m_pass.canvas->textHeight(values[i], width, 0) + leading);
    }
    // The gap is a twentieth of an inch, 30 dots at 600 dpi. With 100 dots of text and a double
    // line, the height is 100 + 30 + 30 + 20 = 180.
    const int gap = int(0.05 * pY);
    int height = textHeight + (any ? gap : 0);
    if (b.LineType == TPageBandLineType::pblSingleLine)
        height += gap;
    else if (b.LineType == TPageBandLineType::pblDoubleLine)
        height += gap + pY / 30;
    if (!draw)
        return height;

    const QRect rect = isHeader ? m_headerRect : m_footerRect;
    for (int i = 0; i < 3; ++i)
        if (!values[i].isEmpty())
            m_pass.canvas->drawText(rect, values[i], quint8(aligns[i] | (isHeader ? 0 : TextFlags::Bottom)));
    if (b.LineType != TPageBandLineType::pblNone) {
        // A header's line lies one gap above its lower edge, a footer's one gap below its upper
        // edge. A double line's second line lies a further pY/30 inward.
        const int edge = isHeader ? rect.bottom() + 1 : rect.top();
        const int dir = isHeader ? -1 : 1;
        std::vector<QPoint> points;
        std::vector<int> counts;
        const int y1 = edge + dir * gap;
        points = {QPoint(rect.left(), y1), QPoint(rect.right() + 1, y1)};
        counts = {2};
        if (b.LineType == TPageBandLineType::pblDoubleLine) {
            const int y2 = y1 + dir * (pY / 30);
            points.push_back(QPoint(rect.left(), y2));
            points.push_back(QPoint(rect.right() + 1, y2));
            counts.push_back(2);
        }
        m_pass.canvas->polyPolyline(points.data(), counts.data(), int(counts.size()));
    }
    // Set back so that the cells drawn next use the grid font.
    m_pass.canvas->setFont(printFont(m_source.gridFont()));
    return height;
}

void TListLayout::drawBands()
{
    // Set before both bands are drawn, so &[Page] shows the target's current page in each.
    m_macros.page = QString::number(m_target->PageNumber());
    band(m_settings.PageHeader, true, true);
    band(m_settings.PageFooter, false, true);
}

void TListLayout::measureHeights()
{
    TTextRuns& texts = m_pass.canvas->texts();
    const int vp = m_g.vp;
    const TTextRuns::Metrics& grid = texts.metrics(texts.fontId(printFont(m_source.gridFont())));
    m_g.minRowHeight = grid.height + 2 * vp;
    m_rowsMayWrap =
        (m_settings.Options & lpoRowAutoStretch) || m_g.minRowHeight > grid.height + grid.leading + 2 * vp;

    int titleRow = 0;
    if (m_columns.empty()) {
        // With no columns, the source's title font sets the height of the title row.
        titleRow = texts.metrics(texts.fontId(printFont(m_source.titleFont()))).height + 2 * vp;
    } else {
        for (const TListColumn& c : m_columns)
            titleRow =
                std::max(titleRow, texts.metrics(texts.fontId(printFont(c.titleFont))).height + 2 * vp);
    }
    m_g.titleRowHeight = titleRow;

    m_titleBlockHeight = 0;
    if (!m_settings.Title.isEmpty()) {
        // The title block is measured as wide as the whole table, the sum of all clipped widths,
        // not as wide as one strip.
        const int total = std::accumulate(m_clipped.begin(), m_clipped.end(), 0);
        const int id = texts.fontId(printFont(m_source.titleFont()));
        m_titleBlockHeight = texts.layoutHeight(id, m_settings.Title.join(QStringLiteral("\r\n")),
                                                total - 2 * m_g.hp, TextFlags::WordWrap | TextFlags::Center) +
                             2 * vp;
    }
    // Without wrapping every row is as high as its tallest font.
    int rowHeight = m_g.minRowHeight;
    for (int id : m_fontIds)
        rowHeight = std::max(rowHeight, texts.metrics(id).height + texts.metrics(id).leading + 2 * vp);
    m_g.rowHeight = rowHeight;
}

bool TListLayout::nextRow(Row& row)
{
    // A row that did not fit the previous band is handed out first, so no row is lost at a page
    // break.
    if (m_pass.havePending) {
        std::swap(row, m_pass.pending);
        m_pass.havePending = false;
        return true;
    }
    if (!m_source.readRow(row.cells))
        return false;
    // Pads or cuts the cells to one per printed column, so printStrip can index any column.
    row.cells.resize(m_columns.size());
    row.height = measureRow(row);
    return true;
}

int TListLayout::measureRow(const Row& row)
{
    TTextRuns& texts = m_pass.canvas->texts();
    int height = m_g.minRowHeight;
    const bool wrap = m_settings.Options & lpoRowAutoStretch;
    for (size_t i = 0; i < row.cells.size(); ++i) {
        // Empty cells do not make the row taller.
        if (row.cells[i].isEmpty())
            continue;
        const TTextRuns::Metrics& m = texts.metrics(m_fontIds[i]);
        int textHeight = m.height;
        // With wrapping, the height comes from laying the text out within the column's clipped
        // width, less the padding on both sides.
        if (wrap)
            textHeight = texts.layoutHeight(m_fontIds[i], row.cells[i], m_clipped[i] - 2 * m_g.hp,
                                            TextFlags::WordWrap);
        height = std::max(height, textHeight + m.leading + 2 * m_g.vp);
    }
    return height;
}

void TListLayout::body()
{
    // Rich text before the grid may fill pages, and it leaves m_pass.offset where it ended.
    drawRichText(m_settings.beforeGridTextIfAny());
    // When no room is left below that text, the grid begins on a new page.
    if (m_pass.offset >= m_contentBottom - m_contentTop) {
        newPage();
        m_pass.offset = 0;
    }
    std::vector<Row> rows;
    Row row;
    for (;;) {
        rows.clear();
        const int top = m_contentTop + m_pass.offset;
        int bottom = top;
        bool more = false;
        while (nextRow(row)) {
            // Rows are gathered until the next one would cross m_contentBottom; each such band is
            // then printed across all strips.
            if (bottom + row.height > m_contentBottom) {
                if (rows.empty() && m_pass.offset == 0) {
                    // Taller than a whole page: printed clipped on a page of
                    // its own, so that the run goes on.
                    row.height = m_contentBottom - top;
                } else {
                    // Kept for nextRow, which hands it back as the first row of the next band.
                    m_pass.pending = std::move(row);
                    row = Row();
                    m_pass.havePending = true;
                    more = true;
                    break;
                }
            }
            bottom += row.height;
            rows.push_back(std::move(row));
            row = Row();
        }
        printBand(rows);
        // The offset for the text after the grid: measured from the table area's top, one line
        // width below the last row.
        m_pass.offset = bottom - m_g.tableArea.top() + m_g.lineWidth;
        if (!more)
            break;
        // Every later band starts at the top of a page.
        m_pass.offset = 0;
    }
    m_pass.canvas->setBrush(Qt::white, true);
    drawRichText(m_settings.afterGridTextIfAny());
}

void TListLayout::printBand(const std::vector<Row>& rows)
{
    int first = 0;
    for (int last : m_g.stripEnds) {
        // Stop requests are checked once per strip; EAbort leaves through the cleanup in printTo.
        if (m_target->Aborted())
            throw EAbort();
        // Only the run's first strip goes on the page already open. Every other strip opens a
        // page, so each band takes one page per strip.
        if (m_pass.firstPageOpen)
            m_pass.firstPageOpen = false;
        else
            newPage();
        printStrip(rows, first, last);
        first = last + 1;
    }
}

void TListLayout::printStrip(const std::vector<Row>& rows, int firstColumn, int lastColumn)
{
    const int left = m_g.content.left();
    const int top = m_contentTop + m_pass.offset;
    // With no columns lastColumn is −1, and no titles are drawn.
    if (lastColumn >= firstColumn)
        drawTitles(firstColumn, lastColumn, top);
    // Counting needs only the page breaks, and the callers make those.
    if (m_pass.counting)
        return;
    const bool colored = m_settings.Options & lpoColored;
    const int hp = m_g.hp, vp = m_g.vp;
    int y = top;
    int right = left;
    for (int c = firstColumn; c <= lastColumn; ++c)
        right += m_clipped[size_t(c)];
    for (const Row& row : rows) {
        int x = left;
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const int w = m_clipped[size_t(c)];
            // Under lpoColored a column's colour fills its cells, unless that colour is white.
            if (colored && m_columns[size_t(c)].color != QColor(Qt::white))
                m_pass.canvas->fillRect(QRect(x, y, w, row.height), m_columns[size_t(c)].color);
            const QString& text = row.cells[size_t(c)];
            if (!text.isEmpty()) {
                const QRect textRect(x + hp, y + vp, w - 2 * hp, row.height - 2 * vp);
                quint8 flags = m_cellFlags[size_t(c)];
                if (m_rowsMayWrap)
                    flags |= TextFlags::WordWrap;
                // The font is changed only when this column's font id differs from the canvas's
                // current one.
                if (m_pass.canvas->fontId() != m_fontIds[size_t(c)])
                    m_pass.canvas->setFont(printFont(m_columns[size_t(c)].font));
                m_pass.canvas->drawText(textRect, text, flags);
            }
            x += w;
        }
        y += row.height;
        // The bottom edges of the row's cells, as one line.
        addLine(QPoint(left, y), QPoint(right, y));
    }
    // The right edges of each column's cells, and the strip's left edge.
    if (!rows.empty()) {
        addLine(QPoint(left, top), QPoint(left, y));
        int x = left;
        for (int c = firstColumn; c <= lastColumn; ++c) {
            x += m_clipped[size_t(c)];
            addLine(QPoint(x, top), QPoint(x, y));
        }
    }
    // All lines of the strip go to the canvas in one call.
    flushLines();
}

void TListLayout::drawTitles(int firstColumn, int lastColumn, int top)
{
    if (m_pass.counting)
        return;
    const bool colored = m_settings.Options & lpoColored;
    const int left = m_g.content.left();
    const int hp = m_g.hp, vp = m_g.vp;
    int stripWidth = 0;
    for (int c = firstColumn; c <= lastColumn; ++c)
        stripWidth += m_clipped[size_t(c)];
    // The title row sits directly above top, and the title block above that.
    const int titleTop = top - m_g.titleRowHeight;

    if (m_titleBlockHeight > 0) {
        // Centred over the whole table: each strip shows its part.
        int before = 0, after = 0;
        for (int c = 0; c < firstColumn; ++c)
            before += m_clipped[size_t(c)];
        for (size_t c = size_t(lastColumn) + 1; c < m_clipped.size(); ++c)
            after += m_clipped[c];
        const QRect block(left, titleTop - m_titleBlockHeight, stripWidth, m_titleBlockHeight);
        if (colored)
            m_pass.canvas->fillRect(block, m_source.fixedColor());
        m_pass.canvas->setFont(printFont(m_source.titleFont()));
        // The text rectangle starts before dots further left and is widened by after, as if the
        // whole table were here; the block rectangle clips it. Each strip therefore shows its own
        // part of one centred title.
        const QRect text(block.left() + hp - before, block.top() + vp, stripWidth - 2 * hp + before + after,
                         block.height() - 2 * vp);
        // Laid out as wide as the table, cut to the strip.
        m_pass.canvas->drawText(text, m_settings.Title.join(QStringLiteral("\r\n")),
                                TextFlags::Center | TextFlags::WordWrap, block);
        // The block's left, top and right edges; its bottom is the top line of the title row.
        addLine(QPoint(block.left(), block.bottom() + 1), QPoint(block.left(), block.top()));
        addLine(QPoint(block.left(), block.top()), QPoint(block.left() + stripWidth, block.top()));
        addLine(QPoint(block.left() + stripWidth, block.top()),
                QPoint(block.left() + stripWidth, block.bottom() + 1));
    }

    int x = left;
    for (int c = firstColumn; c <= lastColumn; ++c) {
        const TListColumn& col = m_columns[size_t(c)];
        const int w = m_clipped[size_t(c)];
        const QRect cell(x, titleTop, w, m_g.titleRowHeight);
        if (colored)
            m_pass.canvas->fillRect(cell, m_source.fixedColor());
        m_pass.canvas->setFont(printFont(col.titleFont));
        m_pass.canvas->drawText(
            QRect(x + hp, titleTop + vp, w - 2 * hp, m_g.titleRowHeight - 2 * vp), col.title,
            quint8(col.titleAlignment | (col.titleEndEllipsis ? TextFlags::EndEllipsis : 0)));
        // Each title cell adds its bottom and right edges; the row's left and top edges follow the
        // loop.
        addLine(QPoint(x, top), QPoint(x + w, top));
        addLine(QPoint(x + w, titleTop), QPoint(x + w, top));
        x += w;
    }
    addLine(QPoint(left, titleTop), QPoint(left, top));
    addLine(QPoint(left, titleTop), QPoint(x, titleTop));
    // Set back for the cells.
    m_pass.canvas->setFont(printFont(m_source.gridFont()));
}

// Rich text from the current offset, continued on new pages while it does
// not fit; measured only in the counting pass.
void TListLayout::drawRichText(const TRichEditStrings* strings)
{
    if (!strings || strings->count() == 0)
        return;
    // Laid out at the resolution of the page, as wide as the table area;
    // the recorded page keeps the document with its device.
    auto* device = new QImage(1, 1, QImage::Format_RGB32);
    // Dots per metre from the canvas's font resolution: 600 dpi gives lround(23622.05) = 23622.
    const int dpm = int(std::lround(m_pass.canvas->fontResolution() / 0.0254));
    device->setDotsPerMeterX(dpm);
    device->setDotsPerMeterY(dpm);
    // The deleter frees the device together with the document, which uses it as its paint device
    // and may be kept by the recorded page after this call.
    std::shared_ptr<QTextDocument> document(strings->document().clone(), [device](QTextDocument* d) {
        delete d;
        delete device;
    });
    document->documentLayout()->setPaintDevice(device);
    document->setDocumentMargin(0);
    // Wraps the text to the table area's width.
    document->setTextWidth(m_g.tableArea.width());
    const qreal total = document->size().height();
    // Where lines end, to break between them.
    std::vector<qreal> lineBottoms;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        const QRectF br = document->documentLayout()->blockBoundingRect(b);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lineBottoms.push_back(br.top() + line.y() + line.height());
        }
    }
    // The document's end, in case it lies below the last line.
    lineBottoms.push_back(total);
    qreal printed = 0;
    while (printed < total) {
        const qreal room = (m_g.tableArea.height()) - m_pass.offset;
        qreal end = printed;
        // The lowest line end that still fits below the current offset.
        for (qreal b : lineBottoms)
            if (b <= printed + room)
                end = std::max(end, b);
        // When not even one line fits: at the top of a page a page-high slice is printed anyway;
        // lower down, a new page is tried first.
        if (end <= printed) {
            if (m_pass.offset == 0)
                end = std::min(total, printed + room); // a line taller than a page
            else {
                newPage();
                m_pass.offset = 0;
                continue;
            }
        }
        // Rounded up, so the next part never overlaps what has been printed.
        const int part = int(std::ceil(end - printed));
        m_pass.canvas->drawRichText(document,
                                    QPoint(m_g.tableArea.left(), m_g.tableArea.top() + m_pass.offset),
                                    QRectF(0, printed, m_g.tableArea.width(), end - printed));
        printed = end;
        m_pass.offset += part;
        // While text remains, printing continues at the top of a new page.
        if (printed < total) {
            newPage();
            m_pass.offset = 0;
        }
    }
}

void TListLayout::addLine(QPoint a, QPoint b)
{
    // Each line is a pair of points with a count of 2, ready for a single polyPolyline call.
    m_pass.points.push_back(a);
    m_pass.points.push_back(b);
    m_pass.counts.push_back(2);
}

void TListLayout::flushLines()
{
    // The canvas is called only when lines have been gathered.
    if (!m_pass.counts.empty())
        m_pass.canvas->polyPolyline(m_pass.points.data(), m_pass.counts.data(), int(m_pass.counts.size()));
    m_pass.points.clear();
    m_pass.counts.clear();
}

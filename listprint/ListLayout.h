#pragma once

#include "ListPrintSettings.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <functional>
#include <vector>

class TPageCanvas;
class TPrintTarget;

// A printed column as the grid describes it.
struct TListColumn {
    QString title;
    QFont font;
    QFont titleFont;
    quint8 alignment = 0;      // TextFlags::Left, Right or Center
    quint8 titleAlignment = 0; // the same, for the title
    bool endEllipsis = false;
    bool titleEndEllipsis = false;
    int width = 64; // screen pixels
    QColor color = Qt::white;
};

// The rows and looks a list print takes from its grid and data set.
class TListSource
{
public:
    virtual ~TListSource() = default;
    // A grid with a data source over an open data set.
    virtual bool ready() const = 0;
    virtual QFont gridFont() const = 0;
    virtual QFont titleFont() const = 0;
    virtual QColor fixedColor() const = 0;
    virtual bool flat() const = 0;
    // Pixels per inch of the grid's own canvas.
    virtual int screenDpiX() const = 0;
    virtual int screenDpiY() const = 0;
    // The printed columns, in display order.
    virtual std::vector<TListColumn> printedColumns() = 0;
    // Lets go of what the run read; never throws.
    virtual void endRun() noexcept = 0;
    // The next readRow() gives the first row.
    virtual void first() = 0;
    // The display texts of the next row's printed columns; false after the
    // last row.
    virtual bool readRow(std::vector<QString>& cells) = 0;
};

// The values of the header and footer macros.
struct TListMacroValues {
    QString page = QStringLiteral("1");
    QString pages = QStringLiteral("1");
    QDateTime now;
};
namespace ListMacros
{
// Replaces "&[Page]", "&[ShortDate]", "&[Date]", "&[LongDate]", "&[Time]" and
// "&[Pages]" in any letter case; one written with a doubled "&" stays.
QString replace(const QString& text, const TListMacroValues& values);
// Whether a text asks for the total page count (exactly "&[Pages]").
bool usesPages(const QString& text);
} // namespace ListMacros

// One run of a list print: lays the rows out as a paged table onto a print
// target. Pages run across before down: every strip of columns of a band of
// rows, then the next band.
class TListLayout
{
public:
    TListLayout(const TListPrintSettings& settings, TListSource& source);

    // The moment the date and time macros show; the clock when unset.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Renders the whole list; returns at once when the source is not ready.
    // Throws EAbort when the target was stopped, and whatever the data set
    // throws; the target's document is ended in every case.
    void printTo(TPrintTarget& target);

    // The layout of the last run, for tests and the page setup.
    struct Geometry {
        QRect content;   // at the start: from the margins
        QRect tableArea; // without header and footer
        int headerHeight = 0, footerHeight = 0;
        int titleRowHeight = 0, minRowHeight = 0, rowHeight = 0;
        int lineWidth = 0, hp = 0, vp = 0;
        double scaleX = 1, scaleY = 1;
        std::vector<int> widths;    // printed widths
        std::vector<int> stripEnds; // last column of each strip
        int countedPages = 0;       // by the counting pass, 0 when none ran
        int scaleNumerator = 1, scaleDenominator = 1;
    };
    const Geometry& geometry() const { return m_g; }

private:
    struct Row {
        std::vector<QString> cells;
        int height = 0;
    };
    void run();
    void computeGeometry();
    void optimalWidths();
    void fitWidths();
    void computeStrips();
    void prepareCanvas();
    void newPage();
    int band(const TPageBand& band, bool isHeader, bool draw);
    void drawBands();
    void measureHeights();
    void body();
    bool nextRow(Row& row);
    int measureRow(const Row& row);
    void printBand(const std::vector<Row>& rows);
    void printStrip(const std::vector<Row>& rows, int firstColumn, int lastColumn);
    void drawTitles(int firstColumn, int lastColumn, int top);
    void drawRichText(const TRichEditStrings* text);
    void addLine(QPoint a, QPoint b);
    void flushLines();
    QFont printFont(const QFont& font) const { return m_settings.printFont(font); }

    const TListPrintSettings& m_settings;
    TListSource& m_source;
    std::function<QDateTime()> m_clock;

    TPrintTarget* m_target = nullptr;
    Geometry m_g;
    TListMacroValues m_macros;
    std::vector<TListColumn> m_columns;
    std::vector<int> m_clipped;
    QRect m_headerRect, m_footerRect;
    int m_contentTop = 0, m_contentBottom = 0;
    int m_titleBlockHeight = 0;
    bool m_rowsMayWrap = false;
    bool m_scaled = false;
    std::vector<int> m_fontIds; // per printed column
    std::vector<quint8> m_cellFlags;
    // What one pass over the rows changes as it goes; the counting pass and
    // the drawing pass each begin with a fresh one.
    struct Pass {
        Pass(TPageCanvas* canvas = nullptr, bool counting = false) : canvas(canvas), counting(counting) {}
        TPageCanvas* canvas;       // the target's page, or a throw-away one when counting
        bool counting;             // only pages are counted, nothing is drawn
        int offset = 0;            // how far down the table area the next band goes
        bool firstPageOpen = true; // the first strip goes on the page begun with the document
        bool havePending = false;  // a row that did not fit waits for the next page
        Row pending;
        int pages = 1;              // begun so far
        std::vector<QPoint> points; // line ends not yet drawn
        std::vector<int> counts;    // points per line
    };
    Pass m_pass;
};

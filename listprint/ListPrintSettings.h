#pragma once

#include <QByteArray>
#include <QFont>
#include <QStringList>
#include <memory>

class QTextDocument;

enum TGridListPrintOption : quint8 {
    lpoFitGridToPageWidth = 1 << 0,
    lpoColored = 1 << 1,
    lpoRowAutoStretch = 1 << 2,
    lpoFitingByColWidths = 1 << 3,
    lpoOptimalColWidths = 1 << 4,
};
using TGridListPrintOptions = quint8;

enum class TMeasureUnits { MM = 0, Inches = 1 };

// A margin as a fixed-point number with four decimal places.
using TMargin = qint64; // value × 10000

inline TMargin marginFromDouble(double v)
{
    return TMargin(v >= 0 ? v * 10000 + 0.5 : v * 10000 - 0.5);
}
inline double marginToDouble(TMargin m)
{
    return double(m) / 10000;
}

// The four margins, in the list print's units: centimetres under MM,
// inches under Inches. A new set has 2.0 in all four.
struct TPageMargins {
    TMargin BottomMargin = 20000;
    TMargin LeftMargin = 20000;
    TMargin RightMargin = 20000;
    TMargin TopMargin = 20000;
    bool operator==(const TPageMargins&) const = default;

    // Converts the margins from one unit to the other (× 0.3937 to inches,
    // × 2.54 to centimetres), rounded to four decimal places.
    void convert(TMeasureUnits from, TMeasureUnits to);
};

enum class TPageBandLineType { pblNone, pblSingleLine, pblDoubleLine };

// The block at the top or bottom of every page.
struct TPageBand {
    QStringList LeftText;
    QStringList CenterText;
    QStringList RightText;
    QFont Font;
    TPageBandLineType LineType = TPageBandLineType::pblNone;
};

// Lines of rich text, kept in a text document (the hidden rich edit of the
// list print): each line is a paragraph with its formatting.
class TRichEditStrings
{
public:
    TRichEditStrings();
    ~TRichEditStrings();
    TRichEditStrings(const TRichEditStrings&) = delete;
    TRichEditStrings& operator=(const TRichEditStrings&) = delete;

    // A final empty line does not count.
    int count() const;
    // A line without its break, at most 4096 characters.
    QString get(int index) const;
    // Inserts a plain line before `index` (count() appends); throws
    // EListPrintError "Fehler bei Einfügen von RichEdit-Zeile" when the
    // position is not within the lines.
    void insert(int index, const QString& line);
    void add(const QString& line) { insert(count(), line); }
    void clear();
    // Lines with their formatting, from HTML.
    void setHtml(const QString& html);

    const QTextDocument& document() const { return *m_document; }
    // A copy with a document of its own.
    std::shared_ptr<TRichEditStrings> copy() const;

    // The stored binary form: the document as HTML, UTF-8.
    QByteArray saveData() const;
    void loadData(const QByteArray& data);

private:
    std::unique_ptr<QTextDocument> m_document;
};

// Everything a list print is told: the stored properties of the list print
// component apart from its grid.
struct TListPrintSettings {
    TGridListPrintOptions Options = 0;
    TPageMargins Page;
    TPageBand PageFooter;
    TPageBand PageHeader;
    QString PrintFontName;
    QStringList Title;
    TMeasureUnits Units = TMeasureUnits::MM;

    // Created on first use.
    TRichEditStrings& BeforeGridText();
    TRichEditStrings& AfterGridText();
    const TRichEditStrings* beforeGridTextIfAny() const { return m_before.get(); }
    const TRichEditStrings* afterGridTextIfAny() const { return m_after.get(); }

    // Changes the unit, converting the margins (not while loading the
    // stored form, where the margins are already in the stored unit).
    void setUnits(TMeasureUnits units, bool loading = false);

    // A copy whose texts are its own, for a run on another thread while
    // these settings go on being edited.
    TListPrintSettings detached() const;

    // A font as printed: with PrintFontName as its face when that is set.
    QFont printFont(const QFont& font) const;

private:
    std::shared_ptr<TRichEditStrings> m_before;
    std::shared_ptr<TRichEditStrings> m_after;
};

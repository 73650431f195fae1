/*
 * Keeps the list print's settings. Margins are four-place fixed-point numbers, converted between
 * centimetres and inches with exact integer rounding. The texts before and after the grid are line
 * lists held in a QTextDocument, one block per line. The settings create those texts lazily, and
 * detached() gives a copy with documents of its own. printFont puts the configured face on a given
 * font.
 */
#include "ListPrintSettings.h"

#include "base/Errors.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

namespace
{

// value × factor, rounded to four decimal places, in fixed point.
TMargin scaled(TMargin m, qint64 factorTimes10000)
{
    // Both operands are scaled by 10^4, so the product is scaled by 10^8. Integer division
    // truncates toward zero, so half is added with the product's sign to round half away from
    // zero. Example: 2.0 cm is 20000, 20000 × 3937 = 78740000, plus 5000 gives 78745000, and
    // dividing by 10000 gives 7874, which is 0.7874 in.
    const qint64 product = m * factorTimes10000; // value × 10^8
    const qint64 half = product >= 0 ? 5000 : -5000;
    return (product + half) / 10000;
}

} // namespace

void TPageMargins::convert(TMeasureUnits from, TMeasureUnits to)
{
    if (from == to)
        return;
    // Only two units exist, so the target alone gives the factor. Back to centimetres: 7874 ×
    // 25400 = 199999600, plus 5000 and divided by 10000 gives 20000, which is 2.0 cm again.
    const qint64 factor = to == TMeasureUnits::Inches ? 3937 : 25400;
    for (TMargin* m : {&BottomMargin, &LeftMargin, &RightMargin, &TopMargin})
        *m = scaled(*m, factor);
}

TRichEditStrings::TRichEditStrings() : m_document(std::make_unique<QTextDocument>()) {}

TRichEditStrings::~TRichEditStrings() = default;

std::shared_ptr<TRichEditStrings> TRichEditStrings::copy() const
{
    auto out = std::make_shared<TRichEditStrings>();
    // The clone replaces the new object's empty document, so later edits to either set of lines
    // never reach the other.
    out->m_document.reset(m_document->clone());
    return out;
}

int TRichEditStrings::count() const
{
    if (m_document->isEmpty())
        return 0;
    // A text document always has at least one block. With "a", "b" and a trailing empty block,
    // blockCount is 3 and count is 2.
    int n = m_document->blockCount();
    if (m_document->lastBlock().text().isEmpty())
        --n;
    return n;
}

QString TRichEditStrings::get(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_document->findBlockByNumber(index).text().left(4096);
}

void TRichEditStrings::insert(int index, const QString& line)
{
    const int n = count();
    if (index < 0 || index > n)
        throw EListPrintError(QStringLiteral("Fehler bei Einfügen von RichEdit-Zeile"));
    QString plain = line;
    // Line breaks become spaces so that one inserted line stays one block, which keeps count() and
    // the indices in step.
    plain.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextCursor cursor(m_document.get());
    if (index < n) {
        // The text goes in at the start of block `index`, and the new break pushes that block's
        // old content down to index + 1.
        cursor.setPosition(m_document->findBlockByNumber(index).position());
        cursor.insertText(plain);
        cursor.insertBlock();
    } else if (m_document->isEmpty()) {
        // An empty document already holds one empty block, so the text goes into it without a
        // break.
        cursor.insertText(plain);
    } else {
        cursor.movePosition(QTextCursor::End);
        // A document whose last line is empty takes the text on that line.
        if (!m_document->lastBlock().text().isEmpty())
            cursor.insertBlock();
        cursor.insertText(plain);
    }
}

void TRichEditStrings::clear()
{
    m_document->clear();
}

void TRichEditStrings::setHtml(const QString& html)
{
    m_document->setHtml(html);
}

QByteArray TRichEditStrings::saveData() const
{
    return m_document->toHtml().toUtf8();
}

void TRichEditStrings::loadData(const QByteArray& data)
{
    m_document->setHtml(QString::fromUtf8(data));
}

TRichEditStrings& TListPrintSettings::BeforeGridText()
{
    if (!m_before)
        m_before = std::make_shared<TRichEditStrings>();
    return *m_before;
}

TRichEditStrings& TListPrintSettings::AfterGridText()
{
    if (!m_after)
        m_after = std::make_shared<TRichEditStrings>();
    return *m_after;
}

void TListPrintSettings::setUnits(TMeasureUnits units, bool loading)
{
    if (units == Units)
        return;
    if (!loading)
        Page.convert(Units, units);
    Units = units;
}

QFont TListPrintSettings::printFont(const QFont& font) const
{
    if (PrintFontName.isEmpty())
        return font;
    QFont f(font);
    f.setFamily(PrintFontName);
    // The family list is set as well because, once set, it takes precedence over the single
    // family.
    f.setFamilies({PrintFontName});
    return f;
}

TListPrintSettings TListPrintSettings::detached() const
{
    TListPrintSettings out = *this;
    // The plain copy still shares the two text objects, so each one is replaced by a deep copy.
    if (m_before)
        out.m_before = m_before->copy();
    if (m_after)
        out.m_after = m_after->copy();
    return out;
}

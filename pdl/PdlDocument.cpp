/*
 * Holds pages of positioned text items for a print document and reads an optional leading markup
 * group that changes the current style. It then draws those pages through QPainter, also into PDF.
 * Style changes last: print applies markup to m_style, so later texts keep that style. renderPage
 * maps document units of 0.1 mm onto any target rectangle. writePdf sizes the PDF pages from the
 * document and renders every page in turn.
 */
#include "PdlDocument.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace Pdl
{

namespace
{

// Pages are drawn in hundredths of a millimetre, fine enough that font sizes
// and positions need no rounding worth seeing.
constexpr double Fine = 10.0; // fine units per 0.1 mm
// A point is 25.4/72 mm, so multiplying by 100 gives hundredths of a millimetre per point, about
// 35.28.
constexpr double PointInFine = 25.4 / 72.0 * 100.0;

// Empty strings are refused, so codes such as "S" or "ROT" without a number change nothing.
bool allDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

// Only a group at the very start counts: "[B,S12]Total" sets bold and 12 pt and returns "Total".
// Codes are split at commas and matched exactly. A text with a '[' but no ']' comes back
// unchanged, and the style is left as it was.
QString applyMarkup(const QString& text, TextStyle& style)
{
    if (!text.startsWith(QLatin1Char('[')))
        return text;
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    if (close < 0)
        return text;
    // Changes go to a copy, which is written back once the whole group is read.
    TextStyle s = style;
    const QStringView group = QStringView(text).mid(1, close - 1);
    for (QStringView code : group.split(QLatin1Char(','))) {
        if (code == u"B")
            s.bold = true;
        else if (code == u"BO")
            s.bold = false;
        else if (code == u"U")
            s.underline = true;
        else if (code == u"UO")
            s.underline = false;
        else if (code == u"R")
            s.formElement = true;
        else if (code.startsWith(u"ROT") && allDigits(code.mid(3)))
            s.rotation = code.mid(3).toInt() % 3600;
        else if (code.startsWith(u"RGB ")) {
            // "RGB 255 128 0" gives three parts. Each part must be digits and is capped at 255;
            // otherwise the colour is kept.
            const QList<QStringView> parts = code.mid(4).split(QLatin1Char(' '));
            if (parts.size() == 3 && allDigits(parts[0]) && allDigits(parts[1]) && allDigits(parts[2]))
                s.color = QColor(std::min(parts[0].toInt(), 255), std::min(parts[1].toInt(), 255),
                                 std::min(parts[2].toInt(), 255));
        } else if (code.startsWith(u"S") && allDigits(code.mid(1)) && code.mid(1).toInt() > 0)
            s.pointSize = code.mid(1).toInt();
        // Unknown codes change nothing.
    }
    style = s;
    // The text after the first ']' is the printed text; any later brackets stay in it.
    return text.mid(close + 1);
}

Document::Document(QString title, int width, int height, int flags)
    : m_title(std::move(title)), m_width(width), m_height(height), m_flags(flags)
{
}

// The style left after the markup is stored with the item and stays current for later prints.
int Document::print(int x, int y, const QString& text)
{
    TextItem item;
    item.x = x;
    item.y = y;
    item.text = applyMarkup(text, m_style);
    item.style = m_style;
    m_pages.last().items.append(item);
    return 1;
}

QString fontFamily()
{
    return QStringLiteral("Arial");
}

namespace
{
// The font a text of this style prints with, sized in the renderer's units.
QFont renderFont(const TextStyle& style)
{
    QFont font(fontFamily());
    // Sized in hundredths of a millimetre: 10 pt gives lround(352.8) = 353 pixels, and never less
    // than 1.
    font.setPixelSize(std::max(1, int(std::lround(style.pointSize * PointInFine))));
    font.setBold(style.bold);
    font.setUnderline(style.underline);
    // No hinting and no kerning; textWidth measures with this same font, so measured and drawn
    // widths come from one setup.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}
} // namespace

double textWidth(const QString& text, const TextStyle& style)
{
    // Measures in fine units and divides by Fine to get document units of 0.1 mm.
    return QFontMetricsF(renderFont(style)).horizontalAdvance(text) / Fine;
}

void renderPage(QPainter& painter, const Document& doc, int page, const QRectF& target)
{
    if (page < 0 || page >= doc.pageCount())
        return;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(target.topLeft());
    // Scales document units times Fine onto the target, so a page fills any rectangle in both
    // directions.
    painter.scale(target.width() / (doc.width() * Fine), target.height() / (doc.height() * Fine));
    for (const TextItem& item : doc.pages()[page].items) {
        if (item.text.isEmpty())
            continue;
        const QFont font = renderFont(item.style);
        const QFontMetricsF metrics(font);
        painter.save();
        painter.translate(item.x * Fine, item.y * Fine);
        // Rotation is in tenths of a degree.
        if (item.style.rotation)
            painter.rotate(-item.style.rotation / 10.0); // counter-clockwise on the page
        painter.setFont(font);
        painter.setPen(item.style.color);
        // The item's y is the text's top; the baseline lies one ascent below it.
        painter.drawText(QPointF(0, metrics.ascent()), item.text);
        painter.restore();
    }
    painter.restore();
}

namespace
{

void writePdf(const Document& doc, QIODevice& device, bool archival)
{
    QPdfWriter writer(&device);
    // PDF/A-1b is used only when archival is set.
    if (archival)
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setTitle(doc.name());
    writer.setCreator(QStringLiteral("Rendalix"));
    // At 1200 dpi, writer.width() and height() are device pixels, and renderPage scales the page
    // onto them.
    writer.setResolution(1200);
    // The document's size in 0.1 mm becomes millimetres by dividing by 10.
    writer.setPageSize(QPageSize(QSizeF(doc.width() / 10.0, doc.height() / 10.0), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    const QRectF full(0, 0, writer.width(), writer.height());
    for (int p = 0; p < doc.pageCount(); ++p) {
        // newPage is called only between pages, since the first page exists once the painter
        // starts.
        if (p > 0)
            writer.newPage();
        renderPage(painter, doc, p, full);
    }
    painter.end();
}

} // namespace

QString exportPdf(const Document& doc, const QString& fileName)
{
    // QSaveFile replaces fileName only on commit, so a failed write leaves any existing file
    // unchanged.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2")
            .arg(fileName, file.errorString());
    writePdf(doc, file, false);
    if (!file.commit())
        return QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2")
            .arg(fileName, file.errorString());
    // An empty string means success.
    return {};
}

QByteArray pdfBytes(const Document& doc, bool archival)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writePdf(doc, buffer, archival);
    return bytes;
}

} // namespace Pdl

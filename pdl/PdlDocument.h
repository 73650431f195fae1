#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QPainter;
class QRectF;

// Our print document library: documents of pages holding texts at positions
// in 0.1 mm from the page's top-left corner, each with the style its markup
// gave it. One renderer draws a page onto any QPainter device, so preview,
// printer and PDF show the same page.
namespace Pdl
{

struct TextStyle {
    bool bold = false;
    bool underline = false;
    double pointSize = 10;
    QColor color = Qt::black;
    bool formElement = false; // the "R" code: a printed element of the form
    int rotation = 0;         // tenths of a degree, counter-clockwise
    bool operator==(const TextStyle&) const = default;
};

// Reads one markup group at the start of a text: "[", codes separated by
// commas, "]". Codes: B, BO, U, UO, S<points>, RGB rrr ggg bbb, R, ROT<tenths>.
// The group changes `style`; the rest of the text is returned unchanged and
// never read as markup. A text that does not start with a complete group is
// printed whole.
QString applyMarkup(const QString& text, TextStyle& style);

// How wide a text prints in a style, in 0.1 mm: for a text that is to end
// at a place (a column of amounts).
double textWidth(const QString& text, const TextStyle& style);

struct TextItem {
    int x = 0; // 0.1 mm
    int y = 0;
    QString text;
    TextStyle style;
};

struct Page {
    QList<TextItem> items;
};

class Document
{
public:
    Document(QString title, int width, int height, int flags);

    const QString& title() const { return m_title; }
    int width() const { return m_width; }   // 0.1 mm
    int height() const { return m_height; } // 0.1 mm
    int flags() const { return m_flags; }
    bool landscape() const { return m_flags & 8192; }

    // Writes a text on the current page; the style carries over from one
    // text to the next and each text's markup changes it.
    int print(int x, int y, const QString& text);
    // Texts printed from now on go onto a new page after the others.
    void newPage() { m_pages.append(Page{}); }
    const QList<Page>& pages() const { return m_pages; }
    int pageCount() const { return int(m_pages.size()); }

    double scale = 1.0;
    int rulersMeasure = 0; // 0 cm, 1 inch
    // What the document is called outside its window ("Quittung Nr. 17"):
    // its print job, its PDF's title and file name, an e-mail's subject.
    // The window's title when empty (which is the hint the window shows).
    QString mailSubject;
    const QString& name() const { return mailSubject.isEmpty() ? m_title : mailSubject; }

private:
    QString m_title;
    int m_width;
    int m_height;
    int m_flags;
    QList<Page> m_pages{Page{}};
    TextStyle m_style;
};

// The face every text is printed in.
QString fontFamily();

// Draws a page onto a painter so that the page's rectangle fills `target`
// (in the painter's current coordinates). A text's position is the top-left
// corner of its line box.
void renderPage(QPainter& painter, const Document& doc, int page, const QRectF& target);

// Writes the whole document as a PDF file, one page per page, replacing the
// file only when complete. Returns an error text, empty on success.
QString exportPdf(const Document& doc, const QString& fileName);
// The whole document as PDF; as PDF/A-1b (fonts embedded, an output
// intent, XMP metadata) when `archival`, the ground of a hybrid e-invoice.
QByteArray pdfBytes(const Document& doc, bool archival);

} // namespace Pdl

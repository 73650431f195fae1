/*
 * Routes the drawing calls of one page into a page recording and shares a text table that hands
 * out font ids and measures text. When the recording is null, every drawing call does nothing.
 * Font ids and metrics still come from the same table, so measuring gives the same results either
 * way.
 */
#include "PageCanvas.h"

TPageCanvas::TPageCanvas(TTextRuns& texts, TPageRecording* recording) : m_texts(texts), m_recording(recording)
{
    // Registers the default font so that m_fontId is valid before any text is measured.
    setFont(QFont());
}

void TPageCanvas::setFont(const QFont& font)
{
    // m_fontId is -1 only before the first setFont, so the first call always registers its font.
    if (m_fontId >= 0 && font == m_font)
        return;
    m_font = font;
    m_fontId = m_texts.fontId(font);
}

void TPageCanvas::drawText(const QRect& rect, const QString& text, quint8 flags, const QRect& clip)
{
    // Empty text is not recorded.
    if (m_recording && !text.isEmpty())
        m_recording->addText(m_texts.place(m_fontId, text, rect, flags, clip));
}

void TPageCanvas::fillRect(const QRect& rect, QColor color)
{
    if (m_recording)
        m_recording->addFill(rect, color);
}

void TPageCanvas::polyPolyline(const QPoint* points, const int* counts, int polylines)
{
    if (m_recording)
        m_recording->addPolylines(points, counts, polylines, m_penWidth, m_penColor);
}

void TPageCanvas::drawRichText(std::shared_ptr<QTextDocument> document, const QPoint& origin,
                               const QRectF& clip)
{
    if (m_recording)
        m_recording->addRichText(std::move(document), origin, clip);
}

void TPageCanvas::setScale(int numerator, int denominator)
{
    if (m_recording)
        m_recording->setScale(numerator, denominator);
}

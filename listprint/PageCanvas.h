#pragma once

#include "PageRecording.h"

#include <QColor>
#include <QFont>

// The canvas of one page: font, pen and brush, and the drawing operations
// the list print uses. It draws into a page of a recording, or, as the
// throw-away canvas of a measuring pass, nowhere; measuring is the same in
// both, so a counting pass breaks pages exactly as the real one.
class TPageCanvas
{
public:
    // `recording` null: a throw-away canvas.
    TPageCanvas(TTextRuns& texts, TPageRecording* recording);

    bool discards() const { return m_recording == nullptr; }
    TTextRuns& texts() { return m_texts; }
    // The canvas's fonts keep their point size at this resolution.
    int fontResolution() const { return m_texts.dpi(); }

    void setFont(const QFont& font);
    const QFont& font() const { return m_font; }
    int fontId() const { return m_fontId; }
    const TTextRuns::Metrics& metrics() const { return m_texts.metrics(m_fontId); }

    void setPen(int width, QColor color = Qt::black)
    {
        m_penWidth = width;
        m_penColor = color;
    }
    int penWidth() const { return m_penWidth; }
    QColor penColor() const { return m_penColor; }
    // A clear brush fills nothing.
    void setBrush(QColor color, bool clear)
    {
        m_brush = color;
        m_brushClear = clear;
    }

    int textWidth(const QString& text) { return m_texts.width(m_fontId, text); }
    // The height a text takes laid out in a rectangle of `width`.
    int textHeight(const QString& text, int width, quint8 flags)
    {
        return m_texts.layoutHeight(m_fontId, text, width, flags);
    }
    // `clip`, when given, cuts the text where `rect` alone would not.
    void drawText(const QRect& rect, const QString& text, quint8 flags, const QRect& clip = QRect());
    void fillRect(const QRect& rect, QColor color);
    // Polylines with the pen: `counts[i]` points each.
    void polyPolyline(const QPoint* points, const int* counts, int polylines);
    void drawRichText(std::shared_ptr<QTextDocument> document, const QPoint& origin, const QRectF& clip);
    // Everything drawn on this page is scaled by numerator / denominator.
    void setScale(int numerator, int denominator);

private:
    TTextRuns& m_texts;
    TPageRecording* m_recording;
    QFont m_font;
    int m_fontId = -1;
    int m_penWidth = 1;
    QColor m_penColor = Qt::black;
    QColor m_brush = Qt::white;
    bool m_brushClear = true;
};

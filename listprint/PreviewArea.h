#pragma once

#include "PageRecorder.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QPointer>

// The page's shadow: a dark grey block behind it, offset down and right.
class TShadowPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TPreviewArea;

// The sheet of the page shown: white, with the recorded page mapped onto
// it. A click zooms, dragging with the left button pans.
class TPagePanel : public QFrame
{
    Q_OBJECT
public:
    explicit TPagePanel(TPreviewArea* area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHand(bool hand);

    TPreviewArea* m_area;
    QPoint m_pressed; // where the mouse was pressed, then the last point a drag used
    bool m_buttonDown = false;
    bool m_hand = false;
};

// The scrolling view of the recorded pages: one page at a time in one of
// ten view modes, with the recorder that fills it.
class TPreviewArea : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum ViewModes { vm500, vm200, vm150, vm100, vm75, vm50, vm25, vm10, vmPageWidth, vmWholePage };

    explicit TPreviewArea(QWidget* parent = nullptr);
    ~TPreviewArea() override;

    TPageRecorder& recorder() { return m_recorder; }

    int PageIndex() const { return m_pageIndex; }
    void SetPageIndex(int n);
    int PageCount() const { return m_pageCount; }
    int ViewMode() const { return m_viewMode; }
    void SetViewMode(int mode);

    TNotifyEvent OnPrinterPreviewChanged;
    TNotifyEvent OnOpenPreviewer;
    const TNotifyEvent& OnPrinterSetupDialog() const { return m_setup; }
    // The list print that made the pages.
    QObject* PrintControl() const { return m_printControl; }
    void setPrintControl(QObject* control);
    void setPrinterSetupDialog(TNotifyEvent handler) { m_setup = std::move(handler); }

    // The "Print" button: the print dialog, then the chosen pages.
    void Print();
    // Prints pages from..to (1-based) of the recording on a printer.
    void PrintPages(QPrinter& printer, int from, int to);
    // The "Printer setup" button.
    void PageSetup();

    // What the recorder tells.
    void setPageCountAndIndex(int count, int index);
    void setPageCount(int count) { m_pageCount = count; }
    void layoutPageView();
    void printerPreviewChanged();
    void openPreviewer();

    TPagePanel* pagePanel() const { return m_pagePanel; }
    QWidget* shadowPanel() const { return m_shadow; }

    // The sheet in printer pixels and the page's place on it.
    QSize fullSheet() const;
    QPoint sheetOffset() const;

    // For the page panel's mouse: scroll positions.
    int horizontalPosition() const;
    int verticalPosition() const;
    void setPositions(int horizontal, int vertical);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setRanges(int horizontal, int vertical);
    void placePanels();

    TPageRecorder m_recorder;
    int m_pageIndex = 1;
    int m_pageCount = 0;
    int m_viewMode = vmWholePage;
    TPagePanel* m_pagePanel;
    QWidget* m_shadow;
    QPoint m_pagePos; // of the page panel in the scrolled space
    TNotifyEvent m_setup;
    QPointer<QObject> m_printControl;
};

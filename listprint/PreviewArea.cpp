/*
 * Shows one recorded page at a time inside a scroll area and prints chosen ranges of the
 * recording. TPreviewArea owns the recorder and sizes and places the page panel from the view mode
 * in layoutPageView. It moves the panel and its shadow whenever the scroll bars change. TPagePanel
 * paints the recorded page onto itself, scaled from the full sheet, and turns clicks into
 * view-mode changes and left-button drags into scroll positions. The sheet's size and offset come
 * from the recorded facts once any page exists, and from the recorder's current facts before that.
 */
#include "PreviewArea.h"

#include "base/Errors.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>

namespace
{

// The cursors of the page: magnifier and hand, loaded once.
const QCursor& previewCursor(bool hand)
{
    // A missing resource throws, so building the first page panel fails instead of it showing an
    // empty cursor.
    static const auto load = [](const char* name, QPoint hotSpot) {
        const QPixmap picture(QStringLiteral(":/cursors/%1.svg").arg(QLatin1String(name)));
        if (picture.isNull())
            throw EListPrintError(QStringLiteral("Cannot load cursor resource"));
        return QCursor(picture, hotSpot.x(), hotSpot.y());
    };
    // Both cursors are built on the first call. An initialisation that throws leaves them unbuilt,
    // so a later call tries again.
    static const QCursor zoom = load("PREVIEWZOOM", QPoint(12, 12));
    static const QCursor pan = load("PREVIEWPAN", QPoint(16, 16));
    return hand ? pan : zoom;
}

// Zoom factors in percent, indexed by the view modes vm500 to vm10. layoutPageView reads this
// table only for modes up to vm10, so vmPageWidth and vmWholePage need no entry.
constexpr int ZoomPercent[] = {500, 200, 150, 100, 75, 50, 25, 10};

} // namespace

// ------------------------------------------------------------------ page panel

TPagePanel::TPagePanel(TPreviewArea* area) : QFrame(area->viewport()), m_area(area)
{
    setObjectName(QStringLiteral("PagePanel"));
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setAutoFillBackground(false);
    setCursor(previewCursor(false));
}

void TPagePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A white sheet with a one-pixel border is drawn even when there are no pages.
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_area->PageCount() <= 0)
        return;
    // The whole sheet onto the panel; recorded coordinates start at the
    // printable area's corner.
    const QSize full = m_area->fullSheet();
    const QPoint offset = m_area->sheetOffset();
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The offset is scaled to panel pixels in 64 bits so the product cannot overflow int. For
    // example, offset 130 on a 4936-wide sheet with a 494-wide panel gives 130*494/4936 = 13
    // pixels.
    painter.translate(qint64(offset.x()) * width() / full.width(),
                      qint64(offset.y()) * height() / full.height());
    // The scale comes after the translation, so recorded coordinates are scaled while the offset,
    // already in panel pixels, is not.
    painter.scale(qreal(width()) / full.width(), qreal(height()) / full.height());
    m_area->recorder().DrawPage(painter, m_area->PageIndex());
}

void TPagePanel::setHand(bool hand)
{
    // An unchanged state skips setCursor.
    if (hand == m_hand)
        return;
    m_hand = hand;
    setCursor(previewCursor(hand));
}

void TPagePanel::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->position().toPoint();
    // Only a left-button press arms a click or drag; any other button clears the flag, so its
    // release does nothing.
    m_buttonDown = event->button() == Qt::LeftButton;
    // Focus moves to the area so its keys scroll the page afterwards.
    m_area->setFocus();
}

void TPagePanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // A move that stays on the pressed point starts nothing unless panning is already under way.
    // Any move away switches to the hand, so the release will not zoom.
    if (!(event->buttons() & Qt::LeftButton) || !m_buttonDown || (p == m_pressed && !m_hand))
        return;
    setHand(true);
    const int oldV = m_area->verticalPosition(), oldH = m_area->horizontalPosition();
    // Dragging moves the view against the mouse. Pressed at x 100 and now at 90, the horizontal
    // position grows by 10.
    m_area->setPositions(oldH + (m_pressed.x() - p.x()), oldV + (m_pressed.y() - p.y()));
    // When a scroll bar did not move because it hit its end, the reference point follows the
    // mouse. Reversing then scrolls at once instead of first crossing the distance that did not
    // scroll.
    if (m_area->verticalPosition() == oldV)
        m_pressed.setY(p.y());
    if (m_area->horizontalPosition() == oldH)
        m_pressed.setX(p.x());
}

void TPagePanel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release without a left-button press on this panel is ignored.
    if (!m_buttonDown)
        return;
    m_buttonDown = false;
    // Ending a drag only restores the magnifier and does not zoom.
    if (m_hand) {
        setHand(false);
        return;
    }
    const QPoint p = event->position().toPoint();
    // A click in whole-page mode zooms to 150%; a click in any other mode goes back to the whole
    // page.
    if (m_area->ViewMode() == TPreviewArea::vmWholePage) {
        const QSize oldSize = size();
        const QPoint oldPos = pos();
        m_area->SetViewMode(TPreviewArea::vm150);
        // The clicked point stays near the mouse.
        const int v = p.y() * height() / std::max(1, oldSize.height()) - oldPos.y() - p.y() + 16;
        const int h = p.x() * width() / std::max(1, oldSize.width()) - oldPos.x() - p.x() + 16;
        m_area->setPositions(h, v);
    } else {
        m_area->SetViewMode(TPreviewArea::vmWholePage);
    }
}

void TPagePanel::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    // During a drag the hand cursor stays even after the mouse leaves the panel.
    if (!m_buttonDown)
        setHand(false);
}

// ------------------------------------------------------------------ shadow

void TShadowPanel::paintEvent(QPaintEvent*)
{
    // Painted, not filled from the palette: a disabled widget's palette
    // would give the style's light grey.
    QPainter(this).fillRect(rect(), QColor(64, 64, 64));
}

// ------------------------------------------------------------------ area

TPreviewArea::TPreviewArea(QWidget* parent) : QAbstractScrollArea(parent), m_recorder(this)
{
    // Strong focus lets keyPressEvent receive the scroll keys.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    // The shadow is created before the page panel, so as the earlier sibling it lies beneath the
    // panel.
    m_shadow = new TShadowPanel(viewport());
    m_shadow->setObjectName(QStringLiteral("ShadowPanel"));
    m_shadow->setEnabled(false);
    m_pagePanel = new TPagePanel(this);
    m_pagePanel->setGeometry(8, 8, 10, 10);
    // The 8-pixel margin is kept until layoutPageView gives the page its real size.
    m_pagePos = QPoint(8, 8);
    horizontalScrollBar()->setSingleStep(8);
    verticalScrollBar()->setSingleStep(8);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // There is no scrolling until a layout sets real extents.
    setRanges(0, 0);
}

TPreviewArea::~TPreviewArea() = default;

void TPreviewArea::SetPageIndex(int n)
{
    // The index is clamped to 1..m_pageCount. With no pages, any n becomes 1.
    if (n > m_pageCount)
        n = m_pageCount;
    if (n <= 0)
        n = 1;
    // An unchanged index neither repaints nor notifies.
    if (n == m_pageIndex)
        return;
    m_pageIndex = n;
    viewport()->update();
    m_pagePanel->update();
    printerPreviewChanged();
}

void TPreviewArea::SetViewMode(int mode)
{
    // The current mode chosen again lays the page out anew (centred again
    // after the user moved it).
    if (mode >= vm500 && mode <= vmWholePage) {
        m_viewMode = mode;
        layoutPageView();
    }
    // The listener is told even when an out-of-range mode changed nothing.
    printerPreviewChanged();
}

void TPreviewArea::setPrintControl(QObject* control)
{
    if (control == m_printControl)
        return;
    m_printControl = control;
    printerPreviewChanged();
}

void TPreviewArea::setPageCountAndIndex(int count, int index)
{
    // Both values are taken unclamped and nobody is notified; only the panel repaints.
    m_pageCount = count;
    m_pageIndex = index;
    m_pagePanel->update();
}

void TPreviewArea::printerPreviewChanged()
{
    if (OnPrinterPreviewChanged)
        OnPrinterPreviewChanged(this);
}

void TPreviewArea::openPreviewer()
{
    if (OnOpenPreviewer)
        OnOpenPreviewer(this);
}

QSize TPreviewArea::fullSheet() const
{
    // Once pages exist, the facts they were recorded with are used. With the default facts the
    // sheet is 4676+2*130 = 4936 by 6744+2*150 = 7044.
    const TPrinterFacts& f = m_recorder.recordedPages() > 0 ? m_recorder.recordedFacts() : m_recorder.facts();
    return {f.pageWidth + 2 * f.offsetX, f.pageHeight + 2 * f.offsetY};
}

QPoint TPreviewArea::sheetOffset() const
{
    const TPrinterFacts& f = m_recorder.recordedPages() > 0 ? m_recorder.recordedFacts() : m_recorder.facts();
    return {f.offsetX, f.offsetY};
}

int TPreviewArea::horizontalPosition() const
{
    return horizontalScrollBar()->value();
}

int TPreviewArea::verticalPosition() const
{
    return verticalScrollBar()->value();
}

void TPreviewArea::setPositions(int horizontal, int vertical)
{
    horizontalScrollBar()->setValue(horizontal);
    verticalScrollBar()->setValue(vertical);
}

// A range is the scrolled extent, as a scroll box counts it; the scroll
// bar's maximum is what exceeds the client.
void TPreviewArea::setRanges(int horizontal, int vertical)
{
    // For example, extent 1216 in an 800-wide viewport gives maximum 416 and page step 800; an
    // extent smaller than the viewport gives maximum 0.
    horizontalScrollBar()->setRange(0, std::max(0, horizontal - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, vertical - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    // The extents are kept as properties so resizeEvent can recompute the maxima for a new
    // viewport without a new layout.
    setProperty("rangeH", horizontal);
    setProperty("rangeV", vertical);
}

void TPreviewArea::placePanels()
{
    // The panel sits at its scrolled-space position minus the scroll values. The shadow follows 4
    // pixels down and right at the same size.
    const QPoint at = m_pagePos - QPoint(horizontalPosition(), verticalPosition());
    m_pagePanel->move(at);
    m_shadow->setGeometry(QRect(at + QPoint(4, 4), m_pagePanel->size()));
}

void TPreviewArea::layoutPageView()
{
    // This guard is static and shared by every area. It stops re-entry when scroll bars that
    // appear during layout resize the viewport and resizeEvent calls back here.
    static bool laying = false;
    if (laying)
        return;
    laying = true;
    const TPrinterFacts f = m_recorder.recordedPages() > 0 ? m_recorder.recordedFacts() : m_recorder.facts();
    const qint64 pw = f.pageWidth, rx = f.dpiX, H = f.widthMM, V = f.heightMM;
    const qint64 ppi = logicalDpiX();
    // Twice: scroll bars that appear or go change the client size.
    for (int pass = 0; pass < 2; ++pass) {
        const qint64 cw = viewport()->width(), ch = viewport()->height();
        qint64 w = 0, h = 0, left = 8, top = 8;
        if (m_viewMode <= vm10) {
            const qint64 p = ZoomPercent[m_viewMode];
            // Printer pixels divided by printer dpi give inches, multiplied by screen dpi and the
            // percentage. For example, 4676 pixels at 600 dpi on a 96-dpi screen at 100% gives 748
            // wide and 748*285/198 = 1076 high.
            w = (p * pw * ppi / rx) / 100;
            h = w * V / H;
            // The extent adds an 8-pixel margin on each side. Positions reset, so a new mode
            // starts at the top left.
            setRanges(int(w + 16), int(h + 16));
            setPositions(0, 0);
            // A page smaller than the client is centred; otherwise it sits 8 pixels in.
            left = w + 16 < cw ? (cw - w) / 2 : 8;
            top = h + 16 < ch ? (ch - h) / 2 : 8;
        } else if (m_viewMode == vmPageWidth) {
            // The width is taken from the whole widget less one scroll-bar width and 20 pixels, so
            // it does not depend on whether the vertical bar shows. There is no horizontal range.
            w = width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 20;
            h = w * V / H;
            setRanges(0, int(h + 16));
            setPositions(0, 0);
        } else {
            setRanges(0, 0);
            setPositions(0, 0);
            // Fits the height inside 8-pixel margins, then shrinks to the width if too wide. For
            // example, a 600x500 client gives h 484 and w 484*198/285 = 336, so left is 132 and
            // top is 8.
            h = ch - 16;
            w = h * H / V;
            if (cw - 16 < w) {
                w = cw - 16;
                h = w * V / H;
            }
            left = (cw - w) / 2;
            top = (ch - h) / 2;
        }
        m_pagePos = QPoint(int(left), int(top));
        // The panel is never smaller than one pixel, even in a tiny client.
        m_pagePanel->resize(int(std::max<qint64>(w, 1)), int(std::max<qint64>(h, 1)));
        placePanels();
    }
    m_pagePanel->update();
    laying = false;
}

void TPreviewArea::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const QSize panel = m_pagePanel->size() + QSize(16, 16);
    // Page-width and whole-page modes, and a fixed zoom that now fits, are laid out anew. A zoomed
    // page that still overflows keeps its place, and only the scroll maxima follow the new size.
    if (m_viewMode >= vmPageWidth || panel.width() < viewport()->width() ||
        panel.height() < viewport()->height())
        layoutPageView();
    else
        setRanges(property("rangeH").toInt(), property("rangeV").toInt());
}

void TPreviewArea::scrollContentsBy(int, int)
{
    // The deltas are ignored; the panels are placed from the bars' current values.
    placePanels();
}

void TPreviewArea::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    const int vi = v->singleStep(), hi = h->singleStep();
    // A screen step keeps one single step of overlap with the previous view.
    const int screenV = viewport()->height() - vi, screenH = viewport()->width() - hi;
    switch (event->key()) {
    case Qt::Key_PageUp:
        v->setValue(ctrl ? 0 : v->value() - screenV);
        break;
    case Qt::Key_PageDown:
        v->setValue(ctrl ? v->maximum() : v->value() + screenV);
        break;
    case Qt::Key_Up:
        v->setValue(v->value() - (ctrl ? screenV : vi));
        break;
    case Qt::Key_Down:
        v->setValue(v->value() + (ctrl ? screenV : vi));
        break;
    case Qt::Key_Home:
        h->setValue(0);
        if (ctrl)
            v->setValue(0);
        break;
    case Qt::Key_End:
        h->setValue(h->maximum());
        if (ctrl)
            v->setValue(v->maximum());
        break;
    case Qt::Key_Left:
        h->setValue(h->value() - (ctrl ? screenH : hi));
        break;
    case Qt::Key_Right:
        h->setValue(h->value() + (ctrl ? screenH : hi));
        break;
    default:
        // Keys not handled here go to the base class and are not accepted here.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TPreviewArea::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    QAbstractScrollArea::mousePressEvent(event);
}

void TPreviewArea::Print()
{
    QPrinter& printer = m_recorder.printer();
    QPrintDialog dialog(&printer, window());
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // The dialog offers pages 1 to the page count and preselects them all; with no pages it still
    // offers page 1.
    dialog.setMinMax(1, std::max(1, m_pageCount));
    printer.setFromTo(1, std::max(1, m_pageCount));
    // Cancelling, or having nothing recorded, prints nothing.
    if (dialog.exec() != QDialog::Accepted || m_recorder.recordedPages() == 0)
        return;
    // A zero from the printer means no range was chosen, so all pages are printed.
    const int from = printer.fromPage() > 0 ? printer.fromPage() : 1;
    const int to = printer.toPage() > 0 ? printer.toPage() : m_pageCount;
    PrintPages(printer, from, to);
}

void TPreviewArea::PrintPages(QPrinter& printer, int from, int to)
{
    printer.setDocName(m_recorder.documentName()); // the print queue shows it
    QPainter painter;
    if (!painter.begin(&printer))
        throw EListPrintError(QStringLiteral("Der Drucker kann nicht benutzt werden"));
    // Pages recorded for another resolution are scaled to this printer's.
    const qreal scale = qreal(printer.resolution()) / std::max(1, m_recorder.recording()->dpi());
    for (int p = from; p <= to; ++p) {
        // QPainter::begin already opened the first sheet, so newPage comes only between pages.
        if (p > from)
            printer.newPage();
        // Saving and restoring keeps the scale from compounding from one page to the next.
        painter.save();
        painter.scale(scale, scale);
        m_recorder.DrawPage(painter, p);
        painter.restore();
    }
    painter.end();
}

void TPreviewArea::PageSetup()
{
    // Does nothing unless a handler was set.
    if (m_setup)
        m_setup(this);
}

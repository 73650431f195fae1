/*
 * Shows one page of a shared Document on a PageView inside a scroll area, with two Rulers that
 * read the view's scale and the scroll position to line up with the page. Every scale change, from
 * the scale box, a mouse click or Ctrl+wheel, goes through PreviewWindow::setScale: the view
 * clamps it, the document keeps the result, and the scale box, rulers and status bar follow. The
 * document's flags, read once in the constructor, decide which tool bar actions, rulers, status
 * bar, grid and paper look appear. Printing draws each page with renderPage, PDF and mail go
 * through exportPdf, and progress, help and closing are posted as events to the notify object.
 */
#include "PdlPreview.h"

#include "Pdl.h"

#include "base/Errors.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/Mail.h"
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QShortcut>

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QWheelEvent>

namespace Pdl
{

namespace
{

// Pixels of desk on each side of the page; pageRect, PageView::setScale and the rulers' start all
// add it.
constexpr int Desk = 20; // grey margin around the page

// A function-local static, made on first use, so that the page setup dialog and printDocument work
// on the same printer in every preview window of the process.
QPrinter& sharedPrinter()
{
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

} // namespace

// The page as the preview shows it, at the window's scale.
class PageView : public QWidget
{
public:
    PageView(PreviewWindow* owner) : QWidget(owner), m_owner(owner) { setMouseTracking(true); }

    // Logical dots per inch over 254 tenths of a millimetre per inch, times the scale: at 96 dpi
    // and scale 1 that is 96 / 254 ≈ 0.378, so a 2100 wide page is about 793 px.
    double pixelsPerUnit() const // per 0.1 mm
    {
        return m_scale * logicalDpiX() / 254.0;
    }
    QRect pageRect() const
    {
        const Document& d = *m_owner->m_doc;
        return QRect(Desk, Desk, int(d.width() * pixelsPerUnit()), int(d.height() * pixelsPerUnit()));
    }
    // Clamps to 0.1 … 8 and sizes the widget to the page plus the desk on both sides, so the
    // scroll area's bars match: 793 + 2 × 20 = 833 px wide at the numbers above.
    void setScale(double s)
    {
        m_scale = std::clamp(s, 0.1, 8.0);
        resize(pageRect().width() + 2 * Desk, pageRect().height() + 2 * Desk);
        update();
    }
    double scale() const { return m_scale; }
    std::function<void(QPointF)> onMouseAt;
    std::function<void(double)> onZoom;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const Document& d = *m_owner->m_doc;
        // Order matters: desk, a shadow offset 4 px, the white page, then the grid either under
        // the texts or, with GridForeground, over them.
        const bool paperView = !(d.flags() & NoPaperView);
        p.fillRect(rect(), paperView ? QColor(128, 128, 128) : QColor(Qt::white));
        const QRect page = pageRect();
        if (paperView)
            p.fillRect(page.translated(4, 4), QColor(64, 64, 64));
        p.fillRect(page, Qt::white);
        const bool foreground = d.flags() & GridForeground;
        if (m_owner->m_grid && !foreground)
            paintGrid(p, page);
        renderPage(p, d, m_owner->m_page, page);
        if (m_owner->m_grid && foreground)
            paintGrid(p, page);
    }
    void paintGrid(QPainter& p, const QRect& page)
    {
        // One line a centimetre (or a quarter inch).
        const double step = (m_owner->m_measure == 1 ? 63.5 : 100.0) * pixelsPerUnit();
        p.setPen(QColor(190, 210, 240));
        for (double x = page.left(); x <= page.right(); x += step)
            p.drawLine(QPointF(x, page.top()), QPointF(x, page.bottom()));
        for (double y = page.top(); y <= page.bottom(); y += step)
            p.drawLine(QPointF(page.left(), y), QPointF(page.right(), y));
    }
    // Turns the pointer into page coordinates in 0.1 mm, negative over the desk left of or above
    // the page: 40 px right of the page edge at 0.378 px per unit is about 105.8.
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (onMouseAt)
            onMouseAt((e->position() - pageRect().topLeft()) / pixelsPerUnit());
    }
    // Left click zooms in by 25 %, right click out; the NoMouseScaling flag stops both, and the
    // window's setScale clamps the result.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (m_owner->m_doc->flags() & NoMouseScaling)
            return;
        if (e->button() == Qt::LeftButton && onZoom)
            onZoom(m_scale * 1.25);
        else if (e->button() == Qt::RightButton && onZoom)
            onZoom(m_scale / 1.25);
    }
    // Ctrl+wheel zooms by 10 %; any other wheel event is ignored so it goes on to the parent and
    // scrolls the view.
    void wheelEvent(QWheelEvent* e) override
    {
        if ((e->modifiers() & Qt::ControlModifier) && !(m_owner->m_doc->flags() & NoMouseScaling) && onZoom) {
            onZoom(e->angleDelta().y() > 0 ? m_scale * 1.1 : m_scale / 1.1);
            e->accept();
            return;
        }
        e->ignore();
    }

private:
    PreviewWindow* m_owner;
    double m_scale = 1.0;
};

// A ruler along the top or left edge, in cm or inch, following the scroll.
class Ruler : public QWidget
{
public:
    Ruler(Qt::Orientation o, PreviewWindow* owner, PageView* view) : QWidget(owner), m_o(o), m_view(view)
    {
        if (o == Qt::Horizontal)
            setFixedHeight(20);
        else
            setFixedWidth(24);
        setAutoFillBackground(true);
    }
    // Pixels from this ruler's origin to the view's origin, kept by PreviewWindow::syncRulers.
    int offset = 0;
    // 0 centimetres, 1 inch.
    int measure = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::ButtonText));
        QFont f = font();
        f.setPixelSize(9);
        p.setFont(f);
        // At 96 dpi and scale 1 a centimetre is 100 × 0.378 ≈ 37.8 px between numbered ticks, with
        // quarter ticks every 9.45 px and the middle one longer.
        const double unit = measure == 1 ? 254.0 : 100.0; // 0.1 mm per inch or cm
        const double px = unit * m_view->pixelsPerUnit();
        // Where the page's edge lies in this ruler's coordinates: the view origin's offset plus
        // the desk.
        const int start = Desk - offset;
        const int length = m_o == Qt::Horizontal ? m_view->pageRect().width() : m_view->pageRect().height();
        for (int i = 0; i * px <= length; ++i) {
            const int pos = start + int(i * px);
            // Quarter ticks stop at the page's end, so no tick follows the last numbered one past
            // the page.
            for (int k = 1; k < 4 && i * px + k * px / 4 <= length; ++k) {
                const int sub = start + int(i * px + k * px / 4);
                if (m_o == Qt::Horizontal)
                    p.drawLine(sub, height() - (k == 2 ? 6 : 4), sub, height());
                else
                    p.drawLine(width() - (k == 2 ? 6 : 4), sub, width(), sub);
            }
            if (m_o == Qt::Horizontal) {
                p.drawLine(pos, height() - 10, pos, height());
                p.drawText(pos + 2, 10, QString::number(i));
            } else {
                p.drawLine(width() - 10, pos, width(), pos);
                p.drawText(2, pos + 10, QString::number(i));
            }
        }
    }

private:
    Qt::Orientation m_o;
    PageView* m_view;
};

PreviewWindow::PreviewWindow(std::shared_ptr<Document> doc, QObject* notify, QWidget* parent)
    : QMainWindow(parent), m_doc(std::move(doc)), m_notify(notify)
{
    setObjectName(QStringLiteral("PdlPreviewWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(m_doc->title());
    resize(820, 900);
    // Esc closes the preview, as it closes the list preview and the dialogs.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    const int flags = m_doc->flags();
    // The grid starts as the flags say; the checkable tool bar action below can change it later.
    m_grid = flags & GridVisible;
    m_measure = m_doc->rulersMeasure;

    m_view = new PageView(this);
    m_scroll = new QScrollArea(this);
    // The scroll area takes the view as its widget and centres it when the page is smaller than
    // the window.
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_top = new Ruler(Qt::Horizontal, this, m_view);
    m_left = new Ruler(Qt::Vertical, this, m_view);
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The top ruler sits above the scroll area and the left ruler beside it; the corner cell stays
    // empty.
    grid->addWidget(m_top, 0, 1);
    grid->addWidget(m_left, 1, 0);
    grid->addWidget(m_scroll, 1, 1);
    setCentralWidget(central);
    const bool rulers = !(flags & NoRulers);
    m_top->setVisible(rulers);
    m_left->setVisible(rulers);
    // Scrolling moves the view's origin, so both rulers must be shifted again.
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &PreviewWindow::syncRulers);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &PreviewWindow::syncRulers);

    QToolBar* tools = addToolBar(QStringLiteral("Vorschau"));
    tools->setObjectName(QStringLiteral("PdlToolBar"));
    tools->setMovable(false);
    tools->setVisible(!(flags & NoToolBar));
    QStyle* st = style();
    m_print = tools->addAction(QIcon(QStringLiteral(":/icons/print.svg")), QStringLiteral("Drucken"));
    m_print->setObjectName(QStringLiteral("PdlPrint"));
    m_print->setVisible(!(flags & TbPrintHidden));
    connect(m_print, &QAction::triggered, this, &PreviewWindow::printDocument);
    QAction* setup =
        tools->addAction(QIcon(QStringLiteral(":/icons/setup.svg")), QStringLiteral("Drucker einrichten"));
    setup->setObjectName(QStringLiteral("PdlPrintSetup"));
    setup->setVisible(!(flags & TbPrintSetupHidden));
    // The dialog edits the shared printer, so its settings reach the next printDocument, which
    // sets page size and orientation from the document itself.
    connect(setup, &QAction::triggered, this, [this] {
        QPageSetupDialog dialog(&sharedPrinter(), this);
        dialog.exec();
    });
    m_pdf = tools->addAction(QIcon(QStringLiteral(":/icons/pdf.svg")), QStringLiteral("PDF"));
    m_pdf->setObjectName(QStringLiteral("PdlPdf"));
    m_pdf->setToolTip(QStringLiteral("Als PDF-Datei speichern"));
    connect(m_pdf, &QAction::triggered, this, &PreviewWindow::saveAsPdf);
    m_mail = tools->addAction(QIcon(QStringLiteral(":/icons/mail.svg")), QStringLiteral("Per E-Mail senden"));
    m_mail->setObjectName(QStringLiteral("PdlMail"));
    m_mail->setToolTip(QStringLiteral("Per E-Mail senden"));
    connect(m_mail, &QAction::triggered, this, &PreviewWindow::sendByMail);
    tools->addSeparator();
    m_scaleBox = new QComboBox(this);
    m_scaleBox->setObjectName(QStringLiteral("PdlScale"));
    for (int percent : {25, 50, 75, 100, 125, 150, 200, 300, 400})
        m_scaleBox->addItem(QStringLiteral("%1 %").arg(percent), percent / 100.0);
    m_scaleBox->setEditable(false);
    QAction* scaleAction = tools->addWidget(m_scaleBox);
    scaleAction->setVisible(!(flags & TbScaleHidden));
    // activated fires only on the user's choice, not on setScale's own setCurrentIndex, so the two
    // never call each other in a loop.
    connect(m_scaleBox, &QComboBox::activated, this,
            [this](int i) { setScale(m_scaleBox->itemData(i).toDouble()); });
    // Each action maps the current page to the wanted one; setCurrentPage clamps it, so "Vorige
    // Seite" on the first page stays there.
    const auto nav = [&](QStyle::StandardPixmap icon, const char* name, const QString& text, auto target) {
        QAction* a = tools->addAction(st->standardIcon(icon), text);
        a->setObjectName(QString::fromLatin1(name));
        a->setVisible(!(flags & TbNavigateHidden));
        connect(a, &QAction::triggered, this, [this, target] { setCurrentPage(target(m_page)); });
    };
    nav(QStyle::SP_MediaSkipBackward, "PdlFirst", QStringLiteral("Erste Seite"), [](int) { return 0; });
    nav(QStyle::SP_MediaSeekBackward, "PdlPrior", QStringLiteral("Vorige Seite"),
        [](int p) { return p - 1; });
    nav(QStyle::SP_MediaSeekForward, "PdlNext", QStringLiteral("Nächste Seite"), [](int p) { return p + 1; });
    nav(QStyle::SP_MediaSkipForward, "PdlLast", QStringLiteral("Letzte Seite"),
        [this](int) { return m_doc->pageCount() - 1; });
    QAction* gridAction =
        tools->addAction(st->standardIcon(QStyle::SP_FileDialogListView), QStringLiteral("Raster"));
    gridAction->setObjectName(QStringLiteral("PdlGrid"));
    gridAction->setCheckable(true);
    gridAction->setChecked(m_grid);
    // Unlike the other tool bar flags, this one shows the action when set.
    gridAction->setVisible(flags & TbGridShown);
    connect(gridAction, &QAction::toggled, this, &PreviewWindow::setGridVisible);
    QAction* help = tools->addAction(st->standardIcon(QStyle::SP_DialogHelpButton), QStringLiteral("Hilfe"));
    help->setObjectName(QStringLiteral("PdlHelp"));
    help->setVisible(!(flags & TbHelpHidden));
    connect(help, &QAction::triggered, this, [this] { this->notify(HelpRequested, 0); });
    m_about = tools->addAction(st->standardIcon(QStyle::SP_MessageBoxInformation), QStringLiteral("Info"));
    m_about->setObjectName(QStringLiteral("PdlAbout"));
    m_about->setVisible(!(flags & TbAboutHidden));
    connect(m_about, &QAction::triggered, this, [this] {
        QMessageBox::about(this, QStringLiteral("Info"), QStringLiteral("Rendalix Druckvorschau"));
    });
    QAction* closeAction =
        tools->addAction(st->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Schließen"));
    closeAction->setObjectName(QStringLiteral("PdlClose"));
    closeAction->setVisible(!(flags & TbCloseHidden));
    connect(closeAction, &QAction::triggered, this, &QWidget::close);

    m_pageLabel = new QLabel(this);
    m_posLabel = new QLabel(this);
    statusBar()->addWidget(m_pageLabel);
    statusBar()->addPermanentWidget(m_posLabel);
    statusBar()->setVisible(!(flags & NoStatusBar));
    // Shows the pointer's position in the rulers' unit: 105.8 tenths of a millimetre is 1.06 cm,
    // 254 is 1.00 inch, in the current locale's number format.
    m_view->onMouseAt = [this](QPointF at) {
        const double unit = m_measure == 1 ? 254.0 : 100.0;
        const QString name = m_measure == 1 ? QStringLiteral("inch") : QStringLiteral("cm");
        m_posLabel->setText(QStringLiteral("x %1 %3, y %2 %3")
                                .arg(QLocale().toString(at.x() / unit, 'f', 2),
                                     QLocale().toString(at.y() / unit, 'f', 2), name));
    };
    m_view->onZoom = [this](double s) { setScale(s); };
    // The document's remembered scale becomes the starting scale; setScale writes back its clamped
    // value.
    setScale(m_doc->scale);
}

PreviewWindow::~PreviewWindow() = default;

double PreviewWindow::scale() const
{
    return m_view->scale();
}

void PreviewWindow::setScale(double scale)
{
    m_view->setScale(scale);
    // The document keeps the clamped scale, so other holders of the shared document see the zoom
    // last used.
    m_doc->scale = m_view->scale();
    // Rounded to whole percent so factors from mouse zoom can match a box item: 1.25 × 1.1 = 1.375
    // gives 138, which has no item, so the box shows "138 %" as placeholder with no selection.
    const int percent = int(std::lround(m_view->scale() * 100));
    const int index = m_scaleBox->findData(percent / 100.0);
    if (index >= 0) {
        m_scaleBox->setCurrentIndex(index);
    } else {
        m_scaleBox->setCurrentIndex(-1);
        m_scaleBox->setPlaceholderText(QStringLiteral("%1 %").arg(percent));
    }
    syncRulers();
    updateStatus();
}

// The rulers start where the page starts in the scrolled view.
void PreviewWindow::syncRulers()
{
    // Both origins are mapped into window coordinates; scrolling the page 100 px to the right
    // moves the view's origin 100 px left and raises each offset by 100.
    const QPoint origin = m_view->mapTo(this, QPoint(0, 0));
    m_top->offset = m_top->mapTo(this, QPoint(0, 0)).x() - origin.x();
    m_left->offset = m_left->mapTo(this, QPoint(0, 0)).y() - origin.y();
    m_top->update();
    m_left->update();
}

void PreviewWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // A resize can move the centred view, and with it the page under the rulers.
    syncRulers();
}

void PreviewWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Before the first show the layout has not placed the widgets, so the offsets are taken again
    // once they have positions.
    syncRulers();
}

void PreviewWindow::setRulersMeasure(int measure)
{
    m_measure = measure;
    m_top->measure = measure;
    m_left->measure = measure;
    m_top->update();
    m_left->update();
    // The grid's step depends on the measure too; the position label changes unit only on the next
    // mouse move.
    m_view->update();
}

void PreviewWindow::setCurrentPage(int page)
{
    // Kept within 0 … pageCount − 1 for every caller, the navigation actions included.
    m_page = std::clamp(page, 0, m_doc->pageCount() - 1);
    m_view->update();
    updateStatus();
}

void PreviewWindow::setGridVisible(bool on)
{
    m_grid = on;
    m_view->update();
}

void PreviewWindow::updateStatus()
{
    // Pages count from 1 for the user: "Seite 1 von 3   100 %".
    m_pageLabel->setText(QStringLiteral("Seite %1 von %2   %3 %")
                             .arg(m_page + 1)
                             .arg(m_doc->pageCount())
                             .arg(int(std::lround(scale() * 100))));
}

void PreviewWindow::notify(int type, int param)
{
    // Posted, not sent: the receiver handles it later in its own event loop, and the QPointer is
    // null once the receiver is gone, so nothing is posted then.
    if (m_notify)
        QCoreApplication::postEvent(m_notify, new NotifyEvent(Notification(type), param, m_handle));
}

void PreviewWindow::printDocument()
{
    QPrinter& printer = sharedPrinter();
    printer.setDocName(m_doc->name()); // the print queue shows it
    // Full page makes painter coordinates start at the paper's corner; the page size comes from
    // the document in millimetres, 2100 tenths becoming 210 mm.
    printer.setFullPage(true);
    printer.setPageOrientation(m_doc->landscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageSize(
        QPageSize(QSizeF(m_doc->width() / 10.0, m_doc->height() / 10.0), QPageSize::Millimeter));
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Started is posted before the painter opens, so a failed begin is answered with Cancelled
    // rather than left open.
    notify(PrintProgress, PrintStarted);
    QPainter painter;
    if (!painter.begin(&printer)) {
        notify(PrintProgress, PrintCancelled);
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Der Drucker konnte nicht angesprochen werden."));
        return;
    }
    // Each page is scaled to fill the whole paper rectangle in device pixels.
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    for (int p = 0; p < m_doc->pageCount(); ++p) {
        // A new page only between pages; one before the first would print a blank sheet.
        if (p > 0)
            printer.newPage();
        renderPage(painter, *m_doc, p, QRectF(0, 0, paper.width(), paper.height()));
    }
    painter.end();
    notify(PrintProgress, PrintFinished);
}

namespace
{
// A file name from a document's title or subject: letters, digits, blanks,
// dots and dashes, at most 40 characters.
QString fileStem(const QString& text)
{
    // Keeps only allowed characters, then collapses blank runs and trims before cutting to 40:
    // "A/B:  3" becomes "AB 3", and a text with none of them gives "Quittung".
    QString stem;
    for (const QChar c : text)
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.'))
            stem += c;
    stem = stem.simplified().left(40);
    return stem.isEmpty() ? QStringLiteral("Quittung") : stem;
}
} // namespace

void PreviewWindow::saveAsPdf()
{
    // The proposed file is in the user's documents folder; an empty answer from the dialog means
    // the user cancelled.
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                          QLatin1Char('/') + fileStem(m_doc->name()) + QStringLiteral(".pdf");
    const QString file = Dialogs::saveFileName(this, QStringLiteral("Als PDF speichern"), start,
                                               QStringLiteral("PDF-Dateien (*.pdf)"), QStringLiteral("PDF"));
    if (file.isEmpty())
        return;
    const QString error = exportPdf(*m_doc, file);
    if (!error.isEmpty())
        Dialogs::show(this, {windowTitle(), error, QMessageBox::Critical, QMessageBox::Ok});
}

void PreviewWindow::sendByMail()
{
    // The file name comes from the subject, so sending the same document again writes to the same
    // file.
    const QString subject = m_doc->name();
    // In the user's own cache, not the shared temporary folder: a receipt
    // names people and amounts, and another user may own "/tmp/Rendalix".
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                               .filePath(QStringLiteral("E-Mail"));
    const QString file = QDir(folder).filePath(fileStem(subject) + QStringLiteral(".pdf"));
    QString error;
    try {
        // Never through a link: the folder is the user's alone, and the file
        // is readable by the user alone from its first byte on (the save
        // file keeps the mode of the file it replaces).
        Folders::ensureOwn(folder);
        // Owner only: read, write and search for the user, nothing for group or others.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (Folders::isLink(file))
            QFile::remove(file); // the link itself
        if (!Folders::writePrivateFile(file, {}, &error))
            throw EDatabaseError(error);
    } catch (const ERendalixError& e) {
        Dialogs::show(this, {windowTitle(), e.message(), QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    error = exportPdf(*m_doc, file);
    if (!error.isEmpty()) {
        Dialogs::show(this, {windowTitle(), error, QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    // The callback is told whether a mail program started; only when none did does it offer
    // saveAsPdf, which asks for a file name of its own.
    Mail::composeWithAttachment(subject, file, this, [this](bool started) {
        if (started)
            return;
        const auto answer = Dialogs::show(
            this, {windowTitle(),
                   QStringLiteral("Es konnte kein E-Mail-Programm gestartet werden. Möchten Sie das Dokument "
                                  "stattdessen als PDF-Datei speichern, um es selbst zu versenden?"),
                   QMessageBox::Question, QMessageBox::Yes | QMessageBox::No});
        if (answer == QMessageBox::Yes)
            saveAsPdf();
    });
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // Only an accepted close notifies, since the window is deleted on close (WA_DeleteOnClose).
    if (event->isAccepted())
        notify(PreviewDestroyed, 0);
}

} // namespace Pdl

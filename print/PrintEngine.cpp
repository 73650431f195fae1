/*
 * Keeps the preview's settings as fields and, in OpenDoc, folds them into one flags integer for
 * the Pdl open call. While a document is open, guarded setters refuse changes with a "PRINTENGINE"
 * message box, while scale and rulers measure are also passed straight to the open document. Calls
 * that need an open document refuse when there is none. Pdl's notifications arrive as events:
 * PreviewDestroyed marks the document closed and hides the widget, and the others are handed to
 * the callbacks.
 */
#include "PrintEngine.h"

#include "platform/Dialogs.h"

namespace
{

// Indexed by BoolProperty for setFlag's refusal message, so its order must match that enum's.
const char* const BoolNames[] = {"ExternalWindow", "Rulers",  "MouseScaling", "RouteHelp", "StatusBar",
                                 "ToolBar",        "tbAbout", "tbClose",      "tbGrid",    "tbHelp",
                                 "tbNavigate",     "tbPrint", "PaperView",    "tbScale"};

} // namespace

TPrintEngine::TPrintEngine(QWidget* parent) : QWidget(parent)
{
    // Everything starts on except RouteHelp, so with the default fields flags() returns just 4,
    // the tbGrid bit.
    for (bool& b : m_bools)
        b = true;
    m_bools[RouteHelp] = false;
    hide();
}

TPrintEngine::~TPrintEngine()
{
    // The document is closed here only when the preview runs in its own window.
    if (m_open && m_bools[ExternalWindow])
        Pdl::PdlCloseDoc(m_handle);
}

void TPrintEngine::refuse(const QString& text)
{
    Dialogs::show(this, {QStringLiteral("PRINTENGINE"), text, QMessageBox::Critical, QMessageBox::Ok});
}

bool TPrintEngine::guard(const QString& name)
{
    // True means the change may go ahead: no document is open.
    if (!m_open)
        return true;
    refuse(QStringLiteral("TPrintEngine.%1: Property may not be modified while the document is open.")
               .arg(name));
    return false;
}

int TPrintEngine::flags() const
{
    // Each setting adds its own power of two, so the sum is a bit mask, and most bits mark a
    // setting that is off. Example: the defaults give 4; Landscape with Rulers off gives 4 + 8192
    // + 16 = 8212.
    int f = 0;
    if (!m_bools[ExternalWindow])
        f += 4096;
    if (m_orientation == Landscape)
        f += 8192;
    if (m_gridMode == In_Foreground)
        f += 2;
    if (m_gridVisible)
        f += 8;
    if (!m_bools[Rulers])
        f += 16;
    if (!m_bools[MouseScaling])
        f += 256;
    if (m_bools[RouteHelp])
        f += 65536;
    if (!m_bools[StatusBar])
        f += 1024;
    if (!m_bools[ToolBar])
        f += 32;
    if (!m_bools[tbAbout])
        f += 131072;
    if (!m_bools[tbClose])
        f += 64;
    if (m_bools[tbGrid])
        f += 4;
    if (!m_bools[tbHelp])
        f += 32768;
    if (!m_bools[tbNavigate])
        f += 128;
    if (!m_bools[tbPrint])
        f += 2048;
    if (!m_bools[PaperView])
        f += 262144;
    if (!tbPrintSetup)
        f += 1;
    if (!m_bools[tbScale])
        f += 512;
    return f;
}

bool TPrintEngine::OpenDoc()
{
    if (m_open) {
        refuse(QStringLiteral(
            "TPrintEngine.OpenDoc: Document is already open!\rPlease close the current document first."));
        return false;
    }
    if (!m_bools[ExternalWindow])
        show();
    // A swap file name selects the file-backed open call; otherwise the document is opened without
    // one.
    m_handle = swapFileName.isEmpty()
                   ? Pdl::PdlOpenDoc(this, caption, m_pageWidth, m_pageHeight, flags())
                   : Pdl::PdlOpenDocFile(this, swapFileName, caption, m_pageWidth, m_pageHeight, flags());
    m_open = true;
    // The open call takes only flags and page size, so the rulers measure (cm as 0, inch as 1) and
    // the scale are set right after it.
    if (m_bools[Rulers])
        Pdl::PdlSetRulersMeasure(m_handle, m_rulersMeasure == cm ? 0 : 1);
    Pdl::PdlSetScale(m_handle, m_scale);
    return true;
}

int TPrintEngine::Print(int x, int y, const QString& text)
{
    if (!m_open) {
        refuse(QStringLiteral("TPrintEngine.Print: The document is NOT open."));
        return 0;
    }
    return Pdl::PdlPrint(m_handle, x, y, text);
}

void TPrintEngine::NewPage()
{
    if (!m_open) {
        refuse(QStringLiteral("TPrintEngine.NewPage: The document is NOT open."));
        return;
    }
    Pdl::PdlNewPage(m_handle);
}

void TPrintEngine::setMailSubject(const QString& subject)
{
    // Without an open document the subject is dropped without a message, unlike Print and NewPage.
    if (m_open)
        Pdl::PdlSetMailSubject(m_handle, subject);
}

void TPrintEngine::PreviewDoc()
{
    if (!m_open) {
        refuse(QStringLiteral("TPrintEngine.PreviewDoc: The document is NOT open."));
        return;
    }
    Pdl::PdlPreviewDoc(m_handle, nullptr, 2);
}

void TPrintEngine::raisePreview()
{
    // Nothing happens unless a document is open and the library returns a window for it.
    if (QWidget* w = m_open ? Pdl::PdlWindowHandle(m_handle) : nullptr) {
        if (w->isMinimized())
            w->showNormal();
        w->raise();
        w->activateWindow();
    }
}

void TPrintEngine::setOrientation(TOrientation v)
{
    if (guard(QStringLiteral("Orientation")))
        m_orientation = v;
}

void TPrintEngine::setPageDimension(TPageDimension v)
{
    if (!guard(QStringLiteral("PageDimension")))
        return;
    m_pageDimension = v;
    // The sizes are tenths of a millimetre (A4 is 2100 by 2970); User_Defined keeps the current
    // width and height.
    if (v == DIN_A_4) {
        m_pageWidth = 2100;
        m_pageHeight = 2970;
    } else if (v == US_Letter) {
        m_pageWidth = 2159;
        m_pageHeight = 2794;
    }
}

void TPrintEngine::setPageWidth(int v)
{
    // With a preset page dimension the call changes nothing and shows no message; only
    // User_Defined pages take a width.
    if (guard(QStringLiteral("PageWidth")) && m_pageDimension == User_Defined)
        m_pageWidth = v;
}

void TPrintEngine::setPageHeight(int v)
{
    if (guard(QStringLiteral("PageHeight")) && m_pageDimension == User_Defined)
        m_pageHeight = v;
}

void TPrintEngine::setGridMode(TGridMode v)
{
    if (guard(QStringLiteral("GridMode")))
        m_gridMode = v;
}

void TPrintEngine::setGridVisible(bool v)
{
    if (guard(QStringLiteral("GridVisible")))
        m_gridVisible = v;
}

void TPrintEngine::setScale(double v)
{
    // Scale is not guarded: it is stored for the next OpenDoc and also applied to an open
    // document.
    m_scale = v;
    if (m_open)
        Pdl::PdlSetScale(m_handle, v);
}

void TPrintEngine::setRulersMeasure(TRulersMeasure v)
{
    m_rulersMeasure = v;
    if (m_open)
        Pdl::PdlSetRulersMeasure(m_handle, v == cm ? 0 : 1);
}

void TPrintEngine::setFlag(BoolProperty p, bool v)
{
    // The message names the property, e.g. "TPrintEngine.SetRulers".
    if (guard(QStringLiteral("Set") + QLatin1String(BoolNames[p])))
        m_bools[p] = v;
}

void TPrintEngine::setBorderStyle(TBorderStyle v)
{
    if (guard(QStringLiteral("SetBorderStyle")))
        m_borderStyle = v;
}

bool TPrintEngine::event(QEvent* event)
{
    switch (int(event->type())) {
    case Pdl::PreviewDestroyed: {
        // The closing of an earlier document's preview ends nothing newer.
        const Pdl::Handle doc = static_cast<Pdl::NotifyEvent*>(event)->document();
        // A notification with handle 0 is taken as closing the current document.
        if (doc && doc != m_handle)
            return true;
        m_open = false;
        if (!m_bools[ExternalWindow])
            hide();
        if (onDestroyWindow)
            onDestroyWindow(this);
        return true;
    }
    case Pdl::PrintProgress:
        // The event's parameter reaches onPrint as its state.
        if (onPrint)
            onPrint(this, static_cast<Pdl::NotifyEvent*>(event)->param());
        return true;
    case Pdl::HelpRequested:
        if (onHelp)
            onHelp(this);
        return true;
    default:
        return QWidget::event(event);
    }
}

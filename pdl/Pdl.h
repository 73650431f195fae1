#pragma once

#include <QEvent>
#include <QString>

class QObject;
class QRect;
class QWidget;

// The entry points of the print document library. A document is reached by
// its handle; its preview is a top-level window of the library. The library
// reports back by posting events to the object given at opening:
// 3330 the preview window was closed, 3331 print progress (param: state),
// 3333 help was asked for in the preview.
namespace Pdl
{

enum Notification { PreviewDestroyed = 3330, PrintProgress = 3331, HelpRequested = 3333 };

// Print progress states sent with 3331.
enum PrintState { PrintStarted = 1, PrintFinished = 0, PrintCancelled = -1 };

using Handle = qint32;

class NotifyEvent : public QEvent
{
public:
    NotifyEvent(Notification n, int param, Handle doc = 0)
        : QEvent(QEvent::Type(n)), m_param(param), m_doc(doc)
    {
    }
    int param() const { return m_param; }
    Handle document() const { return m_doc; } // 0 when not known
private:
    int m_param;
    Handle m_doc;
};

// Flags of the open call (the bits a preview window honours).
enum Flag {
    TbPrintSetupHidden = 1,
    GridForeground = 2,
    TbGridShown = 4,
    GridVisible = 8,
    NoRulers = 16,
    NoToolBar = 32,
    TbCloseHidden = 64,
    TbNavigateHidden = 128,
    NoMouseScaling = 256,
    TbScaleHidden = 512,
    NoStatusBar = 1024,
    TbPrintHidden = 2048,
    Embedded = 4096,
    Landscape = 8192,
    TbHelpHidden = 32768,
    RouteHelp = 65536,
    TbAboutHidden = 131072,
    NoPaperView = 262144
};

Handle PdlOpenDoc(QObject* parent, const QString& title, int width, int height, int flags);
Handle PdlOpenDocFile(QObject* parent, const QString& swapFile, const QString& title, int width, int height,
                      int flags);
void PdlSetRulersMeasure(Handle doc, int measure); // 0 cm, 1 inch
void PdlSetScale(Handle doc, double scale);
void PdlSetMailSubject(Handle doc, const QString& subject);
int PdlPrint(Handle doc, int x, int y, const QString& text);
void PdlNewPage(Handle doc);
void PdlPreviewDoc(Handle doc, const QRect* rect, int showMode);
void PdlCloseDoc(Handle doc);
QWidget* PdlWindowHandle(Handle doc);

class Document;
// The document behind a handle, for tests and tools; null when none.
const Document* documentOf(Handle doc);

} // namespace Pdl

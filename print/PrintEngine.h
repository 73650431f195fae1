#pragma once

#include "PrintSink.h"
#include "pdl/Pdl.h"

#include <QWidget>
#include <functional>

// The print document engine: turns its properties into the parameters of
// the print document library's open call, refuses misuse with a message box
// captioned "PRINTENGINE", and passes the library's notifications on as
// events. The preview is a window of the library; the engine's own window
// stays hidden.
class TPrintEngine : public QWidget, public TPrintSink
{
    Q_OBJECT
public:
    enum TOrientation { Portrait, Landscape };
    enum TPageDimension { DIN_A_4, US_Letter, User_Defined };
    enum TRulersMeasure { cm, inch };
    enum TGridMode { In_Background, In_Foreground };
    enum TBorderStyle { bsNone, bsSingle };

    explicit TPrintEngine(QWidget* parent = nullptr);
    ~TPrintEngine() override;

    // Opens a new, empty document; refused (with the engine's message) while
    // one is open. Returns whether a document was opened.
    bool OpenDoc();
    int Print(int x, int y, const QString& text) override;
    void NewPage() override;
    void PreviewDoc();
    bool isOpen() const { return m_open; }
    Pdl::Handle handle() const { return m_handle; }
    // The flags the open call receives for the current properties.
    int flags() const;
    // Brings the open document's preview window to the front.
    void raisePreview();
    // The subject of an e-mail sending the open document.
    void setMailSubject(const QString& subject);

    // Properties; guarded ones refuse changes while a document is open.
    QString caption = QStringLiteral("Preview");
    QString swapFileName;
    bool tbPrintSetup = true;

    TOrientation orientation() const { return m_orientation; }
    void setOrientation(TOrientation v);
    TPageDimension pageDimension() const { return m_pageDimension; }
    void setPageDimension(TPageDimension v);
    int pageWidth() const { return m_pageWidth; }
    void setPageWidth(int v);
    int pageHeight() const { return m_pageHeight; }
    void setPageHeight(int v);
    TGridMode gridMode() const { return m_gridMode; }
    void setGridMode(TGridMode v);
    bool gridVisible() const { return m_gridVisible; }
    void setGridVisible(bool v);
    double scale() const { return m_scale; }
    void setScale(double v);
    TRulersMeasure rulersMeasure() const { return m_rulersMeasure; }
    void setRulersMeasure(TRulersMeasure v);

    enum BoolProperty {
        ExternalWindow,
        Rulers,
        MouseScaling,
        RouteHelp,
        StatusBar,
        ToolBar,
        tbAbout,
        tbClose,
        tbGrid,
        tbHelp,
        tbNavigate,
        tbPrint,
        PaperView,
        tbScale,
        BoolPropertyCount
    };
    // The on/off settings of the preview (QObject has property() of its own).
    bool flag(BoolProperty p) const { return m_bools[p]; }
    void setFlag(BoolProperty p, bool v);
    TBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TBorderStyle v);

    std::function<void(TPrintEngine*)> onDestroyWindow;
    std::function<void(TPrintEngine*, int state)> onPrint;
    std::function<void(TPrintEngine*)> onHelp;

protected:
    bool event(QEvent* event) override;

private:
    bool guard(const QString& name);
    void refuse(const QString& text);

    Pdl::Handle m_handle = 0;
    bool m_open = false;
    TOrientation m_orientation = Portrait;
    TPageDimension m_pageDimension = DIN_A_4;
    int m_pageWidth = 2100;
    int m_pageHeight = 2970;
    TGridMode m_gridMode = In_Background;
    bool m_gridVisible = false;
    double m_scale = 1.0;
    TRulersMeasure m_rulersMeasure = cm;
    bool m_bools[BoolPropertyCount];
    TBorderStyle m_borderStyle = bsNone;
};

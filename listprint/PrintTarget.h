#pragma once

#include <QStringList>

class QPaintDevice;
class TPageCanvas;

enum class TPrinterOrientation { poPortrait, poLandscape };

// What the list print draws onto: an object with the operations of a
// printer. Positions are the device pixels of the printable area.
class TPrintTarget
{
public:
    virtual ~TPrintTarget() = default;

    virtual bool Aborted() const = 0;
    // The canvas of the page being produced; null outside a document.
    virtual TPageCanvas* Canvas() = 0;
    virtual int Capabilities() const { return 0; }
    virtual QStringList Fonts() const = 0;
    virtual QPaintDevice* Handle() const = 0;
    virtual int Copies() const = 0;
    virtual TPrinterOrientation Orientation() const = 0;
    virtual int PageHeight() const = 0;
    virtual int PageWidth() const = 0;
    virtual int PageNumber() const = 0;
    virtual bool Printing() const = 0;
    virtual QString Title() const = 0;
    virtual int FullPageWidth() const = 0;
    virtual int FullPageHeight() const = 0;
    virtual int PrinterIndex() const = 0;
    virtual QStringList Printers() const = 0;
    virtual void SetPrinterIndex(int index) = 0;
    virtual void SetCopies(int copies) = 0;
    virtual void SetOrientation(TPrinterOrientation orientation) = 0;
    virtual void SetTitle(const QString& title) = 0;
    virtual void Abort() = 0;
    virtual void BeginDoc() = 0;
    virtual void EndDoc() = 0;
    virtual void NewPage() = 0;
    virtual void GetPrinter(QString& device, QString& driver, QString& port) const = 0;
    virtual void SetPrinter(const QString& device, const QString& driver, const QString& port) = 0;

    // Pixels per inch of the printer; 600 without one.
    virtual int XResolution() const = 0;
    virtual int YResolution() const = 0;
    // Whether at least one printer is installed.
    bool HasPrinters() const { return !Printers().isEmpty(); }
};

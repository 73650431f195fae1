/*
 * Keeps a process-wide registry from integer handles to documents and their preview windows, and
 * routes every entry point through it. Opening makes a document and, when a swap file is given,
 * writes a header line to it. Each print and each new page is also appended to that file. Calls
 * with an unknown handle do nothing, or return 0 or null. The preview window is made on the first
 * show, and its destruction removes the entry.
 */
#include "Pdl.h"

#include "PdlDocument.h"
#include "PdlPreview.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <memory>

namespace Pdl
{

namespace
{

// A shared_ptr, since the preview window is given the document too. The QPointers turn null when
// the window or the parent is deleted.
struct Entry {
    std::shared_ptr<Document> doc;
    QPointer<PreviewWindow> window;
    QPointer<QObject> parent;
    QString swapFile;
};

QHash<Handle, Entry>& registry()
{
    static QHash<Handle, Entry> r;
    return r;
}

Handle nextHandle()
{
    // Handles start at 1 and only count up, so 0 never names a document.
    static Handle next = 0;
    return ++next;
}

Entry* find(Handle doc)
{
    auto it = registry().find(doc);
    // The pointer stays valid only until the registry changes.
    return it == registry().end() ? nullptr : &*it;
}

} // namespace

Handle PdlOpenDoc(QObject* parent, const QString& title, int width, int height, int flags)
{
    // An empty swap file name means no file is written.
    return PdlOpenDocFile(parent, QString(), title, width, height, flags);
}

Handle PdlOpenDocFile(QObject* parent, const QString& swapFile, const QString& title, int width, int height,
                      int flags)
{
    const Handle h = nextHandle();
    Entry e;
    e.doc = std::make_shared<Document>(title, width, height, flags);
    e.parent = parent;
    e.swapFile = swapFile;
    if (!swapFile.isEmpty()) {
        QFile f(swapFile);
        // Truncate starts the file afresh, and the header holds width, height and title separated
        // by tabs. A failed open is ignored.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QStringLiteral("%1\t%2\t%3\n").arg(width).arg(height).arg(title).toUtf8());
    }
    registry().insert(h, e);
    return h;
}

void PdlSetRulersMeasure(Handle doc, int measure)
{
    if (Entry* e = find(doc)) {
        e->doc->rulersMeasure = measure;
        if (e->window)
            e->window->setRulersMeasure(measure);
    }
}

void PdlSetMailSubject(Handle doc, const QString& subject)
{
    if (Entry* e = find(doc))
        e->doc->mailSubject = subject;
}

void PdlSetScale(Handle doc, double scale)
{
    if (Entry* e = find(doc)) {
        e->doc->scale = scale;
        if (e->window)
            e->window->setScale(scale);
    }
}

int PdlPrint(Handle doc, int x, int y, const QString& text)
{
    Entry* e = find(doc);
    if (!e)
        return 0;
    if (!e->swapFile.isEmpty()) {
        // The swap file keeps every text as written, one line each.
        QFile f(e->swapFile);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QString escaped = text;
            // Backslashes are doubled before newlines become "\n", so a literal backslash followed
            // by n in the text stays distinguishable.
            escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
            f.write(QStringLiteral("%1\t%2\t%3\n").arg(x).arg(y).arg(escaped).toUtf8());
        }
    }
    // Returns Document::print's result, which is 1.
    return e->doc->print(x, y, text);
}

void PdlNewPage(Handle doc)
{
    Entry* e = find(doc);
    if (!e)
        return;
    if (!e->swapFile.isEmpty()) {
        QFile f(e->swapFile);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write("\f\n");
    }
    e->doc->newPage();
}

void PdlPreviewDoc(Handle doc, const QRect* rect, int showMode)
{
    Q_UNUSED(showMode);
    Entry* e = find(doc);
    if (!e)
        return;
    if (!e->window) {
        e->window = new PreviewWindow(e->doc, e->parent);
        e->window->setHandle(doc);
        // Closing the window, or its deletion along with its parent, drops the handle and with it
        // the registry's share of the document.
        QObject::connect(e->window, &QObject::destroyed, [doc] { registry().remove(doc); });
    }
    if (rect)
        e->window->setGeometry(*rect);
    e->window->show();
    e->window->raise();
    e->window->activateWindow();
}

void PdlCloseDoc(Handle doc)
{
    Entry* e = find(doc);
    if (!e)
        return;
    // The window pointer is copied out before the entry is removed, because removal destroys the
    // Entry that holds it. The destroyed handler's later remove then finds nothing.
    QPointer<PreviewWindow> window = e->window;
    registry().remove(doc);
    delete window.data();
}

QWidget* PdlWindowHandle(Handle doc)
{
    Entry* e = find(doc);
    return e ? e->window.data() : nullptr;
}

const Document* documentOf(Handle doc)
{
    Entry* e = find(doc);
    return e ? e->doc.get() : nullptr;
}

} // namespace Pdl

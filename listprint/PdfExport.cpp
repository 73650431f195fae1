/*
 * Writes a recording's pages into a PDF through a save file, so the target is replaced only by a
 * complete document. Short lists, lists with rich text, or machines with one ideal thread are
 * written in one pass; otherwise two threads each write half the pages into a temporary folder
 * under the user's cache, and PdfJoin merges the halves into the save file. Progress sums both
 * halves, and a false answer sets a shared stop flag that ends both writers. Every failure is
 * thrown as EFileError through `failed`.
 */
#include "PdfExport.h"

#include "PageRecording.h"
#include "PdfJoin.h"
#include "base/Errors.h"
#include "platform/Folders.h"

#include <QDir>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <thread>

namespace ListPdf
{

namespace
{

// Below this many pages a second thread gains nothing.
constexpr int PagesForTwoThreads = 64;

QString cannotWrite(const QString& fileName, const QString& why)
{
    return QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2").arg(fileName, why);
}

// Writes pages [from, to) onto a PDF device. `wrote` is told after every
// page; a set `stop` ends the writing early (false is returned).
bool writePages(const TPageRecording& pages, const TPdfSheet& sheet, const QString& title, QIODevice& device,
                int from, int to, const std::function<bool()>& wrote)
{
    // The page size is turned from device pixels into millimetres, e.g. 4936 px at 600 dpi is
    // about 208.9 mm; with zero margins the painter's origin is the sheet's corner, and the
    // translation below moves the recording's origin onto the printable area.
    const int dpi = pages.dpi();
    QPdfWriter writer(&device);
    writer.setCreator(QStringLiteral("Rendalix"));
    writer.setTitle(title);
    writer.setResolution(dpi);
    writer.setPageSize(QPageSize(QSizeF(sheet.fullWidth * 25.4 / dpi, sheet.fullHeight * 25.4 / dpi),
                                 QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    // Fonts for this thread.
    TReplayFonts fonts(pages.texts());
    for (int p = from; p < to; ++p) {
        // The writer starts with one page, so a new page is needed only between pages.
        if (p > from)
            writer.newPage();
        painter.save();
        painter.translate(sheet.offsetX, sheet.offsetY);
        pages.drawPage(painter, p, fonts);
        painter.restore();
        if (!wrote()) {
            painter.end();
            return false;
        }
    }
    painter.end();
    return true;
}

} // namespace

// True only with at least 64 pages, no rich text and more than one ideal thread.
bool usesTwoThreads(const TPageRecording& pages)
{
    return pages.pageCount() >= PagesForTwoThreads && !pages.hasRichText() && QThread::idealThreadCount() > 1;
}

namespace
{

QString halvesFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Rendalix/PDF-Teile"));
}

} // namespace

// Removes every directory matching the pattern, hidden ones included; only trees removed in full
// are counted.
int removeLeftoverHalves()
{
    int removed = 0;
    const QDir folder(halvesFolder());
    for (const QString& name : folder.entryList({QStringLiteral("liste-*")}, QDir::Dirs | QDir::Hidden))
        removed += Folders::removeTree(folder.filePath(name)) ? 1 : 0;
    return removed;
}

// Holding `owned` keeps the recording alive until the export returns, whatever replaces it
// elsewhere.
bool exportPdf(std::shared_ptr<const TPageRecording> owned, const TPdfSheet& sheet, const QString& fileName,
               const QString& title, const Progress& progress)
{
    const TPageRecording& pages = *owned;
    // Never returns; its bool type lets every failure be written as `return failed(...)`.
    const auto failed = [&](const QString& why) -> bool { throw EFileError(cannotWrite(fileName, why)); };
    const int count = pages.pageCount();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());

    if (!usesTwoThreads(pages)) {
        int done = 0;
        const bool complete = writePages(pages, sheet, title, file, 0, count, [&] {
            ++done;
            return progress(done, count);
        });
        if (!complete) {
            // A stopped export leaves the target file as it was.
            file.cancelWriting();
            return false;
        }
        if (!file.commit())
            return failed(file.errorString());
        return true;
    }

    // Two halves written at once, each into a file of its own, then joined;
    // in the user's own cache (a list names people and amounts), where a
    // run killed before the end leaves nothing that the next one keeps.
    try {
        Folders::ensureOwn(halvesFolder());
    } catch (const ERendalixError& e) {
        failed(e.message());
    }
    // Folders from killed runs are cleared before a new one is made; QTemporaryDir removes its own
    // folder when it goes out of scope.
    removeLeftoverHalves();
    QTemporaryDir parts(QDir(halvesFolder()).filePath(QStringLiteral("liste-XXXXXX")));
    if (!parts.isValid())
        return failed(parts.errorString());
    const QString firstPath = parts.filePath(QStringLiteral("1.pdf"));
    const QString secondPath = parts.filePath(QStringLiteral("2.pdf"));
    // For 101 pages the first half is pages 0-49 and the second 50-100.
    const int half = count / 2;
    std::atomic<int> secondDone{0};
    std::atomic<bool> stop{false};
    // Written by the second thread only, read here only after it finished
    // (the flag) or was joined.
    std::atomic<bool> secondFinished{false};
    // Plain values, read here only after the thread was joined.
    bool secondOk = false;
    QString secondError;
    std::thread second([&] {
        QFile out(secondPath);
        if (!out.open(QIODevice::WriteOnly)) {
            secondError = out.errorString();
            secondFinished = true;
            return;
        }
        // Only this thread calls `progress`; the second thread just counts its pages and watches
        // the stop flag.
        secondOk = writePages(pages, sheet, title, out, half, count, [&] {
            ++secondDone;
            return !stop.load();
        });
        out.close();
        if (out.error() != QFileDevice::NoError) {
            secondOk = false;
            secondError = out.errorString();
        }
        secondFinished = true;
    });
    int firstDone = 0;
    bool firstOk = false;
    QString firstError;
    {
        QFile out(firstPath);
        if (out.open(QIODevice::WriteOnly)) {
            firstOk = writePages(pages, sheet, title, out, 0, half, [&] {
                ++firstDone;
                if (!progress(firstDone + secondDone.load(), count))
                    stop = true;
                return !stop.load();
            });
            out.close();
            if (out.error() != QFileDevice::NoError) {
                firstOk = false;
                firstError = out.errorString();
            }
        } else {
            firstError = out.errorString();
        }
    }
    // The second half may still be under way: keep telling how far it is.
    while (firstOk && !stop && !secondFinished.load()) {
        if (!progress(firstDone + secondDone.load(), count))
            stop = true;
        QThread::msleep(15);
    }
    // An early end of the first half without a file error is a stop, not a failure.
    if (!firstOk && firstError.isEmpty())
        stop = true;
    // Joined before the second thread's results are read and before the temporary folder is
    // removed.
    second.join();
    if (stop) {
        file.cancelWriting();
        return false;
    }
    // The first half's error is reported when both failed.
    if (!firstError.isEmpty() || !secondError.isEmpty() || !firstOk || !secondOk) {
        file.cancelWriting();
        return failed(firstError.isEmpty() ? secondError : firstError);
    }
    QString why;
    if (!PdfJoin::join(firstPath, secondPath, file, &why)) {
        file.cancelWriting();
        return failed(why);
    }
    // Reports the full count once the join is done, since the joining itself reports nothing.
    progress(count, count);
    if (!file.commit())
        return failed(file.errorString());
    return true;
}

} // namespace ListPdf

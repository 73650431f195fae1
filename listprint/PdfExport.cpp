#include "PdfExport.h"

#include "PageRecording.h"
#include "PdfJoin.h"

#include <QDir>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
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
    return QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: %2").arg(fileName, why);
}

// Writes pages [from, to) onto a PDF device. `wrote` is told after every
// page; a set `stop` ends the writing early (false is returned).
bool writePages(const TPageRecording& pages, const TPdfSheet& sheet, QIODevice& device, int from, int to,
                const std::function<bool()>& wrote)
{
    const int dpi = pages.dpi();
    QPdfWriter writer(&device);
    writer.setCreator(QStringLiteral("Rendalix"));
    writer.setTitle(QStringLiteral("Tabular information"));
    writer.setResolution(dpi);
    writer.setPageSize(QPageSize(QSizeF(sheet.fullWidth * 25.4 / dpi, sheet.fullHeight * 25.4 / dpi),
                                 QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    // Fonts for this thread.
    TReplayFonts fonts(pages.texts());
    for (int p = from; p < to; ++p) {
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

bool usesTwoThreads(const TPageRecording& pages)
{
    return pages.pageCount() >= PagesForTwoThreads && !pages.hasRichText() && QThread::idealThreadCount() > 1;
}

Result exportPdf(const TPageRecording& pages, const TPdfSheet& sheet, const QString& fileName, QString* error,
                 const Progress& progress)
{
    const auto failed = [&](const QString& why) {
        if (error)
            *error = cannotWrite(fileName, why);
        return Result::Failed;
    };
    const int count = pages.pageCount();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());

    if (!usesTwoThreads(pages)) {
        int done = 0;
        const bool complete = writePages(pages, sheet, file, 0, count, [&] {
            ++done;
            return !progress || progress(done, count);
        });
        if (!complete) {
            file.cancelWriting();
            return Result::Stopped;
        }
        if (!file.commit())
            return failed(file.errorString());
        return Result::Saved;
    }

    // Two halves written at once, each into a file of its own, then joined.
    QTemporaryDir parts(QDir::tempPath() + QStringLiteral("/rendalix-pdf-XXXXXX"));
    if (!parts.isValid())
        return failed(parts.errorString());
    const QString firstPath = parts.filePath(QStringLiteral("1.pdf"));
    const QString secondPath = parts.filePath(QStringLiteral("2.pdf"));
    const int half = count / 2;
    std::atomic<int> secondDone{0};
    std::atomic<bool> stop{false};
    bool secondOk = false;
    QString secondError;
    std::thread second([&] {
        QFile out(secondPath);
        if (!out.open(QIODevice::WriteOnly)) {
            secondError = out.errorString();
            return;
        }
        secondOk = writePages(pages, sheet, out, half, count, [&] {
            ++secondDone;
            return !stop.load();
        });
        out.close();
        if (out.error() != QFileDevice::NoError) {
            secondOk = false;
            secondError = out.errorString();
        }
    });
    int firstDone = 0;
    bool firstOk = false;
    QString firstError;
    {
        QFile out(firstPath);
        if (out.open(QIODevice::WriteOnly)) {
            firstOk = writePages(pages, sheet, out, 0, half, [&] {
                ++firstDone;
                if (progress && !progress(firstDone + secondDone.load(), count))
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
    while (firstOk && !stop && secondDone.load() < count - half && secondError.isEmpty()) {
        if (progress && !progress(firstDone + secondDone.load(), count))
            stop = true;
        QThread::msleep(15);
    }
    if (!firstOk && firstError.isEmpty())
        stop = true;
    second.join();
    if (stop) {
        file.cancelWriting();
        return Result::Stopped;
    }
    if (!firstError.isEmpty() || !secondError.isEmpty() || !firstOk || !secondOk) {
        file.cancelWriting();
        return failed(firstError.isEmpty() ? secondError : firstError);
    }
    QString why;
    if (!PdfJoin::join(firstPath, secondPath, file, &why)) {
        file.cancelWriting();
        return failed(why);
    }
    if (progress)
        progress(count, count);
    if (!file.commit())
        return failed(file.errorString());
    return Result::Saved;
}

} // namespace ListPdf

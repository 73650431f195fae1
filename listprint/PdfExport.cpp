#include "PdfExport.h"

#include "PageRecording.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace ListPdf
{

Result exportPdf(const TPageRecording& pages, const TPdfSheet& sheet, const QString& fileName, QString* error,
                 const Progress& progress)
{
    const auto failed = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: %2").arg(fileName, why);
        return Result::Failed;
    };
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    const int dpi = pages.dpi();
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Rendalix"));
        writer.setTitle(QStringLiteral("Tabular information"));
        writer.setResolution(dpi);
        writer.setPageSize(QPageSize(QSizeF(sheet.fullWidth * 25.4 / dpi, sheet.fullHeight * 25.4 / dpi),
                                     QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        TReplayFonts fonts(pages.texts());
        const int count = pages.pageCount();
        for (int p = 0; p < count; ++p) {
            if (p > 0)
                writer.newPage();
            painter.save();
            painter.translate(sheet.offsetX, sheet.offsetY);
            pages.drawPage(painter, p, fonts);
            painter.restore();
            if (progress && !progress(p + 1, count)) {
                painter.end();
                file.cancelWriting();
                return Result::Stopped;
            }
        }
        painter.end();
    }
    if (!file.commit())
        return failed(file.errorString());
    return Result::Saved;
}

} // namespace ListPdf

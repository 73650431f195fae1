#include "ListExport.h"

#include "CsvExport.h"
#include "db/Errors.h"
#include "db/Table.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>

namespace ListExport
{

qint64 run(QWidget* parent, TTable& table)
{
    table.checkBrowseMode();
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                              .filePath(QStringLiteral("Quittungen.csv"));
    QString file = Dialogs::saveFileName(parent, QStringLiteral("Liste exportieren (CSV)"), start,
                                         QStringLiteral("CSV-Dateien (*.csv)"));
    if (file.isEmpty())
        return -1;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".csv");
    const qint64 rows = writeFile(parent, table, file);
    if (rows >= 0) {
        const QString count = rows == 1
                                  ? QStringLiteral("1 Quittung wurde")
                                  : QStringLiteral("%1 Quittungen wurden").arg(QLocale().toString(rows));
        Dialogs::showInformation(
            parent, QStringLiteral("Liste exportieren (CSV)"),
            QStringLiteral("%1 in die Datei '%2' geschrieben.").arg(count, QDir::toNativeSeparators(file)));
    }
    return rows;
}

qint64 writeFile(QWidget* parent, TTable& table, const QString& fileName)
{
    table.checkBrowseMode();
    QList<TFieldDef> fields;
    std::vector<int> indexes;
    for (int i = 0; i < table.fieldCount(); ++i) {
        fields << table.field(i)->def();
        indexes.push_back(i);
    }
    // The records as the list shows them now; read on a thread of their own.
    TTable::TVisibleRowReader reader(table, indexes);
    const qint64 total = table.recordCount();

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EDatabaseError(QStringLiteral("Die Datei '%1' kann nicht angelegt werden (%2)")
                                 .arg(fileName, file.errorString()));

    CsvExport::Progress progress;
    qint64 written = 0;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            written = CsvExport::write(
                file, fields, [&](TRow& row) { return reader.next(row); }, &progress);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });

    // The window shows only when the list takes a while.
    QProgressDialog window(QStringLiteral("Die Liste wird exportiert …"), QStringLiteral("Abbrechen"), 0,
                           int(qMin<qint64>(total, INT_MAX)), parent);
    window.setWindowTitle(QStringLiteral("Liste exportieren (CSV)"));
    window.setWindowModality(Qt::WindowModal);
    window.setMinimumDuration(400);
    window.setAutoReset(false);
    window.setAutoClose(false);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        window.setValue(int(qMin<qint64>(progress.rows.load(), INT_MAX)));
        if (window.wasCanceled())
            progress.cancel = true;
        if (done)
            loop.quit();
    });
    poll.start();
    if (!done)
        loop.exec();
    worker.join();
    poll.stop();
    window.close();

    if (error) {
        file.cancelWriting();
        std::rethrow_exception(error);
    }
    if (written < 0) {
        file.cancelWriting();
        return -1;
    }
    if (!file.commit())
        throw EDatabaseError(QStringLiteral("Die Datei '%1' kann nicht geschrieben werden (%2)")
                                 .arg(fileName, file.errorString()));
    return written;
}

} // namespace ListExport

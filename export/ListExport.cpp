#include "ListExport.h"

#include "CsvExport.h"
#include "db/Errors.h"
#include "db/Table.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/PendingFiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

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

    // Written under a temporary name beside the target and renamed when
    // complete: the file appears whole or not at all. The part is noted
    // first, so that a run killed halfway leaves nothing the next start
    // does not remove.
    const QString part = PendingFiles::partFor(fileName);
    if (Folders::isLink(part))
        QFile::remove(part); // the link itself
    PendingFiles::note(part);
    const int fd = ::open(QFile::encodeName(part).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        PendingFiles::strike(part);
        throw EDatabaseError(
            QStringLiteral("Die Datei '%1' kann nicht angelegt werden (%2)").arg(fileName, why));
    }
    const auto dropPart = [&] {
        file.close();
        QFile::remove(part);
        PendingFiles::strike(part);
    };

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
        dropPart();
        std::rethrow_exception(error);
    }
    if (written < 0) {
        dropPart();
        return -1;
    }
    const bool flushed = file.flush() && ::fsync(file.handle()) == 0;
    const QString why = file.errorString();
    file.close();
    if (!flushed || file.error() != QFileDevice::NoError ||
        ::rename(QFile::encodeName(part).constData(), QFile::encodeName(fileName).constData()) != 0) {
        const QString reason = flushed ? QString::fromLocal8Bit(std::strerror(errno)) : why;
        dropPart();
        throw EDatabaseError(
            QStringLiteral("Die Datei '%1' kann nicht geschrieben werden (%2)").arg(fileName, reason));
    }
    PendingFiles::strike(part);
    return written;
}

} // namespace ListExport

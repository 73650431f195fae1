#include "ListExport.h"

#include "CsvExport.h"
#include "db/Errors.h"
#include "db/Table.h"
#include "jobs/JobWindow.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/PendingFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace ListExport
{

namespace
{

const QString Caption = QStringLiteral("Liste exportieren (CSV)");

// Writes the rows into the part file and renames it over the target; -1
// when stopped. The part is gone in every case but success.
qint64 writeThroughPart(TJob& job, const std::function<bool(TRow&)>& next, const QList<TFieldDef>& fields,
                        qint64 total, const QString& fileName, const QString& part, const QByteArray& trailer)
{
    if (Folders::isLink(part))
        QFile::remove(part); // the link itself
    const int fd = ::open(QFile::encodeName(part).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        throw EDatabaseError(
            QStringLiteral("Die Datei '%1' kann nicht angelegt werden (%2)").arg(fileName, why));
    }
    const auto dropPart = [&] {
        file.close();
        QFile::remove(part);
    };
    CsvExport::Progress progress;
    qint64 written = 0;
    qint64 read = 0;
    try {
        written = CsvExport::write(
            file, fields,
            [&](TRow& row) {
                if ((++read & 1023) == 0 && !job.report(read, total))
                    progress.cancel = true;
                return next(row);
            },
            &progress);
    } catch (...) {
        dropPart();
        throw;
    }
    if (written < 0) {
        dropPart();
        return -1;
    }
    const bool whole = trailer.isEmpty() || file.write(trailer) == trailer.size();
    const bool flushed = whole && file.flush() && ::fsync(file.handle()) == 0;
    const QString why = file.errorString();
    file.close();
    if (!flushed || file.error() != QFileDevice::NoError ||
        ::rename(QFile::encodeName(part).constData(), QFile::encodeName(fileName).constData()) != 0) {
        const QString reason = flushed ? QString::fromLocal8Bit(std::strerror(errno)) : why;
        dropPart();
        throw EDatabaseError(
            QStringLiteral("Die Datei '%1' kann nicht geschrieben werden (%2)").arg(fileName, reason));
    }
    job.report(written, written);
    return written;
}

} // namespace

void run(QWidget* parent, TTable& table)
{
    table.checkBrowseMode();
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                              .filePath(QStringLiteral("Quittungen.csv"));
    QString file = Dialogs::saveFileName(parent, Caption, start, QStringLiteral("CSV-Dateien (*.csv)"));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".csv");
    JobWindow::start(parent, Caption, QStringLiteral("Die Liste wird exportiert …"), work(table, file),
                     [parent, file](TJob& job) {
                         const qint64 rows = job.result().toLongLong();
                         const QString count =
                             rows == 1 ? QStringLiteral("1 Quittung wurde")
                                       : QStringLiteral("%1 Quittungen wurden").arg(QLocale().toString(rows));
                         Dialogs::showInformation(parent, Caption,
                                                  QStringLiteral("%1 in die Datei '%2' geschrieben.")
                                                      .arg(count, QDir::toNativeSeparators(file)));
                     });
}

TJob::Work work(TTable& table, const QString& fileName)
{
    table.checkBrowseMode();
    QList<TFieldDef> fields;
    std::vector<int> indexes;
    for (int i = 0; i < table.fieldCount(); ++i) {
        fields << table.field(i)->def();
        indexes.push_back(i);
    }
    // The records as the list shows them now, for the job alone.
    auto reader = std::make_shared<TTable::TVisibleRowReader>(table, indexes);
    const qint64 total = table.recordCount();
    // The change journal as it stands when the list is taken: an export can
    // be matched with the book, and a journal rewritten since is caught.
    const JournalTable::Tip tip = table.journalTip();
    const QByteArray trailer = tip.count > 0
                                   ? QStringLiteral("Änderungsprotokoll: %1 Einträge, neuester Hash %2\r\n")
                                         .arg(tip.count)
                                         .arg(QString::fromLatin1(tip.hash.toHex()))
                                         .toUtf8()
                                   : QByteArray();
    return [reader, fields, total, fileName, trailer](TJob& job) {
        job.setResult(writeCsv(
            job, fields, [&reader = *reader](TRow& row) { return reader.next(row); }, total, fileName,
            trailer));
    };
}

qint64 writeCsv(TJob& job, const QList<TFieldDef>& fields, const std::function<bool(TRow&)>& next,
                qint64 total, const QString& fileName, const QByteArray& trailer)
{
    // Noted before it is made, so that a run killed halfway leaves nothing
    // the next start does not remove.
    const QString part = PendingFiles::partFor(fileName);
    PendingFiles::note(part);
    try {
        const qint64 written = writeThroughPart(job, next, fields, total, fileName, part, trailer);
        PendingFiles::strike(part);
        return written;
    } catch (...) {
        PendingFiles::strike(part);
        throw;
    }
}

qint64 writeFile(TTable& table, const QString& fileName)
{
    TJob job(Caption);
    job.start(work(table, fileName));
    job.wait();
    if (job.error())
        std::rethrow_exception(job.error());
    return job.outcome() == TJob::Outcome::Done ? job.result().toLongLong() : -1;
}

} // namespace ListExport

/*
 * Exports the receipt list as CSV from a job. run asks for the file and shows the result, and work
 * builds the job's closure around a reader over the visible rows. writeCsv writes through a part
 * file, and writeFile runs the same work to its end on the caller's side. When the change journal
 * has entries, their count and newest hash also go into a text file beside the CSV and into the
 * final message.
 */
#include "ListExport.h"

#include "CsvExport.h"
#include "PartFile.h"
#include "db/Table.h"
#include "jobs/JobWindow.h"
#include "platform/Dialogs.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <memory>

namespace ListExport
{

namespace
{

const QString Caption = QStringLiteral("Liste exportieren (CSV)");

} // namespace

void run(QWidget* parent, TTable& table)
{
    table.checkBrowseMode();
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                              .filePath(QStringLiteral("Quittungen.csv"));
    QString file = Dialogs::saveFileName(parent, Caption, start, QStringLiteral("CSV-Dateien (*.csv)"),
                                         QStringLiteral("Liste"));
    if (file.isEmpty())
        return;
    // ".csv" is added only when the chosen name has no suffix, so "Liste.txt" keeps its own.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".csv");
    // The tip is read here for the message only; work() reads it again for the file.
    const JournalTable::Tip tip = table.journalTip();
    JobWindow::start(parent, Caption, QStringLiteral("Die Liste wird exportiert …"), work(table, file),
                     [parent, file, tip](TJob& job) {
                         const qint64 rows = job.result().toLongLong();
                         const QString count =
                             rows == 1 ? QStringLiteral("1 Quittung wurde")
                                       : QStringLiteral("%1 Quittungen wurden")
                                             .arg(QLocale(QLocale::German, QLocale::Germany).toString(rows));
                         QString text = QStringLiteral("%1 in die Datei „%2“ geschrieben.")
                                            .arg(count, QDir::toNativeSeparators(file));
                         // The tip part appears under the same condition as the tip file that
                         // work() writes: tip.count above 0.
                         if (tip.count > 0)
                             text += QStringLiteral("\n\n%1\n(auch in „%2“)")
                                         .arg(tipText(tip), QDir::toNativeSeparators(tipFileName(file)));
                         Dialogs::showInformation(parent, Caption, text, true);
                     });
}

QString tipText(const JournalTable::Tip& tip)
{
    return QStringLiteral("Änderungsprotokoll: %1 Einträge, neuester Hash %2")
        .arg(QLocale(QLocale::German, QLocale::Germany).toString(tip.count),
             QString::fromLatin1(tip.hash.toHex()));
}

QString tipFileName(const QString& csvFile)
{
    const QFileInfo info(csvFile);
    // completeBaseName drops only the last suffix, so "a.b.csv" gives "a.b-Pruefsumme.txt" in the
    // same folder.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-Pruefsumme.txt"));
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
    // The change journal as it stands when the list is taken, in a small
    // file beside the list (which holds records only): an export can be
    // matched with the book, and a journal rewritten since is caught.
    const JournalTable::Tip tip = table.journalTip();
    // The line is made now, with the current time, not when the job runs; with no journal entries
    // it stays empty and no tip file is written.
    const QByteArray tipLine =
        tip.count > 0 ? QStringLiteral("%1 zur Datei '%2', genommen am %3\r\n")
                            .arg(tipText(tip), QFileInfo(fileName).fileName(),
                                 QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
                            .toUtf8()
                      : QByteArray();
    return [reader, fields, total, fileName, tipLine](TJob& job) {
        const qint64 written = writeCsv(
            job.reporter(), fields, [&reader = *reader](TRow& row) { return reader.next(row); }, total,
            fileName);
        // The tip file is written only after the CSV was committed, never when the export was
        // stopped.
        if (written >= 0 && !tipLine.isEmpty()) {
            TPartFile part(tipFileName(fileName));
            part.write(tipLine);
            part.commit();
        }
        job.setResult(written);
    };
}

qint64 writeCsv(const Progress& progress, const QList<TFieldDef>& fields,
                const std::function<bool(TRow&)>& next, qint64 total, const QString& fileName)
{
    TPartFile part(fileName);
    const qint64 written = CsvExport::write(part.device(), fields, next, progress, total);
    if (written < 0)
        return -1; // the part goes with it
    part.commit();
    return written;
}

qint64 writeFile(TTable& table, const QString& fileName)
{
    TJob job(Caption);
    job.start(work(table, fileName));
    job.wait();
    if (job.error())
        std::rethrow_exception(job.error());
    // Any error is rethrown first; a job that ended in any other way than Done gives -1.
    return job.outcome() == TJob::Outcome::Done ? job.result().toLongLong() : -1;
}

} // namespace ListExport

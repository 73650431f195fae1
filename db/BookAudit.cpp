/*
 * Runs the full journal check over every journaled table of a book and turns the results into
 * German report lines. A pending restore, a missing table and each deviation that BookCheck::full
 * counts add to the report's deviation total. The journal tips recorded by every kept backup are
 * collected once, up front, and handed to each table's check as known points with a readable
 * source. A stop from the progress callback ends the run at once and returns the report as far as
 * it got. A book on a server goes to ServerCheck instead.
 */
#include "BookAudit.h"

#include "Book.h"
#include "pg/ServerBackup.h"
#include "pg/ServerCheck.h"

#include "base/Shown.h"

#include "Backup.h"
#include "Schema.h"
#include "Sqlite.h"
#include "base/Errors.h"
#include "db/journal/BookCheck.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <sqlite3.h>

namespace BookAudit
{

namespace
{

QString number(qint64 n)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(n);
}

QString counted(qint64 n, const QString& one, const QString& many)
{
    // The singular form is used only for exactly 1; other counts, 0 included, get German digit
    // grouping, e.g. 1234 gives „1.234 Quittungen“.
    return n == 1 ? QStringLiteral("1 %1").arg(one) : QStringLiteral("%1 %2").arg(number(n), many);
}

// "Sicherung vom 12.12.2026 18:00" from the backup folder's name.
QString backupSource(const QString& folder)
{
    const QString name = QFileInfo(folder).fileName();
    // A name that starts with a timestamp in the form yyyy-MM-dd_HH-mm-ss is shown as dd.MM.yyyy
    // HH:mm:ss; any other name is quoted whole.
    const QDateTime when = QDateTime::fromString(name.left(19), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    return when.isValid()
               ? QStringLiteral("Sicherung vom %1").arg(when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
               : QStringLiteral("Sicherung „%1“").arg(name);
}

} // namespace

Report run(const QString& bookFolder, const BookCheck::Progress& progress)
{
    Report report;
    const QDir book(bookFolder);
    report.lines << QStringLiteral("Prüfung des Quittungsbuchs in: %1").arg(bookFolder);
    // A half-replaced book is no book to call sound.
    if (const QString pending = Backup::pendingRestore(bookFolder); !pending.isEmpty()) {
        report.lines << pending;
        ++report.deviations;
    }
    // Every kept backup's record of the journals: a chain rewritten after
    // any of them is caught, also when a later backup was made of the
    // rewritten book.
    struct Recorded {
        QMap<QString, JournalTable::Tip> tips;
        QString source;
    };
    std::vector<Recorded> recorded;
    for (const QString& backup : Backup::list(bookFolder))
        recorded.push_back({Backup::recordedTips(backup), backupSource(backup)});
    for (const TTableDef& def : Schema::allTables()) {
        if (!def.journaled)
            continue;
        const QString path = book.filePath(def.fileName);
        if (!QFileInfo::exists(path)) {
            report.lines << QStringLiteral("Die %1 fehlt").arg(Schema::shownTable(path));
            ++report.deviations;
            continue;
        }
        Sqlite::Connection c;
        // Opened read-only with a 5 second busy wait; a table with an interrupted change is
        // refused with a message ending in „prüfen“.
        Backup::openTable(c, path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 5000,
                          QStringLiteral("prüfen"));
        std::vector<BookCheck::Known> known;
        // Only backups that recorded this table's file become known tips, each paired with its
        // source for the messages.
        for (const Recorded& r : recorded)
            if (r.tips.contains(def.fileName))
                known.push_back({r.tips.value(def.fileName), r.source});
        const BookCheck::Result r = BookCheck::full(c.db(), def, known, progress);
        if (r.stopped) {
            // The remaining tables are not checked and no summary line is added.
            report.stopped = true;
            return report;
        }
        const bool receipts = def.fileName == Schema::receiptTable().fileName;
        report.lines << QStringLiteral("%1: %2, %3")
                            .arg(Schema::shownTable(def),
                                 receipts ? counted(r.records, QStringLiteral("Quittung"),
                                                    QStringLiteral("Quittungen"))
                                          : counted(r.records, QStringLiteral("Datensatz"),
                                                    QStringLiteral("Datensätze")),
                                 counted(r.entries, QStringLiteral("Protokolleintrag"),
                                         QStringLiteral("Protokolleinträge")));
        // The newest hash as checked, to be handed over and kept elsewhere.
        if (r.hasJournal && r.entries > 0) {
            JournalTable::Tip newest = JournalTable::tip(c.db());
            // When the stored tip differs from what the check walked, the checked count and hash
            // are shown instead, so the handed-over line matches what was verified.
            if (newest.count != r.entries || newest.hash != r.newestHash)
                newest = {r.entries, r.newestHash, {}};
            report.lines << JournalTable::describe(newest);
        }
        if (r.fixedUntil.isValid())
            report.lines << QStringLiteral("Festgeschrieben bis: %1").arg(Shown::date(r.fixedUntil));
        report.lines << r.deviations;
        // The check lists only some deviation lines; the rest are summed in one line, e.g. 12
        // counted and 10 listed gives „… und 2 weitere Abweichungen“.
        if (r.deviationCount > r.deviations.size())
            report.lines << QStringLiteral("… und %1 weitere Abweichungen")
                                .arg(number(r.deviationCount - r.deviations.size()));
        report.deviations += r.deviationCount;
    }
    report.lines << (report.deviations == 0
                         ? QStringLiteral(
                               "Ergebnis: keine Abweichungen. Das Änderungsprotokoll ist lückenlos, und "
                               "jeder Datensatz entspricht seinem letzten Eintrag.")
                         : QStringLiteral("Ergebnis: %1.")
                               .arg(counted(report.deviations, QStringLiteral("Abweichung"),
                                            QStringLiteral("Abweichungen"))));
    return report;
}

Report run(const TBook& book, const BookCheck::Progress& progress)
{
    // A server book is audited by ServerCheck against the backups in its default backup folder;
    // the progress callback is not passed on there.
    if (book.onServer())
        return ServerCheck::audit(book.connection(), ServerBackup::defaultFolder(book.connection()));
    return run(book.folder(), progress);
}

} // namespace BookAudit

/*
 * Opens a book table for an export and builds the query for the receipts of a period. open()
 * refuses a table file that is missing or laid out wrongly, then begins a transaction so that the
 * later reads on the connection share one transaction. periodReceipts() chooses between the date
 * index and a full scan of the table.
 */
#include "ExportSource.h"

#include "base/Errors.h"
#include "db/Backup.h"
#include "db/LayoutCheck.h"
#include "db/Schema.h"
#include "db/Sqlite.h"

#include <QDir>
#include <QFileInfo>

namespace ExportSource
{

QStringList open(Sqlite::Connection& c, const QString& bookFolder, const TTableDef& def)
{
    const QString path = QDir(bookFolder).filePath(def.fileName);
    // SQLite would create an empty file for a missing one; an export never does.
    if (!QFileInfo(path).isFile())
        throw EDatabaseError(QStringLiteral("Die %1 fehlt").arg(Schema::shownTable(path)));
    Backup::openTable(c, path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 5000,
                      QStringLiteral("exportieren"));
    const QStringList problems = LayoutCheck::problems(c.db(), def);
    if (!problems.isEmpty())
        throw EDatabaseError(LayoutCheck::refusal(path, problems));
    // Every read after BEGIN falls in one transaction, so counts and rows come from the same state
    // of the table.
    Sqlite::execute(c.db(), QStringLiteral("BEGIN"));
    return Backup::quickFindings(c.db(), bookFolder, def.fileName);
}

Sqlite::Statement periodReceipts(sqlite3* db, const QString& columns, const QDate& from, const QDate& to)
{
    // ISO dates compare as text in date order, so the bounds are bound as strings.
    const QString fromIso = from.toString(Qt::ISODate), toIso = to.toString(Qt::ISODate);
    qint64 inPeriod = 0, highest = 0;
    {
        Sqlite::Statement count(
            db, QStringLiteral("SELECT count(*), (SELECT max(Nr) FROM rendalix) FROM rendalix "
                               "WHERE Datum >= ?1 AND Datum <= ?2"));
        count.bind(1, fromIso);
        count.bind(2, toIso);
        if (count.step()) {
            inPeriod = count.int64(0);
            highest = count.int64(1);
        }
    }
    // When the period holds more than one receipt in eight, measured against the highest Nr, the
    // table is scanned instead of using an index. With 2000 receipts and a highest Nr of 10000,
    // 16000 > 10000 gives a scan; 500 receipts give 4000, so an index may be used. If the count
    // yields no row, both values stay 0 and indexes stay allowed.
    const bool wholeTable = inPeriod * 8 > highest;
    Sqlite::Statement s(
        db, QStringLiteral("SELECT %1 FROM rendalix%2 WHERE Datum >= ?1 AND Datum <= ?2 ORDER BY Nr")
                .arg(columns, wholeTable ? QStringLiteral(" NOT INDEXED") : QString()));
    s.bind(1, fromIso);
    s.bind(2, toIso);
    return s;
}

} // namespace ExportSource

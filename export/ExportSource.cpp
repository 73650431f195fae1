#include "ExportSource.h"

#include "db/Backup.h"
#include "db/Errors.h"
#include "db/LayoutCheck.h"
#include "db/Schema.h"
#include "db/Sqlite.h"

#include <QDir>
#include <QFileInfo>

namespace ExportSource
{

void open(Sqlite::Connection& c, const QString& bookFolder, const TTableDef& def)
{
    const QString path = QDir(bookFolder).filePath(def.fileName);
    // SQLite would create an empty file for a missing one; an export never does.
    if (!QFileInfo(path).isFile())
        throw EDatabaseError(QStringLiteral("Die Tabelle '%1' fehlt").arg(path));
    Backup::openTable(c, path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 5000,
                      QStringLiteral("exportieren"));
    const QStringList problems = LayoutCheck::problems(c.db(), def);
    if (!problems.isEmpty())
        throw EDatabaseError(LayoutCheck::refusal(path, problems));
    Sqlite::execute(c.db(), QStringLiteral("BEGIN"));
}

} // namespace ExportSource

#include "Setup.h"

#include "Backup.h"
#include "Collation.h"
#include "Sqlite.h"
#include "base/Errors.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <sqlite3.h>

namespace Setup
{

namespace
{

void openOrThrow(Sqlite::Connection& c, const QString& path, int flags)
{
    c.open(path, flags, 2000);
    Collation::install(c.db());
}

} // namespace

bool createTable(const QString& folder, const TTableDef& def)
{
    const QString target = QDir(folder).filePath(def.fileName);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return false;
    const QString temp =
        QDir(folder).filePath(QStringLiteral(".%1.%2.new")
                                  .arg(def.fileName)
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    {
        // Created with owner-only permissions from the start.
        QFile file(temp);
        if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly))
            throw EDatabaseError(QStringLiteral("Die Datei „%1“ kann nicht angelegt werden").arg(temp));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    try {
        Sqlite::Connection c;
        openOrThrow(c, temp, SQLITE_OPEN_READWRITE);
        Sqlite::Transaction creating(c.db());
        for (const QString& sql : Schema::createStatements(def))
            Sqlite::execute(c.db(), sql);
        // An empty table's sort keys are those of the collation in use.
        if (std::any_of(def.indexes.begin(), def.indexes.end(),
                        [](const TIndexDef& ix) { return bool(ix.options & ixCaseInsensitive); })) {
            Sqlite::Statement current(c.db(),
                                      QStringLiteral("UPDATE %1 SET \"collation\" = ?1")
                                          .arg(Schema::quoted(QString::fromLatin1(Schema::SortKeyTable))));
            current.bind(1, Collation::version());
            current.exec();
        }
        creating.commit();
    } catch (...) {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-wal"));
        QFile::remove(temp + QStringLiteral("-shm"));
        throw;
    }
    if (!QFile::rename(temp, target)) { // never replaces an existing file
        QFile::remove(temp);
        return false;
    }
    return true;
}

bool createBookIfNoTables(const QString& folder)
{
    for (const TTableDef& def : Schema::allTables())
        if (QFileInfo::exists(QDir(folder).filePath(def.fileName)) ||
            Folders::isLink(QDir(folder).filePath(def.fileName)))
            return false;
    // No tables, but backups or replaced tables: the book was here and is
    // gone (a restore cut short, tables deleted by mistake). An empty book
    // in its place would show 0 receipts as if that were the truth.
    if (Backup::restoreTraces(folder))
        throw EDatabaseError(
            QStringLiteral(
                "Im Ordner „%1“ fehlen die Tabellen des Quittungsbuchs, obwohl dort Sicherungen "
                "oder ersetzte Tabellen liegen. Es wird kein leeres Quittungsbuch angelegt. Spielen "
                "Sie eine Sicherung zurück (Rendalix_Sichern --restore ORDNER) oder legen Sie die "
                "Tabellen wieder in den Ordner")
                .arg(folder));
    Folders::ensure(folder);
    for (const TTableDef& def : Schema::allTables())
        createTable(folder, def);
    return true;
}

} // namespace Setup

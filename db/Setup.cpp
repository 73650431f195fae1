#include "Setup.h"

#include "Collation.h"
#include "Errors.h"
#include "Sqlite.h"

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

void ensureFolder(const QString& folder)
{
    // The folders that are missing, outermost first. Only these get the
    // owner-only permissions: an existing folder (a shared one with group
    // access and setgid, say) keeps whatever its owner gave it.
    QStringList missing;
    for (QString path = QDir::cleanPath(QDir().absoluteFilePath(folder)); !QFileInfo::exists(path);
         path = QFileInfo(path).path()) {
        missing.prepend(path);
        if (QFileInfo(path).path() == path)
            break;
    }
    for (const QString& path : std::as_const(missing)) {
        if (!QDir().mkdir(path) && !QFileInfo(path).isDir())
            throw EDatabaseError(QStringLiteral("Der Ordner '%1' kann nicht angelegt werden").arg(folder));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (!QFileInfo(folder).isDir())
        throw EDatabaseError(QStringLiteral("Der Ordner '%1' kann nicht angelegt werden").arg(folder));
}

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
            throw EDatabaseError(QStringLiteral("Die Datei '%1' kann nicht angelegt werden").arg(temp));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    try {
        Sqlite::Connection c;
        openOrThrow(c, temp, SQLITE_OPEN_READWRITE);
        Sqlite::execute(c.db(), QStringLiteral("BEGIN"));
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
        Sqlite::execute(c.db(), QStringLiteral("COMMIT"));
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
        if (QFileInfo::exists(QDir(folder).filePath(def.fileName)))
            return false;
    ensureFolder(folder);
    for (const TTableDef& def : Schema::allTables())
        createTable(folder, def);
    return true;
}

} // namespace Setup

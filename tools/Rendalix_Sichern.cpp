// The backup program of the receipt book: copies the tables of the database
// alias into a new dated folder beside them, "Sicherungen/JJJJ-MM-TT_hh-mm-ss".
// Each table is copied through SQLite's backup interface, so the copy is a
// consistent table even while the receipt book is still closing.
#include "db/Alias.h"
#include "db/Collation.h"
#include "db/Errors.h"
#include "db/Schema.h"
#include "db/Setup.h"
#include "db/Sqlite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <sqlite3.h>

namespace
{

void copyTable(const QString& source, const QString& target)
{
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    const auto cleanup = [&] {
        sqlite3_close(from);
        sqlite3_close(to);
    };
    int rc = sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        QFile(target).open(QIODevice::WriteOnly | QIODevice::NewOnly);
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        rc = sqlite3_open_v2(QFile::encodeName(target).constData(), &to, SQLITE_OPEN_READWRITE, nullptr);
    }
    if (rc != SQLITE_OK) {
        const QString detail = Sqlite::lastError(from ? from : to);
        cleanup();
        throw EDatabaseError(Sqlite::describe(rc, source, detail));
    }
    sqlite3_busy_timeout(from, 5000);
    Collation::install(from);
    Collation::install(to);
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        const QString detail = Sqlite::lastError(to);
        cleanup();
        throw EDatabaseError(Sqlite::describe(SQLITE_ERROR, target, detail));
    }
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(100);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    cleanup();
    if (rc != SQLITE_DONE)
        throw EDatabaseError(Sqlite::describe(rc, source, {}));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        const QString folder = argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath()
                                        : Alias::folder(QString::fromLatin1(Alias::ReceiptBook));
        QStringList sources;
        for (const TTableDef& def : Schema::allTables())
            if (QFile::exists(QDir(folder).filePath(def.fileName)))
                sources << def.fileName;
        // A backup that copied nothing is no backup.
        if (sources.isEmpty())
            throw EDatabaseError(
                QStringLiteral("Im Ordner '%1' liegt keine Tabelle; es wurde nichts gesichert").arg(folder));
        const QString target = QDir(folder).filePath(
            QStringLiteral("Sicherungen/") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
        Setup::ensureFolder(QDir(folder).filePath(QStringLiteral("Sicherungen")));
        Setup::ensureFolder(target);
        int copied = 0;
        for (const QString& fileName : sources) {
            const QString source = QDir(folder).filePath(fileName);
            // Built under a temporary name, so that no half-written copy
            // ever carries the table's name.
            const QString temp =
                QDir(target).filePath(QStringLiteral(".") + fileName + QStringLiteral(".new"));
            copyTable(source, temp);
            if (!QFile::rename(temp, QDir(target).filePath(fileName)))
                throw EDatabaseError(
                    QStringLiteral("Die Sicherung '%1' kann nicht abgelegt werden").arg(fileName));
            ++copied;
        }
        out << copied << " Tabellen gesichert in " << target << Qt::endl;
    } catch (const ERendalixError& e) {
        err << "Sicherung fehlgeschlagen: " << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}

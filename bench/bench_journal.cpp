// What the choice of SQLite journal costs per post: one receipt inserted in
// a transaction of its own with synchronous=FULL, as the engine posts it,
// on copies of a generated receipt table in each journal mode. The engine
// uses the rollback journal (DELETE): readable from read-only media and
// folders and safe on any file system.
#include "base/Errors.h"
#include "db/Collation.h"
#include "db/Sqlite.h"

#include "Timing.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sqlite3.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_journal <receipt table>\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString work = QFileInfo(source).absolutePath() + QStringLiteral("/journal-work.db");
    std::printf("| journal | post ms (median) | post ms (90 %%) |\n|---|---|---|\n");
    for (const char* mode : {"DELETE", "TRUNCATE", "PERSIST", "WAL"}) {
        QFile::remove(work);
        QFile::remove(work + QStringLiteral("-journal"));
        QFile::remove(work + QStringLiteral("-wal"));
        QFile::remove(work + QStringLiteral("-shm"));
        if (!QFile::copy(source, work))
            return 1;
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(work).constData(), &db);
        try {
            Sqlite::execute(db, QStringLiteral("PRAGMA journal_mode = %1").arg(QLatin1String(mode)));
            Sqlite::execute(db, QStringLiteral("PRAGMA synchronous = FULL"));
            Sqlite::Statement insert(
                db, QStringLiteral("INSERT INTO \"rendalix\" (\"Name\", \"Euro\", \"Brutto\") "
                                   "VALUES (?1, 12, 12.5)"));
            Sqlite::Statement key(
                db, QStringLiteral("UPDATE \"rendalix\" SET \"Name_sortkey\" = ?1 WHERE rowid = ?2"));
            std::vector<double> times;
            QElapsedTimer timer;
            for (int i = 0; i < 200; ++i) {
                const QString name = QStringLiteral("Neumann %1").arg(i * 7919 % 1000);
                timer.restart();
                Sqlite::execute(db, QStringLiteral("BEGIN IMMEDIATE"));
                insert.reset();
                insert.bind(1, name);
                insert.exec();
                key.reset();
                key.bind(1, Collation::sortKey(name));
                key.bindInt64(2, sqlite3_last_insert_rowid(db));
                key.exec();
                Sqlite::execute(db, QStringLiteral("COMMIT"));
                times.push_back(Timing::ms(timer));
            }
            std::sort(times.begin(), times.end());
            std::printf("| %s | %.2f | %.2f |\n", mode, times[times.size() / 2],
                        times[times.size() * 9 / 10]);
        } catch (const ERendalixError& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        sqlite3_close(db);
    }
    QFile::remove(work);
    return 0;
}

#pragma once

// A receipt table with one damaged page of records, as a failing disk
// leaves it: the index still lists every record, but those on the page can
// no longer be read.
#include <QByteArray>
#include <QFile>
#include <QSet>
#include <sqlite3.h>
#include <vector>

namespace TestSupport
{

// Overwrites a leaf page of the records (not of an index) from the middle of
// the file; returns the row ids of the records that were on it.
inline QSet<qint64> damageOneRecordPage(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    sqlite3* db = nullptr;
    sqlite3_open(file.constData(), &db);
    std::vector<int> pages;
    int pageSize = 4096;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT pageno FROM dbstat WHERE name = 'rendalix' AND pagetype = 'leaf' ORDER BY pageno", -1, &s,
        nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        pages.push_back(sqlite3_column_int(s, 0));
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW)
        pageSize = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    if (pages.size() < 3)
        return {};

    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.seek(qint64(pages[pages.size() / 2] - 1) * pageSize);
    f.write(QByteArray(pageSize, '\xA5'));
    f.close();

    QSet<qint64> damaged;
    sqlite3_open(file.constData(), &db);
    std::vector<qint64> ids;
    sqlite3_prepare_v2(
        db, "SELECT rowid FROM rendalix INDEXED BY \"Name_ind\" WHERE \"Name_sortkey\" IS NOT NULL", -1, &s,
        nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "SELECT \"Name\" FROM rendalix WHERE rowid = ?1", -1, &s, nullptr);
    for (qint64 id : ids) {
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, id);
        if (sqlite3_step(s) == SQLITE_CORRUPT)
            damaged.insert(id);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return damaged;
}

} // namespace TestSupport

#pragma once

#include "BookReader.h"

#include <QString>
#include <memory>

struct TTableDef;

// A receipt book as the program's parts hand it to each other: where its
// tables are, and what opens them. A value that names the book; a job takes
// a copy to its own thread and opens what it reads there, on connections of
// its own.
class TBook
{
public:
    // No book (a request not filled in yet).
    TBook() = default;
    // The book whose tables lie in `folder`.
    explicit TBook(QString folder);
    // The book the alias names.
    static TBook ofAlias(const QString& alias);
    // The book on a PostgreSQL server that `connection` reaches (a libpq
    // connection string, URI or service).
    static TBook onServer(QString connection);

    // Its folder; empty for a book on a server.
    const QString& folder() const { return m_folder; }
    const QString& connection() const { return m_connection; }
    bool onServer() const { return !m_connection.isEmpty(); }
    // The file of one of its tables; empty for a book on a server.
    QString path(const TTableDef& def) const;
    // Whether it has that table (a book from before a table has not).
    bool has(const TTableDef& def) const;
    // How messages name it: „/home/anna/Daten, Büro“, „quittungen auf server (anna)“.
    QString shown() const;

    // One of its tables read as of one moment (see TBookReader); `purpose`
    // finishes the message of a table with an interrupted change.
    std::unique_ptr<TBookReader> read(const TTableDef& def, const QString& purpose,
                                      int busyTimeoutMs = 5000) const;

private:
    QString m_folder;
    QString m_connection;
};

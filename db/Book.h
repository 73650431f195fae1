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

    const QString& folder() const { return m_folder; }
    // The file of one of its tables.
    QString path(const TTableDef& def) const;
    // How messages name it: „/home/anna/Daten, Büro“.
    QString shown() const;

    // One of its tables read as of one moment (see TBookReader); `purpose`
    // finishes the message of a table with an interrupted change.
    std::unique_ptr<TBookReader> read(const TTableDef& def, const QString& purpose,
                                      int busyTimeoutMs = 5000) const;

private:
    QString m_folder;
};

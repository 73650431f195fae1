/*
 * Builds TBook values and sends each request by where the book lies: a non-empty connection string
 * takes the server branch, otherwise the folder's files are used.
 */
#include "Book.h"

#include "Alias.h"
#include "Schema.h"
#include "db/pg/Pg.h"

#include <QFileInfo>

#include <QDir>

TBook::TBook(QString folder) : m_folder(std::move(folder)) {}

TBook TBook::ofAlias(const QString& alias)
{
    // An alias with a server connection wins; only when it has none is its folder used.
    if (const QString server = Alias::connection(alias); !server.isEmpty())
        return onServer(server);
    return TBook(Alias::folder(alias));
}

TBook TBook::onServer(QString connection)
{
    TBook book;
    book.m_connection = std::move(connection);
    return book;
}

QString TBook::path(const TTableDef& def) const
{
    return onServer() ? QString() : QDir(m_folder).filePath(def.fileName);
}

bool TBook::has(const TTableDef& def) const
{
    // A server book counts as having every table; only a folder book's file is looked at.
    return onServer() || QFileInfo(path(def)).isFile();
}

QString TBook::shown() const
{
    return onServer() ? Pg::shown(m_connection) : Schema::shownPath(m_folder);
}

std::unique_ptr<TBookReader> TBook::read(const TTableDef& def, const QString& purpose,
                                         int busyTimeoutMs) const
{
    if (onServer())
        return TBookReader::onServer(m_connection, def);
    return TBookReader::ofFolder(m_folder, def, purpose, busyTimeoutMs);
}

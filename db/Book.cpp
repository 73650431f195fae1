#include "Book.h"

#include "Alias.h"
#include "Schema.h"

#include <QDir>

TBook::TBook(QString folder) : m_folder(std::move(folder)) {}

TBook TBook::ofAlias(const QString& alias)
{
    return TBook(Alias::folder(alias));
}

QString TBook::path(const TTableDef& def) const
{
    return QDir(m_folder).filePath(def.fileName);
}

QString TBook::shown() const
{
    return Schema::shownPath(m_folder);
}

std::unique_ptr<TBookReader> TBook::read(const TTableDef& def, const QString& purpose,
                                         int busyTimeoutMs) const
{
    return std::make_unique<TBookReader>(m_folder, def, purpose, busyTimeoutMs);
}

#include "Alias.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace Alias
{

QString aliasFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Rendalix/aliases.ini");
}

QString folder(const QString& alias)
{
    if (QDir::isAbsolutePath(alias))
        return QDir::cleanPath(alias);
    const QSettings settings(aliasFile(), QSettings::IniFormat);
    const QString configured = settings.value(QStringLiteral("Aliases/") + alias).toString();
    if (!configured.isEmpty())
        return QDir::cleanPath(QDir::home().absoluteFilePath(configured));
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Rendalix/") + alias;
}

} // namespace Alias

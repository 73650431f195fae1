/*
 * Resolves a database alias to a folder or a server connection from a hand-written ini file.
 * iniValue scans the file line by line for a key in a named group, and unquoted undoes escapes in
 * quoted values. configuredFolder reads [Aliases] and connection reads [Verbindungen]. folder
 * takes an absolute path as it is, refuses an alias that has a connection, and otherwise uses the
 * configured folder or the per-user data folder.
 */
#include "Alias.h"

#include "db/pg/Pg.h"

#include "base/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Alias
{

namespace
{

// A value in double quotes, with the escapes a settings writer uses.
QString unquoted(QStringView value)
{
    QString out;
    // The loop leaves out the first and last characters, which are the quotes.
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash just before the closing quote stays literal: "a\" gives a\.
        if (c != QLatin1Char('\\') || i + 2 >= value.size()) {
            out += c;
            continue;
        }
        const QChar e = value[++i];
        if (e == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (e == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (e == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (e == QLatin1Char('x')) {
            qsizetype end = i + 1;
            const auto isHex = [](QChar h) {
                return (h >= QLatin1Char('0') && h <= QLatin1Char('9')) ||
                       (h.toLower() >= QLatin1Char('a') && h.toLower() <= QLatin1Char('f'));
            };
            // At most four hex digits are taken after \x, never the closing quote. A \x without
            // digits adds nothing, so "\xg" gives g.
            while (end + 1 < value.size() && end - i <= 4 && isHex(value[end]))
                ++end;
            bool ok = false;
            const uint code = value.mid(i + 1, end - i - 1).toUInt(&ok, 16);
            if (ok)
                out += QChar(char16_t(code));
            // The loop's ++i then lands on the first character after the digits.
            i = end - 1;
        } else {
            out += e;
        }
    }
    return out;
}

// The value of `key` in `group` of an ini file, taken as it stands.
QString iniValue(const QString& path, QStringView group, QStringView key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    bool inGroup = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        // Only whole lines are comments; text after a value stays part of it.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Group and key names are compared after trimming and case-sensitively. A group that
            // appears again is entered again.
            inGroup = line.mid(1, line.size() - 2).trimmed() == group;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inGroup || eq < 0 || line.left(eq).trimmed() != key)
            continue;
        const QStringView value = line.mid(eq + 1).trimmed();
        // Only a value with a quote at both ends is unescaped; any other value is returned as
        // written.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            return unquoted(value);
        return value.toString();
    }
    // A missing file, group or key gives the same empty text as an empty value.
    return {};
}

} // namespace

QString aliasFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Rendalix/aliases.ini");
}

QString configuredFolder(const QString& alias)
{
    QString value = iniValue(aliasFile(), u"Aliases", alias);
    if (value.isEmpty())
        return {};
    if (value == QLatin1String("~"))
        value = QDir::homePath();
    else if (value.startsWith(QLatin1String("~/")))
        value = QDir::homePath() + value.mid(1);
    // Resolving against the home folder makes a relative entry such as "Bücher/Verein" count from
    // there. cleanPath removes "." and "..".
    return QDir::cleanPath(QDir::home().absoluteFilePath(value));
}

QString connection(const QString& alias)
{
    // An absolute path never has a connection, even when the file lists it.
    return QDir::isAbsolutePath(alias) ? QString() : iniValue(aliasFile(), u"Verbindungen", alias);
}

QString folder(const QString& alias)
{
    if (QDir::isAbsolutePath(alias))
        return QDir::cleanPath(alias);
    // Never the default folder for a book that is elsewhere: an empty book
    // there would take its receipts.
    if (const QString server = connection(alias); !server.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Das Quittungsbuch des Alias „%1“ liegt auf dem Server %2 und hat keinen "
                           "Ordner.")
                .arg(alias, Pg::shown(server)));
    const QString configured = configuredFolder(alias);
    if (!configured.isEmpty()) {
        // A configured folder that is missing throws instead of falling back to the default.
        if (!QFileInfo(configured).isDir())
            throw EDatabaseError(
                QStringLiteral("Der Ordner „%1“ des Alias „%2“ existiert nicht").arg(configured, alias));
        return configured;
    }
    // The default folder is returned without a check that it exists.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Rendalix/") + alias;
}

} // namespace Alias

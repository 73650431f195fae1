/*
 * Keeps a newline-separated list of part-file paths in a file under the user's generic cache
 * folder. note and strike each read the whole list, change it and write it back under one mutex,
 * so calls from different threads cannot lose each other's entries. cleanUp removes the listed
 * parts and then empties the list. An empty list is kept as no file at all, and a list that cannot
 * be read counts as empty.
 */
#include "PendingFiles.h"

#include "Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

namespace PendingFiles
{

namespace
{

// cleanUp deletes only entries that end in this suffix, so a list naming other files never removes
// them.
const QString Suffix = QStringLiteral(".rendalix-teil");

// An export's thread strikes its part off while the window may note another.
std::mutex g_list;

QStringList read()
{
    QFile f(listFile());
    // A list file that is itself a link is treated as absent rather than followed.
    if (Folders::isLink(listFile()) || !f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void write(const QStringList& parts)
{
    const QString file = listFile();
    if (parts.isEmpty()) {
        QFile::remove(file);
        return;
    }
    try {
        Folders::ensureOwn(QFileInfo(file).path());
    } catch (...) {
        return; // without the list a killed run's part stays; nothing else suffers
    }
    Folders::writePrivateFile(file, parts.join(QLatin1Char('\n')).toUtf8());
}

} // namespace

QString listFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Rendalix/unterbrochen.txt"));
}

QString partFor(const QString& target)
{
    const QFileInfo info(target);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + Suffix);
}

void note(const QString& part)
{
    const std::lock_guard lock(g_list);
    QStringList parts = read();
    // Duplicates are skipped, so a single strike takes a part off the list.
    if (!parts.contains(part)) {
        parts << part;
        write(parts);
    }
}

void strike(const QString& part)
{
    const std::lock_guard lock(g_list);
    QStringList parts = read();
    // removeAll returns how many entries went; when the part was not listed, nothing is written.
    if (parts.removeAll(part) > 0)
        write(parts);
}

QStringList cleanUp()
{
    const std::lock_guard lock(g_list);
    QStringList removed;
    for (const QString& part : read()) {
        if (!part.endsWith(Suffix))
            continue; // not a name of ours: never touched
        // QFileInfo::exists follows links, so a dangling link is caught by isLink instead; a
        // folder bearing a part's name is kept.
        const bool there = QFileInfo::exists(part) || Folders::isLink(part);
        if (there && !Folders::isRealFolder(part) && QFile::remove(part))
            removed << part;
    }
    // The list is emptied even when some removals failed, so those parts are not tried at later
    // starts.
    write({});
    return removed;
}

} // namespace PendingFiles

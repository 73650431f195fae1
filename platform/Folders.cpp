#include "Folders.h"

#include "base/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Folders
{

namespace
{

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool lstatOf(const QString& path, struct stat& st)
{
    return ::lstat(native(path).constData(), &st) == 0;
}

// Removes what is in the folder open as `fd`, then closes it.
bool removeContents(int fd)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !removeContents(child) || ::unlinkat(fd, name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(fd, name, 0) != 0) { // a file or a link, the link itself
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool isRealFolder(const QString& path)
{
    struct stat st;
    return lstatOf(path, st) && S_ISDIR(st.st_mode);
}

bool isLink(const QString& path)
{
    struct stat st;
    return lstatOf(path, st) && S_ISLNK(st.st_mode);
}

void ensure(const QString& folder)
{
    // The folders that are missing, outermost first. Only these get the
    // owner-only permissions: an existing folder (a shared one with group
    // access and setgid, say) keeps whatever its owner gave it.
    const QString clean = QDir::cleanPath(QDir().absoluteFilePath(folder));
    QStringList missing;
    for (QString path = clean; !QFileInfo::exists(path) && !isLink(path); path = QFileInfo(path).path()) {
        missing.prepend(path);
        if (QFileInfo(path).path() == path)
            break;
    }
    for (const QString& path : std::as_const(missing)) {
        // mkdir never follows a link in the last place of the name, and the
        // mode is the owner's alone from the start.
        if (::mkdir(native(path).constData(), 0700) == 0)
            ::chmod(native(path).constData(), 0700); // no setgid taken over from a shared folder above
        else if (!isRealFolder(path))
            throw EDatabaseError(QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden").arg(folder));
    }
    if (!QFileInfo(clean).isDir())
        throw EDatabaseError(QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden").arg(folder));
}

void ensureOwn(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir().absoluteFilePath(folder));
    if (isLink(clean))
        throw EDatabaseError(
            QStringLiteral("„%1“ ist eine symbolische Verknüpfung; Rendalix legt dort nichts an")
                .arg(folder));
    ensure(clean);
    if (isLink(clean)) // put there meanwhile
        throw EDatabaseError(
            QStringLiteral("„%1“ ist eine symbolische Verknüpfung; Rendalix legt dort nichts an")
                .arg(folder));
}

bool createNew(const QString& folder)
{
    return ::mkdir(native(folder).constData(), 0700) == 0;
}

bool removeTree(const QString& folder)
{
    if (!isRealFolder(folder))
        return false;
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!removeContents(fd))
        return false;
    return ::rmdir(native(folder).constData()) == 0;
}

bool writePrivateFile(const QString& path, const QByteArray& data, QString* error)
{
    const int fd =
        ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    const auto fail = [&](int code) {
        if (error)
            *error = QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden (%2)")
                         .arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    };
    if (fd < 0)
        return fail(errno);
    ::fchmod(fd, 0600); // an existing file keeps no wider mode
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        return fail(errno);
    return true;
}

} // namespace Folders

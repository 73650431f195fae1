#include "InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InstanceLock
{

namespace
{

// A folder of the user's alone: a real folder, owned by the user, which no
// one else may write into.
bool privateFolder(const QString& dir)
{
    struct stat st;
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 0022) == 0;
}

} // namespace

QString folder()
{
    // The desktop's runtime folder (Qt checks that it is the user's own).
    // Without one: a folder in the user's cache, never the shared temporary
    // folder, where another user could take the names first and block
    // every start.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && privateFolder(runtime))
        return runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    const QString own = QDir(cache).filePath(QStringLiteral("Rendalix/Sperren"));
    QDir().mkpath(QFileInfo(own).path());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return privateFolder(own) ? own : QString();
}

QString path(const QString& title, const QString& suffix)
{
    const QString dir = folder();
    if (dir.isEmpty())
        return {};
    return QDir(dir).filePath(title + QStringLiteral(".OneInstance.") + suffix);
}

int open(const QString& path)
{
    if (path.isEmpty())
        return -1;
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool tryLock(int fd)
{
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace InstanceLock

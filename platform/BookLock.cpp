#include "BookLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The byte of the receipt table the book lock takes: SQLite locks bytes from
// 1 GiB on (512 of them) and never this one, which no one reads or writes.
constexpr off_t TableByte = off_t(0x60000000);

// A write lock on a range of a file, as fcntl takes it.
struct flock writeLock(off_t start, off_t length)
{
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return fl;
}

bool lockRange(int fd, off_t start, off_t length)
{
    struct flock fl = writeLock(start, length);
    int rc;
    do
        rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool lockWhole(int fd)
{
    return lockRange(fd, 0, 0);
}

// Whether another program holds a lock on the range; a descriptor that
// only reads can ask.
bool heldByOther(int fd, off_t start, off_t length)
{
    struct flock fl = writeLock(start, length);
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

QString readHolder(int fd)
{
    QByteArray text(512, '\0');
    const ssize_t n = ::pread(fd, text.data(), size_t(text.size()), 0);
    if (n <= 0)
        return {};
    text.truncate(n);
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (lines.size() < 3 || lines[0].isEmpty())
        return {};
    const QDateTime since = QDateTime::fromString(lines[2], Qt::ISODate);
    QString who = QStringLiteral("%1 auf %2").arg(lines[0], lines[1]);
    if (since.isValid())
        who += QStringLiteral(" (seit %1)")
                   .arg(since.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    return who;
}

} // namespace

QString TBookLock::userName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER", QStringLiteral("?"));
}

TBookLock::~TBookLock()
{
    release();
}

QString TBookLock::fileName()
{
    return QStringLiteral(".rendalix-sperre");
}

TBookLock::State TBookLock::doubtful(const QString& why)
{
    release();
    m_doubt = why;
    return State::Doubtful;
}

TBookLock::State TBookLock::acquire(const QString& folder, const QString& tableFile)
{
    release();
    m_holder.clear();
    m_doubt.clear();
    const QString lockPath = QDir(folder).filePath(fileName());
    const QByteArray path = QFile::encodeName(lockPath);
    struct stat found = {};
    if (::lstat(path.constData(), &found) == 0 && !S_ISREG(found.st_mode))
        return doubtful(
            QStringLiteral("An der Stelle der Sperrdatei „%1“ liegt %2.")
                .arg(lockPath, S_ISLNK(found.st_mode)   ? QStringLiteral("eine symbolische Verknüpfung")
                               : S_ISDIR(found.st_mode) ? QStringLiteral("ein Ordner")
                                                        : QStringLiteral("keine gewöhnliche Datei")));
    const QByteArray table = QFile::encodeName(QDir(folder).filePath(tableFile));
    // Readable and writable as the folder's other files are (colleagues on
    // a shared drive lock the same file); never through a link.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        const bool noWriting =
            error == EROFS || (error == EACCES && ::access(QFile::encodeName(folder).constData(), W_OK) != 0);
        if (!noWriting)
            return doubtful(QStringLiteral("Die Sperrdatei „%1“ kann nicht geöffnet werden (%2).")
                                .arg(lockPath, systemError(error)));
        // Where no program can write, a lock file or table that only reads
        // still tells whether someone holds the book.
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool held = fd >= 0 && heldByOther(fd, 0, 0);
        m_holder = held ? readHolder(fd) : QString();
        if (fd >= 0)
            ::close(fd);
        if (held)
            return State::HeldByOther;
        return State::Unavailable;
    }
    m_fd = fd;
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        return doubtful(QStringLiteral("Die Sperrdatei „%1“ ist keine gewöhnliche Datei.").arg(lockPath));
    if (!lockWhole(fd)) {
        m_holder = readHolder(fd);
        ::close(m_fd); // not ours: its names stay
        m_fd = -1;
        return State::HeldByOther;
    }
    m_locked = true;
    // Still the file under its name: one removed or replaced in between
    // would be a lock nobody else sees.
    struct stat now = {};
    if (::lstat(path.constData(), &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino)
        return doubtful(
            QStringLiteral("Die Sperrdatei „%1“ wurde während des Sperrens ersetzt oder entfernt.")
                .arg(lockPath));
    if (!tableFile.isEmpty()) {
        const int t = ::open(table.constData(), O_RDWR | O_CLOEXEC);
        if (t >= 0) {
            m_tableFd = t;
            // A lock file deleted under its holder lets this program make a
            // new one; the table's byte is still the holder's.
            if (!lockRange(t, TableByte, 1)) {
                release();
                return State::HeldByOther;
            }
        } else if (errno == EACCES || errno == EROFS) {
            // The table opens for reading only; whether someone holds it is
            // still worth saying.
            const int r = ::open(table.constData(), O_RDONLY | O_CLOEXEC);
            const bool held = r >= 0 && heldByOther(r, TableByte, 1);
            if (r >= 0)
                m_tableFd = r; // closed with the lock, after the table
            if (held) {
                release();
                return State::HeldByOther;
            }
        } else if (errno != ENOENT) {
            return doubtful(QStringLiteral("Das Quittungsbuch „%1“ kann nicht gesperrt werden (%2).")
                                .arg(QFileInfo(QFile::decodeName(table)).path(), systemError(errno)));
        }
    }
    const QByteArray who = (userName() + QLatin1Char('\n') + QSysInfo::machineHostName() + QLatin1Char('\n') +
                            QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char('\n') +
                            QString::number(::getpid()) + QLatin1Char('\n'))
                               .toUtf8();
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, who.constData(), size_t(who.size()), 0) == who.size())
        ::fsync(fd);
    return State::Ours;
}

void TBookLock::release()
{
    if (m_tableFd >= 0) {
        ::close(m_tableFd);
        m_tableFd = -1;
    }
    if (m_fd < 0)
        return;
    // The names go with the lock; the file stays for the next program.
    if (m_locked) {
        [[maybe_unused]] const int cleared = ::ftruncate(m_fd, 0);
    }
    ::close(m_fd);
    m_fd = -1;
    m_locked = false;
}

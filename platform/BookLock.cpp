#include "BookLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace
{

bool lockWhole(int fd)
{
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    int rc;
    do
        rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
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

TBookLock::State TBookLock::acquire(const QString& folder)
{
    release();
    m_holder.clear();
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(fileName()));
    // Readable and writable as the folder's other files are (colleagues on
    // a shared drive lock the same file); never through a link.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A lock file that only reads still tells whether someone holds it.
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return State::Unavailable;
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        m_holder = held ? readHolder(fd) : QString();
        ::close(fd);
        return held ? State::HeldByOther : State::Unavailable;
    }
    if (!lockWhole(fd)) {
        m_holder = readHolder(fd);
        ::close(fd);
        return State::HeldByOther;
    }
    const QByteArray who = (userName() + QLatin1Char('\n') + QSysInfo::machineHostName() + QLatin1Char('\n') +
                            QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char('\n') +
                            QString::number(::getpid()) + QLatin1Char('\n'))
                               .toUtf8();
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, who.constData(), size_t(who.size()), 0) == who.size())
        ::fsync(fd);
    m_fd = fd;
    return State::Ours;
}

void TBookLock::release()
{
    if (m_fd < 0)
        return;
    // The names go with the lock; the file stays for the next program.
    [[maybe_unused]] const int cleared = ::ftruncate(m_fd, 0);
    ::close(m_fd);
    m_fd = -1;
}

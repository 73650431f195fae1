/*
 * Implements TPartFile. The constructor checks what the target would replace, then notes and
 * creates the part. write appends and hands large stretches to the disk early. finish makes the
 * part durable, and rename puts it over the target. The destructor removes the part and its note
 * unless rename succeeded.
 */
#include "PartFile.h"

#include "base/Errors.h"
#include "platform/Folders.h"
#include "platform/PendingFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TPartFile::TPartFile(QString target, QByteArrayView replaces)
    : m_target(std::move(target)), m_part(PendingFiles::partFor(m_target))
{
    if (!replaces.isEmpty()) {
        struct stat st {
        };
        const QByteArray name = QFile::encodeName(m_target);
        // lstat does not follow a link, so a link at the target counts as existing; only a regular
        // file is read, and anything else gives an empty head and is refused. A missing target
        // needs no check.
        if (::lstat(name.constData(), &st) == 0) {
            QByteArray head;
            const int fd =
                S_ISREG(st.st_mode) ? ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
            if (fd >= 0) {
                head.resize(replaces.size());
                // A single read of as many bytes as replaces; a shorter file gives a shorter head,
                // which then differs.
                const ssize_t n = ::read(fd, head.data(), size_t(head.size()));
                head.resize(n > 0 ? n : 0);
                ::close(fd);
            }
            if (head != replaces)
                throw EFileError(
                    QStringLiteral("„%1“ gibt es schon, und es ist keine Datei dieser Art; sie wird "
                                   "nicht ersetzt. Wählen Sie einen anderen Namen.")
                        .arg(m_target));
        }
    }
    PendingFiles::note(m_part);
    // A link left at the part's name is removed so that open creates a new file; O_NOFOLLOW
    // refuses one planted in between.
    if (Folders::isLink(m_part))
        QFile::remove(m_part); // the link itself
    const int fd = ::open(QFile::encodeName(m_part).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || !m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // errno is read before close can change it; the part's note is struck before throwing.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        PendingFiles::strike(m_part);
        throw EFileError(QStringLiteral("Die Datei „%1“ kann nicht angelegt werden (%2)").arg(m_target, why));
    }
}

TPartFile::~TPartFile()
{
    if (m_done)
        return;
    m_file.close();
    QFile::remove(m_part);
    PendingFiles::strike(m_part);
}

void TPartFile::fail(const QString& why)
{
    throw EFileError(QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden (%2)").arg(m_target, why));
}

void TPartFile::write(const QByteArray& bytes)
{
    if (m_file.write(bytes) != bytes.size())
        fail(m_file.errorString());
    // A large file starts going to the disk while it is written, so that
    // the fsync at its end does not wait for all of it at once.
    m_written += bytes.size();
    // After every WritebackStep (32 MiB) written, QFile's buffer is flushed so the descriptor
    // holds the bytes, and that range is started toward the disk without waiting.
    if (m_written - m_started >= WritebackStep) {
        if (!m_file.flush())
            fail(m_file.errorString());
        ::sync_file_range(m_file.handle(), m_started, m_written - m_started, SYNC_FILE_RANGE_WRITE);
        m_started = m_written;
    }
}

void TPartFile::finish()
{
    if (!m_file.flush())
        fail(m_file.errorString());
    // fsync follows the flush, so the bytes are on the disk before rename can make them the
    // target.
    if (::fsync(m_file.handle()) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        fail(m_file.errorString());
}

void TPartFile::rename()
{
    if (::rename(QFile::encodeName(m_part).constData(), QFile::encodeName(m_target).constData()) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    // m_done is set only after a successful rename, so a failed rename leaves the part to the
    // destructor to remove.
    m_done = true;
    PendingFiles::strike(m_part);
}

#pragma once

// A scratch folder for fault tests: a small tmpfs of its own where the test
// may mount one (as root), so that a full disk and read-only media are real;
// else a plain temporary folder, made read-only by its permissions.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <unistd.h>

namespace TestSupport
{

class ScratchMount
{
public:
    explicit ScratchMount(const QString& size = QStringLiteral("2m"))
    {
        if (::geteuid() == 0)
            m_mounted = run({"-t", "tmpfs", "-o", "size=" + size + ",mode=0755", "tmpfs", m_dir.path()});
    }
    ~ScratchMount()
    {
        if (m_mounted)
            run({"-l", m_dir.path()}, QStringLiteral("umount"));
        else
            makeWritable();
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool isTmpfs() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Fills the file system up to the last byte.
    bool fill()
    {
        if (!m_mounted)
            return false;
        QFile filler(m_dir.filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        QByteArray byte(1, 'x');
        while (filler.write(byte) == 1 && filler.flush()) {
        }
        return true;
    }

    // Read-only media where possible, else read-only permissions (which only
    // hold for a user other than root).
    void setReadOnly()
    {
        if (m_mounted) {
            run({"-o", "remount,ro", m_dir.path()});
            return;
        }
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            QFile::setPermissions(p, QFileInfo(p).isDir() ? QFile::ReadOwner | QFile::ExeOwner
                                                          : QFile::ReadOwner);
        }
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    }
    // Whether read-only really stops writes here.
    bool readOnlyHolds() const { return m_mounted || ::geteuid() != 0; }

private:
    static bool run(const QStringList& args, const QString& program = QStringLiteral("mount"))
    {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    void makeWritable()
    {
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace TestSupport

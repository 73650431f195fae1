#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file written under a temporary name beside its target and renamed over
// it only when whole, so that the target appears complete or not at all.
// The part's name is noted (see PendingFiles) before it is made, so that
// what a killed run leaves is removed at the next start; it is opened
// without following a link planted in its place.
class TPartFile
{
public:
    // Creates the part; throws EFileError naming the target when it
    // cannot. With `replaces`, an existing target is replaced only when it
    // begins with those bytes, as the files of that export do: a file of
    // another kind (a table of the book, say) is refused, never changed.
    explicit TPartFile(QString target, QByteArrayView replaces = {});
    // Removes the part unless commit() renamed it.
    ~TPartFile();
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    // Appends bytes; throws when the disk refuses them.
    void write(const QByteArray& bytes);
    // The part itself, for a writer that takes a device.
    QIODevice& device() { return m_file; }
    // Writes what is pending to the disk and flushes it, leaving the part
    // under its own name (several files that become whole together).
    void finish();
    // Renames the finished part over the target.
    void rename();
    // Both at once.
    void commit()
    {
        finish();
        rename();
    }

    const QString& target() const { return m_target; }

private:
    void fail(const QString& why);

    static constexpr qint64 WritebackStep = 32 << 20;

    QString m_target;
    QString m_part;
    QFile m_file;
    bool m_done = false;
    qint64 m_written = 0; // bytes written
    qint64 m_started = 0; // of them, handed to the disk's writeback
};

#pragma once

#include <QString>

// The lock of one receipt book, held in the book's folder while a program
// edits it, so that two programs reaching the same folder (two users, two
// homes with the same alias folder on a shared drive) never both write. It
// is an advisory lock on an open file: it dies with its process, also on a
// crash. The file names who holds it.
class TBookLock
{
public:
    enum class State { Ours, HeldByOther, Unavailable };

    TBookLock() = default;
    ~TBookLock();
    TBookLock(const TBookLock&) = delete;
    TBookLock& operator=(const TBookLock&) = delete;

    // Takes the lock of the book in `folder` without waiting. Unavailable:
    // the folder has no room for the lock file (a read-only medium), where
    // no program writes anyway.
    State acquire(const QString& folder);
    void release();
    bool held() const { return m_fd >= 0; }

    // Who holds the lock, as its file says: "anna auf büro-2 (seit
    // 13.12.2026 08:15)"; empty when it does not say.
    const QString& holder() const { return m_holder; }

    static QString fileName();
    // The login name of the user running this program.
    static QString userName();

private:
    int m_fd = -1;
    QString m_holder;
};

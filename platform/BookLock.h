#pragma once

#include <QString>

// The lock of one receipt book, held in the book's folder while a program
// edits it, so that two programs reaching the same folder (two users, two
// homes with the same alias folder on a shared drive) never both write. It
// is an advisory lock on an open file: it dies with its process, also on a
// crash. The lock file names who holds it.
//
// The lock file can be deleted or replaced under its holder; a lock on a
// byte of the receipt table itself (far beyond the bytes SQLite locks)
// still keeps a second writer out then. Whatever leaves the lock in doubt
// (a link or a folder in the lock file's place, a lock file that cannot be
// written) is State::Doubtful: the book opens for reading only.
class TBookLock
{
public:
    enum class State { Ours, HeldByOther, Doubtful, Unavailable };

    TBookLock() = default;
    ~TBookLock();
    TBookLock(const TBookLock&) = delete;
    TBookLock& operator=(const TBookLock&) = delete;

    // Takes the lock of the book in `folder`, whose receipt table is the
    // file `tableFile` in it, without waiting. Unavailable: no program can
    // write there (a read-only medium, a folder or table without write
    // permission). The lock must be released only after this process has
    // closed its connections to the table: closing a file lets go of the
    // process's POSIX locks on it.
    State acquire(const QString& folder, const QString& tableFile);
    void release();
    bool held() const { return m_locked; }

    // Who holds the lock, as its file says: "anna auf büro-2 (seit
    // 13.12.2026 08:15)"; empty when it does not say.
    const QString& holder() const { return m_holder; }
    // Why the lock is in doubt, a German sentence; empty unless Doubtful.
    const QString& doubt() const { return m_doubt; }

    static QString fileName();
    // The login name of the user running this program.
    static QString userName();

private:
    State doubtful(const QString& why);

    int m_fd = -1;
    int m_tableFd = -1;
    bool m_locked = false;
    QString m_holder;
    QString m_doubt;
};

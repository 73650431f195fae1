#pragma once

#include <QSet>
#include <QString>
#include <QVariant>
#include <sqlite3.h>

// Thin owners of the raw SQLite handles. Values travel in their storage form:
// null, qint64, double, QString (dates as ISO text) or QByteArray (blobs).
namespace Sqlite
{

class Statement
{
public:
    Statement() = default;
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }

    void bind(int index, const QVariant& value); // 1-based
    void bindInt64(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    // Steps once; true when a row is there, false when done; throws on error.
    bool step();
    void reset();
    // Steps to the end, expecting no rows.
    void exec();

    qint64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    QVariant value(int col) const;
    int columnType(int col) const { return sqlite3_column_type(m_stmt, col); }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// Owns a connection to a table file, closed with it.
class Connection
{
public:
    Connection() = default;
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the file with extended result codes and the given wait for a
    // table another program holds; throws EDatabaseError in the engine's
    // words when it cannot.
    void open(const QString& path, int flags, int busyTimeoutMs);
    sqlite3* db() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// One transaction on a connection, rolled back by its destructor unless
// committed. A deferred one asked for while the connection is already in a
// transaction joins that one and leaves its end to it; an immediate one
// takes the write lock at once and is never nested. A read is a deferred
// transaction that is never committed: its end lets go of the snapshot.
class Transaction
{
public:
    enum Kind { Deferred, Immediate };
    // Throws EDatabaseError (with SQLite's code) when it cannot begin.
    explicit Transaction(sqlite3* db, Kind kind = Deferred);
    ~Transaction();
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Makes the writes last; throws EDatabaseError when SQLite refuses, and
    // then the destructor rolls back. Joined, it leaves that to the outer.
    void commit();
    // Whether this transaction began (rather than joined an open one).
    bool began() const { return m_began; }

private:
    sqlite3* m_db;
    bool m_began;
};

// The error text of the last failed call on `db`, with its code.
QString lastError(sqlite3* db);

// Throws EDatabaseError with `what` and SQLite's own text when rc is an error.
void check(sqlite3* db, int rc, const QString& what);

void execute(sqlite3* db, const QString& sql);

// The names of a table's columns as the file stores them.
QSet<QString> columnNames(sqlite3* db, const QString& table);

// The message of a failed operation on a table file, in the engine's words.
// The file of a connection's main database; empty for one in memory.
QString fileOf(sqlite3* db);
QString describe(int rc, const QString& fileName, const QString& detail);

} // namespace Sqlite

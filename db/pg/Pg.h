#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;

// A book on a PostgreSQL server, at the level of libpq: a connection, the
// results of statements with their values bound as parameters (never
// pasted into the text), and a transaction that rolls back unless it is
// committed. Messages are German and name the server and the database,
// never a password.
namespace Pg
{

// What asks the user for the password of a connection that needs one and
// finds none in ~/.pgpass: given the target as messages name it, the
// password, empty when the user gives none. The password is kept in this
// process's memory only, for connecting anew, and never written anywhere.
using PasswordAsker = std::function<QString(const QString& target)>;
void setPasswordAsker(PasswordAsker asker);
// The password the user gave for the server and role of `connection` in
// this run; empty when none was asked (~/.pgpass, no password needed).
QByteArray knownPassword(const QString& connection);

// The connection's target as messages name it: „buch auf /run/… (anna)“.
// `connection` is a libpq connection string or URI.
QString shown(const QString& connection);
// The database `connection` names, read without connecting; empty when it
// names none itself (a service's, the server's default).
QString databaseNamed(const QString& connection);

class Result
{
public:
    Result() = default;
    explicit Result(pg_result* r);
    ~Result();
    Result(Result&&) noexcept;
    Result& operator=(Result&&) noexcept;

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    qint64 integer(int row, int column) const;
    // A bytea value, decoded.
    QByteArray bytes(int row, int column) const;
    // A value's text as the server sent it, valid as long as the result.
    QByteArrayView raw(int row, int column) const;
    // Whether a column holds numbers (integers or reals).
    bool numeric(int column) const;
    // The number of rows a command changed.
    qint64 changed() const;

private:
    pg_result* m_r = nullptr;
};

// A statement with its parameters, for several sent at once.
struct Statement {
    QString sql;
    QVector<QVariant> parameters = {};
};

class Connection
{
public:
    // Connects; throws EDatabaseError naming the target when it cannot.
    explicit Connection(const QString& connection);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one statement with its parameters ($1, $2, …): texts as text,
    // integers and reals as their text, QByteArray as bytea, a null
    // QVariant as NULL. Throws EDatabaseError with the server's SQLSTATE
    // as the code (the five characters as an integer in base 36).
    Result exec(const QString& sql, const QVector<QVariant>& parameters = {});
    // Runs the statements one after the other, sent together and answered
    // together (one round trip to the server); their results in order.
    // Throws as exec does for the first that fails; those after it are not
    // run.
    std::vector<Result> execAll(const std::vector<Statement>& statements);
    // The SQLSTATE of the error last thrown ("40001"), empty for none.
    const QString& lastState() const { return m_lastState; }
    const QString& target() const { return m_target; }
    // Whether the connection was lost with the error last thrown: the
    // server ended it, or it broke.
    bool lost() const { return m_lost; }
    // Whether a transaction is open on it.
    bool inTransaction() const;
    // The server process serving this connection.
    int backendPid() const;

    // A notification another session sent with NOTIFY on a channel this
    // connection listens to (LISTEN), delivered once its transaction
    // committed.
    struct Notification {
        QString channel;
        QString payload;
        int sender = 0; // the sending session's server process
    };
    // The notifications that arrived, waiting up to `waitMs` for the
    // first; none when none came. Throws EDatabaseError when the
    // connection is lost.
    QVector<Notification> notifications(int waitMs);

private:
    [[noreturn]] void fail(pg_result* r);

    pg_conn* m_c = nullptr;
    QString m_target;
    QString m_lastState;
    bool m_lost = false;
};

// BEGIN … COMMIT; the destructor rolls back what was not committed and
// throws nothing.
class Transaction
{
public:
    // `begin` empty: the caller's first statement begins it (sent together
    // with others).
    explicit Transaction(Connection& c, const QString& begin = QStringLiteral("BEGIN"));
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    // Runs `before` and commits, all in one round trip; the results of
    // `before`.
    std::vector<Result> commit(std::vector<Statement> before);

private:
    Connection& m_c;
    bool m_open = true;
};

// A SQLSTATE as the integer an EDatabaseError carries.
int stateCode(const QString& state);

// The same connection to another database on the same server, as a
// key=value connection string (a URI or a service is taken apart).
QString withDatabase(const QString& connection, const QString& database);

} // namespace Pg

/*
 * Wraps libpq for the book's server. Connection strings are taken apart with PQconninfoParse to
 * name targets and to build variants. Connection opens a session, asking at most once for a
 * password and caching it per server and role, runs statements with bound parameters singly or
 * pipelined, and turns each failure into an EDatabaseError carrying the SQLSTATE as its code.
 * Result owns one pg_result and reads its text-format values. Transaction sends BEGIN, COMMIT, or,
 * when destroyed still open, ROLLBACK through the same Connection. The password cache and asker
 * are shared by the whole process behind one mutex.
 */
#include "Pg.h"

#include "base/Errors.h"

#include <QHash>
#include <cstdlib>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>

namespace Pg
{

namespace
{

// The parts of a connection string that name where it goes.
struct Parts {
    QString host, port, dbname, user, service;
};

// A string libpq cannot parse yields all-empty parts, and its error text is freed unreported. Only
// options the string actually sets carry a value.
Parts partsOf(const QString& connection)
{
    Parts p;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.toUtf8().constData(), &error);
    if (error)
        PQfreemem(error);
    if (!options)
        return p;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString value = QString::fromUtf8(o->val);
        const QByteArray key(o->keyword);
        // host and hostaddr both feed host, and the first one seen with a value is kept.
        if (key == "host" || key == "hostaddr")
            p.host = p.host.isEmpty() ? value : p.host;
        else if (key == "port")
            p.port = value;
        else if (key == "dbname")
            p.dbname = value;
        else if (key == "user")
            p.user = value;
        else if (key == "service")
            p.service = value;
    }
    PQconninfoFree(options);
    return p;
}

// libpq's own message without its trailing line break.
QString trimmed(const char* message)
{
    return QString::fromUtf8(message).trimmed();
}

} // namespace

QString databaseNamed(const QString& connection)
{
    return partsOf(connection).dbname;
}

QString shown(const QString& connection)
{
    const Parts p = partsOf(connection);
    // For example, dbname buch, host db1, port 5432 and user kasse give „buch auf db1:5432
    // (kasse)“. With neither dbname nor service set, the text names the server's default database.
    QString where = !p.dbname.isEmpty()    ? p.dbname
                    : !p.service.isEmpty() ? QStringLiteral("Dienst %1").arg(p.service)
                                           : QStringLiteral("(Standarddatenbank)");
    if (!p.host.isEmpty())
        where +=
            QStringLiteral(" auf ") + p.host + (p.port.isEmpty() ? QString() : QLatin1Char(':') + p.port);
    if (!p.user.isEmpty())
        where += QStringLiteral(" (") + p.user + QLatin1Char(')');
    return QStringLiteral("„%1“").arg(where);
}

QString withDatabase(const QString& connection, const QString& database)
{
    // Backslashes and single quotes are escaped and the value is quoted, as libpq's key=value
    // syntax requires, so values with spaces or quotes survive.
    const auto quotedValue = [](QString v) {
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + v + QLatin1Char('\'');
    };
    QStringList parts;
    char* error = nullptr;
    // Every set option except dbname is copied, so a URI or service string comes out as key=value
    // pairs with the new dbname last. A string that does not parse leaves only the dbname part.
    if (PQconninfoOption* options = PQconninfoParse(connection.toUtf8().constData(), &error)) {
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (o->val && qstrcmp(o->keyword, "dbname") != 0)
                parts << QString::fromUtf8(o->keyword) + QLatin1Char('=') +
                             quotedValue(QString::fromUtf8(o->val));
        PQconninfoFree(options);
    }
    if (error)
        PQfreemem(error);
    parts << QStringLiteral("dbname=") + quotedValue(database);
    return parts.join(QLatin1Char(' '));
}

int stateCode(const QString& state)
{
    bool ok = false;
    // SQLSTATE characters are digits and capital letters, so base 36 reads all five; "40001" gives
    // 4·36⁴ + 1 = 6718465. Empty or non-base-36 text gives 0.
    const int code = state.toInt(&ok, 36);
    return ok ? code : 0;
}

Result::Result(pg_result* r) : m_r(r) {}

Result::~Result()
{
    if (m_r)
        PQclear(m_r);
}

// A move hands over ownership of the pg_result. The moved-from Result is left empty and reads as
// zero rows.
Result::Result(Result&& other) noexcept : m_r(other.m_r)
{
    other.m_r = nullptr;
}

Result& Result::operator=(Result&& other) noexcept
{
    if (this != &other) {
        if (m_r)
            PQclear(m_r);
        m_r = other.m_r;
        other.m_r = nullptr;
    }
    return *this;
}

int Result::rows() const
{
    return m_r ? PQntuples(m_r) : 0;
}

int Result::columns() const
{
    return m_r ? PQnfields(m_r) : 0;
}

bool Result::isNull(int row, int column) const
{
    // An empty Result reports every cell as null, so text() gives an empty string and integer()
    // gives 0 without calling libpq.
    return !m_r || PQgetisnull(m_r, row, column);
}

QString Result::text(int row, int column) const
{
    return isNull(row, column)
               ? QString()
               : QString::fromUtf8(PQgetvalue(m_r, row, column), PQgetlength(m_r, row, column));
}

qint64 Result::integer(int row, int column) const
{
    return isNull(row, column) ? 0 : std::strtoll(PQgetvalue(m_r, row, column), nullptr, 10);
}

QByteArray Result::bytes(int row, int column) const
{
    if (isNull(row, column))
        return {};
    size_t n = 0;
    // Results are requested in text format, so bytea arrives escaped and is decoded here. libpq's
    // decoded buffer is freed once it has been copied.
    unsigned char* raw =
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(m_r, row, column)), &n);
    if (!raw)
        return {};
    QByteArray out(reinterpret_cast<const char*>(raw), qsizetype(n));
    PQfreemem(raw);
    return out;
}

QByteArrayView Result::raw(int row, int column) const
{
    return isNull(row, column) ? QByteArrayView()
                               : QByteArrayView(PQgetvalue(m_r, row, column), PQgetlength(m_r, row, column));
}

bool Result::numeric(int column) const
{
    switch (m_r ? PQftype(m_r, column) : 0) {
    case 20:   // bigint
    case 21:   // smallint
    case 23:   // integer
    case 700:  // real
    case 701:  // double precision
    case 1700: // numeric
        return true;
    default:
        return false;
    }
}

qint64 Result::changed() const
{
    // PQcmdTuples gives an empty string for commands that report no row count, and that reads as
    // 0.
    return m_r ? QByteArray(PQcmdTuples(m_r)).toLongLong() : 0;
}

namespace
{

// One mutex guards both the asker and the password cache, which every Connection in the process
// reads.
std::mutex passwordsLock;
PasswordAsker passwordAsker;
QHash<QString, QByteArray> passwords; // by server and user, as the user gave them

// Whose password: the server and the role (a role's password holds for
// each database on its server).
QString passwordKey(const QString& connection)
{
    const Parts p = partsOf(connection);
    // The database is not part of the key, so one password serves every database of that role on
    // that server. An unset host, port or user stays an empty part.
    return p.host + QLatin1Char('\n') + p.port + QLatin1Char('\n') + p.user;
}

pg_conn* connectWith(const QByteArray& connection, const QByteArray& password)
{
    // With expand_dbname set to 1, libpq reads the whole connection string from the dbname entry,
    // and the password given beside it applies on top.
    const char* keys[] = {"dbname", "password", nullptr};
    const char* values[] = {connection.constData(), password.constData(), nullptr};
    return PQconnectdbParams(keys, values, 1);
}

} // namespace

QByteArray knownPassword(const QString& connection)
{
    const std::lock_guard<std::mutex> hold(passwordsLock);
    return passwords.value(passwordKey(connection));
}

void setPasswordAsker(PasswordAsker asker)
{
    const std::lock_guard<std::mutex> hold(passwordsLock);
    passwordAsker = std::move(asker);
}

Connection::Connection(const QString& connection) : m_target(shown(connection))
{
    const QByteArray utf8 = connection.toUtf8();
    QByteArray password;
    PasswordAsker asker;
    {
        const std::lock_guard<std::mutex> hold(passwordsLock);
        // The password and asker are copied under the lock, so the asker can wait on the user
        // without holding it.
        password = passwords.value(passwordKey(connection));
        asker = passwordAsker;
    }
    // Without a cached password, libpq connects on the string alone and may find a password in
    // ~/.pgpass.
    m_c = password.isEmpty() ? PQconnectdb(utf8.constData()) : connectWith(utf8, password);
    // A password that ~/.pgpass does not hold is asked for, once.
    if (m_c && PQstatus(m_c) != CONNECTION_OK && PQconnectionNeedsPassword(m_c) && password.isEmpty() &&
        asker) {
        // An empty answer keeps the failed first connection, and its error becomes the message
        // below.
        password = asker(m_target).toUtf8();
        if (!password.isEmpty()) {
            PQfinish(m_c);
            m_c = connectWith(utf8, password);
            if (m_c && PQstatus(m_c) == CONNECTION_OK) {
                const std::lock_guard<std::mutex> hold(passwordsLock);
                // Only a password that produced a working connection is cached.
                passwords.insert(passwordKey(connection), password);
            }
        }
    }
    password.fill('\0');
    if (!m_c || PQstatus(m_c) != CONNECTION_OK) {
        QString why = m_c ? trimmed(PQerrorMessage(m_c)) : QStringLiteral("kein Speicher");
        // The server's words, English or German, for a database shut to all.
        if (why.contains(QLatin1String("not currently accepting connections")) ||
            why.contains(QStringLiteral("akzeptiert gegenwärtig keine Verbindungen")))
            why += QStringLiteral("\nDas Buch wird gerade zurückgespielt, oder ein Zurückspielen wurde "
                                  "abgebrochen; dann öffnet es die nächste Sicherung mit Rendalix_Sichern "
                                  "wieder.");
        if (m_c)
            PQfinish(m_c);
        m_c = nullptr;
        throw EDatabaseError(
            QStringLiteral("Keine Verbindung zum Quittungsbuch %1 auf dem Server: %2").arg(m_target, why));
    }
    // Texts are sent and read as UTF-8, matching the toUtf8 and fromUtf8 calls throughout this
    // file.
    PQsetClientEncoding(m_c, "UTF8");
    // The server's notices ("skipping", "already a member") are no message
    // of ours; its errors are.
    PQsetNoticeProcessor(
        m_c, [](void*, const char*) {}, nullptr);
}

Connection::~Connection()
{
    if (m_c)
        PQfinish(m_c);
}

namespace
{

// A statement's parameters as libpq takes them: texts as text, bytes as
// binary, NULL as no value.
struct Parameters {
    // values owns the bytes that pointers point into. All four vectors are sized once up front, so
    // no element moves after its pointer has been taken.
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
    std::vector<int> lengths, formats;

    explicit Parameters(const QVector<QVariant>& parameters)
        : values(size_t(parameters.size())), pointers(size_t(parameters.size()), nullptr),
          lengths(size_t(parameters.size()), 0), formats(size_t(parameters.size()), 0)
    {
        for (qsizetype i = 0; i < parameters.size(); ++i) {
            const QVariant& v = parameters[i];
            const size_t k = size_t(i);
            // A null parameter keeps its nullptr pointer and length 0, which libpq sends as SQL
            // NULL.
            if (v.isNull())
                continue;
            if (v.typeId() == QMetaType::QByteArray) {
                values[k] = v.toByteArray();
                formats[k] = 1; // binary: the bytes as they are
            } else if (v.typeId() == QMetaType::Double) {
                // Seventeen significant digits let the server read back exactly the same double.
                values[k] = QByteArray::number(v.toDouble(), 'g', 17);
            } else {
                values[k] = v.toString().toUtf8();
            }
            pointers[k] = values[k].constData();
            lengths[k] = int(values[k].size());
        }
    }
    int count() const { return int(values.size()); }
};

bool succeeded(pg_result* r)
{
    // A null result counts as a fatal error.
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

} // namespace

Result Connection::exec(const QString& sql, const QVector<QVariant>& parameters)
{
    const Parameters p(parameters);
    // Earlier error state is cleared, so lastState() and lost() describe only this call.
    m_lastState.clear();
    m_lost = false;
    pg_result* r = PQexecParams(m_c, sql.toUtf8().constData(), p.count(), nullptr, p.pointers.data(),
                                p.lengths.data(), p.formats.data(), 0);
    if (succeeded(r))
        return Result(r);
    fail(r);
}

std::vector<Result> Connection::execAll(const std::vector<Statement>& statements)
{
    m_lastState.clear();
    m_lost = false;
    // If pipeline mode cannot be entered, the statements run one by one through exec. exec throws
    // at the first failure, so later statements are not run in that case either.
    if (PQenterPipelineMode(m_c) != 1) {
        std::vector<Result> out;
        for (const Statement& s : statements)
            out.push_back(exec(s.sql, s.parameters));
        return out;
    }
    bool sent = true;
    for (const Statement& s : statements) {
        const Parameters p(s.parameters);
        // After one send fails, the rest are skipped, and sent being false also skips reading
        // results.
        sent = sent && PQsendQueryParams(m_c, s.sql.toUtf8().constData(), p.count(), nullptr,
                                         p.pointers.data(), p.lengths.data(), p.formats.data(), 0) == 1;
    }
    sent = sent && PQpipelineSync(m_c) == 1;
    // Each statement's result, then the end of its results; the first that
    // failed is kept, those after it were not run.
    std::vector<Result> out;
    pg_result* failed = nullptr;
    for (size_t i = 0; sent && i < statements.size(); ++i) {
        pg_result* r = PQgetResult(m_c);
        if (!r) {
            sent = false;
            break;
        }
        // In pipeline mode a null from PQgetResult ends one statement's results. Reading until
        // that null keeps the next iteration on the next statement.
        while (pg_result* more = PQgetResult(m_c))
            PQclear(more);
        // Statements after a failure come back as PGRES_PIPELINE_ABORTED and are cleared. Only the
        // first real failure is kept for fail().
        if (failed || !succeeded(r)) {
            if (!failed && PQresultStatus(r) != PGRES_PIPELINE_ABORTED)
                failed = r;
            else
                PQclear(r);
            continue;
        }
        out.emplace_back(r);
    }
    // The end of the pipeline.
    while (sent) {
        pg_result* r = PQgetResult(m_c);
        if (!r)
            break;
        const bool end = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (end)
            break;
    }
    // If leaving is refused because results remain, they are drained and leaving is tried again.
    if (PQexitPipelineMode(m_c) != 1) {
        while (pg_result* r = PQgetResult(m_c))
            PQclear(r);
        PQexitPipelineMode(m_c);
    }
    // fail() takes the kept result, or with none uses the connection's message, and throws. The
    // results already in out are freed as the exception unwinds.
    if (failed || !sent)
        fail(failed);
    return out;
}

void Connection::fail(pg_result* r)
{
    // A null result leaves the state empty, giving code 0 and the connection's own message.
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    m_lastState = state ? QString::fromLatin1(state) : QString();
    const QString why = r && PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)
                            ? QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY))
                            : trimmed(PQerrorMessage(m_c));
    if (r)
        PQclear(r);
    // A connection the server ended (an administrator, a restart) or that
    // broke: the write is not done, and the seat must connect anew.
    m_lost = PQstatus(m_c) != CONNECTION_OK || m_lastState.startsWith(QLatin1String("08")) ||
             m_lastState.startsWith(QLatin1String("57P"));
    const bool lost = m_lost;
    // Another seat (or a program of the administrator's) holds what this
    // statement needs for longer than it waits (lock_timeout).
    if (m_lastState == QLatin1String("55P03"))
        throw EDatabaseError(
            QStringLiteral("Das Quittungsbuch %1 ist gerade von einem anderen Platz oder Programm "
                           "gesperrt; es wurde nichts geändert. Versuchen Sie es gleich noch "
                           "einmal.")
                .arg(m_target),
            stateCode(m_lastState));
    throw EDatabaseError(
        lost ? QStringLiteral("Die Verbindung zum Quittungsbuch %1 ist unterbrochen: %2").arg(m_target, why)
             : QStringLiteral("Der Server des Quittungsbuchs %1 lehnt ab: %2 (%3)")
                   .arg(m_target, why, m_lastState),
        stateCode(m_lastState));
}

bool Connection::inTransaction() const
{
    // Every status except idle counts, including a failed transaction awaiting rollback and an
    // unknown status.
    return PQtransactionStatus(m_c) != PQTRANS_IDLE;
}

int Connection::backendPid() const
{
    return PQbackendPID(m_c);
}

QVector<Connection::Notification> Connection::notifications(int waitMs)
{
    QVector<Notification> out;
    const auto collect = [&] {
        // A failed read means the connection broke, so lost() reports true before the throw.
        if (!PQconsumeInput(m_c)) {
            m_lost = true;
            throw EDatabaseError(QStringLiteral("Die Verbindung zum Quittungsbuch %1 ist unterbrochen: %2")
                                     .arg(m_target, trimmed(PQerrorMessage(m_c))));
        }
        while (PGnotify* n = PQnotifies(m_c)) {
            out.append({QString::fromUtf8(n->relname), QString::fromUtf8(n->extra), n->be_pid});
            PQfreemem(n);
        }
    };
    collect();
    // The socket is polled only when nothing was already queued, and only once, for up to waitMs.
    // Incoming data that holds no notification still returns an empty list.
    if (out.isEmpty() && waitMs > 0) {
        pollfd p{PQsocket(m_c), POLLIN, 0};
        if (::poll(&p, 1, waitMs) > 0)
            collect();
    }
    return out;
}

Transaction::Transaction(Connection& c, const QString& begin) : m_c(c)
{
    // An empty begin sends nothing, so the transaction opens with the caller's first statement.
    if (!begin.isEmpty())
        m_c.exec(begin);
}

Transaction::~Transaction()
{
    // m_open turns false only after COMMIT has returned. A COMMIT that threw is therefore still
    // followed by a ROLLBACK here, whose own error is swallowed.
    if (!m_open)
        return;
    try {
        m_c.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
        // A lost connection has rolled back on the server already.
    }
}

void Transaction::commit()
{
    m_c.exec(QStringLiteral("COMMIT"));
    m_open = false;
}

std::vector<Result> Transaction::commit(std::vector<Statement> before)
{
    // COMMIT rides last in the same pipeline. If any statement fails, COMMIT is not run, execAll
    // throws, m_open stays true and the destructor rolls back.
    before.push_back({QStringLiteral("COMMIT")});
    std::vector<Result> out = m_c.execAll(before);
    m_open = false;
    // Dropping COMMIT's own result leaves one result for each statement in before.
    out.pop_back();
    return out;
}

} // namespace Pg

/*
 * Wraps SQLite's connection, statement and transaction handles so that each is finalized, closed
 * or rolled back when it goes out of scope, and turns failures into German messages. Statement
 * prepares one SQL statement, binds QVariants and reads columns back by storage class. Every
 * failure throws EDatabaseError carrying the engine's code and a text from describe. describe
 * names the table through Schema::shownTable, using the main file name that fileOf takes from the
 * connection. Transaction begins only when it is immediate or when no transaction is already open,
 * so a nested deferred one joins the outer one.
 */
#include "Sqlite.h"

#include "Schema.h"

#include "base/Errors.h"

#include <QFile>
#include <utility>

namespace Sqlite
{

Statement::Statement(sqlite3* db, const QString& sql) : m_db(db)
{
    const QByteArray utf8 = sql.toUtf8();
    // The byte length is passed explicitly; with a null tail pointer, only the first statement in
    // `sql` is compiled.
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        m_stmt = nullptr;
        throw EDatabaseError(describe(rc, fileOf(db), lastError(db)), rc);
    }
}

Statement::~Statement()
{
    // Finalizing a null handle does nothing, so default-constructed and moved-from statements are
    // destroyed without harm.
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt)
{
    other.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // Finalizes its own handle before taking over the other's.
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

void Statement::bind(int index, const QVariant& value)
{
    if (value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    // Bool and unsigned values go in as int64. Everything unlisted goes in as UTF-8 text, so a
    // QDate is stored as its ISO text.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_stmt, index, value.toDouble());
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(m_stmt, index, value.toLongLong());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local array dies at the end of
        // this block.
        sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray utf8 = value.toString().toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    }
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The message is read before the reset, which readies the statement for another run.
    const QString detail = lastError(m_db);
    sqlite3_reset(m_stmt);
    throw EDatabaseError(describe(rc, fileOf(m_db), detail), rc);
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    // A reset keeps the bindings, so they are cleared here to NULL.
    sqlite3_clear_bindings(m_stmt);
}

void Statement::exec()
{
    while (step()) {
    }
    // Any rows are discarded; the bindings stay, so the statement can run again as it is.
    sqlite3_reset(m_stmt);
}

QVariant Statement::value(int col) const
{
    // Converts by the storage class of the current row's value, not by the declared type; text
    // falls to the default case.
    switch (sqlite3_column_type(m_stmt, col)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, col)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, col));
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, col)),
                                   sqlite3_column_bytes(m_stmt, col)));
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, col)));
    }
    }
}

QString lastError(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

void check(sqlite3* db, int rc, const QString& what)
{
    // ROW and DONE count as success, so a step's code can be passed straight in.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw EDatabaseError(describe(rc, what, lastError(db)), rc);
}

QSet<QString> columnNames(sqlite3* db, const QString& table)
{
    QSet<QString> out;
    // The table name is bound as a parameter, so it needs no quoting.
    Statement info(db, QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
    info.bind(1, table);
    while (info.step())
        out.insert(info.value(0).toString());
    return out;
}

void execute(sqlite3* db, const QString& sql)
{
    char* err = nullptr;
    // sqlite3_exec runs every statement in the string, which lets a trigger's BEGIN … END body
    // pass in one call.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    const QString detail = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        throw EDatabaseError(describe(rc, fileOf(db), detail), rc);
}

Transaction::Transaction(sqlite3* db, Kind kind)
    : m_db(db), m_began(db && (kind == Immediate || sqlite3_get_autocommit(db) != 0))
{
    if (m_began)
        execute(db, kind == Immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_began(std::exchange(other.m_began, false))
{
}

Transaction::~Transaction()
{
    // SQLite may have ended the transaction itself after an error.
    if (m_began && m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    if (!m_began || !m_db)
        return;
    execute(m_db, QStringLiteral("COMMIT"));
    // Cleared only after a successful COMMIT, so a failed one leaves the rollback to the
    // destructor.
    m_began = false;
}

void Connection::open(const QString& path, int flags, int busyTimeoutMs)
{
    // SQLite may set m_db even when opening fails; the destructor then closes it.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK)
        throw EDatabaseError(describe(rc, path, m_db ? lastError(m_db) : QString()), rc);
    // Extended codes are why describe masks rc with 0xff.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
}

QString fileOf(sqlite3* db)
{
    // The main database of an in-memory connection has an empty name, which is treated the same as
    // none.
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    return name && *name ? QFile::decodeName(name) : QString();
}

QString describe(int rc, const QString& fileName, const QString& detail)
{
    QString text;
    const QString table = fileName.isEmpty() ? QStringLiteral("Tabelle") : Schema::shownTable(fileName);
    const QString file = fileName.isEmpty() ? QString() : QStringLiteral(" ") + Schema::shownPath(fileName);
    // Extended codes fold into their base code, e.g. 517 & 0xff is 5, SQLITE_BUSY.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = QStringLiteral("Die %1 ist von einem anderen Programm gesperrt").arg(table);
        break;
    case SQLITE_NOTADB:
        text =
            table.startsWith(QStringLiteral("Tabelle „")) || fileName.isEmpty()
                ? QStringLiteral("Die Datei%1 ist keine Tabelle").arg(file)
                : QStringLiteral("An der Stelle der %1 liegt eine Datei, die keine Tabelle ist").arg(table);
        break;
    case SQLITE_CORRUPT:
        text = QStringLiteral("Die %1 ist beschädigt").arg(table);
        break;
    case SQLITE_CANTOPEN:
        text = QStringLiteral("Die %1 kann nicht geöffnet werden").arg(table);
        break;
    case SQLITE_READONLY:
        text = QStringLiteral("Die %1 ist schreibgeschützt").arg(table);
        break;
    case SQLITE_FULL:
        text = QStringLiteral("Der Datenträger ist voll; die %1 wurde nicht geändert").arg(table);
        break;
    case SQLITE_IOERR:
        text = QStringLiteral("Schreib- oder Lesefehler bei der %1").arg(table);
        break;
    case SQLITE_CONSTRAINT:
        text = QStringLiteral("Schlüsselverletzung");
        break;
    default:
        // Only this fallback adds the engine's own text.
        text = QStringLiteral("Fehler der Datenbank%1").arg(file);
        if (!detail.isEmpty())
            text += QStringLiteral(" (%1)").arg(detail);
    }
    return text;
}

} // namespace Sqlite

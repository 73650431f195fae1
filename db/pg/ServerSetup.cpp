/*
 * Sets up a receipt book in an empty PostgreSQL database and fills it from a folder book. `create`
 * refuses a database holding anything, makes the owner and seat roles, runs the book's creation
 * statements, installs two trigger functions that keep every journal append-only and chained, then
 * gives all tables to the owner role and grants the seat role what it needs. `addSeat` gives an
 * existing or new login role the seat role. `moveFolder` locks and audits the folder book, then,
 * inside one server transaction, copies each table with `copyTable`, appends an "Übernahme" entry
 * and runs `ServerCheck` on the result. Both `addSeat` and `moveFolder` expect a book made by
 * `create`; any throw before `t.commit()` leaves the server transaction uncommitted.
 */
#include "ServerSetup.h"

#include "Pg.h"
#include "ServerBook.h"
#include "ServerCheck.h"
#include "base/Errors.h"
#include "db/Backup.h"
#include "db/BookAudit.h"
#include "db/Collation.h"
#include "db/Schema.h"
#include "db/Sqlite.h"
#include "db/journal/JournalTable.h"
#include "platform/BookLock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace ServerSetup
{

namespace
{

// The schema-qualified name of the journal table that belongs to `def`.
QString journalOf(const TTableDef& def)
{
    return TServerBook::qualified(def, QString::fromLatin1(JournalTable::Name));
}

QString qualified(const TTableDef& def, const QString& table)
{
    return TServerBook::qualified(def, table);
}

// The current database's name, from which both role names are derived.
QString databaseOf(Pg::Connection& c)
{
    return c.exec(QStringLiteral("SELECT current_database()")).text(0, 0);
}

// The role name goes in as parameter `$1`, never spliced into the statement text.
bool roleExists(Pg::Connection& c, const QString& role)
{
    return c.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), {role}).rows() > 0;
}

// Refuses a database that holds anything but the server's own catalogues.
void refuseIfNotEmpty(Pg::Connection& c)
{
    // `to_regclass` yields NULL when no relation named rendalix_buch is visible, and the server
    // prints a boolean true as "t". This test runs first so that a database already holding a book
    // gets its own message rather than the table count.
    if (c.exec(QStringLiteral("SELECT to_regclass('rendalix_buch') IS NOT NULL")).text(0, 0) ==
        QLatin1String("t"))
        throw EDatabaseError(
            QStringLiteral("Die Datenbank %1 enthält bereits ein Quittungsbuch; es bleibt unverändert.")
                .arg(c.target()));
    // Counts ordinary, partitioned and foreign tables, views, materialized views and sequences
    // outside the system schemas. Indexes and TOAST relations are not counted.
    const qint64 tables =
        c.exec(QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                              "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT "
                              "LIKE 'pg_toast%' AND c.relkind IN ('r', 'v', 'm', 'S', 'f', 'p')"))
            .integer(0, 0);
    if (tables > 0)
        throw EDatabaseError(
            QStringLiteral("Die Datenbank %1 ist nicht leer (%2 Tabellen); ein Quittungsbuch wird "
                           "nur in einer leeren Datenbank angelegt.")
                .arg(c.target())
                .arg(tables));
}

// A value of the folder book as a parameter for the server: a day stored
// as empty text is no day.
QVariant parameter(const TFieldDef& f, const QVariant& v)
{
    // Only date fields are affected: an empty string becomes a null QVariant and so is stored as
    // NULL. An empty text in any other field stays an empty text.
    if (f.type == ftDate && v.typeId() == QMetaType::QString && v.toString().isEmpty())
        return {};
    return v;
}

// Copies one table's records and journal; returns the folder's journal tip.
JournalTable::Tip copyTable(Pg::Connection& c, sqlite3* db, const TTableDef& def)
{
    const QString key = TServerBook::keyOf(def);
    const QStringList fields = TServerBook::valueFields(def);
    const QStringList sortKeyed = Schema::sortKeyedFields(def);
    // The column list is the key, then the value fields, then each sort-keyed field's key column.
    // Each tuple below binds the number, the fields other than the autoinc one, and then the sort
    // keys, in that same order.
    QStringList names{Schema::quoted(key)};
    for (const QString& f : fields)
        names << Schema::quoted(f);
    for (const QString& f : sortKeyed)
        names << Schema::quoted(Schema::sortKeyColumn(f));
    // The state query puts the rowid in column 0 and field i in column i+1. So a sort-keyed field
    // at index 2 of `def.fields` is read from column 3.
    QList<int> sortKeyColumns; // where each sort-keyed field's text is in a row
    for (const QString& f : sortKeyed)
        for (int i = 0; i < def.fields.size(); ++i)
            if (def.fields[i].name == f)
                sortKeyColumns << i + 1;
    // Rows in slices, each slice one statement.
    constexpr int Slice = 500;
    Sqlite::Statement rows(db, JournalTable::stateQuery(db, def, QStringLiteral("ORDER BY rowid")));
    qint64 lastKey = 0;
    // The inner loop stops after 500 rows or when `step()` fails; a failed step sets `more` to
    // false and ends the outer loop too. Each slice is one INSERT whose parameters run from $1
    // upwards. With 3 fields besides the autoinc one and one sort key, a row binds 5 parameters,
    // so a full slice binds 2500.
    for (bool more = true; more;) {
        QVector<QVariant> parameters;
        QStringList tuples;
        for (int n = 0; n < Slice && (more = rows.step()); ++n) {
            QStringList places;
            const qint64 rowid = rows.int64(0);
            // Tracks the highest rowid copied. It is raised later to SQLite's own sequence value
            // and then stored as the head's last number.
            lastKey = std::max(lastKey, rowid);
            parameters << rowid;
            places << QStringLiteral("$%1").arg(parameters.size());
            for (int i = 0; i < def.fields.size(); ++i) {
                if (def.fields[i].type == ftAutoInc)
                    continue;
                parameters << parameter(def.fields[i], rows.value(i + 1));
                places << QStringLiteral("$%1").arg(parameters.size());
            }
            for (const int column : sortKeyColumns) {
                const QVariant text = rows.value(column);
                // The sort key is computed here from the field's text. A NULL text gives a NULL
                // key.
                parameters << (text.isNull() ? QVariant() : QVariant(Collation::sortKey(text.toString())));
                places << QStringLiteral("$%1").arg(parameters.size());
            }
            tuples << QLatin1Char('(') + places.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        // When the row count is 0 or a multiple of 500, the last pass collects no tuples and sends
        // no statement.
        if (!tuples.isEmpty())
            c.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                       .arg(qualified(def, def.sqlName), names.join(QStringLiteral(", ")),
                            tuples.join(QStringLiteral(", "))),
                   parameters);
    }
    // The last number given: a deleted newest receipt's number is not given again.
    if (Sqlite::columnNames(db, QStringLiteral("sqlite_sequence")).contains(QStringLiteral("seq"))) {
        // sqlite_sequence has a row only for a table that has handed out an AUTOINCREMENT number;
        // without one, `step()` fails and `lastKey` stays as it is. Example: rows 1 to 10 remain
        // after receipt 11 was deleted, and seq is 11, so `letzte_nr` becomes 11.
        Sqlite::Statement seq(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?1"));
        seq.bind(1, def.sqlName);
        if (seq.step())
            lastKey = std::max(lastKey, seq.int64(0));
    }
    // Every table's head gets its last number, whether or not the table is journaled.
    c.exec(QStringLiteral("UPDATE %1 SET letzte_nr = $1").arg(qualified(def, QStringLiteral("kopf"))),
           {lastKey});
    if (!def.journaled)
        return {};

    // The entries as they were written, under their writers' names: the
    // check of each new entry waits until they are in.
    c.exec(QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER protokoll_anhaengen").arg(journalOf(def)));
    // The nine columns are read in the journal's column order because the INSERT below names no
    // columns. The entries are read by ascending number, so the chain arrives in sequence.
    Sqlite::Statement entries(db,
                              QStringLiteral("SELECT \"Eintrag\", \"Zeit\", \"Benutzer\", \"Art\", \"Nr\", "
                                             "\"Bestand\", \"Daten\", \"Hash\", \"Bezug\" FROM %1 ORDER BY "
                                             "\"Eintrag\"")
                                  .arg(Schema::quoted(QString::fromLatin1(JournalTable::Name))));
    for (bool more = true; more;) {
        QVector<QVariant> parameters;
        QStringList tuples;
        for (int n = 0; n < Slice && (more = entries.step()); ++n) {
            QStringList places;
            for (int col = 0; col < 9; ++col) {
                parameters << entries.value(col);
                places << QStringLiteral("$%1").arg(parameters.size());
            }
            tuples << QLatin1Char('(') + places.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        if (!tuples.isEmpty())
            c.exec(QStringLiteral("INSERT INTO %1 VALUES %2")
                       .arg(journalOf(def), tuples.join(QStringLiteral(", "))),
                   parameters);
    }
    // From here on, every append is checked again. `moveFolder`'s "Übernahme" entry comes after
    // this line and so must pass the trigger.
    c.exec(QStringLiteral("ALTER TABLE %1 ENABLE TRIGGER protokoll_anhaengen").arg(journalOf(def)));
    // The count and hash of the folder journal's newest entry.
    const JournalTable::Tip tip = JournalTable::tip(db);
    // "Bestand" of the newest entry is the record count after it. With an empty journal, the tip's
    // count of 0 matches no entry, so `records` stays 0.
    Sqlite::Statement counted(db, QStringLiteral("SELECT \"Bestand\" FROM %1 WHERE \"Eintrag\" = ?1")
                                      .arg(Schema::quoted(QString::fromLatin1(JournalTable::Name))));
    counted.bindInt64(1, tip.count);
    const qint64 records = counted.step() ? counted.int64(0) : 0;
    // The head must agree with the journal as `ServerCheck` reads it: entry count, records and
    // newest hash.
    c.exec(QStringLiteral("UPDATE %1 SET eintraege = $1, bestand = $2, hash = $3")
               .arg(qualified(def, QStringLiteral("kopf"))),
           {tip.count, records, tip.hash});
    // The Festschreibung the folder book has.
    const Pg::Result fixed = c.exec(
        QStringLiteral("SELECT \"Eintrag\", \"Zeit\", \"Daten\" FROM %1 WHERE \"Nr\" = 0 AND \"Art\" = %2 "
                       "ORDER BY \"Eintrag\" DESC LIMIT 1")
            .arg(journalOf(def))
            .arg(int(ChangeJournal::Kind::Festschreibung)));
    // The newest Festschreibung (number 0, its kind) is read from the server copy just made. If
    // its data does not parse, the head keeps no fixation. The fixed day is stored as ISO text,
    // alongside the entry's number and its time as the server prints it.
    if (fixed.rows())
        if (const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(fixed.bytes(0, 2)))
            c.exec(QStringLiteral("UPDATE %1 SET festgeschrieben_bis = $1, festgeschrieben_eintrag = $2, "
                                  "festgeschrieben_zeit = $3")
                       .arg(qualified(def, QStringLiteral("kopf"))),
                   {JournalTable::fixedIn(e->after).toString(Qt::ISODate), fixed.integer(0, 0),
                    fixed.text(0, 1)});
    // `moveFolder` turns this tip into the checksum named in the "Übernahme" entry.
    return tip;
}

} // namespace

// Example: database "buch" gives the role "buch_eigentuemer".
QString ownerRole(const QString& database)
{
    return database + QStringLiteral("_eigentuemer");
}

// Example: database "buch" gives the role "buch_platz".
QString seatRole(const QString& database)
{
    return database + QStringLiteral("_platz");
}

// Opens its own connection for the single query.
bool hasBook(const QString& connection)
{
    Pg::Connection c(connection);
    return c.exec(QStringLiteral("SELECT to_regclass('rendalix_buch') IS NOT NULL")).text(0, 0) ==
           QLatin1String("t");
}

// Everything runs in one transaction. Each line returned reports a role created or the book made.
QStringList create(const QString& connection)
{
    Pg::Connection c(connection);
    QStringList done;
    Pg::Transaction t(c);
    refuseIfNotEmpty(c);
    const QString database = databaseOf(c);
    const QString owner = ownerRole(database), seat = seatRole(database);
    // A role is created NOLOGIN only when absent. An existing role is used as it is and not
    // reported.
    for (const QString& role : {owner, seat})
        if (!roleExists(c, role)) {
            c.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(Schema::quoted(role)));
            done << QStringLiteral("Rolle angelegt: %1").arg(role);
        }
    // PostgreSQL lets a role hand an object to a new owner only when it is a member of that owner
    // role, which the ALTER … OWNER statements below need.
    c.exec(QStringLiteral("GRANT %1 TO CURRENT_USER").arg(Schema::quoted(owner)));
    // The ownership and grant statements below name rendalix_buch and each table's schema, table,
    // head and journal, so these must exist before them.
    for (const QString& statement : TServerBook::createStatements())
        c.exec(statement);
    // The journal is only ever appended to, whoever asks.
    c.exec(
        QStringLiteral("CREATE FUNCTION rendalix_protokoll_bleibt() RETURNS trigger LANGUAGE plpgsql AS $$ "
                       "BEGIN RAISE EXCEPTION 'Das Änderungsprotokoll wird nur ergänzt, nie geändert oder "
                       "gelöscht' USING ERRCODE = '42501'; END $$"));
    // An entry is appended only in its place: the next number, chained to
    // the newest entry's hash, and under the name the server knows the
    // writer by.
    c.exec(QStringLiteral(
        "CREATE FUNCTION rendalix_protokoll_anhaengen() RETURNS trigger LANGUAGE plpgsql AS $$ "
        "DECLARE vorher record; BEGIN "
        "EXECUTE format('SELECT \"Eintrag\", \"Hash\" FROM %I.%I ORDER BY \"Eintrag\" DESC LIMIT 1', "
        "TG_TABLE_SCHEMA, TG_TABLE_NAME) INTO vorher; "
        "IF NEW.\"Eintrag\" <> coalesce(vorher.\"Eintrag\", 0) + 1 THEN RAISE EXCEPTION "
        "'Protokolleintrag % folgt nicht auf Eintrag %', NEW.\"Eintrag\", coalesce(vorher.\"Eintrag\", 0) "
        "USING ERRCODE = '42501'; END IF; "
        "IF NEW.\"Hash\" IS DISTINCT FROM sha256(coalesce(vorher.\"Hash\", ''::bytea) || NEW.\"Daten\") THEN "
        "RAISE EXCEPTION 'Protokolleintrag % ist nicht an die Kette gehängt', NEW.\"Eintrag\" "
        "USING ERRCODE = '42501'; END IF; "
        "IF NEW.\"Benutzer\" <> session_user THEN RAISE EXCEPTION 'Protokolleintrag % nennt %, geschrieben "
        "hat ihn %', NEW.\"Eintrag\", NEW.\"Benutzer\", session_user USING ERRCODE = '42501'; END IF; "
        "RETURN NEW; END $$"));
    const QString q = Schema::quoted(owner), s = Schema::quoted(seat);
    c.exec(QStringLiteral("ALTER TABLE rendalix_buch OWNER TO %1").arg(q));
    c.exec(QStringLiteral("ALTER FUNCTION rendalix_protokoll_bleibt() OWNER TO %1").arg(q));
    c.exec(QStringLiteral("ALTER FUNCTION rendalix_protokoll_anhaengen() OWNER TO %1").arg(q));
    // PUBLIC loses its default rights on the database. The next grant gives CONNECT and TEMPORARY
    // to the two book roles.
    c.exec(QStringLiteral("REVOKE ALL ON DATABASE %1 FROM PUBLIC").arg(Schema::quoted(database)));
    c.exec(QStringLiteral("GRANT CONNECT, TEMPORARY ON DATABASE %1 TO %2, %3")
               .arg(Schema::quoted(database), q, s));
    // The seat role may only read rendalix_buch.
    c.exec(QStringLiteral("GRANT SELECT ON rendalix_buch TO %1").arg(s));
    for (const TTableDef& def : Schema::allTables()) {
        const QString schema = Schema::quoted(TServerBook::schemaOf(def));
        c.exec(QStringLiteral("ALTER SCHEMA %1 OWNER TO %2").arg(schema, q));
        c.exec(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, s));
        const QString table = qualified(def, def.sqlName), head = qualified(def, QStringLiteral("kopf"));
        for (const QString& t : {table, head})
            c.exec(QStringLiteral("ALTER TABLE %1 OWNER TO %2").arg(t, q));
        // The seat role may write records freely, but may only read and update the head.
        c.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2").arg(table, s));
        c.exec(QStringLiteral("GRANT SELECT, UPDATE ON %1 TO %2").arg(head, s));
        if (!def.journaled)
            continue;
        const QString journal = journalOf(def);
        c.exec(QStringLiteral("ALTER TABLE %1 OWNER TO %2").arg(journal, q));
        // The seat role gets no UPDATE or DELETE on the journal. The triggers below refuse those,
        // and TRUNCATE, even to the owner.
        c.exec(QStringLiteral("GRANT SELECT, INSERT ON %1 TO %2").arg(journal, s));
        c.exec(QStringLiteral("CREATE TRIGGER protokoll_bleibt BEFORE UPDATE OR DELETE ON %1 FOR EACH ROW "
                              "EXECUTE FUNCTION rendalix_protokoll_bleibt()")
                   .arg(journal));
        // TRUNCATE fires no row triggers, so it needs this statement-level trigger.
        c.exec(QStringLiteral("CREATE TRIGGER protokoll_bleibt_ganz BEFORE TRUNCATE ON %1 FOR EACH STATEMENT "
                              "EXECUTE FUNCTION rendalix_protokoll_bleibt()")
                   .arg(journal));
        // `copyTable` disables and re-enables this trigger by its name, so the two must match.
        c.exec(QStringLiteral("CREATE TRIGGER protokoll_anhaengen BEFORE INSERT ON %1 FOR EACH ROW "
                              "EXECUTE FUNCTION rendalix_protokoll_anhaengen()")
                   .arg(journal));
    }
    t.commit();
    done << QStringLiteral("Quittungsbuch angelegt in %1: Eigentümerrolle %2, Platzrolle %3")
                .arg(c.target(), owner, seat);
    return done;
}

// Refuses a database without a book. Creates the login role without a password only when no role
// of that name exists, then grants it the seat role; an existing role just gets the grant.
QString addSeat(const QString& connection, const QString& user)
{
    Pg::Connection c(connection);
    Pg::Transaction t(c);
    if (c.exec(QStringLiteral("SELECT to_regclass('rendalix_buch') IS NOT NULL")).text(0, 0) !=
        QLatin1String("t"))
        throw EDatabaseError(QStringLiteral("Die Datenbank %1 enthält kein Quittungsbuch").arg(c.target()));
    const QString seat = seatRole(databaseOf(c));
    const bool created = !roleExists(c, user);
    if (created)
        c.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(Schema::quoted(user)));
    c.exec(QStringLiteral("GRANT %1 TO %2").arg(Schema::quoted(seat), Schema::quoted(user)));
    t.commit();
    return created ? QStringLiteral(
                         "Platz für %1 angelegt (Anmeldung ohne Kennwort, bis es gesetzt ist: ALTER ROLE "
                         "… PASSWORD)")
                         .arg(user)
                   : QStringLiteral("Platz für %1 eingerichtet").arg(user);
}

// The whole move is one server transaction. The folder files are only read, under the lock and
// within a SQLite read transaction per table.
QStringList moveFolder(const QString& connection, const QString& folder)
{
    const QString receipts = QDir(folder).filePath(Schema::receiptTable().fileName);
    if (!QFileInfo(receipts).isFile())
        throw EDatabaseError(QStringLiteral("Im Ordner %1 liegt kein Quittungsbuch").arg(folder));
    // The lock object lives until the function returns. Any state other than HeldByOther and
    // Doubtful goes on.
    TBookLock lock;
    switch (lock.acquire(folder, Schema::receiptTable().fileName)) {
    case TBookLock::State::HeldByOther:
        throw EDatabaseError(QStringLiteral("Das Buch in %1 ist geöffnet (%2); schließen Sie es zuerst")
                                 .arg(folder, lock.holder()));
    case TBookLock::State::Doubtful:
        throw EDatabaseError(lock.doubt());
    default:
        break;
    }
    // The folder is audited before the server is touched; any deviation stops the move with the
    // audit's lines.
    const BookAudit::Report audit = BookAudit::run(folder);
    if (audit.deviations > 0)
        throw EDatabaseError(
            QStringLiteral("Das Buch in %1 ist nicht in Ordnung und wird nicht übernommen:\n%2")
                .arg(folder, audit.lines.join(QLatin1Char('\n'))));

    Pg::Connection c(connection);
    Pg::Transaction t(c);
    QStringList done;
    // Each head is locked FOR UPDATE and must be the single row with last number and entry count
    // both 0. A later table failing this throws after earlier tables were copied, but `t` is then
    // never committed.
    for (const TTableDef& def : Schema::allTables()) {
        const Pg::Result head = c.exec(QStringLiteral("SELECT letzte_nr, eintraege FROM %1 FOR UPDATE")
                                           .arg(qualified(def, QStringLiteral("kopf"))));
        if (head.rows() != 1 || head.integer(0, 0) != 0 || head.integer(0, 1) != 0)
            throw EDatabaseError(
                QStringLiteral(
                    "Das Quittungsbuch %1 ist nicht leer; ein Ordnerbuch wird nur in ein leeres übernommen")
                    .arg(c.target()));
        const QString path = QDir(folder).filePath(def.fileName);
        // A table whose file is absent is skipped, so its server table stays empty.
        if (!QFileInfo(path).isFile())
            continue;
        Sqlite::Connection file;
        Backup::openTable(file, path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 5000,
                          QStringLiteral("übernehmen"));
        // The read transaction makes records, sequence and journal come from one state of the
        // file.
        Sqlite::Transaction reading(file.db());
        const JournalTable::Tip tip = copyTable(c, file.db(), def);
        if (!def.journaled)
            continue;
        // The move, recorded where the journal goes on.
        TServerBook::Fields after{{QStringLiteral("Übernommen aus"), QDir(folder).absolutePath()},
                                  {QStringLiteral("Prüfsumme dort"), JournalTable::tipKey(tip)}};
        // Built on the same connection, so the entry is written inside `t` and passes the trigger
        // re-enabled by `copyTable`.
        TServerBook book(c);
        book.record(def, ChangeJournal::Kind::Uebernahme, after);
        // Checked without backup knowledge. Any deviation throws and shows at most the first 20
        // lines.
        const ServerCheck::Result check = ServerCheck::run(c, def);
        if (check.deviationCount > 0)
            throw EDatabaseError(
                QStringLiteral("Die %1 kann nicht unverändert übernommen werden:\n%2")
                    .arg(Schema::shownTable(def), check.deviations.mid(0, 20).join(QLatin1Char('\n'))));
        // Uses singular forms for exactly one record or entry.
        done << QStringLiteral("%1: %2, %3 übernommen")
                    .arg(Schema::shownTable(def),
                         check.records == 1 ? QStringLiteral("1 Datensatz")
                                            : QStringLiteral("%1 Datensätze").arg(check.records),
                         check.entries == 1 ? QStringLiteral("1 Protokolleintrag")
                                            : QStringLiteral("%1 Protokolleinträge").arg(check.entries));
    }
    t.commit();
    return done;
}

} // namespace ServerSetup

/*
 * Keeps a book's tables on a PostgreSQL server, each table in a schema of its own (its sqlName
 * lowercased) with a one-row head and, when journaled, a journal of hash-chained entries. Every
 * write (add, change, remove, storno, fixUntil) runs through `once`, which repeats it on a new
 * connection when the connection was lost before the head was locked, and afterwards asks the
 * server whether the commit went through. Inside a write, lockHead locks the head row and reads
 * the journal's tip in one round trip. The write changes the record, and append works out the next
 * journal entry and queues the journal insert and head update in m_queued; commit hands that queue
 * to the transaction's commit. Edit locks are session advisory locks remembered in m_editing,
 * which connect takes again on each new connection; committed records reach the listening seats
 * through pg_notify on the channel „rendalix“.
 */
#include "ServerBook.h"

#include "base/Errors.h"
#include "base/Shown.h"
#include "db/Collation.h"
#include "db/LayoutCheck.h"
#include "db/Schema.h"
#include "db/journal/BookCheck.h"
#include "db/journal/Finality.h"
#include "db/journal/JournalTable.h"

#include <QDateTime>
#include <QSysInfo>
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <utility>

namespace
{

using ChangeJournal::Kind;

// Maps a field type to its column type; the ftAutoInc field becomes the bigint primary key, and
// any type not named here is stored as text.
QString pgType(const TFieldDef& f)
{
    switch (f.type) {
    case ftAutoInc:
        return QStringLiteral("bigint PRIMARY KEY");
    case ftFloat:
        return QStringLiteral("double precision");
    case ftDate:
        return QStringLiteral("date");
    case ftString:
        // Not varchar(size): a folder book holds longer texts than its
        // declared sizes (the size is what the form offers), and none of
        // them may be refused on the way to the server.
        return QStringLiteral("text");
    case ftInteger:
        return QStringLiteral("bigint");
    default:
        return QStringLiteral("text");
    }
}

// The record table, the journal and the head of one table all sit in the schema schemaOf gives, so
// the tables of different TTableDefs never clash by name.
QString tableOf(const TTableDef& def)
{
    return TServerBook::qualified(def, def.sqlName);
}

QString journalOf(const TTableDef& def)
{
    return TServerBook::qualified(def, QString::fromLatin1(JournalTable::Name));
}

QString headOf(const TTableDef& def)
{
    return TServerBook::qualified(def, QStringLiteral("kopf"));
}

// A sort-keyed text's key as a parameter.
QVariant sortKeyOf(const QVariant& text)
{
    // A null text keeps a null sort key instead of getting one computed from an empty string.
    return text.isNull() ? QVariant() : QVariant(Collation::sortKey(text.toString()));
}

void refuseWrongCount(const TTableDef& def, const QVariantList& values)
{
    // The key field is not among the values: `values` holds every field except the ftAutoInc one,
    // in def.fields order.
    const qsizetype wanted = TServerBook::valueFields(def).size();
    if (values.size() != wanted)
        throw EDatabaseError(QStringLiteral("Ein Datensatz der %1 hat %2 Felder, nicht %3")
                                 .arg(def.caption)
                                 .arg(wanted)
                                 .arg(values.size()));
}

// How messages name a record: „Die Quittung Nr. 17“, „Zeile 1 der Ausstellertabelle“.
QString recordName(const TTableDef& def, qint64 key)
{
    // The receipt table is told apart by its fileName, as it is everywhere in this code.
    return def.fileName == Schema::receiptTable().fileName
               ? QStringLiteral("Die Quittung Nr. %1").arg(key)
               : QStringLiteral("Zeile %1 der %2").arg(key).arg(def.caption);
}

// A Storno's amounts against those of the receipt as it stands under the
// lock: they cancel to the cent, or the Storno is refused (its receipt may
// have been changed by another seat since the Storno was made).
void refuseNotCancelling(qint64 nr, const ChangeJournal::Fields& original,
                         const ChangeJournal::Fields& storno)
{
    // Picks the three amounts out of a record's fields by name; an amount the fields lack stays
    // 0.0.
    const auto amounts = [](const ChangeJournal::Fields& fields) {
        static const char* const names[] = {"Brutto", "Netto", "Mwst_Euro"};
        std::array<double, 3> a{};
        for (const auto& [n, v] : fields)
            for (size_t i = 0; i < 3; ++i)
                if (n == QLatin1String(names[i]))
                    a[i] = v.toDouble();
        return a;
    };
    // stornoMismatch gives one text for each amount that does not cancel; an empty list lets the
    // Storno through.
    const QStringList unequal = BookCheck::stornoMismatch(amounts(storno), amounts(original));
    if (!unequal.isEmpty())
        throw EDatabaseError(QStringLiteral("Das Storno hebt die Quittung Nr. %1 nicht auf (%2); sie wurde "
                                            "vielleicht inzwischen geändert. Es ist nicht gespeichert.")
                                 .arg(nr)
                                 .arg(unequal.join(QStringLiteral("; "))));
}

bool sameState(const ChangeJournal::Fields& a, const ChangeJournal::Fields& b)
{
    // Two states count as the same only when ChangeJournal::fieldBytes renders them to identical
    // bytes, so order and types count as well as values.
    return ChangeJournal::fieldBytes(a) == ChangeJournal::fieldBytes(b);
}

} // namespace

// The head row as a write locked it.
struct TServerBook::Head {
    // Taken as the highest of the head's letzte_nr, the table's highest key, the journal's highest
    // Nr and the highest number a restore recorded.
    qint64 last = 0;    // the last number given
    // The newest journal entry's number; append advances it.
    qint64 entries = 0; // the journal's count
    // The count stored with the newest entry, carried on by JournalTable::next.
    qint64 count = 0;   // records after the newest entry
    QByteArray hash;    // the newest entry's
    // The newest Festschreibung, read from the journal, not from the head's festgeschrieben_*
    // columns.
    TFinality::Fixation fixed;
};

// The rules of what is final, answered from the server within the write's
// transaction (the head is locked: nobody else writes meanwhile).
class TServerBook::Facts : public TFinality
{
public:
    // Holds references only: a Facts must not outlive the book, the table definition or the Head
    // it was made with.
    Facts(TServerBook& book, const TTableDef& def, const Head& head) : m_book(book), m_def(def), m_head(head)
    {
    }
    // Answered from the locked head, not with a query of its own.
    Fixation fixation() const override { return m_head.fixed; }
    qint64 cancelledBy(qint64 nr) const override { return m_book.cancelledBy(m_def, nr); }
    qint64 cancels(qint64 nr) const override { return m_book.cancels(m_def, nr); }
    bool recordedBefore(qint64 nr, qint64 entry) const override
    {
        return m_book.recordedBefore(m_def, nr, entry);
    }

private:
    TServerBook& m_book;
    const TTableDef& m_def;
    const Head& m_head;
};

// The newest Storno whose Bezug is `nr` and whose own record still exists in the table; 0 when
// there is none. `Bezug <> 0` keeps entries that refer to nothing from matching a `nr` of 0.
qint64 TServerBook::cancelledBy(const TTableDef& def, qint64 nr)
{
    const Pg::Result r = m_c->exec(QStringLiteral("SELECT p.\"Nr\" FROM %1 p WHERE p.\"Bezug\" = $1 AND "
                                                  "p.\"Bezug\" <> 0 AND p.\"Art\" = %2 AND EXISTS "
                                                  "(SELECT 1 FROM %3 WHERE \"Nr\" = p.\"Nr\") ORDER BY "
                                                  "p.\"Eintrag\" DESC LIMIT 1")
                                       .arg(journalOf(def))
                                       .arg(int(Kind::Storno))
                                       .arg(tableOf(def)),
                                   {nr});
    return r.rows() ? r.integer(0, 0) : 0;
}

// The receipt that `nr`'s newest Storno entry refers to; 0 when `nr` was never journaled as a
// Storno.
qint64 TServerBook::cancels(const TTableDef& def, qint64 nr)
{
    const Pg::Result r =
        m_c->exec(QStringLiteral("SELECT \"Bezug\" FROM %1 WHERE \"Nr\" = $1 AND \"Art\" = %2 "
                                 "ORDER BY \"Eintrag\" DESC LIMIT 1")
                      .arg(journalOf(def))
                      .arg(int(Kind::Storno)),
                  {nr});
    return r.rows() ? r.integer(0, 0) : 0;
}

// Whether any journal entry for `nr` comes before entry number `entry`.
bool TServerBook::recordedBefore(const TTableDef& def, qint64 nr, qint64 entry)
{
    return m_c->exec(QStringLiteral("SELECT 1 FROM %1 WHERE \"Nr\" = $1 AND \"Eintrag\" < $2 LIMIT 1")
                         .arg(journalOf(def)),
                     {nr, entry})
               .rows() > 0;
}

// The newest Festschreibung entry (Nr 0) of the journal. An unjournaled table, a journal without
// one, or data ChangeJournal::parse rejects all give a default Fixation.
TFinality::Fixation TServerBook::fixation(const TTableDef& def)
{
    TFinality::Fixation fixed;
    if (!def.journaled)
        return fixed;
    const Pg::Result f =
        m_c->exec(QStringLiteral("SELECT \"Eintrag\", \"Daten\" FROM %1 WHERE \"Nr\" = 0 AND "
                                 "\"Art\" = %2 ORDER BY \"Eintrag\" DESC LIMIT 1")
                      .arg(journalOf(def))
                      .arg(int(Kind::Festschreibung)));
    if (f.rows())
        if (const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(f.bytes(0, 1)))
            fixed = {JournalTable::fixedIn(e->after), f.integer(0, 0), e->time};
    return fixed;
}

// Only a book that made its own connection can make a new one; a book built on a borrowed
// Pg::Connection answers false and keeps it.
bool TServerBook::reconnect()
{
    if (!m_own)
        return false;
    connect();
    return true;
}

// Refuses any database without the table rendalix_buch, which createStatements makes first.
TServerBook::TServerBook(const QString& connection) : m_connection(connection)
{
    connect();
    const Pg::Result r = m_c->exec(QStringLiteral("SELECT to_regclass('rendalix_buch') IS NOT NULL"));
    if (r.text(0, 0) != QLatin1String("t"))
        throw EDatabaseError(QStringLiteral("Die Datenbank %1 enthält kein Quittungsbuch von Rendalix; sie "
                                            "wird nicht geöffnet.")
                                 .arg(m_c->target()));
}

// Borrows `c` without owning it, so m_own stays empty: once then never retries, and reconnect
// refuses. m_user is read here because connect, which sets it otherwise, is not called.
TServerBook::TServerBook(Pg::Connection& c) : m_c(&c)
{
    m_user = m_c->exec(QStringLiteral("SELECT session_user")).text(0, 0);
    const Pg::Result r = m_c->exec(QStringLiteral("SELECT to_regclass('rendalix_buch') IS NOT NULL"));
    if (r.text(0, 0) != QLatin1String("t"))
        throw EDatabaseError(QStringLiteral("Die Datenbank %1 enthält kein Quittungsbuch von Rendalix; sie "
                                            "wird nicht geöffnet.")
                                 .arg(m_c->target()));
}

TServerBook::~TServerBook() = default;

// The schema's name is the table's sqlName in lower case.
QString TServerBook::schemaOf(const TTableDef& def)
{
    return def.sqlName.toLower();
}

QString TServerBook::qualified(const TTableDef& def, const QString& table)
{
    return Schema::quoted(schemaOf(def)) + QLatin1Char('.') + Schema::quoted(table);
}

// Days go through to_char so they come back as YYYY-MM-DD text whatever the server's date style;
// insert and change return the same columns through RETURNING, so their results compare byte for
// byte with readState's.
QString TServerBook::stateColumns(const TTableDef& def)
{
    QStringList out;
    for (const TFieldDef& f : def.fields)
        out << (f.type == ftDate ? QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(Schema::quoted(f.name))
                                 : Schema::quoted(f.name));
    return out.join(QStringLiteral(", "));
}

// A later field that is empty is left out, as the folder book leaves it
// out; numbers as the field's type holds them, days and texts as text.
TServerBook::Fields TServerBook::stateOf(const TTableDef& def, const Pg::Result& r, int row, int first)
{
    Fields out;
    for (int i = 0; i < def.fields.size(); ++i) {
        const TFieldDef& f = def.fields[i];
        QVariant v;
        // A NULL column stays an invalid QVariant; integers come back as integers, floats through
        // their text, and everything else as text.
        if (!r.isNull(row, first + i))
            v = f.type == ftAutoInc || f.type == ftInteger ? QVariant(r.integer(row, first + i))
                : f.type == ftFloat                        ? QVariant(r.text(row, first + i).toDouble())
                                                           : QVariant(r.text(row, first + i));
        // Fields with since 0 are always kept, even when null; a field with a later since appears
        // only with a value. Example: a null field with since 2 is left out, while a null one with
        // since 0 stays as a null entry.
        if (f.since == 0 || !v.isNull())
            out.append({f.name, std::move(v)});
    }
    return out;
}

QString TServerBook::orderTerm(const QString& column, bool text, bool descending)
{
    // Text columns sort with COLLATE "C", byte by byte. Ascending puts nulls first and descending
    // puts them last, so the descending order is the exact reverse of the ascending one.
    return Schema::quoted(column) + (text ? QStringLiteral(" COLLATE \"C\"") : QString()) +
           (descending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" NULLS FIRST"));
}

// The name of the first ftAutoInc field; a table without one is keyed by "Zeile", a column
// createStatements adds for it.
QString TServerBook::keyOf(const TTableDef& def)
{
    for (const TFieldDef& f : def.fields)
        if (f.type == ftAutoInc)
            return f.name;
    return QStringLiteral("Zeile");
}

QStringList TServerBook::valueFields(const TTableDef& def)
{
    QStringList out;
    for (const TFieldDef& f : def.fields)
        if (f.type != ftAutoInc)
            out << f.name;
    return out;
}

// The statements that build an empty book. The first two make rendalix_buch with the schema
// version; both constructors test for that table.
QStringList TServerBook::createStatements()
{
    QStringList out;
    out << QStringLiteral(
               "CREATE TABLE rendalix_buch (format integer NOT NULL, angelegt timestamptz NOT NULL "
               "DEFAULT now())")
        << QStringLiteral("INSERT INTO rendalix_buch (format) VALUES (%1)").arg(Schema::Version);
    for (const TTableDef& def : Schema::allTables()) {
        out << QStringLiteral("CREATE SCHEMA %1").arg(Schema::quoted(schemaOf(def)));
        QStringList columns;
        // A table without an ftAutoInc field gets "Zeile" as its own bigint primary key.
        if (keyOf(def) == QLatin1String("Zeile"))
            columns << QStringLiteral("\"Zeile\" bigint PRIMARY KEY");
        for (const TFieldDef& f : def.fields)
            columns << Schema::quoted(f.name) + QLatin1Char(' ') + pgType(f);
        // Every sort-keyed field gets an extra bytea column with its Collation sort key, which
        // insert and change keep filled.
        for (const QString& f : Schema::sortKeyedFields(def))
            columns << Schema::quoted(Schema::sortKeyColumn(f)) + QStringLiteral(" bytea");
        out << QStringLiteral("CREATE TABLE %1 (%2)").arg(tableOf(def), columns.join(QStringLiteral(", ")));
        for (const TIndexDef& ix : def.indexes) {
            // In the order the cursor reads it, the number last, so that
            // listing the numbers in that order reads the index alone.
            QStringList keys;
            const bool descending = ix.options.testFlag(ixDescending);
            for (const QString& f : ix.fieldList()) {
                // Whether an index is case-insensitive is an option of the index, so every field
                // in it is indexed through its sort-key column.
                const bool sortKeyed = ix.options.testFlag(ixCaseInsensitive);
                const auto field = std::find_if(def.fields.begin(), def.fields.end(),
                                                [&f](const TFieldDef& d) { return d.name == f; });
                // Only plain text fields get COLLATE "C"; sort keys are bytea and already sort
                // byte by byte.
                const bool text = !sortKeyed && field != def.fields.end() && pgType(*field) == u"text";
                keys << orderTerm(sortKeyed ? Schema::sortKeyColumn(f) : f, text, descending);
            }
            // The key comes last, so records with equal index values still have one fixed order.
            keys << Schema::quoted(keyOf(def));
            out << QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                       .arg(Schema::quoted(ix.name), tableOf(def), keys.join(QStringLiteral(", ")));
        }
        // The head: one row, the only thing every write locks.
        out << QStringLiteral(
                   "CREATE TABLE %1 (id integer PRIMARY KEY CHECK (id = 1), letzte_nr bigint NOT NULL, "
                   "eintraege bigint NOT NULL, bestand bigint NOT NULL, hash bytea NOT NULL, "
                   "festgeschrieben_bis date, festgeschrieben_eintrag bigint, "
                   "festgeschrieben_zeit text)")
                   .arg(headOf(def))
            << QStringLiteral("INSERT INTO %1 VALUES (1, 0, 0, 0, ''::bytea, NULL, NULL, NULL)")
                   .arg(headOf(def));
        // An unjournaled table gets a head but no journal.
        if (!def.journaled)
            continue;
        // The journal's columns in the order append's INSERT fills them positionally: Eintrag,
        // Zeit, Benutzer, Art, Nr, Bestand, Daten, Hash, Bezug. The (Nr, Eintrag) index serves the
        // per-record lookups of the newest entry; the partial Bezug index serves cancelledBy.
        out << QStringLiteral(
                   "CREATE TABLE %1 (\"Eintrag\" bigint PRIMARY KEY, \"Zeit\" text NOT NULL, "
                   "\"Benutzer\" text NOT NULL, \"Art\" integer NOT NULL, \"Nr\" bigint NOT NULL, "
                   "\"Bestand\" bigint NOT NULL, \"Daten\" bytea NOT NULL, \"Hash\" bytea NOT NULL, "
                   "\"Bezug\" bigint NOT NULL)")
                   .arg(journalOf(def))
            << QStringLiteral("CREATE INDEX ON %1 (\"Nr\", \"Eintrag\")").arg(journalOf(def))
            << QStringLiteral("CREATE INDEX ON %1 (\"Bezug\") WHERE \"Bezug\" <> 0").arg(journalOf(def));
    }
    return out;
}

template <typename Write> auto TServerBook::once(Write&& write)
{
    // Stays 0 until lockHead stores the server's transaction id, which tells the catch blocks
    // whether the head was reached and so whether a commit might have been sent.
    qint64 transaction = 0;
    try {
        try {
            return write(transaction);
        } catch (const EDatabaseError&) {
            // Lost before the write held the head: nothing of it can have
            // been committed (no COMMIT was sent); once more on a new
            // connection, as when the server restarted in between.
            if (transaction != 0 || !m_c->lost() || !m_own)
                throw;
            // The retry keeps `transaction` at 0, so lockHead on the new connection sets it
            // afresh; if the retry fails too, the outer catch decides.
            connect();
            return write(transaction);
        }
    } catch (const EDatabaseError& e) {
        // An error on a live connection, such as a refusal, or on a borrowed one goes out
        // unchanged.
        if (!m_c->lost() || !m_own)
            throw;
        // The server cannot be reached, and nothing was committed: the
        // user may simply save again later.
        const auto notSaved = [&e] {
            return EDatabaseError(QStringLiteral("%1 Es wurde nichts gespeichert; speichern Sie noch einmal, "
                                                 "sobald der Server wieder erreichbar ist.")
                                      .arg(e.message()),
                                  e.code());
        };
        // Lost before the head was locked: nothing can have been committed.
        if (transaction == 0)
            throw notSaved();
        // The commit may have been done before its answer was lost.
        const QString outcome = outcomeOf(transaction);
        // `write` is called with -1, and each write returns what it remembered from its committed
        // attempt without touching the server.
        if (outcome == QLatin1String("committed"))
            return write(transaction = -1); // its result, read again
        if (outcome == QLatin1String("aborted"))
            throw notSaved();
        throw EDatabaseError(
            QStringLiteral(
                "%1 Ob die Änderung gespeichert wurde, ist noch nicht bekannt; sehen Sie nach, bevor "
                "Sie sie noch einmal speichern.")
                .arg(e.message()),
            e.code());
    }
}

// What became of a transaction whose connection was lost: "committed",
// "aborted", or empty when the server cannot say yet (its session has not
// ended) or cannot be reached. Connects anew.
QString TServerBook::outcomeOf(qint64 transaction)
{
    // Up to 50 tries, 100 ms apart, so about five seconds. A failing connection is tolerated four
    // times: attempts 0 to 3 may throw and wait, and a throw at attempt 4 gives up with an empty
    // answer.
    for (int attempt = 0; attempt < 50; ++attempt) {
        try {
            if (!m_own || m_c->lost())
                connect();
            const QString status =
                m_c->exec(QStringLiteral("SELECT txid_status($1)"), {transaction}).text(0, 0);
            // "in progress" means the lost session still holds the transaction open, so the loop
            // waits for the server to end it.
            if (status != QLatin1String("in progress"))
                return status;
        } catch (const EDatabaseError&) {
            if (attempt >= 4)
                return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// The head row is the lock every write takes. What a write goes on from is
// read from the journal, which nobody can change, not from the head, which
// a seat could: the newest entry with its hash and count, the newest
// Festschreibung, and the highest number ever journaled (the head's last
// number only as a floor, for numbers given before the journal).
TServerBook::Head TServerBook::lockHead(const TTableDef& def, qint64& transaction, bool begins)
{
    // Drops statements queued by an earlier attempt that never committed, so they cannot ride
    // along with this one.
    m_queued.clear();
    // One round trip: each statement starts once the one before it is done,
    // so the journal is read under the lock, as it stands then.
    std::vector<Pg::Statement> statements;
    // record passes false because its caller already opened the transaction.
    if (begins)
        statements.push_back({QStringLiteral("BEGIN")});
    // Column 4, txid_current(), is the id once checks later. Column 5 is the table's highest key,
    // so a number stored past the head is never given again.
    statements.push_back({QStringLiteral("SELECT letzte_nr, eintraege, bestand, hash, txid_current(), "
                                         "(SELECT max(%2) FROM %3) FROM %1 WHERE id = 1 FOR UPDATE")
                              .arg(headOf(def), Schema::quoted(keyOf(def)), tableOf(def))});
    // The LATERAL joins from a one-row base give exactly one row even when the journal is empty.
    // Its columns: 0–2 the newest entry's Eintrag, Bestand and Hash; 3 the highest Nr journaled;
    // 4–6 the newest Festschreibung; 7 the data of the newest Zurueckspielen entry.
    if (def.journaled)
        statements.push_back(
            {QStringLiteral(
                 "SELECT n.\"Eintrag\", n.\"Bestand\", n.\"Hash\", (SELECT max(\"Nr\") FROM %1), "
                 "f.\"Eintrag\", f.\"Zeit\", f.\"Daten\", z.\"Daten\" FROM (SELECT 1) AS eins "
                 "LEFT JOIN LATERAL (SELECT \"Eintrag\", \"Bestand\", \"Hash\" FROM %1 ORDER BY \"Eintrag\" "
                 "DESC LIMIT 1) AS n ON true "
                 "LEFT JOIN LATERAL (SELECT \"Eintrag\", \"Zeit\", \"Daten\" FROM %1 WHERE \"Nr\" = 0 AND "
                 "\"Art\" = %2 ORDER BY \"Eintrag\" DESC LIMIT 1) AS f ON true "
                 "LEFT JOIN LATERAL (SELECT \"Daten\" FROM %1 WHERE \"Nr\" = 0 AND \"Art\" = %3 ORDER BY "
                 "\"Eintrag\" DESC LIMIT 1) AS z ON true")
                 .arg(journalOf(def))
                 .arg(int(Kind::Festschreibung))
                 .arg(int(Kind::Zurueckspielen))});
    const std::vector<Pg::Result> results = m_c->execAll(statements);
    // With `begins`, the first result belongs to BEGIN.
    const Pg::Result& r = results[begins ? 1 : 0];
    // The head table exists but its single row is gone.
    if (r.rows() != 1)
        throw EDatabaseError(
            QStringLiteral("Dem Quittungsbuch %1 fehlt der Kopf der %2").arg(m_c->target(), def.caption));
    Head h;
    h.last = std::max(r.integer(0, 0), r.integer(0, 5));
    transaction = r.integer(0, 4);
    if (!def.journaled)
        return h;
    const Pg::Result& j = results.back();
    h.entries = j.integer(0, 0);
    h.count = j.integer(0, 1);
    h.hash = j.bytes(0, 2);
    h.last = std::max(h.last, j.integer(0, 3));
    // The Festschreibung comes from the journal entry's own data and time, not from the head's
    // columns, which a seat could have overwritten.
    if (!j.isNull(0, 4))
        if (const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(j.bytes(0, 6)))
            h.fixed = {JournalTable::fixedIn(e->after), j.integer(0, 4), e->time};
    // The numbers a restore discarded stay given.
    if (!j.isNull(0, 7))
        if (const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(j.bytes(0, 7)))
            for (const auto& [name, value] : e->before)
                if (name == JournalTable::highestNumberField())
                    h.last = std::max(h.last, value.toLongLong());
    return h;
}

// With forUpdate the row stays locked until the transaction ends, so the state compared with
// `expected` is the one the write changes. A missing row gives empty Fields, which refuseIfChanged
// reads as deleted.
TServerBook::Fields TServerBook::readState(const TTableDef& def, qint64 key, bool forUpdate)
{
    const Pg::Result r = m_c->exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1%4")
                                       .arg(stateColumns(def), tableOf(def), Schema::quoted(keyOf(def)),
                                            forUpdate ? QStringLiteral(" FOR UPDATE") : QString()),
                                   {key});
    return r.rows() ? stateOf(def, r, 0, 0) : Fields();
}

TServerBook::Fields TServerBook::stored(const TTableDef& def, qint64 key)
{
    return readState(def, key, false);
}

QDate TServerBook::fixedUntil()
{
    // Read from the receipt table's head without locking it; append keeps that head in step with
    // the journal at each commit.
    const Pg::Result r = m_c->exec(QStringLiteral("SELECT to_char(festgeschrieben_bis, 'YYYY-MM-DD') FROM %1")
                                       .arg(headOf(Schema::receiptTable())));
    return r.rows() ? QDate::fromString(r.text(0, 0), Qt::ISODate) : QDate();
}

// Another seat's change since `expected` was read: refused, naming who made
// it, so that it is not overwritten unseen.
void TServerBook::refuseIfChanged(const TTableDef& def, qint64 key, const Fields& expected, const Fields& now)
{
    // Passes only when the record still exists and reads exactly as `expected`.
    if (!now.isEmpty() && sameState(expected, now))
        return;
    QString who;
    if (def.journaled) {
        const Pg::Result last = m_c->exec(
            QStringLiteral("SELECT \"Benutzer\", \"Zeit\", \"Art\" FROM %1 WHERE \"Nr\" = $1 ORDER BY "
                           "\"Eintrag\" DESC LIMIT 1")
                .arg(journalOf(def)),
            {key});
        // Who, when the newest entry is that change (a change made past the
        // journal names nobody).
        const Kind kind = now.isEmpty() ? Kind::Deleted : Kind::Changed;
        // A name is given only when the newest entry for the key is the kind of change found: a
        // deletion for a missing record, a change for an existing one.
        if (last.rows() && last.integer(0, 2) == int(kind)) {
            // Journal times are stored as ISO text with milliseconds and are shown in local time.
            const QDateTime when = QDateTime::fromString(last.text(0, 1), Qt::ISODateWithMs).toLocalTime();
            who = QStringLiteral(" von %1 (%2 %3)")
                      .arg(last.text(0, 0), Shown::date(when.date()), when.toString(QStringLiteral("HH:mm")));
        }
    }
    throw EDatabaseError(QStringLiteral("%1 wurde inzwischen%2 %3; Ihre Änderung ist nicht gespeichert.")
                             .arg(recordName(def, key), who,
                                  now.isEmpty() ? QStringLiteral("gelöscht") : QStringLiteral("geändert")));
}

TServerBook::Fields TServerBook::insert(const TTableDef& def, qint64 key, const QVariantList& values)
{
    refuseWrongCount(def, values);
    // Numbers stay within what a folder book holds, so that the book can
    // always be read back into one.
    if (key > LayoutCheck::MaxNumber)
        throw EDatabaseError(QStringLiteral("Die höchste Nummer %1 ist vergeben; die %2 nimmt "
                                            "keinen weiteren Datensatz auf")
                                 .arg(LayoutCheck::MaxNumber)
                                 .arg(def.caption));
    const QStringList fields = valueFields(def);
    // Parameters are numbered in the order they are added: $1 the key, then one per value field,
    // then one per sort key. Example: key Nr, fields A and B, B sort-keyed, gives the columns Nr,
    // A, B and B's sort-key column as $1 to $4.
    QStringList names{Schema::quoted(keyOf(def))}, places{QStringLiteral("$1")};
    QVector<QVariant> parameters{key};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        names << Schema::quoted(fields[i]);
        parameters << values[i];
        places << QStringLiteral("$%1").arg(parameters.size());
    }
    for (const QString& f : Schema::sortKeyedFields(def)) {
        names << Schema::quoted(Schema::sortKeyColumn(f));
        // The sort key is made from the value given for that same field.
        parameters << sortKeyOf(values[fields.indexOf(f)]);
        places << QStringLiteral("$%1").arg(parameters.size());
    }
    // The record as stored, as readState reads it.
    const Pg::Result r = m_c->exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                       .arg(tableOf(def), names.join(QStringLiteral(", ")),
                                            places.join(QStringLiteral(", ")), stateColumns(def)),
                                   parameters);
    // Returned as the server stored it, so that it compares with readState's result.
    return stateOf(def, r, 0, 0);
}

void TServerBook::append(const TTableDef& def, Head& head, Kind kind, qint64 nr, const Fields& before,
                         const Fields& after, qint64 reference)
{
    // JournalTable::next works out the entry that follows the head's newest one: its number, its
    // count, its serialized data and the hash chained on the previous hash.
    const JournalTable::NextEntry n =
        JournalTable::next({head.entries, head.hash, {}}, head.count, m_user, kind, nr, before, after);
    const QByteArray& hash = n.hash;
    head.entries = n.entry.number;
    head.count = n.count;
    head.hash = hash;
    // Queued, not sent. The values are in the journal's column order, Bestand taken from the count
    // just advanced, and `reference` is the Bezug that cancelledBy and cancels read.
    m_queued.push_back(
        {QStringLiteral("INSERT INTO %1 VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)").arg(journalOf(def)),
         {n.entry.number, n.time, m_user, int(kind), nr, head.count, n.bytes, hash, reference}});
    // A Festschreibung moves the head's fixation at once, so the head update queued next carries
    // it.
    if (kind == Kind::Festschreibung)
        head.fixed = {JournalTable::fixedIn(after), n.entry.number, n.entry.time};
    // The head as the journal says it, whatever was written into it since;
    // the other seats hear of the record once it is committed.
    const bool fixed = head.fixed.day.isValid();
    // Every head column is rewritten from the values derived from the journal. The notification
    // payload is notice's "schema:key"; PostgreSQL delivers it to listeners only when the
    // transaction commits.
    m_queued.push_back(
        {QStringLiteral("UPDATE %1 SET letzte_nr = $1, eintraege = $2, bestand = $3, hash = $4, "
                        "festgeschrieben_bis = $5, festgeschrieben_eintrag = $6, festgeschrieben_zeit = $7 "
                        "WHERE id = 1 RETURNING pg_notify('rendalix', $8)")
             .arg(headOf(def)),
         {head.last, head.entries, head.count, hash,
          fixed ? QVariant(head.fixed.day.toString(Qt::ISODate)) : QVariant(),
          fixed ? QVariant(head.fixed.entry) : QVariant(),
          fixed ? QVariant(head.fixed.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))) : QVariant(),
          notice(def, nr)}});
}

void TServerBook::commit(Pg::Transaction& t)
{
    // The queued journal and head statements go with the commit, and m_queued is left empty for
    // the next write.
    t.commit(std::exchange(m_queued, {}));
}

qint64 TServerBook::add(const TTableDef& def, const QVariantList& values, bool rollBack)
{
    // Survives the attempts inside once, so an attempt called with -1 after a lost answer can
    // still return the number given.
    qint64 given = 0;
    return once([&](qint64& transaction) -> qint64 {
        if (transaction < 0)
            return given; // committed before the answer was lost
        Pg::Transaction t(*m_c, QString());
        Head head = lockHead(def, transaction, true);
        // The next number is one past the highest lockHead found, which includes numbers a restore
        // discarded.
        const qint64 nr = head.last + 1;
        const Fields after = insert(def, nr, values);
        head.last = nr;
        if (def.journaled) {
            // The final rules are checked before the entry is queued; a refusal throws and nothing
            // is committed.
            Facts(*this, def, head).refuseFinal({}, after);
            append(def, head, Kind::New, nr, {}, after);
        } else {
            // An unjournaled table only advances letzte_nr and tells the other seats.
            m_queued.push_back(
                {QStringLiteral(
                     "UPDATE %1 SET letzte_nr = $1 WHERE id = 1 RETURNING pg_notify('rendalix', $2)")
                     .arg(headOf(def)),
                 {nr, notice(def, nr)}});
        }
        given = nr;
        if (rollBack)
            return 0; // the transaction's end undoes it all
        commit(t);
        return nr;
    });
}

qint64 TServerBook::add(const QVariantList& values, bool rollBack)
{
    return add(Schema::receiptTable(), values, rollBack);
}

void TServerBook::change(const TTableDef& def, qint64 key, const Fields& expected, const QVariantList& values)
{
    once([&](qint64& transaction) {
        if (transaction < 0)
            return;
        Pg::Transaction t(*m_c, QString());
        Head head = lockHead(def, transaction, true);
        // The row is locked before it is compared with `expected`, so no other seat can change it
        // between the check and the UPDATE.
        const Fields before = readState(def, key, true);
        refuseIfChanged(def, key, expected, before);
        refuseWrongCount(def, values);
        const QStringList fields = valueFields(def);
        QStringList sets;
        // $1 is the key in the WHERE clause; the values follow from $2.
        QVector<QVariant> parameters{key};
        for (qsizetype i = 0; i < fields.size(); ++i) {
            parameters << values[i];
            sets << QStringLiteral("%1 = $%2").arg(Schema::quoted(fields[i])).arg(parameters.size());
        }
        for (const QString& f : Schema::sortKeyedFields(def)) {
            parameters << sortKeyOf(values[fields.indexOf(f)]);
            sets << QStringLiteral("%1 = $%2")
                        .arg(Schema::quoted(Schema::sortKeyColumn(f)))
                        .arg(parameters.size());
        }
        const Pg::Result stored = m_c->exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $1 RETURNING %4")
                                                .arg(tableOf(def), sets.join(QStringLiteral(", ")),
                                                     Schema::quoted(keyOf(def)), stateColumns(def)),
                                            parameters);
        const Fields after = stateOf(def, stored, 0, 0);
        // Returns before commit(t), so an UPDATE that changed nothing is neither journaled nor
        // committed.
        if (sameState(before, after))
            return; // nothing changed, nothing to record
        if (def.journaled) {
            Facts(*this, def, head).refuseFinal(before, after);
            append(def, head, Kind::Changed, key, before, after);
        }
        commit(t);
    });
}

void TServerBook::remove(const TTableDef& def, qint64 key, const Fields& expected)
{
    once([&](qint64& transaction) {
        if (transaction < 0)
            return;
        Pg::Transaction t(*m_c, QString());
        Head head = lockHead(def, transaction, true);
        const Fields before = readState(def, key, true);
        refuseIfChanged(def, key, expected, before);
        if (def.journaled) {
            // Deleting is checked under its own rule, with no state after.
            Facts(*this, def, head).refuseFinal(before, {}, TFinality::Deleting);
            append(def, head, Kind::Deleted, key, before, {});
        }
        // The DELETE is queued after the journal entry, so both go with the same commit.
        m_queued.push_back(
            {QStringLiteral("DELETE FROM %1 WHERE %2 = $1").arg(tableOf(def), Schema::quoted(keyOf(def))),
             {key}});
        commit(t);
    });
}

qint64 TServerBook::storno(qint64 nr, const QVariantList& values)
{
    const TTableDef& def = Schema::receiptTable();
    qint64 given = 0;
    return once([&](qint64& transaction) -> qint64 {
        if (transaction < 0)
            return given;
        Pg::Transaction t(*m_c, QString());
        Head head = lockHead(def, transaction, true);
        const Facts facts(*this, def, head);
        // The original is locked, so its amounts cannot change before the Storno is checked
        // against them.
        const Fields original = readState(def, nr, true);
        // Refuses to cancel the original before any number is taken.
        facts.refuseCancelling(nr, original);
        // The Storno is a new record with the next number, like add.
        const qint64 storno = head.last + 1;
        const Fields after = insert(def, storno, values);
        head.last = storno;
        facts.refuseFinal({}, after);
        refuseNotCancelling(nr, original, after);
        // The entry keeps the original as its state before and points back to it through Bezug,
        // which is how cancelledBy and cancels find it later.
        append(def, head, Kind::Storno, storno, original, after, nr);
        given = storno;
        commit(t);
        return storno;
    });
}

void TServerBook::fixUntil(const QDate& day)
{
    const TTableDef& def = Schema::receiptTable();
    const QString field = QString::fromLatin1(JournalTable::FixedField);
    once([&](qint64& transaction) {
        if (transaction < 0)
            return;
        Pg::Transaction t(*m_c, QString());
        Head head = lockHead(def, transaction, true);
        const QDate before = head.fixed.day;
        // refuseFixing judges the new day against the current one, read from the journal under the
        // lock.
        TFinality::refuseFixing(before, day);
        // Festschreibung entries belong to no record, so their Nr is 0; fixation and lockHead look
        // them up that way.
        append(def, head, Kind::Festschreibung, 0,
               {{field, before.isValid() ? QVariant(before.toString(Qt::ISODate)) : QVariant()}},
               {{field, day.toString(Qt::ISODate)}});
        commit(t);
    });
}

void TServerBook::record(const TTableDef& def, Kind kind, const Fields& after)
{
    // No number is raised: the highest passed is 0.
    record(def, kind, {}, after, 0);
}

void TServerBook::record(const TTableDef& def, Kind kind, const Fields& before, const Fields& after,
                         qint64 highest)
{
    // Only satisfies lockHead's parameter; nothing here retries.
    qint64 transaction = 0;
    // Runs inside a transaction the caller opened (restore in ServerBackup uses a Pg::Transaction
    // on the copy), so it neither begins nor commits. `highest` can only raise head.last, never
    // lower it.
    Head head = lockHead(def, transaction, false);
    head.last = std::max(head.last, highest);
    append(def, head, kind, 0, before, after);
    // Sent at once instead of waiting for a commit, so a second record in the same transaction
    // reads this entry as the newest.
    m_c->execAll(std::exchange(m_queued, {}));
}

// A new connection that names the seat to the others (as its edit locks
// and the server's list of sessions show it), listening and holding its
// edit locks again as before.
void TServerBook::connect()
{
    // The connection at hand stays until the new one is ready: a server
    // still down leaves a lost connection, never none.
    auto fresh = std::make_unique<Pg::Connection>(m_connection);
    // Read before m_user changes, so a failing new connection leaves the book as it was.
    const QString user = fresh->exec(QStringLiteral("SELECT session_user")).text(0, 0);
    // A seat waits for another's lock as long as a folder book waits for
    // another program's, never for good: the window stays usable.
    fresh->exec(QStringLiteral("SELECT set_config('lock_timeout', $1, false)"),
                {QStringLiteral("%1ms").arg(LockWaitMs)});
    fresh->exec(QStringLiteral("SELECT set_config('application_name', $1, false)"),
                {QStringLiteral("Rendalix: %1 auf %2").arg(user, QSysInfo::machineHostName()).left(63)});
    // A listening book listens again on the new connection.
    if (m_listening)
        fresh->exec(QStringLiteral("LISTEN rendalix"));
    // Each edit lock is taken again; one another seat took in the meantime is dropped from
    // m_editing.
    QSet<QPair<int, qint64>> held;
    for (const auto& [table, key] : std::as_const(m_editing))
        if (fresh->exec(QStringLiteral("SELECT pg_try_advisory_lock($1, $2::integer)"), {table, key})
                .text(0, 0) == QLatin1String("t"))
            held.insert({table, key});
    // The old connection goes only here, once the new one is fully set up.
    m_own = std::move(fresh);
    m_c = m_own.get();
    m_user = user;
    m_editing = held;
}

// Told to the listening seats once the write's transaction commits.
QString TServerBook::notice(const TTableDef& def, qint64 key)
{
    // "schema:key", e.g. "abc:17" for key 17 in schema "abc"; changes splits it at the first
    // colon.
    return QStringLiteral("%1:%2").arg(schemaOf(def)).arg(key);
}

namespace
{

// The first key of a table's edit locks.
int editLockClass(const TTableDef& def)
{
    // The table's place in Schema::allTables makes its lock class, so the same key in two tables
    // takes two locks; a table not in the list shares one fallback class.
    const QList<TTableDef> tables = Schema::allTables();
    for (int i = 0; i < tables.size(); ++i)
        if (tables[i].fileName == def.fileName)
            return 0x52440000 + i; // "RD"
    return 0x524400ff;
}

} // namespace

QString TServerBook::beginEdit(const TTableDef& def, qint64 key)
{
    const QPair<int, qint64> lock{editLockClass(def), key};
    // Held already by this seat: taking it again would stack the advisory lock, and one endEdit
    // would no longer free it.
    if (m_editing.contains(lock))
        return {};
    // The two-int advisory lock form takes the key as an integer. An empty answer means this seat
    // holds the lock.
    if (m_c->exec(QStringLiteral("SELECT pg_try_advisory_lock($1, $2::integer)"), {lock.first, key})
            .text(0, 0) == QLatin1String("t")) {
        m_editing.insert(lock);
        return {};
    }
    // The holder's session: objsubid 2 marks the two-int advisory form, and only locks in this
    // database count.
    const Pg::Result who = m_c->exec(
        QStringLiteral("SELECT a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                       "WHERE l.locktype = 'advisory' AND l.classid = $1::oid AND l.objid = $2::oid AND "
                       "l.objsubid = 2 AND l.granted AND l.database = (SELECT oid FROM pg_database WHERE "
                       "datname = current_database()) LIMIT 1"),
        {lock.first, key});
    const QString name = who.rows() ? who.text(0, 0) : QString();
    // connect names every seat "Rendalix: <user> auf <host>", so the part after the prefix names
    // the seat; any other holder is called another seat.
    const QString holder =
        name.startsWith(QLatin1String("Rendalix: ")) ? name.mid(10) : QStringLiteral("einem anderen Platz");
    return QStringLiteral("%1 wird gerade von %2 bearbeitet").arg(BookCheck::subject(def, key), holder);
}

void TServerBook::endEdit(const TTableDef& def, qint64 key)
{
    const QPair<int, qint64> lock{editLockClass(def), key};
    // Only a lock this seat took is freed; an unknown one is ignored.
    if (!m_editing.remove(lock))
        return;
    m_c->exec(QStringLiteral("SELECT pg_advisory_unlock($1, $2::integer)"), {lock.first, key});
}

void TServerBook::listen()
{
    m_c->exec(QStringLiteral("LISTEN rendalix"));
    // Remembered so that connect listens again on a new connection.
    m_listening = true;
}

QVector<TServerBook::Change> TServerBook::changes(int waitMs)
{
    QVector<Change> out;
    // Notices this seat's own commits sent are left out, told apart by the backend's pid.
    const int own = m_c->backendPid();
    for (const Pg::Connection::Notification& n : m_c->notifications(waitMs))
        if (n.sender != own)
            out.append({n.payload.section(QLatin1Char(':'), 0, 0),
                        n.payload.section(QLatin1Char(':'), 1).toLongLong()});
    return out;
}

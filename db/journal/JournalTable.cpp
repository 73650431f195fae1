/*
 * Manages the journal table inside a SQLite table file. It creates the table and checks its layout
 * against the exact texts that create it. It reads the newest entry (tip), the latest
 * Festschreibung day and the tips that restores discarded. next() derives an entry's number, time,
 * canonical bytes, chained hash and record count from the previous tip. TWriter keeps that tip in
 * memory between appends, so start() must run at the start of each write transaction before
 * append(). stateQuery() and stateOf() read table records into the Fields form that entries store.
 */
#include "JournalTable.h"

#include "db/Schema.h"
#include "db/Sqlite.h"
#include "platform/BookLock.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <sqlite3.h>

namespace JournalTable
{

namespace
{

QString table()
{
    return Schema::quoted(QString::fromLatin1(Name));
}

const QStringList& columnNames()
{
    static const QStringList names{
        QStringLiteral("Eintrag"), QStringLiteral("Zeit"), QStringLiteral("Benutzer"),
        QStringLiteral("Art"),     QStringLiteral("Nr"),   QStringLiteral("Bestand"),
        QStringLiteral("Daten"),   QStringLiteral("Hash"), QStringLiteral("Bezug")};
    return names;
}

} // namespace

QStringList createStatements()
{
    // layoutProblems() compares the SQL that SQLite stored with these texts literally. Any change
    // to their wording therefore makes files created with the old wording fail the check.
    return {QStringLiteral("CREATE TABLE %1 (\"Eintrag\" INTEGER PRIMARY KEY, \"Zeit\" TEXT NOT NULL, "
                           "\"Benutzer\" TEXT NOT NULL, \"Art\" INTEGER NOT NULL, \"Nr\" INTEGER NOT NULL, "
                           "\"Bestand\" INTEGER NOT NULL, \"Daten\" BLOB NOT NULL, \"Hash\" BLOB NOT NULL, "
                           "\"Bezug\" INTEGER NOT NULL)")
                .arg(table()),
            QStringLiteral("CREATE INDEX \"protokoll_Nr\" ON %1 (\"Nr\", \"Eintrag\")").arg(table()),
            QStringLiteral("CREATE INDEX \"protokoll_Bezug\" ON %1 (\"Bezug\") WHERE \"Bezug\" <> 0")
                .arg(table())};
}

bool present(sqlite3* db)
{
    Sqlite::Statement exists(
        db, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1"));
    exists.bind(1, QString::fromLatin1(Name));
    return exists.step();
}

void layoutProblems(sqlite3* db, QStringList& out)
{
    if (!present(db))
        return;
    Sqlite::Statement columns(db, QStringLiteral("SELECT name FROM pragma_table_info(?1) ORDER BY cid"));
    columns.bind(1, QString::fromLatin1(Name));
    QStringList names;
    while (columns.step())
        names << columns.value(0).toString();
    Sqlite::Statement sql(db,
                          QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = ?1 AND type = 'table'"));
    sql.bind(1, QString::fromLatin1(Name));
    // Both the column list and the stored CREATE text must match, and both failures share one
    // message. The text comparison is literal, so even different spacing is reported.
    const bool sameTable = sql.step() && sql.value(0).toString() == createStatements().first();
    if (names != columnNames() || !sameTable)
        out << QStringLiteral("das Änderungsprotokoll hat andere Felder");
    const QStringList statements = createStatements();
    Sqlite::Statement index(db, QStringLiteral("SELECT sql FROM sqlite_schema WHERE type = 'index' AND "
                                               "name = ?1 AND tbl_name = ?2"));
    for (const QString& name : {QStringLiteral("protokoll_Nr"), QStringLiteral("protokoll_Bezug")}) {
        index.reset();
        index.bind(1, name);
        index.bind(2, QString::fromLatin1(Name));
        // Picks the statement that mentions the index name. The table statement names only the
        // table, so each index name finds its own CREATE INDEX.
        const QString wanted = *std::find_if(statements.begin(), statements.end(),
                                             [&name](const QString& sql) { return sql.contains(name); });
        // A missing index and an index with different text are each reported.
        if (!index.step() || index.value(0).toString() != wanted)
            out << QStringLiteral("der Index „%1“ des Änderungsprotokolls fehlt oder ist anders").arg(name);
    }
    // Indexes that SQLite creates itself for constraints have NULL sql and are skipped, so only
    // explicitly created indexes can be reported as foreign.
    Sqlite::Statement others(db, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index' AND "
                                                "tbl_name = ?1 AND sql IS NOT NULL"));
    others.bind(1, QString::fromLatin1(Name));
    while (others.step())
        if (const QString name = others.value(0).toString();
            name != QLatin1String("protokoll_Nr") && name != QLatin1String("protokoll_Bezug"))
            out << QStringLiteral("ein fremder Index „%1“").arg(name);
}

Tip tip(sqlite3* db)
{
    if (!present(db))
        return {};
    // The count returned is the highest "Eintrag", not the "Bestand" column.
    Sqlite::Statement newest(
        db, QStringLiteral("SELECT \"Eintrag\", \"Hash\", \"Zeit\" FROM %1 WHERE \"Eintrag\" = (SELECT "
                           "max(\"Eintrag\") FROM %1)")
                .arg(table()));
    if (!newest.step())
        return {};
    // "Zeit" is parsed with milliseconds, matching the layout next() writes.
    return {newest.int64(0), newest.value(1).toByteArray(),
            QDateTime::fromString(newest.value(2).toString(), Qt::ISODateWithMs)};
}

QString describe(const Tip& tip)
{
    // The German locale groups the count's thousands, so 1234 shows as 1.234.
    const QLocale german(QLocale::German, QLocale::Germany);
    // The " vom …" part is left out when the stored time could not be parsed.
    const QString when = tip.time.isValid() ? QStringLiteral(" vom %1").arg(tip.time.toLocalTime().toString(
                                                  QStringLiteral("dd.MM.yyyy HH:mm")))
                                            : QString();
    return QStringLiteral("Prüfsumme des Änderungsprotokolls: Eintrag %1%2, %3")
        .arg(german.toString(tip.count), when, QString::fromLatin1(tip.hash.toHex()));
}

QDate fixedIn(const ChangeJournal::Fields& fields)
{
    for (const auto& [name, v] : fields)
        if (name == QLatin1String(FixedField))
            return v.isNull() ? QDate() : QDate::fromString(v.toString(), Qt::ISODate);
    return {};
}

QDate fixedUntil(sqlite3* db)
{
    if (!present(db))
        return {};
    // Takes the newest Festschreibung entry with Nr 0 by entry number. If that entry is
    // unreadable, the result is an invalid day; there is no fallback to an older entry.
    Sqlite::Statement newest(
        db, QStringLiteral("SELECT \"Daten\" FROM %1 WHERE \"Nr\" = 0 AND \"Art\" = %2 ORDER BY "
                           "\"Eintrag\" DESC LIMIT 1")
                .arg(table())
                .arg(int(ChangeJournal::Kind::Festschreibung)));
    if (!newest.step())
        return {};
    const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(newest.value(0).toByteArray());
    return e ? fixedIn(e->after) : QDate();
}

QSet<QString> discardedTips(sqlite3* db)
{
    QSet<QString> tips;
    if (!present(db))
        return tips;
    Sqlite::Statement restores(db,
                               QStringLiteral("SELECT \"Daten\" FROM %1 WHERE \"Nr\" = 0 AND \"Art\" = %2")
                                   .arg(table())
                                   .arg(int(ChangeJournal::Kind::Zurueckspielen)));
    // Every restore contributes. Tips are split at ";" with empty pieces dropped, duplicates
    // collapse in the set, and unreadable entries are skipped.
    while (restores.step())
        if (const std::optional<ChangeJournal::Entry> e =
                ChangeJournal::parse(restores.value(0).toByteArray()))
            for (const auto& [name, value] : e->after)
                if (isDiscardedTipsField(name))
                    for (const QString& tip : value.toString().split(QLatin1Char(';'), Qt::SkipEmptyParts))
                        tips.insert(tip);
    return tips;
}

QString tipKey(const Tip& tip)
{
    // Uses the same "count:hex" layout as the stored tips, so a Tip can be looked up in
    // discardedTips().
    return QStringLiteral("%1:%2").arg(tip.count).arg(QString::fromLatin1(tip.hash.toHex()));
}

QString stateQuery(sqlite3* db, const TTableDef& def, const QString& rest)
{
    const QSet<QString> columns = Sqlite::columnNames(db, def.sqlName);
    QStringList names;
    for (const TFieldDef& f : def.fields)
        names << (f.since > 0 && !columns.contains(f.name) ? QStringLiteral("NULL") : Schema::quoted(f.name));
    return QStringLiteral("SELECT rowid, %1 FROM %2 %3")
        .arg(names.join(QStringLiteral(", ")), Schema::quoted(def.sqlName), rest);
}

ChangeJournal::Fields stateOf(const Sqlite::Statement& row, const TTableDef& def)
{
    ChangeJournal::Fields out;
    out.reserve(def.fields.size());
    for (int i = 0; i < def.fields.size(); ++i) {
        // Column 0 is rowid, so field i is read from column i+1.
        QVariant v = row.value(i + 1);
        // Original fields are kept even when null. A later field is dropped when null, so a table
        // lacking the column and one holding null in it record the same fields.
        if (def.fields[i].since == 0 || !v.isNull())
            out.append({def.fields[i].name, std::move(v)});
    }
    return out;
}

int countChange(ChangeJournal::Kind kind, qint64 nr)
{
    using ChangeJournal::Kind;
    switch (kind) {
    case Kind::New:
    case Kind::Storno:
        return 1;
    case Kind::Uebernahme:
        // A takeover with a receipt number adds one record; one with nr 0 adds none.
        return nr != 0 ? 1 : 0;
    case Kind::Zurueckspielen:
    case Kind::Umstellung:
        return 0;
    case Kind::Deleted:
        return -1;
    case Kind::Changed:
    case Kind::Festschreibung:
        return 0;
    }
    return 0;
}

// Both statements are prepared once and reused through reset() in every transaction.
TWriter::TWriter(sqlite3* db)
    : m_db(db),
      m_newest(std::make_unique<Sqlite::Statement>(
          db, QStringLiteral("SELECT \"Eintrag\", \"Bestand\", \"Hash\" FROM %1 WHERE \"Eintrag\" = "
                             "(SELECT max(\"Eintrag\") FROM %1)")
                  .arg(table()))),
      m_insert(std::make_unique<Sqlite::Statement>(
          db,
          QStringLiteral("INSERT INTO %1 (\"Eintrag\", \"Zeit\", \"Benutzer\", \"Art\", \"Nr\", \"Bestand\", "
                         "\"Daten\", \"Hash\", \"Bezug\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
              .arg(table()))),
      m_user(TBookLock::userName())
{
}

TWriter::~TWriter() = default;

void TWriter::start()
{
    Sqlite::Statement& s = *m_newest;
    s.reset();
    if (s.step()) {
        m_number = s.int64(0);
        m_count = s.int64(1);
        m_hash = s.value(2).toByteArray();
    } else {
        // With an empty journal, the number, count and hash start from zero and empty.
        m_number = 0;
        m_count = 0;
        m_hash.clear();
    }
    // Reset again so the statement does not keep its read open once the newest entry has been
    // taken.
    s.reset();
}

NextEntry next(const Tip& previous, qint64 previousCount, const QString& user, ChangeJournal::Kind kind,
               qint64 nr, const ChangeJournal::Fields& before, const ChangeJournal::Fields& after)
{
    NextEntry n;
    ChangeJournal::Entry& e = n.entry;
    // previous.count is the newest entry number here (tip() and start() both give that), so
    // entries are numbered consecutively: after 41 comes 42.
    e.number = previous.count + 1;
    e.time = QDateTime::currentDateTimeUtc();
    e.user = user;
    e.kind = kind;
    e.nr = nr;
    e.before = before;
    e.after = after;
    n.time = e.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    n.bytes = ChangeJournal::canonicalBytes(e);
    // Each hash covers the previous entry's hash and this entry's bytes, so altering any earlier
    // entry changes every hash after it.
    n.hash = ChangeJournal::sha256(previous.hash, n.bytes);
    // Becomes "Bestand". For example, previousCount 30 with a Deleted entry gives 29.
    n.count = previousCount + countChange(kind, nr);
    return n;
}

void TWriter::append(ChangeJournal::Kind kind, qint64 nr, const ChangeJournal::Fields& before,
                     const ChangeJournal::Fields& after, qint64 reference)
{
    // next() does not use the Tip's time, so it is left empty.
    const NextEntry n = next({m_number, m_hash, {}}, m_count, m_user, kind, nr, before, after);
    Sqlite::Statement& s = *m_insert;
    s.reset();
    s.bindInt64(1, n.entry.number);
    s.bind(2, n.time);
    s.bind(3, m_user);
    s.bindInt64(4, qint64(kind));
    s.bindInt64(5, nr);
    s.bindInt64(6, n.count);
    s.bind(7, n.bytes);
    s.bind(8, n.hash);
    s.bindInt64(9, reference);
    s.exec();
    // The tip advances only after the insert has run, so the next append chains to this entry
    // without reading the table again.
    m_number = n.entry.number;
    m_count = n.count;
    m_hash = n.hash;
}

} // namespace JournalTable

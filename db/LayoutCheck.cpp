#include "LayoutCheck.h"

#include "Sqlite.h"
#include "db/journal/JournalTable.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <sqlite3.h>

namespace LayoutCheck
{

namespace
{

// Gives the German type name used in messages; types not listed get a fallback word.
QString typeName(TFieldType type)
{
    switch (type) {
    case ftAutoInc:
        return QStringLiteral("Zähler");
    case ftFloat:
        return QStringLiteral("Zahl");
    case ftDate:
        return QStringLiteral("Datum");
    case ftString:
        return QStringLiteral("Text");
    case ftMemo:
        return QStringLiteral("Memo");
    case ftInteger:
        return QStringLiteral("Ganzzahl");
    default:
        return QStringLiteral("unbekannt");
    }
}

QString sq(const QString& name)
{
    // Wraps a name in German quotation marks for the messages.
    return QStringLiteral("„%1“").arg(name);
}

using Schema::sortKeyedFields;

// False when the book's table itself is missing.
bool checkObjects(sqlite3* db, const TTableDef& def, QStringList& out)
{
    const QString keyTable = QString::fromLatin1(Schema::SortKeyTable);
    bool haveTable = false;
    QStringList triggers;
    QHash<QString, QString> triggerSql;
    // Skips SQLite's internal objects; the '!' escape makes the underscore literal rather than a
    // LIKE wildcard.
    Sqlite::Statement objects(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_schema "
                                                 "WHERE name NOT LIKE 'sqlite!_%' ESCAPE '!'"));
    while (objects.step()) {
        const QString type = objects.value(0).toString();
        const QString name = objects.value(1).toString();
        if (type == QLatin1String("table")) {
            if (name == def.sqlName)
                haveTable = true;
            else if (name != keyTable && !(def.journaled && name == QLatin1String(JournalTable::Name)))
                out << QStringLiteral("eine fremde Tabelle %1").arg(sq(name));
        } else if (type == QLatin1String("view")) {
            out << QStringLiteral("eine fremde Sicht %1").arg(sq(name));
        } else if (type == QLatin1String("trigger")) {
            // Triggers are only collected here; they are judged once the table is known to exist.
            triggers << name;
            triggerSql.insert(name, objects.value(3).toString());
        }
    }
    if (!haveTable) {
        out << QStringLiteral("die Tabelle %1 fehlt").arg(sq(def.sqlName));
        return false;
    }
    // The only triggers are the ones that mark a sort key stale, exactly as
    // this program writes them.
    QHash<QString, QString> expected;
    // Each sort-keyed field has one expected trigger, named after its sort key column plus
    // "_stale", whose SQL is the last statement Schema::sortKeyStatements produces for it.
    for (const QString& f : sortKeyedFields(def)) {
        const QString column = Schema::sortKeyColumn(f);
        expected.insert(column + QStringLiteral("_stale"),
                        Schema::sortKeyStatements(def.sqlName, f, false).last());
    }
    // Trigger SQL is compared as exact text, so a known name with edited SQL is reported as
    // foreign too.
    for (const QString& t : std::as_const(triggers))
        if (!expected.contains(t) || expected.value(t) != triggerSql.value(t))
            out << QStringLiteral("ein fremder Trigger %1").arg(sq(t));
    return true;
}

void checkFields(sqlite3* db, const TTableDef& def, QStringList& out)
{
    QHash<QString, TFieldDef> found;
    QStringList order;
    Sqlite::Statement columns(db, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1)"));
    columns.bind(1, def.sqlName);
    int primaryKeys = 0;
    QString primaryKey;
    while (columns.step()) {
        const QString name = columns.value(0).toString();
        // pk is nonzero for every column of the primary key, so counting these tells a
        // single-column key from a composite one.
        const bool pk = columns.int64(2) != 0;
        if (pk) {
            ++primaryKeys;
            primaryKey = name;
        }
        found.insert(name, Schema::fieldFromSql(name, columns.value(1).toString(), pk));
        order << name;
    }
    // A field whose since is above user_version may be missing, because opening for writing adds
    // it.
    Sqlite::Statement version(db, QStringLiteral("PRAGMA user_version"));
    version.step();
    const qint64 fileVersion = version.int64(0);
    version.reset();
    QSet<QString> known;
    for (const TFieldDef& f : def.fields) {
        known.insert(f.name);
        const auto it = found.constFind(f.name);
        if (it == found.cend()) {
            // A file from before the field gets it when it is opened for writing.
            if (f.since <= fileVersion)
                out << QStringLiteral("das Feld %1 fehlt").arg(sq(f.name));
            continue;
        }
        // Auto-increment fields skip the type check here; the primary key check below covers them.
        if (it->type != f.type && f.type != ftAutoInc)
            out << QStringLiteral("das Feld %1 hat den Typ %2 statt %3")
                       .arg(sq(f.name), typeName(it->type), typeName(f.type));
    }
    // Sort key columns are expected too; every other column is reported as foreign, in table
    // order.
    for (const QString& f : sortKeyedFields(def))
        known.insert(Schema::sortKeyColumn(f));
    for (const QString& name : std::as_const(order))
        if (!known.contains(name))
            out << QStringLiteral("ein fremdes Feld %1").arg(sq(name));

    for (const TFieldDef& f : def.fields) {
        if (f.type != ftAutoInc)
            continue;
        // The number is the record's row id: a primary key of type INTEGER
        // on it alone, which also keeps numbers from repeating.
        if (primaryKeys != 1 || primaryKey != f.name || found.value(f.name).type != ftAutoInc)
            out << QStringLiteral("das Feld %1 ist nicht der Primärschlüssel").arg(sq(f.name));
    }
}

void checkIndexes(sqlite3* db, const TTableDef& def, QStringList& out)
{
    Sqlite::Statement version(db, QStringLiteral("PRAGMA user_version"));
    version.step();
    // Files older than SortKeyVersion may still carry collation-based indexes.
    const bool legacy = version.int64(0) < Schema::SortKeyVersion;
    version.reset();
    Sqlite::Statement list(db, QStringLiteral("SELECT 1 FROM pragma_index_list(?1) WHERE name = ?2"));
    Sqlite::Statement info(
        db, QStringLiteral("SELECT name, coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno"));
    for (const TIndexDef& ix : def.indexes) {
        // Both statements are prepared once and then reset and rebound for each index.
        list.reset();
        list.bind(1, def.sqlName);
        list.bind(2, ix.name);
        if (!list.step()) {
            out << QStringLiteral("der Index %1 fehlt").arg(sq(ix.name));
            continue;
        }
        QStringList keys, collations;
        info.reset();
        info.bind(1, ix.name);
        while (info.step()) {
            keys << info.value(0).toString();
            collations << info.value(1).toString();
        }
        QStringList wanted;
        for (const QString& f : ix.fieldList())
            wanted << ((ix.options & ixCaseInsensitive) ? Schema::sortKeyColumn(f) : f);
        bool matches = keys == wanted;
        // Tables of the first version order names by the collation, which
        // opening replaces by a sort key column.
        if (!matches && legacy && (ix.options & ixCaseInsensitive) && keys == ix.fieldList())
            matches = std::all_of(collations.begin(), collations.end(), [](const QString& c) {
                return c == QLatin1String(Schema::GermanCollation);
            });
        if (!matches)
            out << QStringLiteral("der Index %1 hat andere Felder").arg(sq(ix.name));
    }
}

void checkSortKeys(sqlite3* db, const TTableDef& def, QStringList& out)
{
    const QString keyTable = QString::fromLatin1(Schema::SortKeyTable);
    Sqlite::Statement exists(
        db, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1"));
    exists.bind(1, keyTable);
    // A file without the sort key table has nothing to check here.
    if (!exists.step())
        return;
    exists.reset();
    Sqlite::Statement columns(db, QStringLiteral("SELECT name FROM pragma_table_info(?1) ORDER BY cid"));
    columns.bind(1, keyTable);
    QStringList names;
    while (columns.step())
        names << columns.value(0).toString();
    // The column names must match exactly and in this order.
    if (names !=
        QStringList{QStringLiteral("column"), QStringLiteral("field"), QStringLiteral("collation")}) {
        out << QStringLiteral("die Tabelle %1 hat andere Felder").arg(sq(keyTable));
        return;
    }
    const QStringList fields = sortKeyedFields(def);
    Sqlite::Statement rows(
        db, QStringLiteral("SELECT \"column\", \"field\" FROM %1").arg(Schema::quoted(keyTable)));
    while (rows.step()) {
        const QString column = rows.value(0).toString();
        const QString field = rows.value(1).toString();
        // Each row must name a sort-keyed field of this table together with that field's own sort
        // key column.
        if (!fields.contains(field) || column != Schema::sortKeyColumn(field))
            out << QStringLiteral("ein fremder Sortierschlüssel %1 für %2").arg(sq(column), sq(field));
    }
}

void checkNumbers(sqlite3* db, const TTableDef& def, QStringList& out)
{
    for (const TFieldDef& f : def.fields) {
        if (f.type != ftAutoInc)
            continue;
        // Over the row ids: two steps into the table's tree, whatever its
        // size. SQLite finds min() and max() from the tree's ends only one
        // at a time; both in one SELECT would scan the table.
        Sqlite::Statement range(
            db, QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)")
                    .arg(Schema::quoted(def.sqlName)));
        // An empty table gives a NULL minimum and returns with nothing to report.
        if (!range.step() || range.value(0).isNull())
            return;
        const qint64 low = range.int64(0), high = range.int64(1);
        // Example: row ids 0 to 5 give a low of 0, which is reported.
        if (low < 1 || high > MaxNumber)
            out << QStringLiteral("das Feld %1 enthält Nummern außerhalb von 1 bis %2 (%3 bis %4)")
                       .arg(sq(f.name))
                       .arg(MaxNumber)
                       .arg(low)
                       .arg(high);
    }
}

} // namespace

const TTableDef* bookTable(const QString& fileName)
{
    // Built once on the first call; the returned pointers point into this static list and stay
    // valid afterwards.
    static const QList<TTableDef> tables = Schema::allTables();
    // Only the file name part is compared, ignoring letter case.
    const QString name = QFileInfo(fileName).fileName();
    for (const TTableDef& def : tables)
        if (name.compare(def.fileName, Qt::CaseInsensitive) == 0)
            return &def;
    return nullptr;
}

QStringList problems(sqlite3* db, const TTableDef& def, Journal journal)
{
    QStringList out;
    if (!checkObjects(db, def, out))
        return out; // without the table there is nothing more to look at
    checkFields(db, def, out);
    checkIndexes(db, def, out);
    checkSortKeys(db, def, out);
    // The journal's layout is checked only for journaled tables, and only when the caller asks for
    // it.
    if (def.journaled && journal == Journal::Included)
        JournalTable::layoutProblems(db, out);
    // The record number range is checked only when the layout showed no other problem.
    if (out.isEmpty())
        checkNumbers(db, def, out);
    return out;
}

QString refusal(const QString& path, const QStringList& problems)
{
    // Names the table through Schema::shownTable and joins the problems with "; ".
    return QStringLiteral("An der Stelle der %1 liegt eine fremde Tabelle; sie wird nicht geöffnet: %2")
        .arg(Schema::shownTable(path), problems.join(QStringLiteral("; ")));
}

} // namespace LayoutCheck

/*
 * Declares the receipt book's three table layouts and turns a layout into the SQLite statements
 * that create it. The layouts are function-local statics built on first use, and allTables copies
 * them in a fixed order: receipts, issuer, VAT. createStatements builds the table with one BLOB
 * sort key column for each field of a case-insensitive index. It then adds the sort key catalog,
 * trigger and catalog row for each such field, the indexes keyed on those columns, the journal for
 * a journaled table, and finally user_version. sqlType and fieldFromSql map field types to
 * declared SQL types and back, and shownTable and shownPath build the German names that messages
 * use.
 */
#include "Schema.h"

#include <QDir>
#include <QFileInfo>

#include "db/journal/JournalTable.h"

#include <QRegularExpression>

namespace Schema
{

namespace
{

// A text field of `size` characters; with an empty caption, shown() falls back to the name.
TFieldDef text(const char* name, int size, const char* caption = "")
{
    return {QString::fromUtf8(name), ftString, size, QString::fromUtf8(caption)};
}
// A float field with size 0 and the amount flag off.
TFieldDef num(const char* name, const char* caption = "")
{
    return {QString::fromUtf8(name), ftFloat, 0, QString::fromUtf8(caption)};
}
// Like num, but sets the amount flag so the value shows as euros with two decimals.
TFieldDef amount(const char* name, const char* caption = "")
{
    return {QString::fromUtf8(name), ftFloat, 0, QString::fromUtf8(caption), true};
}
// A field of the e-invoice's layout version.
TFieldDef later(TFieldType type, const char* name, int size, const char* caption,
                const char* description = "")
{
    // The description follows the amount flag (false) in member order, and since is set afterwards
    // so the field counts as added in layout 4.
    TFieldDef f{QString::fromUtf8(name),    type,  size,
                QString::fromUtf8(caption), false, QString::fromUtf8(description)};
    f.since = EInvoiceVersion;
    return f;
}

} // namespace

const TTableDef& receiptTable()
{
    // Built once on first call and returned by reference. Nr comes first and becomes the INTEGER
    // PRIMARY KEY AUTOINCREMENT column. Name_ind is case-insensitive, so Name gets a Name_sortkey
    // column and its index keys on that column. The trailing true makes the table journaled.
    static const TTableDef def{
        QStringLiteral("rendalix.db"),
        QStringLiteral("rendalix"),
        {
            {QStringLiteral("Nr"), ftAutoInc, 0, QStringLiteral("Nr."), false,
             QStringLiteral("Nummer der Quittung")},
            num("Euro"),
            num("Cent"),
            amount("Netto"),
            num("MwSt", "MwSt-Satz"),
            {QStringLiteral("Datum"), ftDate, 0},
            text("Vorname", 40),
            text("Name", 40),
            text("Zusatz", 40),
            text("Stasse", 40, "Straße"),
            text("PLZ", 10),
            text("Ort", 40),
            text("Land", 30),
            text("Zweck", 50),
            text("Reserve_1", 40, "Reserve 1"),
            text("Reserve_2", 40, "Reserve 2"),
            text("Worte", 150, "in Worten"),
            text("Steuer-Nr", 30, "Steuer-Nr."),
            text("Finanzamt", 40),
            amount("Mwst_Euro", "MwSt EUR"),
            amount("Brutto", "Gesamtbetrag"),
            later(ftInteger, "Geschaeftskunde", 0, "Geschäftskunde",
                  "1 für einen Geschäftskunden, dem die Quittung als E-Rechnung ausgestellt werden kann"),
            later(ftString, "Land_Code", 2, "Land-Code", "Land des Kunden als ISO-3166-Code (DE, AT, …)"),
            later(ftString, "Kunde_UStId", 20, "USt-IdNr. des Kunden"),
            later(ftString, "Kunde_EMail", 80, "E-Mail des Kunden"),
            later(ftString, "Kaeuferreferenz", 60, "Käuferreferenz / Leitweg-ID"),
            later(ftDate, "Lieferdatum", 0, "Lieferdatum", "Tag der Lieferung oder Leistung"),
            later(ftString, "Zahlungsart", 12, "Zahlungsart", "bar, Überweisung oder Karte"),
            later(ftString, "Kartenziffern", 6, "Karte (letzte Ziffern)"),
        },
        {
            {QStringLiteral("Name_ind"), QStringLiteral("Name"), ixCaseInsensitive},
            {QStringLiteral("Datum_ind"), QStringLiteral("Datum"), {}},
            {QStringLiteral("Brutto_ind"), QStringLiteral("Brutto"), {}},
        },
        true,
        QStringLiteral("Quittungstabelle"),
    };
    return def;
}

const TTableDef& issuerTable()
{
    // No secondary indexes, so this table has no sort key column; it is journaled.
    static const TTableDef def{QStringLiteral("Name.db"),
                               QStringLiteral("Name"),
                               {
                                   text("Name", 70),
                                   text("Ort", 40),
                                   later(ftString, "Strasse", 40, "Straße"),
                                   later(ftString, "PLZ", 10, "PLZ"),
                                   later(ftString, "Land_Code", 2, "Land-Code", "ISO-3166-Code, DE"),
                                   later(ftString, "UStId", 20, "USt-IdNr."),
                                   later(ftString, "Kontakt", 40, "Ansprechpartner"),
                                   later(ftString, "Telefon", 30, "Telefon"),
                                   later(ftString, "EMail", 80, "E-Mail"),
                                   later(ftString, "IBAN", 34, "IBAN"),
                                   later(ftInteger, "Kleinunternehmer", 0, "Kleinunternehmer (§ 19 UStG)",
                                         "1, wenn keine Umsatzsteuer berechnet wird (§ 19 UStG)"),
                               },
                               {},
                               true,
                               QStringLiteral("Ausstellertabelle")};
    return def;
}

const TTableDef& vatTable()
{
    // Not journaled; the memo field's size of 100 has no effect on its SQL type, which is TEXT.
    static const TTableDef def{QStringLiteral("Mwst.DB"),
                               QStringLiteral("Mwst"),
                               {{QStringLiteral("MwSt"), ftMemo, 100}, num("1-MwSt")},
                               {},
                               false,
                               QStringLiteral("Mehrwertsteuertabelle")};
    return def;
}

QList<TTableDef> allTables()
{
    // Returns copies; shownTable(path) searches them in this order and takes the first match.
    return {receiptTable(), issuerTable(), vatTable()};
}

QString quoted(const QString& identifier)
{
    // Embedded double quotes are doubled before wrapping, e.g. a"b becomes "a""b".
    QString q = identifier;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString shownTable(const TTableDef& def)
{
    // Falls back to the quoted file name when the layout has no caption.
    return def.caption.isEmpty() ? QStringLiteral("Tabelle %1").arg(shownPath(def.fileName)) : def.caption;
}

QString shownTable(const QString& path)
{
    // Only the file name part is compared, and without regard to case. So ".../MWST.db" matches
    // the VAT table, and a path with a folder is named by that folder, e.g. "Mehrwertsteuertabelle
    // im Quittungsbuch „…“".
    const QFileInfo file(path);
    for (const TTableDef& def : allTables())
        if (file.fileName().compare(def.fileName, Qt::CaseInsensitive) == 0)
            return path.contains(QLatin1Char('/'))
                       ? QStringLiteral("%1 im Quittungsbuch %2").arg(shownTable(def), shownPath(file.path()))
                       : shownTable(def);
    // A file that matches none of the book's tables.
    return QStringLiteral("Tabelle %1").arg(shownPath(path));
}

QString shownPath(const QString& path)
{
    // On Windows, toNativeSeparators turns '/' into '\', so messages show the platform's form of
    // the path.
    return QStringLiteral("„%1“").arg(QDir::toNativeSeparators(path));
}

QString sqlType(const TFieldDef& field)
{
    // Types without their own case (ftSmallint, ftBoolean, ftCurrency and the rest) are declared
    // BLOB. A text field of size 40 becomes VARCHAR(40).
    switch (field.type) {
    case ftAutoInc:
        return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case ftFloat:
        return QStringLiteral("REAL");
    case ftDate:
        return QStringLiteral("DATE");
    case ftString:
        return QStringLiteral("VARCHAR(%1)").arg(field.size);
    case ftMemo:
        return QStringLiteral("TEXT");
    case ftInteger:
        return QStringLiteral("INTEGER");
    default:
        return QStringLiteral("BLOB");
    }
}

TFieldDef fieldFromSql(const QString& name, const QString& declaredType, bool primaryKey)
{
    // Compares the trimmed, upper-cased declaration. INTEGER means ftAutoInc only when the column
    // is the primary key, "varchar(40)" yields ftString of size 40, and CHAR(n) is read the same
    // way. Anything else, including BLOB or "VARCHAR (40)" with a space, gives ftUnknown.
    const QString t = declaredType.trimmed().toUpper();
    static const QRegularExpression sized(QStringLiteral("^(VAR)?CHAR\\((\\d+)\\)$"));
    if (t == QLatin1String("INTEGER"))
        return {name, primaryKey ? ftAutoInc : ftInteger, 0};
    if (t == QLatin1String("REAL"))
        return {name, ftFloat, 0};
    if (t == QLatin1String("DATE"))
        return {name, ftDate, 0};
    if (t == QLatin1String("TEXT"))
        return {name, ftMemo, 0};
    if (const auto m = sized.match(t); m.hasMatch())
        return {name, ftString, m.captured(2).toInt()};
    return {name, ftUnknown, 0};
}

QString sortKeyColumn(const QString& field)
{
    // "Name" gives "Name_sortkey".
    return field + QStringLiteral("_sortkey");
}

QStringList sortKeyedFields(const TTableDef& def)
{
    // Keeps index order and lists each field once; for the receipt table this is just Name.
    QStringList out;
    for (const TIndexDef& ix : def.indexes)
        if (ix.options & ixCaseInsensitive)
            for (const QString& f : ix.fieldList())
                if (!out.contains(f))
                    out << f;
    return out;
}

namespace
{

QString sortKeyTableStatement()
{
    // "column" is the primary key, so INSERT OR REPLACE keeps a single row per sort key column; IF
    // NOT EXISTS lets the statement repeat once per field.
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1 (\"column\" TEXT PRIMARY KEY, \"field\" TEXT NOT NULL, "
               "\"collation\" TEXT NOT NULL)")
        .arg(quoted(QString::fromLatin1(SortKeyTable)));
}

} // namespace

QStringList sortKeyStatements(const QString& table, const QString& field, bool addColumn)
{
    const QString column = sortKeyColumn(field);
    QStringList out;
    // Only for an existing table: createStatements passes false, because its CREATE TABLE already
    // declares the column.
    if (addColumn)
        out << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 BLOB").arg(quoted(table), quoted(column));
    out << sortKeyTableStatement();
    // Names become SQL literals here: statements of the catalog take no
    // parameters.
    const auto literal = [](QString text) {
        // Doubles single quotes, e.g. O'x becomes 'O''x'.
        text.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    };
    // The recorded collation is empty, which marks the column's keys as not yet built by any
    // collation version.
    out << QStringLiteral(
               "INSERT OR REPLACE INTO %1 (\"column\", \"field\", \"collation\") VALUES (%2, %3, '')")
               .arg(quoted(QString::fromLatin1(SortKeyTable)), literal(column), literal(field));
    // The trigger, named "<field>_sortkey_stale", fires only when the field itself is updated, and
    // sets that row's key to NULL. New rows need no trigger, because the BLOB column has no
    // default and starts out NULL.
    out << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 BEGIN UPDATE %3 SET %4 = NULL "
                          "WHERE rowid = NEW.rowid; END")
               .arg(quoted(column + QStringLiteral("_stale")), quoted(field), quoted(table), quoted(column));
    return out;
}

QString indexStatement(const QString& table, const TIndexDef& ix)
{
    QStringList keys;
    for (const QString& f : ix.fieldList()) {
        // A case-insensitive index keys on the sort key column, e.g. Name_ind becomes CREATE INDEX
        // "Name_ind" ON "rendalix" ("Name_sortkey").
        QString k = quoted((ix.options & ixCaseInsensitive) ? sortKeyColumn(f) : f);
        if (ix.options & ixDescending)
            k += QStringLiteral(" DESC");
        keys << k;
    }
    // Only ixUnique changes the statement's head; the other options act through the keys above.
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
        .arg(ix.options & ixUnique ? QStringLiteral("UNIQUE ") : QString(), quoted(ix.name), quoted(table),
             keys.join(QStringLiteral(", ")));
}

QStringList createStatements(const TTableDef& def)
{
    QStringList columns;
    for (const TFieldDef& f : def.fields)
        columns << Schema::quoted(f.name) + QLatin1Char(' ') + sqlType(f);
    const QStringList sortKeyed = sortKeyedFields(def);
    // The sort key columns follow the declared fields, so they come after them in the file's
    // column order.
    for (const QString& f : sortKeyed)
        columns << quoted(sortKeyColumn(f)) + QStringLiteral(" BLOB");
    QStringList out;
    out << QStringLiteral("CREATE TABLE %1 (%2)")
               .arg(quoted(def.sqlName), columns.join(QStringLiteral(", ")));
    for (const QString& f : std::as_const(sortKeyed))
        out << sortKeyStatements(def.sqlName, f, false);
    for (const TIndexDef& ix : def.indexes)
        out << indexStatement(def.sqlName, ix);
    // Only journaled tables get the journal's statements.
    if (def.journaled)
        out << JournalTable::createStatements();
    // Set last, so the new file records the current layout version, 4.
    out << QStringLiteral("PRAGMA user_version = %1").arg(Version);
    return out;
}

} // namespace Schema

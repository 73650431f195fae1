#pragma once

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

// Field types of the data set layer; the codes are part of stored filter
// values and must not change.
enum TFieldType {
    ftUnknown = 0,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftTableOle,
    ftFileOle,
    ftTypedBinary,
    ftCursor,
    ftLastType = ftCursor
};

struct TFieldDef {
    QString name;
    TFieldType type = ftUnknown;
    int size = 0;             // characters, for text fields
    QString caption = {};     // as the user knows the field from the receipt; the name when empty
    bool amount = false;      // euros as the receipt shows them: two decimals
    QString description = {}; // what it holds, for readers of an export; none when the name says it
    // The layout version that added the field; 0 for the first fields. A
    // later field that is empty is left out of a record's journaled state,
    // so that the records and entries from before it keep their form.
    int since = 0;
    const QString& shown() const { return caption.isEmpty() ? name : caption; }
};

enum TIndexOption { ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16 };
Q_DECLARE_FLAGS(TIndexOptions, TIndexOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TIndexOptions)

struct TIndexDef {
    QString name;   // the primary index has an empty name
    QString fields; // key fields separated by ";"
    TIndexOptions options;
    QStringList fieldList() const { return fields.split(QLatin1Char(';'), Qt::SkipEmptyParts); }
};

// A table's layout, declared once: it creates the table and its indexes,
// upgrades and checks a file, names the audit export's columns, shows the
// journal's changes and lists what generated receipts fill in. A text
// field in a case-insensitive index gets a sort key column. Every field of
// a journaled table is journaled: a field left out would change unrecorded.
struct TTableDef {
    QString fileName; // "rendalix.db"
    QString sqlName;  // the table's name inside its file
    QList<TFieldDef> fields;
    QList<TIndexDef> indexes; // secondary indexes; the primary key is the autoincrement field
    bool journaled = false;   // every change is recorded in the file's change journal
    QString caption;          // what it holds, as messages name it: "Quittungstabelle"
};

namespace Schema
{

// 1: name index with the collation GERMAN_CI. 2: name index over a sort
// key column that plain SQLite can check and change. 3: the book's tables
// carry their change journal; one of this version or later without it is
// damaged, never a book from before the journal. 4: what an e-invoice
// needs: the issuer's master data, the business customer on a receipt.
inline constexpr int Version = 4;
inline constexpr int SortKeyVersion = 2;
inline constexpr int JournalVersion = 3;
inline constexpr int EInvoiceVersion = 4;
inline constexpr char GermanCollation[] = "GERMAN_CI";

// A case-insensitive index over a text field is an index over its sort key
// column "<field>_sortkey" (Collation::sortKey of the text). The table
// "sortkeys" names each such column, its field and the collation version
// that built its keys; a trigger empties a key whose text another program
// changed, and the engine builds empty and outdated keys anew.
inline constexpr char SortKeyTable[] = "sortkeys";
QString sortKeyColumn(const QString& field);
// The text fields of a table that carry a sort key column: those of its
// case-insensitive indexes, each once.
QStringList sortKeyedFields(const TTableDef& def);

// The three tables of the receipt book.
const TTableDef& receiptTable(); // "rendalix.db"
const TTableDef& issuerTable();  // "Name.db"
const TTableDef& vatTable();     // "Mwst.DB"
QList<TTableDef> allTables();

// The statements that create a table with its indexes in an empty file.
QStringList createStatements(const TTableDef& def);

// The statements that give a table's text field a sort key column (added
// to an existing table when `addColumn`), its trigger and its line in the
// sort key table. The keys stay empty until the engine builds them (the
// recorded version is empty).
QStringList sortKeyStatements(const QString& table, const QString& field, bool addColumn);

// The statement that creates an index; the key of a case-insensitive index
// is the sort key column of each field.
QString indexStatement(const QString& table, const TIndexDef& index);

// The declared SQL type that stands for a field type, and back.
QString sqlType(const TFieldDef& field);
TFieldDef fieldFromSql(const QString& name, const QString& declaredType, bool primaryKey);

QString quoted(const QString& identifier);

// How messages name a table: by what it holds ("Quittungstabelle"), and
// with the path of a file by the book's folder as well ("Quittungstabelle
// im Quittungsbuch „/home/anna/Quittungen“"). A file that is none of the
// book's is a "Tabelle „…“". Every name is feminine: "die %1", "der %1".
QString shownTable(const TTableDef& def);
QString shownTable(const QString& path);
// A folder or file in German quotes, as messages name it.
QString shownPath(const QString& path);

} // namespace Schema

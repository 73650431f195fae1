#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

struct sqlite3;

// The German, case-insensitive text order of the name index (ICU's German
// collation at secondary strength: umlauts and accents count, case does not).
//
// The tables store this order as sort keys: bytes whose plain byte order is
// the German order, kept in a column beside the text and indexed without any
// collation of our own, so that standard SQLite tools can check, read and
// change the files. A key depends on the collation's version; the version
// that built a table's keys is stored with them, and the engine builds them
// anew when it changes.
namespace Collation
{

int compareGerman(QStringView a, QStringView b);

// The locale comparison of texts (the filter's): the German collation,
// telling case apart unless asked not to.
int compareLocale(QStringView a, QStringView b, bool ignoreCase);

// The sort key of a text: compare two keys bytewise to compare the texts.
QByteArray sortKey(QStringView text);

// The version of the order the keys follow: changes whenever the library
// may order or key a text differently.
QString version();

// Registers the order as the SQL collation Schema::GermanCollation, which
// name indexes of tables written by earlier versions use.
void install(sqlite3* db);

} // namespace Collation

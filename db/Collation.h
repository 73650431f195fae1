#pragma once

#include <QStringView>
#include <sqlite3.h>

// The German, case-insensitive text order of the name index. The same
// function orders the index inside SQLite and the engine's own key
// comparisons, so both always agree.
namespace Collation
{

int compareGerman(QStringView a, QStringView b);

// Registers the order under Schema::GermanCollation on a connection.
void install(sqlite3* db);

} // namespace Collation

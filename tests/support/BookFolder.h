#pragma once

// A receipt book of its own for a test: a folder with the book's empty
// tables, as the set-up leaves them.
#include "db/Schema.h"
#include "db/Setup.h"
#include "platform/Folders.h"

#include <QString>

namespace TestSupport
{

// Makes `folder` (with its parents) and the book's three empty tables in it;
// false when a table was there already or could not be made.
inline bool makeBook(const QString& folder)
{
    Folders::ensure(folder);
    bool made = true;
    for (const TTableDef& def : Schema::allTables())
        made = Setup::createTable(folder, def) && made;
    return made;
}

} // namespace TestSupport

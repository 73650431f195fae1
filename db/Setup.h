#pragma once

#include "Schema.h"

#include <QString>
#include <QStringList>

// Creating the receipt book's tables, as an installer does. Nothing here ever
// touches an existing file.
namespace Setup
{

// Creates the table file in `folder` when it does not exist: built under a
// temporary name and moved into place only when complete. Returns whether it
// created the file.
bool createTable(const QString& folder, const TTableDef& def);

// A new user's first start: when `folder` holds none of the book's tables,
// creates the folder and the empty tables. Returns whether it created them.
// A folder with any table is left as it is; one without tables but with
// backups or replaced tables is refused (EDatabaseError), never filled with
// an empty book.
bool createBookIfNoTables(const QString& folder);

} // namespace Setup

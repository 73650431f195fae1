#pragma once

#include "db/Schema.h"
#include "db/StoredValue.h"

#include <QVariant>
#include <utility>

namespace TestSupport
{

// A receipt's record for the table file, its fields given by name (values
// in their stored form); the fields not named stay empty.
inline TRow receiptRow(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    const TTableDef& def = Schema::receiptTable();
    TRow row(def.fields.size());
    for (const auto& [field, v] : values)
        for (int i = 0; i < def.fields.size(); ++i)
            if (def.fields[i].name == QLatin1String(field))
                row[size_t(i)] = v;
    return row;
}

} // namespace TestSupport

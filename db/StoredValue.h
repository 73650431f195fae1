#pragma once

#include "Schema.h"

#include <QVariant>
#include <vector>

// A record as its table file holds it, one value per field: null, qint64,
// double, QString (dates as ISO text) or QByteArray (sort keys).
using TRow = std::vector<QVariant>;

// Conversion between the values fields show and the values files store,
// and the order of stored values.
namespace StoredValue
{

// A value of a field as stored; texts are cut to their field's size.
QVariant toStorage(const TFieldDef& def, const QVariant& value);
// A stored value as the field gives it: null, double, int, QDate or QString.
QVariant fromStorage(const TFieldDef& def, const QVariant& stored);

enum class TextOrder { Binary, German };
// SQLite's order of stored values: null, numbers, texts, blobs; texts
// bytewise or in the German order of Collation.
int compare(const QVariant& a, const QVariant& b, TextOrder textOrder);

} // namespace StoredValue

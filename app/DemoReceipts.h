#pragma once

#include <QString>

// Generated receipts for demonstrations and benchmarks: German names,
// places with their postcode and tax office, purposes, dates and amounts,
// with net, VAT and words as "Speichern" computes them.
namespace DemoReceipts
{

// Adds `count` receipts to an existing receipt table, in batches of one
// transaction each; `seed` makes the data repeatable.
void add(const QString& filePath, int count, quint32 seed = 4711);

} // namespace DemoReceipts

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

// Enters the demonstration's issuer with its master data into an empty
// issuer table ("Name.db"); one that holds an issuer stays as it is.
void addIssuer(const QString& filePath);

} // namespace DemoReceipts

#pragma once

#include "ChangeJournal.h"

struct TTableDef;

// The change journal's entries as the user reads them: values as the
// receipts show them, and what an entry changed.
namespace JournalText
{

// A stored value: gross, net and VAT amounts with two decimals as the
// receipt shows them, other numbers as stored, dates as TT.MM.JJJJ,
// "(leer)" for none.
QString value(const TTableDef& def, const QString& field, const QVariant& v);

// How fields are named: as stored (where the text stands beside the
// stored columns, as in the audit export), or as the user knows them from
// the receipt ("Straße", "MwSt EUR").
enum class Names { Stored, Shown };

// The fields that differ: "Brutto 100,00 → 101,00; Name Müller → Mueller".
QString differences(const TTableDef& def, const ChangeJournal::Fields& before,
                    const ChangeJournal::Fields& after, Names names = Names::Stored);

// What an entry did, in one line: the changed fields with old → new for a
// change, the fields with a value for a new, taken-over or cancelling
// receipt, those before for a deleted one.
QString changes(const TTableDef& def, const ChangeJournal::Entry& entry, Names names = Names::Stored);

// A field's name as `names` asks.
QString fieldName(const TTableDef& def, const QString& field, Names names);

// The same in UTF-8, straight from an entry's canonical bytes, without
// taking its fields apart into values first (exports of many entries);
// empty for bytes not in that form.
QByteArray changes(const TTableDef& def, QByteArrayView bytes);

} // namespace JournalText

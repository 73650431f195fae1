#pragma once

#include "db/BookAudit.h"
#include "db/journal/BookCheck.h"

#include <QByteArray>
#include <QDate>
#include <QStringList>

namespace Pg
{
class Connection;
}
struct TTableDef;

// The book check of a table on the server: the journal's chain is whole
// from the first entry, its columns say what its entries say, every record
// equals the state its last entry records, none the journal knows is
// missing and none is unknown to it, and the head agrees with the journal.
// Reads in slices, never a row at a time; one German line per deviation.
namespace ServerCheck
{

struct Result {
    QStringList deviations; // the first 500
    qint64 deviationCount = 0;
    qint64 entries = 0;
    qint64 records = 0;
    QByteArray newestHash;
    QDate fixedUntil; // the newest Festschreibung; invalid when none
};

// `known`: what backups recorded of the journal (see ServerBackup).
Result run(Pg::Connection& c, const TTableDef& def, const std::vector<BookCheck::Known>& known = {});

// The whole check of the book on the server `connection` names, as
// Rendalix_Sichern --pruefen prints it, against what the backups in
// `backups` recorded of its journals.
BookAudit::Report audit(const QString& connection, const QString& backups = {});

} // namespace ServerCheck

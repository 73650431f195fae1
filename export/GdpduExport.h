#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

#include "db/Book.h"
#include "jobs/Progress.h"

// The book of a period for a tax audit, as the description standard for
// handing data over asks: a folder with an "index.xml" that describes each
// data file column by column, the standard's DTD beside it, and the data
// files: the receipts dated in the period with every field, the issuer, and
// the change journal's entries for those receipts (deleted ones included)
// and for the Festschreibungen. UTF-8, ";" between fields, texts in double
// quotes, CRLF after each record, no line of column names; amounts with a
// decimal comma and two decimals, dates as TT.MM.JJJJ.
namespace GdpduExport
{

inline constexpr char DtdName[] = "gdpdu-01-08-2002.dtd";
inline constexpr char IndexName[] = "index.xml";
inline constexpr char ReceiptsName[] = "quittungen.csv";
inline constexpr char IssuerName[] = "aussteller.csv";
inline constexpr char JournalName[] = "protokoll.csv";

// The DTD's text.
QByteArray dtd();

struct Result {
    qint64 receipts = 0, issuers = 0, entries = 0;
    QStringList files;      // written
    QByteArray journalHash; // the receipts' journal's newest hash, as index.xml names it
    qint64 journalCount = 0;
    QStringList findings; // what the quick check of the journal found: the export warns
    // Texts whose line breaks or bytes that are no UTF-8 were replaced: "Quittung Nr. 5".
    QStringList replaced;
    qint64 replacedCount = 0;
    bool stopped = false;
};

// Writes the folder `target` (made when missing) for the receipts dated
// from … to; every file goes through a part file, and index.xml, renamed
// last, appears only when the data files are whole. Throws EDatabaseError
// when a table cannot be read, EExportError when the period or a receipt's
// values stop the export and EFileError when a file cannot be written or
// the target is refused; then no new index.xml is there.
Result write(const TBook& book, const QDate& from, const QDate& to, const QString& target,
             const QDateTime& now, const Progress& progress = {});

} // namespace GdpduExport

#pragma once

#include "db/Book.h"
#include "einvoice/EInvoice.h"
#include "jobs/Progress.h"
#include "print/ReceiptForms.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The receipts of the book as e-invoices: a receipt to a business customer
// as a PDF with its invoice inside (profile EN 16931) or as an XRechnung
// for public customers; a Storno as a credit note for the receipt it
// cancels. Read through the book reader, written file by file, each whole
// or not at all.
namespace EInvoiceExport
{

using EInvoice::Profile;

// The issuer as its master data say: the first line of the issuer table
// (the window takes the line it shows).
EInvoice::Seller seller(const TBook& book);

// Receipt `nr` as an invoice of `seller`; throws EExportError when the book
// has no such receipt.
EInvoice::Invoice invoice(const TBook& book, qint64 nr, const EInvoice::Seller& seller);

// Whether receipt `nr` is marked as one to a business customer.
bool forBusiness(const TBook& book, qint64 nr);

// The receipt form's texts of an invoice, as the PDF shows them: the
// amounts as the invoice computes them, with the small-business note.
ReceiptTexts formTexts(const EInvoice::Invoice& invoice);

// The file of an invoice: the PDF with the CII document inside, or the
// XRechnung. Throws EExportError naming what the invoice lacks.
QByteArray fileBytes(const EInvoice::Invoice& invoice, Profile profile, const QDateTime& now);

// "Rechnung_17.pdf", "XRechnung_17.xml"; a credit note "Gutschrift_18.pdf".
QString fileName(const EInvoice::Invoice& invoice, Profile profile);

// An invoice into the file `target` (its folder made when missing); an
// existing file is replaced only when it is one of its kind.
void write(const EInvoice::Invoice& invoice, Profile profile, const QString& target, const QDateTime& now);

struct Result {
    bool stopped = false;
    QStringList files;   // written, in number order
    QStringList skipped; // "Quittung Nr. 12: …", what each lacks
    int businessReceipts = 0;
};

// The business receipts dated in the period into the folder `target`
// (made when missing), one file each; a receipt that lacks what its
// invoice needs is left out and named.
Result writePeriod(const TBook& book, const QDate& from, const QDate& to, const EInvoice::Seller& seller,
                   Profile profile, const QString& target, const QDateTime& now, const Progress& progress);

} // namespace EInvoiceExport

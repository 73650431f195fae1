/*
 * Turns receipts of the book into e-invoice files. seller() reads the issuer's master data, and
 * readInvoice() maps one receipt row onto an EInvoice::Invoice; a Storno becomes a credit note of
 * the receipt it cancels. fileBytes() renders the invoice either as bare CII XML for XRechnung or
 * as the printed receipt form with that XML attached to the PDF. write() does this for one
 * invoice, and writePeriod() does it for every business receipt of a period, each file going
 * through its own TPartFile and committed on its own. Receipts are read with the field list in
 * Field order, so the enum values serve as column indices.
 */
#include "EInvoiceExport.h"

#include "PartFile.h"

#include "amounts/Amounts.h"
#include "base/Errors.h"
#include "base/Shown.h"
#include "db/BookReader.h"
#include "db/Schema.h"
#include "einvoice/HybridPdf.h"
#include "pdl/PdlDocument.h"
#include "platform/Folders.h"
#include "print/PrintSink.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace EInvoiceExport
{

namespace
{

// The purpose text handed to every book.read() in this file.
const QString Purpose = QStringLiteral("schreiben Sie dann die E-Rechnung");

// The fields of a receipt an invoice reads, in this order.
enum Field {
    Nr,
    Brutto,
    MwSt,
    Datum,
    Vorname,
    Name,
    Zusatz,
    Strasse,
    Plz,
    Ort,
    Zweck,
    SteuerNr,
    Worte,
    Business,
    Country,
    VatId,
    Mail,
    Reference,
    Delivered,
    Payment,
    CardDigits
};
// Column names matching Field one to one. The enum value of a field is its index in this list, so
// adding or moving a field means changing both together.
const QStringList& receiptFields()
{
    static const QStringList fields{
        QStringLiteral("Nr"),          QStringLiteral("Brutto"),          QStringLiteral("MwSt"),
        QStringLiteral("Datum"),       QStringLiteral("Vorname"),         QStringLiteral("Name"),
        QStringLiteral("Zusatz"),      QStringLiteral("Stasse"),          QStringLiteral("PLZ"),
        QStringLiteral("Ort"),         QStringLiteral("Zweck"),           QStringLiteral("Steuer-Nr"),
        QStringLiteral("Worte"),       QStringLiteral("Geschaeftskunde"), QStringLiteral("Land_Code"),
        QStringLiteral("Kunde_UStId"), QStringLiteral("Kunde_EMail"),     QStringLiteral("Kaeuferreferenz"),
        QStringLiteral("Lieferdatum"), QStringLiteral("Zahlungsart"),     QStringLiteral("Kartenziffern")};
    return fields;
}

qint64 cents(const std::optional<double>& euros)
{
    return euros ? std::llround(*euros * 100) : 0;
}

// Matches the start of the trimmed, lowered text. "Überweisung" gives Transfer and "Karte …" gives
// Card; anything else, an empty field included, is taken as cash.
EInvoice::Payment payment(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t.startsWith(u"überweis"))
        return EInvoice::Payment::Transfer;
    if (t.startsWith(QLatin1String("karte")))
        return EInvoice::Payment::Card;
    return EInvoice::Payment::Cash;
}

// A receipt read for its invoice, with what it is.
struct Read {
    EInvoice::Invoice invoice;
    bool business = false;
};

// Maps one receipt row, read with receiptFields(), onto an invoice of `seller`. `reader` is needed
// again to find the receipt a Storno cancels and that receipt's date.
Read readInvoice(TBookReader& reader, TBookReader::Rows& r, const EInvoice::Seller& seller)
{
    Read out;
    EInvoice::Invoice& in = out.invoice;
    in.number = QString::number(r.integer(Nr));
    in.seller = seller;
    in.issued = QDate::fromString(r.text(Datum), Qt::ISODate);
    const QString delivered = r.text(Delivered);
    // Without a delivery date, the invoice date stands for it.
    in.delivered = delivered.isEmpty() ? in.issued : QDate::fromString(delivered, Qt::ISODate);
    const QString first = r.text(Vorname).trimmed(), last = r.text(Name).trimmed();
    // First and last name are joined, or only the last name is used when there is no first name;
    // an addition follows after ", ".
    in.buyer.name = (first.isEmpty() ? last : first + QLatin1Char(' ') + last).trimmed();
    if (const QString extra = r.text(Zusatz).trimmed(); !extra.isEmpty())
        in.buyer.name += QStringLiteral(", ") + extra;
    in.buyer.address.street = r.text(Strasse).trimmed();
    in.buyer.address.postcode = r.text(Plz).trimmed();
    in.buyer.address.city = r.text(Ort).trimmed();
    const QString country = r.text(Country).trimmed().toUpper();
    // An empty country code is taken as "DE".
    in.buyer.address.country = country.isEmpty() ? QStringLiteral("DE") : country;
    in.buyer.vatId = r.text(VatId).trimmed();
    in.buyer.email = r.text(Mail).trimmed();
    in.buyer.reference = r.text(Reference).trimmed();
    in.item = r.text(Zweck).trimmed();
    in.payment = payment(r.text(Payment));
    in.cardDigits = r.text(CardDigits).trimmed();
    // The seller's own tax number wins; the receipt's Steuer-Nr fills in only when the master data
    // have none.
    if (in.seller.taxNumber.isEmpty())
        in.seller.taxNumber = r.text(SteuerNr).trimmed();
    const qint64 gross = cents(r.number(Brutto));
    in.rateHundredths = int(cents(r.number(MwSt)));
    // Null and 0 both mean a private customer.
    out.business = !r.isNull(Business) && r.integer(Business) != 0;
    // Only a negative amount is looked up as a Storno. A negative receipt for which cancelledBy()
    // gives 0 stays an ordinary invoice with a negative gross.
    const qint64 cancelled = gross < 0 ? reader.cancelledBy(r.integer(Nr)) : 0;
    if (cancelled != 0) {
        // A Storno: the credit note of the receipt it cancels.
        in.kind = EInvoice::Kind::CreditNote;
        // The credit note carries the positive amount: a Storno of -50,00 € cancelling Nr. 12
        // becomes grossCents 5000 with precedingNumber "12".
        in.grossCents = -gross;
        in.precedingNumber = QString::number(cancelled);
        TBookReader::Rows original = reader.receipt({QStringLiteral("Datum")}, cancelled);
        // When the cancelled receipt's row is not found, precedingIssued stays unset.
        if (original.next())
            in.precedingIssued = QDate::fromString(original.text(0), Qt::ISODate);
    } else {
        in.grossCents = gross;
    }
    return out;
}

// How the files begin: what an existing file must begin with to be replaced.
QByteArrayView signature(Profile profile)
{
    // XRechnung files are plain XML and the other profile is a PDF, so the leading bytes tell the
    // two kinds apart.
    return profile == Profile::XRechnung ? QByteArrayView("<?xml") : QByteArrayView("%PDF-");
}

} // namespace

// Reads the first issuer row, taking its columns by position in the order listed. With no row, a
// default-constructed Seller comes back. The IBAN loses its spaces and is upper-cased.
EInvoice::Seller seller(const TBook& book)
{
    const std::unique_ptr<TBookReader> reader = book.read(Schema::issuerTable(), Purpose);
    TBookReader::Rows r =
        reader->rows({QStringLiteral("Name"), QStringLiteral("Ort"), QStringLiteral("Strasse"),
                      QStringLiteral("PLZ"), QStringLiteral("Land_Code"), QStringLiteral("UStId"),
                      QStringLiteral("Kontakt"), QStringLiteral("Telefon"), QStringLiteral("EMail"),
                      QStringLiteral("IBAN"), QStringLiteral("Kleinunternehmer")});
    if (r.next()) {
        EInvoice::Seller s;
        s.name = r.text(0).trimmed();
        s.address.city = r.text(1).trimmed();
        s.address.street = r.text(2).trimmed();
        s.address.postcode = r.text(3).trimmed();
        const QString country = r.text(4).trimmed().toUpper();
        s.address.country = country.isEmpty() ? QStringLiteral("DE") : country;
        s.vatId = r.text(5).trimmed();
        s.contactName = r.text(6).trimmed();
        s.phone = r.text(7).trimmed();
        s.email = r.text(8).trimmed();
        s.iban = r.text(9).remove(QLatin1Char(' ')).toUpper();
        s.smallBusiness = !r.isNull(10) && r.integer(10) != 0;
        return s;
    }
    return {};
}

EInvoice::Invoice invoice(const TBook& book, qint64 nr, const EInvoice::Seller& seller)
{
    const std::unique_ptr<TBookReader> reader = book.read(Schema::receiptTable(), Purpose);
    // The full field list is requested so that readInvoice() can index the row by Field.
    TBookReader::Rows r = reader->receipt(receiptFields(), nr);
    if (!r.next())
        throw EExportError(QStringLiteral("Die Quittung Nr. %1 gibt es nicht").arg(nr));
    return readInvoice(*reader, r, seller).invoice;
}

bool forBusiness(const TBook& book, qint64 nr)
{
    const std::unique_ptr<TBookReader> reader = book.read(Schema::receiptTable(), Purpose);
    TBookReader::Rows r = reader->receipt({QStringLiteral("Geschaeftskunde")}, nr);
    // Also false when the receipt does not exist.
    return r.next() && !r.isNull(0) && r.integer(0) != 0;
}

ReceiptTexts formTexts(const EInvoice::Invoice& in)
{
    // The amounts come from the invoice's own totals, so the printed form and the embedded XML
    // agree. A credit note holds positive cents and is shown negative again through `sign`.
    const EInvoice::Totals t = EInvoice::totals(in.grossCents, in.rateHundredths);
    const qint64 sign = in.kind == EInvoice::Kind::CreditNote ? -1 : 1;
    ReceiptTexts x;
    x.nr = in.number;
    x.brutto = Amounts::centsText(sign * t.gross);
    // Shows the rate in hundredths as a German decimal: 1900 gives "19", and 550 gives "5,5".
    x.mwst = QString::number(in.rateHundredths / 100.0, 'g', 4).replace(QLatin1Char('.'), QLatin1Char(','));
    x.mwstEuro = Amounts::centsText(sign * t.vat);
    x.netto = Amounts::centsText(sign * t.net);
    // Only whole euros are put in words, because integer division drops the cents: 12345 cents
    // become "123", or "-123" for a credit note.
    x.worte = Amounts::words(QString::number(sign * (t.gross / 100)));
    x.zweck = in.item;
    x.datum = Shown::date(in.issued);
    x.vorname = in.buyer.name; // the customer's whole name on the line of the names
    x.stasse = in.buyer.address.street;
    x.plz = in.buyer.address.postcode;
    x.ort = in.buyer.address.city;
    // The VAT id is shown in preference to the tax number.
    x.steuerNr = in.seller.vatId.isEmpty() ? in.seller.taxNumber : in.seller.vatId;
    x.issuerName = in.seller.name;
    x.issuerOrt = in.seller.address.city;
    if (in.kind == EInvoice::Kind::CreditNote)
        x.heading = QStringLiteral("Storno zu Nr. %1").arg(in.precedingNumber);
    if (in.seller.smallBusiness)
        x.note = QStringLiteral("Gemäß § 19 UStG wird keine Umsatzsteuer berechnet.");
    return x;
}

QByteArray fileBytes(const EInvoice::Invoice& in, Profile profile, const QDateTime& now)
{
    // The XML is built for both profiles. XRechnung is that XML alone; the other profile embeds it
    // in the PDF of one copy of the receipt form, stamped with `now` in UTC.
    const QByteArray xml = EInvoice::writeCii(in, profile);
    if (profile == Profile::XRechnung)
        return xml;
    Pdl::Document doc(QStringLiteral("Quittung Nr. %1").arg(in.number), 2100, 2970, 0);
    TDocumentSink sink(doc);
    ReceiptForms::writeOneCopy(sink, formTexts(in));
    return HybridPdf::attach(Pdl::pdfBytes(doc, true), xml, now.toUTC());
}

QString fileName(const EInvoice::Invoice& in, Profile profile)
{
    const QString kind =
        in.kind == EInvoice::Kind::CreditNote ? QStringLiteral("Gutschrift") : QStringLiteral("Rechnung");
    return profile == Profile::XRechnung ? QStringLiteral("X%1_%2.xml").arg(kind, in.number)
                                         : QStringLiteral("%1_%2.pdf").arg(kind, in.number);
}

void write(const EInvoice::Invoice& invoice, Profile profile, const QString& target, const QDateTime& now)
{
    // The bytes are made before the folder or the file is touched, so an invoice that fileBytes()
    // rejects leaves the disk unchanged.
    const QByteArray bytes = fileBytes(invoice, profile, now);
    Folders::ensure(QFileInfo(target).absolutePath());
    TPartFile file(target, signature(profile));
    file.write(bytes);
    file.commit();
}

Result writePeriod(const TBook& book, const QDate& from, const QDate& to, const EInvoice::Seller& issuer,
                   Profile profile, const QString& target, const QDateTime& now, const Progress& progress)
{
    // Checked before anything is read or created.
    if (!from.isValid() || !to.isValid() || from > to)
        throw EExportError(QStringLiteral("Der Zeitraum ist ungültig"));
    if (Folders::isLink(target))
        throw EFileError(
            QStringLiteral("„%1“ ist eine symbolische Verknüpfung; dorthin wird nicht geschrieben")
                .arg(target));
    const std::unique_ptr<TBookReader> reader = book.read(Schema::receiptTable(), Purpose);
    // The count serves only as the progress total; the rows are streamed afterwards.
    const qint64 total = reader->countInPeriod(from, to);
    Folders::ensure(target);
    Result r;
    qint64 done = 0;
    TBookReader::Receipts rows = reader->receipts(receiptFields(), from, to);
    while (rows.next()) {
        // Progress is asked at every 16th receipt (16, 32, …). On a stop, the result keeps the
        // files already written, and those files stay on disk.
        if (++done % 16 == 0 && !progress(done, total)) {
            r.stopped = true;
            return r;
        }
        const Read read = readInvoice(*reader, rows, issuer);
        // Private receipts are passed over without being counted or named.
        if (!read.business)
            continue;
        // Counted before the check, so businessReceipts includes the receipts named in skipped.
        ++r.businessReceipts;
        const QStringList lacks = EInvoice::missing(read.invoice, profile);
        if (!lacks.isEmpty()) {
            r.skipped << QStringLiteral("Quittung Nr. %1: %2")
                             .arg(read.invoice.number, lacks.join(QLatin1Char(' ')));
            continue;
        }
        // There is one file per receipt, each written through its own part file and committed at
        // once, so a failure later in the period leaves the earlier files in place.
        const QString path = QDir(target).filePath(fileName(read.invoice, profile));
        TPartFile file(path, signature(profile));
        file.write(fileBytes(read.invoice, profile, now));
        file.commit();
        r.files << path;
    }
    // Reports completion; its answer is no longer needed.
    progress(total, total);
    return r;
}

} // namespace EInvoiceExport

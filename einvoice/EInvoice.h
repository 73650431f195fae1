#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

// A receipt of the book as an invoice in the sense of EN 16931: one line
// (the receipt's purpose), one VAT category, paid when it was issued. It
// is written in the CII syntax, as the XML of a hybrid PDF (profile
// EN 16931) or as an XRechnung for public customers.
namespace EInvoice
{

enum class Profile { En16931, XRechnung };
enum class Kind { Invoice, CreditNote }; // a Storno is a credit note
enum class Payment { Cash, Transfer, Card };

struct Address {
    QString street;
    QString postcode;
    QString city;
    QString country = QStringLiteral("DE"); // ISO 3166-1 alpha-2
};

// The issuer, as entered once.
struct Seller {
    QString name;
    Address address;
    QString vatId;     // USt-IdNr.
    QString taxNumber; // Steuernummer
    QString contactName;
    QString phone;
    QString email;
    QString iban;
    bool smallBusiness = false; // § 19 UStG: no VAT
};

// The business customer of a receipt.
struct Buyer {
    QString name;
    Address address;
    QString vatId;
    QString reference; // buyer reference, for public customers the Leitweg-ID
    QString email;
};

struct Invoice {
    QString number;
    Kind kind = Kind::Invoice;
    QDate issued;
    QDate delivered; // the date of supply
    Seller seller;
    Buyer buyer;
    QString item;           // what was supplied: the receipt's purpose
    qint64 grossCents = 0;  // what was paid; a credit note's amount as well, positive
    int rateHundredths = 0; // the VAT rate in hundredths of a percent (1900: 19 %)
    Payment payment = Payment::Cash;
    QString cardDigits; // the last digits of a card, for a card payment
    // A credit note's cancelled invoice.
    QString precedingNumber;
    QDate precedingIssued;
};

// The invoice's amounts in cents: net as the receipt computes it from the
// gross amount, rounded to the cent; VAT the rest, so that the two add up
// to what was paid.
struct Totals {
    qint64 net = 0;
    qint64 vat = 0;
    qint64 gross = 0;
};
Totals totals(qint64 grossCents, int rateHundredths);

// What the invoice lacks for the profile, one German sentence each; empty
// when it can be written.
QStringList missing(const Invoice& invoice, Profile profile);

// The invoice as a CII document (UTF-8). Throws EExportError with what is
// missing when the invoice cannot be written.
QByteArray writeCii(const Invoice& invoice, Profile profile);

// The identifier (BT-24) of the rules a profile follows, as the document
// names them.
QString guidelineId(Profile profile);

} // namespace EInvoice

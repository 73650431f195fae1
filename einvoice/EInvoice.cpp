/*
 * Turns one receipt, given as an Invoice, into a Cross Industry Invoice XML document with a single
 * line item, either in the plain EN 16931 profile or as an XRechnung. writeCii first runs
 * missing(), which lists in German every absent or malformed field, and throws EExportError when
 * that list is not empty. Otherwise Cii streams the elements in schema order: context, document
 * header, the line, agreement with seller and buyer, delivery and settlement. Every amount comes
 * from totals(), which takes VAT as gross minus net, so the two always add up to the gross. A
 * small-business seller gets rate "0", category "E" and the exemption note.
 */
#include "EInvoice.h"

#include "amounts/Amounts.h"
#include "base/Errors.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>
#include <cmath>

namespace EInvoice
{

namespace
{

// The four namespaces are bound to the prefixes rsm, ram, udt and qdt in write(), and elements are
// written by URI, so the writer puts the matching prefix on each.
const QString Rsm = QStringLiteral("urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100");
const QString Ram =
    QStringLiteral("urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100");
const QString Udt = QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100");
const QString Qdt = QStringLiteral("urn:un:unece:uncefact:data:standard:QualifiedDataType:100");

// What the form prints, and the reason the e-invoice gives for no VAT.
const QString SmallBusinessNote = QStringLiteral("Gemäß § 19 UStG wird keine Umsatzsteuer berechnet.");

// Cents as the XML writes amounts: a point and two decimals.
QString amount(qint64 cents)
{
    // The sign is written on its own and the digits come from the magnitude: -1205 gives whole
    // 1205 and "-12.05", and 7 gives "0.07".
    const qint64 whole = std::llabs(cents);
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(whole % 100, 2, 10, QLatin1Char('0'));
}

// A rate in hundredths of a percent, without trailing zeros: "19", "7", "5.5".
QString rate(int hundredths)
{
    QString text =
        QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    // Zeros are chopped only up to the point, so integer zeros stay: 1000 gives "10.00", then
    // "10.", then "10", and 0 gives "0".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString date(const QDate& d)
{
    // Eight digits with no separators; dateTime() writes them as the DateTimeString text with
    // format "102".
    return d.toString(QStringLiteral("yyyyMMdd"));
}

bool isCountry(const QString& code)
{
    // Only exactly two uppercase letters match, so callers trim and uppercase first, and " de "
    // passes as "DE".
    static const QRegularExpression twoLetters(QStringLiteral("^[A-Z]{2}$"));
    return twoLetters.match(code).hasMatch();
}

// The document, element by element in the order the schema asks for.
class Cii
{
public:
    // m_in is a reference, so the invoice must outlive the writer. For a small-business seller the
    // totals are computed with a rate of 0, so nothing is taken out of the gross as VAT.
    Cii(const Invoice& invoice, Profile profile) : m_in(invoice), m_profile(profile), m_xml(&m_out)
    {
        m_totals = totals(invoice.grossCents, invoice.seller.smallBusiness ? 0 : invoice.rateHundredths);
    }

    QByteArray write()
    {
        m_xml.setAutoFormatting(true);
        m_xml.setAutoFormattingIndent(2);
        m_xml.writeStartDocument();
        m_xml.writeNamespace(Rsm, QStringLiteral("rsm"));
        m_xml.writeNamespace(Ram, QStringLiteral("ram"));
        m_xml.writeNamespace(Udt, QStringLiteral("udt"));
        m_xml.writeNamespace(Qdt, QStringLiteral("qdt"));
        m_xml.writeStartElement(Rsm, QStringLiteral("CrossIndustryInvoice"));
        context();
        document();
        // The writer streams, so the order of these calls is the order of the elements in the
        // output; the transaction's children must stay line, agreement, delivery, settlement.
        m_xml.writeStartElement(Rsm, QStringLiteral("SupplyChainTradeTransaction"));
        line();
        agreement();
        delivery();
        settlement();
        m_xml.writeEndElement();
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
        return m_out;
    }

private:
    // Each helper closes every element it opens, so callers only balance their own open() and
    // close() calls.
    void open(const char* name) { m_xml.writeStartElement(Ram, QLatin1String(name)); }
    void close() { m_xml.writeEndElement(); }
    void text(const char* name, const QString& value)
    {
        m_xml.writeTextElement(Ram, QLatin1String(name), value);
    }
    // A blank value leaves the element out entirely; otherwise the trimmed value is written.
    void textIf(const char* name, const QString& value)
    {
        if (!value.trimmed().isEmpty())
            text(name, value.trimmed());
    }
    void id(const char* name, const QString& value, const QString& scheme)
    {
        m_xml.writeStartElement(Ram, QLatin1String(name));
        m_xml.writeAttribute(QStringLiteral("schemeID"), scheme);
        m_xml.writeCharacters(value);
        m_xml.writeEndElement();
    }
    // The inner DateTimeString is in the udt namespace by default; the credit note's reference to
    // the cancelled receipt passes Qdt instead.
    void dateTime(const char* name, const QDate& d, const QString& ns = Udt)
    {
        open(name);
        m_xml.writeStartElement(ns, QStringLiteral("DateTimeString"));
        m_xml.writeAttribute(QStringLiteral("format"), QStringLiteral("102"));
        m_xml.writeCharacters(date(d));
        m_xml.writeEndElement();
        close();
    }
    bool smallBusiness() const { return m_in.seller.smallBusiness; }
    // Both the line and the header tax use category() and percent(), so the two always agree.
    QString category() const { return smallBusiness() ? QStringLiteral("E") : QStringLiteral("S"); }
    QString percent() const { return smallBusiness() ? QStringLiteral("0") : rate(m_in.rateHundredths); }

    void context()
    {
        m_xml.writeStartElement(Rsm, QStringLiteral("ExchangedDocumentContext"));
        if (m_profile == Profile::XRechnung) {
            open("BusinessProcessSpecifiedDocumentContextParameter");
            text("ID", QStringLiteral("urn:fdc:peppol.eu:2017:poacc:billing:01:1.0"));
            close();
        }
        open("GuidelineSpecifiedDocumentContextParameter");
        text("ID", guidelineId(m_profile));
        close();
        m_xml.writeEndElement();
    }

    void document()
    {
        m_xml.writeStartElement(Rsm, QStringLiteral("ExchangedDocument"));
        text("ID", m_in.number);
        // "381" for a credit note, "380" for anything else.
        text("TypeCode", m_in.kind == Kind::CreditNote ? QStringLiteral("381") : QStringLiteral("380"));
        dateTime("IssueDateTime", m_in.issued);
        if (smallBusiness()) {
            open("IncludedNote");
            text("Content", SmallBusinessNote);
            close();
        }
        m_xml.writeEndElement();
    }

    // The single line has quantity 1 and a price equal to the net total, so its line total matches
    // the header's LineTotalAmount and TaxBasisTotalAmount.
    void line()
    {
        open("IncludedSupplyChainTradeLineItem");
        open("AssociatedDocumentLineDocument");
        text("LineID", QStringLiteral("1"));
        close();
        open("SpecifiedTradeProduct");
        text("Name", m_in.item.trimmed());
        close();
        open("SpecifiedLineTradeAgreement");
        open("NetPriceProductTradePrice");
        text("ChargeAmount", amount(m_totals.net));
        close();
        close();
        open("SpecifiedLineTradeDelivery");
        m_xml.writeStartElement(Ram, QStringLiteral("BilledQuantity"));
        m_xml.writeAttribute(QStringLiteral("unitCode"), QStringLiteral("C62"));
        m_xml.writeCharacters(QStringLiteral("1"));
        m_xml.writeEndElement();
        close();
        open("SpecifiedLineTradeSettlement");
        open("ApplicableTradeTax");
        text("TypeCode", QStringLiteral("VAT"));
        text("CategoryCode", category());
        text("RateApplicablePercent", percent());
        close();
        open("SpecifiedTradeSettlementLineMonetarySummation");
        text("LineTotalAmount", amount(m_totals.net));
        close();
        close();
        close();
    }

    void address(const Address& a)
    {
        open("PostalTradeAddress");
        textIf("PostcodeCode", a.postcode);
        textIf("LineOne", a.street);
        textIf("CityName", a.city);
        // CountryID is always written, unlike the other address parts; missing() has already
        // checked that it is two letters.
        text("CountryID", a.country.trimmed().toUpper());
        close();
    }

    void email(const QString& address)
    {
        if (address.trimmed().isEmpty())
            return;
        open("URIUniversalCommunication");
        id("URIID", address.trimmed(), QStringLiteral("EM"));
        close();
    }

    void seller()
    {
        const Seller& s = m_in.seller;
        open("SellerTradeParty");
        // A seller without a VAT identifier is known by the tax number,
        // which the receipt shows as well.
        if (s.vatId.trimmed().isEmpty())
            text("ID", s.taxNumber.trimmed());
        text("Name", s.name.trimmed());
        // The contact block appears only when at least one of the three contact fields is set, and
        // each part inside it is optional on its own. The e-mail address is also written again
        // below through email().
        if (!s.contactName.trimmed().isEmpty() || !s.phone.trimmed().isEmpty() ||
            !s.email.trimmed().isEmpty()) {
            open("DefinedTradeContact");
            textIf("PersonName", s.contactName);
            if (!s.phone.trimmed().isEmpty()) {
                open("TelephoneUniversalCommunication");
                text("CompleteNumber", s.phone.trimmed());
                close();
            }
            if (!s.email.trimmed().isEmpty()) {
                open("EmailURIUniversalCommunication");
                text("URIID", s.email.trimmed());
                close();
            }
            close();
        }
        address(s.address);
        email(s.email);
        // The tax number and the VAT identifier each get their own registration, so both can
        // appear; missing() demands at least one.
        if (!s.taxNumber.trimmed().isEmpty()) {
            open("SpecifiedTaxRegistration");
            id("ID", s.taxNumber.trimmed(), QStringLiteral("FC"));
            close();
        }
        if (!s.vatId.trimmed().isEmpty()) {
            open("SpecifiedTaxRegistration");
            id("ID", s.vatId.trimmed(), QStringLiteral("VA"));
            close();
        }
        close();
    }

    void buyer()
    {
        const Buyer& b = m_in.buyer;
        open("BuyerTradeParty");
        text("Name", b.name.trimmed());
        address(b.address);
        email(b.email);
        if (!b.vatId.trimmed().isEmpty()) {
            open("SpecifiedTaxRegistration");
            id("ID", b.vatId.trimmed(), QStringLiteral("VA"));
            close();
        }
        close();
    }

    void agreement()
    {
        open("ApplicableHeaderTradeAgreement");
        // Optional here, but missing() requires it for an XRechnung.
        textIf("BuyerReference", m_in.buyer.reference);
        seller();
        buyer();
        close();
    }

    void delivery()
    {
        open("ApplicableHeaderTradeDelivery");
        open("ActualDeliverySupplyChainEvent");
        // When no valid delivery date is set, the issue date stands in for it.
        dateTime("OccurrenceDateTime", m_in.delivered.isValid() ? m_in.delivered : m_in.issued);
        close();
        close();
    }

    void paymentMeans()
    {
        open("SpecifiedTradeSettlementPaymentMeans");
        switch (m_in.payment) {
        case Payment::Cash:
            text("TypeCode", QStringLiteral("10"));
            text("Information", QStringLiteral("Bar bezahlt"));
            break;
        case Payment::Card:
            text("TypeCode", QStringLiteral("48"));
            text("Information", QStringLiteral("Mit Karte bezahlt"));
            if (!m_in.cardDigits.trimmed().isEmpty()) {
                open("ApplicableTradeSettlementFinancialCard");
                text("ID", m_in.cardDigits.trimmed());
                close();
            }
            break;
        case Payment::Transfer:
            text("TypeCode", QStringLiteral("58"));
            text("Information", QStringLiteral("Überwiesen"));
            open("PayeePartyCreditorFinancialAccount");
            // The IBAN loses all whitespace and is uppercased: " de12 3456 " becomes "DE123456".
            text("IBANID", m_in.seller.iban.simplified().remove(QLatin1Char(' ')).toUpper());
            close();
            break;
        }
        close();
    }

    void settlement()
    {
        open("ApplicableHeaderTradeSettlement");
        text("InvoiceCurrencyCode", QStringLiteral("EUR"));
        paymentMeans();
        // The header tax states the VAT amount against the net basis, with the same category and
        // rate as the line.
        open("ApplicableTradeTax");
        text("CalculatedAmount", amount(m_totals.vat));
        text("TypeCode", QStringLiteral("VAT"));
        if (smallBusiness())
            text("ExemptionReason", SmallBusinessNote);
        text("BasisAmount", amount(m_totals.net));
        text("CategoryCode", category());
        text("RateApplicablePercent", percent());
        close();
        // The terms say the receipt was paid on issue, which is why TotalPrepaidAmount equals the
        // gross and DuePayableAmount is 0.00.
        open("SpecifiedTradePaymentTerms");
        text("Description", QStringLiteral("Bei Ausstellung bezahlt."));
        close();
        open("SpecifiedTradeSettlementHeaderMonetarySummation");
        text("LineTotalAmount", amount(m_totals.net));
        text("TaxBasisTotalAmount", amount(m_totals.net));
        m_xml.writeStartElement(Ram, QStringLiteral("TaxTotalAmount"));
        m_xml.writeAttribute(QStringLiteral("currencyID"), QStringLiteral("EUR"));
        m_xml.writeCharacters(amount(m_totals.vat));
        m_xml.writeEndElement();
        text("GrandTotalAmount", amount(m_totals.gross));
        text("TotalPrepaidAmount", amount(m_totals.gross));
        text("DuePayableAmount", amount(0));
        close();
        // A credit note points back to the receipt it cancels by number, and by date only when
        // that date is valid.
        if (m_in.kind == Kind::CreditNote) {
            open("InvoiceReferencedDocument");
            text("IssuerAssignedID", m_in.precedingNumber.trimmed());
            if (m_in.precedingIssued.isValid())
                dateTime("FormattedIssueDateTime", m_in.precedingIssued, Qdt);
            close();
        }
        close();
    }

    const Invoice& m_in;
    const Profile m_profile;
    Totals m_totals;
    QByteArray m_out;
    QXmlStreamWriter m_xml;
};

} // namespace

Totals totals(qint64 grossCents, int rateHundredths)
{
    // The net amount as the receipt computes it (a six-byte real), then
    // rounded to the cent, half away from zero.
    const long double gross = Amounts::held(static_cast<long double>(grossCents) / 100.0L);
    // The rate goes in as a percentage, so 1900 hundredths becomes 19.
    const long double net = Amounts::net(gross, static_cast<long double>(rateHundredths) / 100.0L);
    Totals t;
    t.gross = grossCents;
    t.net = std::llround(net * 100.0L);
    // VAT is taken as the remainder rather than rounded separately. If Amounts::net yields 100.00
    // for a gross of 119.00 at 19, then net is 10000 and vat is 11900 - 10000 = 1900 cents, and
    // the two always sum to the gross.
    t.vat = t.gross - t.net;
    return t;
}

QString guidelineId(Profile profile)
{
    // The XRechnung identifier is the EN 16931 one with the XRechnung specification appended;
    // context() writes it as the guideline ID.
    return profile == Profile::XRechnung
               ? QStringLiteral("urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0")
               : QStringLiteral("urn:cen.eu:en16931:2017");
}

// Collects every problem instead of stopping at the first, so the user sees them all at once; an
// empty list means writeCii may go ahead. need() treats a value that is only whitespace as
// missing.
QStringList missing(const Invoice& in, Profile profile)
{
    QStringList out;
    const auto need = [&](const QString& value, const QString& what) {
        if (value.trimmed().isEmpty())
            out << what;
    };
    need(in.number, QStringLiteral("Die Quittung hat keine Nummer."));
    if (!in.issued.isValid())
        out << QStringLiteral("Die Quittung hat kein Datum.");
    need(in.item, QStringLiteral("Der Zweck der Quittung fehlt; er nennt die Leistung."));
    if (in.grossCents <= 0)
        out << QStringLiteral("Der Betrag der Quittung muss größer als 0,00 € sein.");
    // Without the small-business exemption the rate must lie between 1 and 9999 hundredths; with
    // it the rate is never written, so it is not checked.
    if (!in.seller.smallBusiness && (in.rateHundredths <= 0 || in.rateHundredths >= 10000))
        out << QStringLiteral("Der Steuersatz muss zwischen 0 und 100 % liegen.");

    const Seller& s = in.seller;
    need(s.name, QStringLiteral("Der Name des Ausstellers fehlt."));
    need(s.address.street, QStringLiteral("Die Straße des Ausstellers fehlt."));
    need(s.address.postcode, QStringLiteral("Die Postleitzahl des Ausstellers fehlt."));
    need(s.address.city, QStringLiteral("Der Ort des Ausstellers fehlt."));
    // The country is trimmed and uppercased before the check, just as address() writes it.
    if (!isCountry(s.address.country.trimmed().toUpper()))
        out << QStringLiteral("Das Land des Ausstellers ist kein zweistelliger Ländercode (z. B. DE).");
    if (s.vatId.trimmed().isEmpty() && s.taxNumber.trimmed().isEmpty())
        out << QStringLiteral("Die USt-IdNr. oder die Steuernummer des Ausstellers fehlt.");

    const Buyer& b = in.buyer;
    need(b.name, QStringLiteral("Der Name des Geschäftskunden fehlt."));
    if (!isCountry(b.address.country.trimmed().toUpper()))
        out << QStringLiteral("Das Land des Geschäftskunden ist kein zweistelliger Ländercode (z. B. DE).");

    if (in.payment == Payment::Transfer && s.iban.trimmed().isEmpty())
        out << QStringLiteral("Für die Zahlungsart Überweisung fehlt die IBAN des Ausstellers.");
    if (in.kind == Kind::CreditNote)
        need(in.precedingNumber, QStringLiteral("Die Gutschrift nennt die stornierte Quittung nicht."));

    // An XRechnung additionally needs a buyer reference, the buyer's postcode and city, and a full
    // seller contact.
    if (profile == Profile::XRechnung) {
        need(b.reference,
             QStringLiteral("Für eine XRechnung fehlt die Leitweg-ID (Käuferreferenz) des Kunden."));
        need(b.address.postcode, QStringLiteral("Für eine XRechnung fehlt die Postleitzahl des Kunden."));
        need(b.address.city, QStringLiteral("Für eine XRechnung fehlt der Ort des Kunden."));
        need(s.contactName, QStringLiteral("Für eine XRechnung fehlt der Ansprechpartner des Ausstellers."));
        need(s.phone, QStringLiteral("Für eine XRechnung fehlt die Telefonnummer des Ausstellers."));
        need(s.email, QStringLiteral("Für eine XRechnung fehlt die E-Mail-Adresse des Ausstellers."));
        // What the receivers' rules take for a telephone number and an
        // e-mail address.
        static const QRegularExpression threeDigits(QStringLiteral("([0-9].*){3,}"));
        static const QRegularExpression mailAddress(QStringLiteral("^[^@\\s]+@([^@.\\s]+\\.)+[^@.\\s]+$"));
        if (!s.phone.trimmed().isEmpty() && !threeDigits.match(s.phone).hasMatch())
            out << QStringLiteral("Die Telefonnummer des Ausstellers hat keine drei Ziffern.");
        if (!s.email.trimmed().isEmpty() && !mailAddress.match(s.email.trimmed()).hasMatch())
            out << QStringLiteral("„%1“ ist keine E-Mail-Adresse.").arg(s.email.trimmed());
        // A card payment in an XRechnung must carry the card digits that paymentMeans() writes as
        // the card ID.
        if (in.payment == Payment::Card)
            need(
                in.cardDigits,
                QStringLiteral("Für eine XRechnung mit Kartenzahlung fehlen die letzten Ziffern der Karte."));
    }
    return out;
}

QByteArray writeCii(const Invoice& invoice, Profile profile)
{
    // Every problem is listed on its own line under a header that names the receipt number.
    if (const QStringList lacks = missing(invoice, profile); !lacks.isEmpty())
        throw EExportError(
            QStringLiteral("Die E-Rechnung für Quittung Nr. %1 kann nicht geschrieben werden:\n%2")
                .arg(invoice.number, lacks.join(QLatin1Char('\n'))));
    // The Cii is a temporary, and the invoice it refers to stays alive for the whole expression,
    // so the reference inside it holds until write() returns.
    return Cii(invoice, profile).write();
}

} // namespace EInvoice

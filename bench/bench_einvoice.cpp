// Measures the e-invoice of a receipt against the receipt's plain PDF: the
// receipt form rendered as PDF, and the same form as PDF/A-1b with the CII
// document written and attached (PDF/A-3b); then 1,000 e-invoices of a
// period one after another, as the period's command writes them.
#include "einvoice/EInvoice.h"
#include "einvoice/HybridPdf.h"
#include "pdl/PdlDocument.h"
#include "print/PrintSink.h"
#include "print/ReceiptForms.h"

#include "Timing.h"

#include <QGuiApplication>
#include <cstdio>

namespace
{

// Fixed receipt texts in which only the number varies. The amounts agree: 500,00 net plus 19 %
// gives 95,00 VAT and 595,00 gross.
ReceiptTexts texts(int nr)
{
    ReceiptTexts t;
    t.nr = QString::number(nr);
    t.brutto = QStringLiteral("595,00");
    t.mwst = QStringLiteral("19");
    t.mwstEuro = QStringLiteral("95,00");
    t.netto = QStringLiteral("500,00");
    t.worte = QStringLiteral("fünfhundertfünfundneunzig");
    t.zweck = QStringLiteral("Fassade gestrichen, Wohnhaus Lindenweg 2");
    t.datum = QStringLiteral("03.12.2026");
    t.name = QStringLiteral("Müller & Söhne GmbH");
    t.stasse = QStringLiteral("Industriestraße 3");
    t.plz = QStringLiteral("80331");
    t.ort = QStringLiteral("München");
    t.steuerNr = QStringLiteral("27/123/45678");
    t.finanzamt = QStringLiteral("Berlin-Mitte");
    t.issuerName = QStringLiteral("Malerbetrieb Jürgen Groß");
    t.issuerOrt = QStringLiteral("Berlin");
    return t;
}

// The same receipt as invoice data in integer units: 59500 cents are 595,00, and 1900 hundredths
// are 19 %.
EInvoice::Invoice invoice(int nr)
{
    EInvoice::Invoice in;
    in.number = QString::number(nr);
    in.issued = QDate(2026, 12, 3);
    in.seller.name = QStringLiteral("Malerbetrieb Jürgen Groß");
    in.seller.address = {QStringLiteral("Hauptstraße 5"), QStringLiteral("10115"), QStringLiteral("Berlin")};
    in.seller.taxNumber = QStringLiteral("27/123/45678");
    in.buyer.name = QStringLiteral("Müller & Söhne GmbH");
    in.buyer.address = {QStringLiteral("Industriestraße 3"), QStringLiteral("80331"),
                        QStringLiteral("München")};
    in.item = QStringLiteral("Fassade gestrichen, Wohnhaus Lindenweg 2");
    in.grossCents = 59500;
    in.rateHundredths = 1900;
    return in;
}

// Lays out one copy of the receipt form through the sink, into a new document titled with the
// receipt's number.
Pdl::Document form(int nr)
{
    Pdl::Document doc(QStringLiteral("Quittung Nr. %1").arg(nr), 2100, 2970, 0);
    TDocumentSink sink(doc);
    ReceiptForms::writeOneCopy(sink, texts(nr));
    return doc;
}

QByteArray eInvoicePdf(int nr)
{
    // Renders the form with the second argument true, then attaches the EN 16931 CII document with
    // the current UTC time; the plain timings pass false.
    const QByteArray pdf = Pdl::pdfBytes(form(nr), true);
    return HybridPdf::attach(pdf, EInvoice::writeCii(invoice(nr), EInvoice::Profile::En16931),
                             QDateTime::currentDateTimeUtc());
}

} // namespace

int main(int argc, char** argv)
{
    // A GUI application rather than a core one, since rendering the form uses fonts.
    QGuiApplication app(argc, argv);
    // Fonts and the PDF writer warmed up once.
    Pdl::pdfBytes(form(1), false);
    eInvoicePdf(1);

    std::vector<double> plain, hybrid;
    qsizetype plainSize = 0, hybridSize = 0;
    // Each of the 21 rounds times the plain PDF and the e-invoice of the same receipt; with an odd
    // count the median is one of the measured values.
    for (int round = 0; round < 21; ++round) {
        QElapsedTimer t;
        t.start();
        plainSize = Pdl::pdfBytes(form(1042), false).size();
        plain.push_back(Timing::ms(t));
        t.restart();
        hybridSize = eInvoicePdf(1042).size();
        hybrid.push_back(Timing::ms(t));
    }
    std::printf("one receipt as plain PDF: %.1f ms, %lld bytes (median of 21)\n", Timing::median(plain),
                qlonglong(plainSize));
    std::printf("the same as e-invoice (PDF/A-3b with CII): %.1f ms, %lld bytes = %.2f x the plain PDF\n",
                Timing::median(hybrid), qlonglong(hybridSize),
                Timing::median(hybrid) / Timing::median(plain));

    QElapsedTimer period;
    period.start();
    qint64 bytes = 0;
    // Each number gets its own form and CII document, one after another as a period writes them.
    // Only the byte sizes are kept, summed and then shown in MB of 1048576 bytes.
    for (int nr = 1; nr <= 1000; ++nr)
        bytes += eInvoicePdf(nr).size();
    std::printf("1,000 e-invoices of a period: %.0f ms, %.1f MB\n", Timing::ms(period),
                double(bytes) / 1048576.0);
    return 0;
}

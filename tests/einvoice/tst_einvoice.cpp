// A receipt as an e-invoice in the CII syntax: the amounts as the receipt
// computes them, what an invoice must name before it is written, and the
// documents against the published CII schema.
#include "base/Errors.h"
#include "einvoice/EInvoice.h"
#include "einvoice/HybridPdf.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace EInvoice;

// Registering Invoice and Profile as metatypes lets them be data-table columns, so that
// QTest::addColumn and QFETCH can store and read them.
Q_DECLARE_METATYPE(EInvoice::Invoice)
Q_DECLARE_METATYPE(EInvoice::Profile)

namespace
{

// The published rule and schema files, where the build found them.
QString rulesFolder()
{
    // The build defines this macro as a string literal naming a folder. It is read as UTF-8, so a
    // path with non-ASCII characters survives.
    return QString::fromUtf8(RENDALIX_EINVOICE_RULES);
}

QString ciiSchema()
{
    // The schema file sits inside the rules folder. If it is absent, validAgainstTheSchema skips
    // instead of failing.
    return QDir(rulesFolder())
        .filePath(
            QStringLiteral("cii-d16b-schema/CII/uncefact/data/standard/CrossIndustryInvoice_100pD16B.xsd"));
}

// A painter's receipt to a business customer, 595,00 € at 19 %.
Invoice painter()
{
    // Amounts are whole cents and the rate is in hundredths of a percent. So 59500 at 1900 means
    // 595,00 € at 19 %, which splits into 500,00 € net and 95,00 € VAT.
    Invoice in;
    in.number = QStringLiteral("1042");
    in.issued = QDate(2026, 12, 3);
    in.delivered = QDate(2026, 11, 28);
    in.seller.name = QStringLiteral("Malerbetrieb Jürgen Groß");
    in.seller.address = {QStringLiteral("Hauptstraße 5"), QStringLiteral("10115"), QStringLiteral("Berlin")};
    in.seller.taxNumber = QStringLiteral("27/123/45678");
    in.seller.vatId = QStringLiteral("DE123456789");
    in.seller.contactName = QStringLiteral("Jürgen Groß");
    in.seller.phone = QStringLiteral("+49 30 1234567");
    in.seller.email = QStringLiteral("info@maler-gross.de");
    in.seller.iban = QStringLiteral("DE02 1203 0000 0000 2020 51");
    in.buyer.name = QStringLiteral("Müller & Söhne GmbH");
    in.buyer.address = {QStringLiteral("Industriestraße 3"), QStringLiteral("80331"),
                        QStringLiteral("München")};
    // The angle brackets in the item text test escaping: the writer must escape them, and the
    // reader must give the same text back.
    in.item = QStringLiteral("Fassade gestrichen, Wohnhaus Lindenweg 2 <Nord>");
    in.grossCents = 59500;
    in.rateHundredths = 1900;
    return in;
}

// The texts of the document's elements by local name, in document order.
QMultiMap<QString, QString> elements(const QByteArray& xml)
{
    QMultiMap<QString, QString> out;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // Only an element whose very next token is non-whitespace text is recorded. Parents whose
        // next token is indentation, and empty elements, leave no entry.
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            const QString name = reader.name().toString();
            if (reader.readNext() == QXmlStreamReader::Characters && !reader.isWhitespace())
                out.insert(name, reader.text().toString());
        }
    }
    return out;
}

// The text of the first element of that name.
QString first(const QByteArray& xml, const QString& name)
{
    // A QMultiMap returns the values of one key newest first, so the last entry is the first
    // occurrence in document order.
    const QList<QString> values = elements(xml).values(name); // the latest first
    return values.isEmpty() ? QString() : values.last();
}

// A receipt's page as Qt writes it, PDF/A-1b or plain.
QByteArray receiptPdf(bool pdfA)
{
    // The inner scope matters. The painter and then the writer are destroyed at its end, which
    // finishes the PDF into the buffer before the bytes are returned. Without it, the returned
    // array would be incomplete.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        if (pdfA)
            writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        writer.setTitle(QStringLiteral("Quittung Nr. 1042"));
        writer.setCreator(QStringLiteral("Rendalix"));
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Liberation Sans"), 12));
        // The euro sign, en dash and umlauts need a font with those glyphs. The later pdffonts
        // check needs every such font to be embedded.
        painter.drawText(QPointF(300, 300),
                         QStringLiteral("Quittung Nr. 1042 über 595,00 € – Müller & Söhne"));
    }
    return bytes;
}

// Writes bytes into a new file of `dir`; the file's path, empty when it
// could not be written.
QString saved(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile out(dir.filePath(name));
    // A failed open, a short write or a failed flush each return an empty path, which the callers
    // check with QVERIFY. Flushing makes the bytes reach the file before an external tool reads
    // it.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
        return {};
    return out.fileName();
}

// What a program prints of a file, or why it could not run.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    // A program that cannot start or does not finish within 60 s, or that exits non-zero, yields
    // text starting with "FAILED:" plus its standard error. Comparisons against expected output
    // then fail and show the reason.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("FAILED: ") + program + QLatin1Char(' ') +
               QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// The private slots run in declaration order, and each _data slot fills the rows for the test of
// the same name.
class TestEInvoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every gross amount from 0,01 € to 10.000,00 € at 19 % and 7 %: net and
    // VAT add up to what was paid (so the totals add up, BR-CO-10 to
    // BR-CO-16), and the VAT is within a cent of net × rate (BR-CO-17
    // allows a euro either way).
    void amountsOfEveryGross_data()
    {
        QTest::addColumn<int>("rate");
        // The rate column is in hundredths of a percent, the unit that totals() takes.
        QTest::newRow("19 %") << 1900;
        QTest::newRow("7 %") << 700;
    }
    void amountsOfEveryGross()
    {
        QFETCH(int, rate);
        qint64 worst = 0;
        // 1 to 1000000 cents is every gross from 0,01 € to 10.000,00 €, so a million totals()
        // calls per row. The first bad split stops the test and prints gross, net and VAT.
        for (qint64 gross = 1; gross <= 1000000; ++gross) {
            const Totals t = totals(gross, rate);
            if (t.net + t.vat != gross || t.gross != gross || t.net < 0 || t.vat < 0)
                QFAIL(qPrintable(QStringLiteral("%1 ct: %2 + %3").arg(gross).arg(t.net).arg(t.vat)));
            // net × rate / 100, in cents, rounded half up
            const qint64 expected = (t.net * rate + 5000) / 10000;
            // Worked example: 100,00 € at 19 % gives net 8403. Then (8403 × 1900 + 5000) / 10000 =
            // 1597 by integer division, and the VAT 10000 − 8403 is also 1597, a difference of 0.
            worst = std::max(worst, std::llabs(t.vat - expected));
        }
        // Only the largest difference over all gross amounts is reported, after the loop.
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
    }

    // The receipt's own cases: net as the save sequence computes it, rounded.
    void amountsAsTheReceiptComputesThem_data()
    {
        QTest::addColumn<qint64>("gross");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("net");
        QTest::newRow("119,00 € at 19 %") << qint64(11900) << 1900 << qint64(10000);
        // 10000 / 1,19 = 8403,36, so net rounds to 8403 and VAT takes the remaining 1597.
        QTest::newRow("100,00 € at 19 %") << qint64(10000) << 1900 << qint64(8403);
        // The smallest amount: one cent at 19 % stays one cent net with no VAT, as 1 / 1,19 rounds
        // to 1.
        QTest::newRow("0,01 € at 19 %") << qint64(1) << 1900 << qint64(1);
        QTest::newRow("10,70 € at 7 %") << qint64(1070) << 700 << qint64(1000);
        // A rate of 0 makes the whole gross net, with VAT 0.
        QTest::newRow("§ 19: no VAT") << qint64(4999) << 0 << qint64(4999);
    }
    void amountsAsTheReceiptComputesThem()
    {
        QFETCH(qint64, gross);
        QFETCH(int, rate);
        QFETCH(qint64, net);
        const Totals t = totals(gross, rate);
        QCOMPARE(t.net, net);
        // VAT is checked as the remainder, so the net of each row fixes both values.
        QCOMPARE(t.vat, gross - net);
    }

    // The amounts land where the rules look for them, with two decimals.
    void totalsInTheDocument()
    {
        // With painter(), 59500 cents at 1900 give net 500.00, VAT 95.00 and grand total 595.00. A
        // receipt is already paid, hence a prepaid amount equal to the grand total and nothing
        // due.
        const QByteArray xml = writeCii(painter(), Profile::En16931);
        QCOMPARE(first(xml, QStringLiteral("LineTotalAmount")), QStringLiteral("500.00"));
        QCOMPARE(first(xml, QStringLiteral("TaxBasisTotalAmount")), QStringLiteral("500.00"));
        QCOMPARE(first(xml, QStringLiteral("TaxTotalAmount")), QStringLiteral("95.00"));
        QCOMPARE(first(xml, QStringLiteral("GrandTotalAmount")), QStringLiteral("595.00"));
        QCOMPARE(first(xml, QStringLiteral("TotalPrepaidAmount")), QStringLiteral("595.00"));
        QCOMPARE(first(xml, QStringLiteral("DuePayableAmount")), QStringLiteral("0.00"));
        QCOMPARE(first(xml, QStringLiteral("CalculatedAmount")), QStringLiteral("95.00"));
        // A whole percentage is expected without decimals: 1900 hundredths is written as "19".
        QCOMPARE(first(xml, QStringLiteral("RateApplicablePercent")), QStringLiteral("19"));
        QCOMPARE(first(xml, QStringLiteral("TypeCode")), QStringLiteral("380"));
        // The first Name element that carries text must be the item line's. This relies on the
        // line's name coming before any other Name with text in the document.
        QCOMPARE(first(xml, QStringLiteral("Name")),
                 QStringLiteral("Fassade gestrichen, Wohnhaus Lindenweg 2 <Nord>"));
    }

    // What an invoice must name before it is written; each one is said.
    void missingDetails_data()
    {
        QTest::addColumn<Invoice>("invoice");
        QTest::addColumn<Profile>("profile");
        QTest::addColumn<QString>("said");
        // Each row starts from a fresh painter() and breaks one detail, so missing() must report
        // exactly that one message.
        Invoice in = painter();
        in.seller.vatId.clear();
        in.seller.taxNumber.clear();
        QTest::newRow("no tax identifier")
            << in << Profile::En16931
            << QStringLiteral("Die USt-IdNr. oder die Steuernummer des Ausstellers fehlt.");
        in = painter();
        // A city of blanks counts as missing, so the check must ignore whitespace.
        in.seller.address.city = QStringLiteral("  ");
        QTest::newRow("seller's city")
            << in << Profile::En16931 << QStringLiteral("Der Ort des Ausstellers fehlt.");
        in = painter();
        in.buyer.address.country = QStringLiteral("Deutschland");
        QTest::newRow("country not a code")
            << in << Profile::En16931
            << QStringLiteral("Das Land des Geschäftskunden ist kein zweistelliger Ländercode (z. B. DE).");
        in = painter();
        in.payment = Payment::Transfer;
        in.seller.iban.clear();
        QTest::newRow("transfer without IBAN")
            << in << Profile::En16931
            << QStringLiteral("Für die Zahlungsart Überweisung fehlt die IBAN des Ausstellers.");
        in = painter();
        in.kind = Kind::CreditNote;
        // The row sets the kind to credit note but leaves out the number of the receipt it
        // cancels.
        QTest::newRow("credit note without its invoice")
            << in << Profile::En16931
            << QStringLiteral("Die Gutschrift nennt die stornierte Quittung nicht.");
        in = painter();
        in.grossCents = 0;
        QTest::newRow("nothing paid")
            << in << Profile::En16931
            << QStringLiteral("Der Betrag der Quittung muss größer als 0,00 € sein.");
        in = painter();
        // painter() sets no buyer reference, so choosing the XRechnung profile alone triggers this
        // message.
        QTest::newRow("XRechnung without Leitweg-ID")
            << in << Profile::XRechnung
            << QStringLiteral("Für eine XRechnung fehlt die Leitweg-ID (Käuferreferenz) des Kunden.");
        in = painter();
        in.buyer.reference = QStringLiteral("991-01234-44");
        in.seller.email = QStringLiteral("info@maler-gross");
        QTest::newRow("XRechnung with a mail address without domain")
            << in << Profile::XRechnung << QStringLiteral("„info@maler-gross“ ist keine E-Mail-Adresse.");
        // This row keeps the previous row's reference and restores the mail address, so only the
        // two-digit telephone number is left to report.
        in.seller.email = QStringLiteral("info@maler-gross.de");
        in.seller.phone = QStringLiteral("Tel. 12");
        QTest::newRow("XRechnung with a telephone number of two digits")
            << in << Profile::XRechnung
            << QStringLiteral("Die Telefonnummer des Ausstellers hat keine drei Ziffern.");
        in = painter();
        in.buyer.reference = QStringLiteral("991-01234-44");
        in.payment = Payment::Card;
        QTest::newRow("XRechnung by card without its digits")
            << in << Profile::XRechnung
            << QStringLiteral("Für eine XRechnung mit Kartenzahlung fehlen die letzten Ziffern der Karte.");
    }
    void missingDetails()
    {
        QFETCH(Invoice, invoice);
        QFETCH(Profile, profile);
        QFETCH(QString, said);
        // The list must hold this message and nothing else. Then the writer must refuse the same
        // invoice with an EExportError whose message names the message and the receipt number.
        QCOMPARE(missing(invoice, profile), QStringList{said});
        try {
            writeCii(invoice, profile);
            QFAIL("written although incomplete");
        } catch (const EExportError& e) {
            QVERIFY(e.message().contains(said));
            QVERIFY(e.message().contains(QStringLiteral("Quittung Nr. 1042")));
        }
    }

    // The receipt's PDF/A-1b with the invoice inside, as the tools Debian
    // has see it (no PDF/A validator runs here): the attachment byte for
    // byte, its type and relationship, PDF/A-3b with the Factur-X
    // properties, every font embedded, no encryption, an output intent.
    void hybridPdf()
    {
        // The test is skipped, not failed, when any of the four command-line tools is not found on
        // the PATH.
        for (const char* tool : {"pdfdetach", "pdfinfo", "pdffonts", "qpdf"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        const QByteArray xml = writeCii(painter(), Profile::En16931);
        const QByteArray hybrid =
            HybridPdf::attach(receiptPdf(true), xml, QDateTime(QDate(2026, 12, 3), QTime(10, 0), Qt::UTC));
        QTemporaryDir dir;
        // The file name holds a space, a comma and an umlaut. Because QProcess passes it as one
        // argument without a shell, the tools must accept it as is.
        const QString file = saved(dir, QStringLiteral("Quittung 1042, Müller.pdf"), hybrid);
        QVERIFY(!file.isEmpty());

        QCOMPARE(run(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), file}),
                 QStringLiteral("1 embedded files\n1: factur-x.xml\n"));
        const QString detached = dir.filePath(QStringLiteral("detached.xml"));
        // Saving the attachment prints nothing on success, so empty output is expected.
        QCOMPARE(run(QStringLiteral("pdfdetach"),
                     {QStringLiteral("-save"), QStringLiteral("1"), QStringLiteral("-o"), detached, file}),
                 QString());
        QFile attached(detached);
        QVERIFY(attached.open(QIODevice::ReadOnly));
        // The extracted XML must equal the written bytes exactly.
        QCOMPARE(attached.readAll(), xml);

        const QString meta = run(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), file});
        for (const char* expected :
             {"pdfaid:part=\"3\"", "pdfaid:conformance=\"B\"", "<fx:DocumentType>INVOICE</fx:DocumentType>",
              "<fx:DocumentFileName>factur-x.xml</fx:DocumentFileName>", "<fx:Version>1.0</fx:Version>",
              "<fx:ConformanceLevel>EN 16931</fx:ConformanceLevel>",
              "<pdfaSchema:prefix>fx</pdfaSchema:prefix>"})
            QVERIFY2(meta.contains(QString::fromUtf8(expected)), expected);
        const QString info = run(QStringLiteral("pdfinfo"), {file});
        // The input was PDF/A-1b, but the hybrid must report version 1.7 and no encryption. Both
        // are matched per line with the multiline option.
        for (const char* line : {"^Encrypted:\\s+no$", "^PDF version:\\s+1\\.7$"})
            QVERIFY2(info.contains(
                         QRegularExpression(QString::fromLatin1(line), QRegularExpression::MultilineOption)),
                     qPrintable(info));
        const QStringList fonts =
            run(QStringLiteral("pdffonts"), {file}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(fonts.size() > 2);
        // pdffonts prints a header line and a dashed line before one line per font. The column
        // where "emb" starts in the header is used to cut the three characters "yes" from every
        // font line.
        for (const QString& font : fonts.mid(2))
            QVERIFY2(font.mid(fonts.at(0).indexOf(QStringLiteral("emb")), 3) == QStringLiteral("yes"),
                     qPrintable(font));

        const QString qdf = dir.filePath(QStringLiteral("qdf.pdf"));
        // The result of qpdf is not compared. If it fails, the file it should have written cannot
        // be opened and the next check fails. Uncompressed QDF output with object streams off
        // leaves the dictionary keys readable for a plain byte search.
        run(QStringLiteral("qpdf"),
            {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), file, qdf});
        QFile structure(qdf);
        QVERIFY(structure.open(QIODevice::ReadOnly));
        const QByteArray text = structure.readAll();
        // In a PDF name, #2f stands for a slash, so /text#2fxml is the MIME type text/xml.
        for (const char* expected : {"/AFRelationship /Alternative", "/Subtype /text#2fxml", "/OutputIntents",
                                     "/GTS_PDFA1", "/AF [", "/EmbeddedFiles"})
            QVERIFY2(text.contains(expected), expected);
    }

    // A file that is no PDF/A of Qt's gets a message, not a half-made file.
    void hybridPdfRefusesOtherFiles_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::newRow("no PDF") << QByteArray("Quittung Nr. 1042");
        QTest::newRow("a PDF that is no PDF/A") << receiptPdf(false);
    }
    void hybridPdfRefusesOtherFiles()
    {
        QFETCH(QByteArray, pdf);
        // Both rows must throw EExportError before any output exists. One is bytes that are not a
        // PDF; the other is a PDF from Qt that is not PDF/A.
        QVERIFY_THROWS_EXCEPTION(EExportError, HybridPdf::attach(pdf, writeCii(painter(), Profile::En16931),
                                                                 QDateTime::currentDateTimeUtc()));
    }

    // The cases of the book, each against the published CII schema.
    void validAgainstTheSchema_data()
    {
        QTest::addColumn<Invoice>("invoice");
        QTest::addColumn<Profile>("profile");
        // Each row names a text that must appear somewhere among the element texts of its
        // document.
        QTest::addColumn<QString>("expected"); // an element's text the case is about

        QTest::newRow("19 %") << painter() << Profile::En16931 << QStringLiteral("95.00");
        Invoice in = painter();
        in.rateHundredths = 700;
        in.grossCents = 1070;
        // 1070 cents at 700 hundredths split into 1000 net and 70 VAT, so the case looks for
        // "0.70".
        QTest::newRow("7 %") << in << Profile::En16931 << QStringLiteral("0.70");
        in = painter();
        in.seller.smallBusiness = true;
        // Only the VAT ID is cleared. The tax number remains, so the check for a tax identifier
        // still passes.
        in.seller.vatId.clear();
        in.rateHundredths = 0;
        QTest::newRow("§ 19") << in << Profile::En16931 << QStringLiteral("0.00");
        in = painter();
        in.kind = Kind::CreditNote;
        in.number = QStringLiteral("1043");
        in.precedingNumber = QStringLiteral("1042");
        in.precedingIssued = QDate(2026, 12, 3);
        // A credit note needs the number and date of the receipt it cancels; 381 is the type code
        // this row expects in the document.
        QTest::newRow("Storno as credit note") << in << Profile::En16931 << QStringLiteral("381");
        in = painter();
        in.buyer.name = QStringLiteral("Van den Berg B.V.");
        in.buyer.address = {QStringLiteral("Keizersgracht 12"), QStringLiteral("1015 CS"),
                            QStringLiteral("Amsterdam"), QStringLiteral("NL")};
        in.buyer.vatId = QStringLiteral("NL123456789B01");
        in.payment = Payment::Transfer;
        QTest::newRow("customer abroad, by transfer")
            << in << Profile::En16931 << QStringLiteral("NL123456789B01");
        in = painter();
        in.buyer.name = QStringLiteral("Bezirksamt Mitte von Berlin");
        in.buyer.reference = QStringLiteral("11001-12345-67");
        in.buyer.email = QStringLiteral("rechnungen@ba-mitte.berlin.de");
        in.payment = Payment::Transfer; // the IBAN's check (BR-DE-19)
        QTest::newRow("XRechnung with Leitweg-ID")
            << in << Profile::XRechnung << QStringLiteral("11001-12345-67");
        in.payment = Payment::Card;
        in.cardDigits = QStringLiteral("4242");
        // The card row keeps the reference and buyer mail address of the row above and changes
        // only the payment.
        QTest::newRow("XRechnung paid by card") << in << Profile::XRechnung << QStringLiteral("4242");
    }
    void validAgainstTheSchema()
    {
        QFETCH(Invoice, invoice);
        QFETCH(Profile, profile);
        QFETCH(QString, expected);
        const QByteArray xml = writeCii(invoice, profile);
        QVERIFY(elements(xml).values().contains(expected));
        // Every profile's document must carry that profile's guideline identifier among its ID
        // elements.
        QVERIFY(elements(xml).values(QStringLiteral("ID")).contains(guidelineId(profile)));
        // Kept for the business rules' checker, which takes its time.
        if (const QString keep = qEnvironmentVariable("RENDALIX_EINVOICE_KEEP"); !keep.isEmpty()) {
            // The file is named after the row's data tag and written before the schema checks, so
            // it is kept even when those checks skip.
            QFile kept(
                QDir(keep).filePath(QString::fromUtf8(QTest::currentDataTag()) + QStringLiteral(".xml")));
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.write(xml);
        }

        // A missing schema or a missing xmllint skips only the schema part, after the in-document
        // checks above have already run.
        if (!QFile::exists(ciiSchema()))
            QSKIP(qPrintable(QStringLiteral("the CII schema is not at %1").arg(ciiSchema())));
        const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
        if (xmllint.isEmpty())
            QSKIP("xmllint (libxml2-utils) is not installed");
        QTemporaryDir dir;
        const QString file = saved(dir, QStringLiteral("rechnung.xml"), xml);
        QVERIFY(!file.isEmpty());
        QProcess lint;
        lint.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--schema"), ciiSchema(), file});
        QVERIFY(lint.waitForFinished(60000));
        // xmllint exits 0 only when the document is valid against the schema; otherwise its
        // standard error becomes the failure message.
        QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());
    }
};

// The generated main creates the application object and runs every test slot of TestEInvoice.
QTEST_MAIN(TestEInvoice)
#include "tst_einvoice.moc"

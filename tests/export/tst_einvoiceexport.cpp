// The book's receipts as e-invoices: a receipt to a business customer with
// the issuer's master data becomes a PDF with its invoice inside or an
// XRechnung, a Storno a credit note; a period writes its business receipts
// and names the ones that lack something; no file of another kind is
// replaced.
#include "base/Errors.h"
#include "db/TableFile.h"
#include "export/EInvoiceExport.h"
#include "support/BookFolder.h"
#include "support/ReceiptRow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using EInvoice::Profile;
// The declaration lets the profile serve as a QTest data column.
Q_DECLARE_METATYPE(EInvoice::Profile)

namespace
{

// The CII schema of the published rules, where the build found them.
QString ciiSchema()
{
    // The build sets RENDALIX_EINVOICE_RULES. An empty value means no rules were found, and schema
    // validation is then skipped.
    const QString rules = QString::fromUtf8(RENDALIX_EINVOICE_RULES);
    return rules.isEmpty()
               ? QString()
               : QDir(rules).filePath(QStringLiteral(
                     "cii-d16b-schema/CII/uncefact/data/standard/CrossIndustryInvoice_100pD16B.xsd"));
}

// Waits up to 60 seconds and returns standard output followed by standard error, so a failure
// message shows both. exitCode is filled in only when it is given.
QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

TRow business(std::initializer_list<std::pair<const char*, QVariant>> extra)
{
    // The default is a business receipt with 595 gross, 500 net and 95 VAT at 19 %, an address, a
    // tax number and the Geschaeftskunde flag set. The tests vary it through extra.
    TRow row = TestSupport::receiptRow({{"Euro", 595.0},
                                        {"Cent", 0.0},
                                        {"Brutto", 595.0},
                                        {"Netto", 500.0},
                                        {"Mwst_Euro", 95.0},
                                        {"MwSt", 19.0},
                                        {"Datum", QStringLiteral("2026-12-03")},
                                        {"Name", QStringLiteral("Müller & Söhne GmbH")},
                                        {"Stasse", QStringLiteral("Industriestraße 3")},
                                        {"PLZ", QStringLiteral("80331")},
                                        {"Ort", QStringLiteral("München")},
                                        {"Zweck", QStringLiteral("Fassade gestrichen")},
                                        {"Steuer-Nr", QStringLiteral("27/123/45678")},
                                        {"Geschaeftskunde", qint64(1)}});
    const TTableDef& def = Schema::receiptTable();
    // Each extra pair replaces the field with that name at its schema position. A name missing
    // from the schema changes nothing.
    for (const auto& [name, value] : extra)
        for (int i = 0; i < def.fields.size(); ++i)
            if (def.fields[i].name == QLatin1String(name))
                row[size_t(i)] = value;
    return row;
}

} // namespace

class TestEInvoiceExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_book;
    TBook book() const { return TBook(m_book); }

private Q_SLOTS:
    // Receipts 1 (business), 2 (private), 3 (business abroad, public, by
    // transfer), 4 the Storno of 1, 5 business without a Leitweg-ID; the
    // issuer with its master data.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The book folder's name holds a comma, a blank and umlauts, so every path the export
        // builds has to cope with them.
        m_book = m_dir.filePath(QStringLiteral("Bücher, Büro Ä"));
        QVERIFY(TestSupport::makeBook(m_book));
        TTableFile issuer;
        issuer.open(QDir(m_book).filePath(QStringLiteral("Name.db")));
        // The issuer's values are given in Name.db's column order. They include the VAT id and the
        // IBAN that the invoices must show.
        issuer.insertRow({QStringLiteral("Malerbetrieb Jürgen Groß"), QStringLiteral("Berlin"),
                          QStringLiteral("Hauptstraße 5"), QStringLiteral("10115"), QStringLiteral("DE"),
                          QStringLiteral("DE123456789"), QStringLiteral("Jürgen Groß"),
                          QStringLiteral("030 1234567"), QStringLiteral("info@maler-gross.de"),
                          QStringLiteral("DE02 1203 0000 0000 2020 51"), qint64(0)});
        TTableFile receipts;
        receipts.open(QDir(m_book).filePath(QStringLiteral("rendalix.db")));
        // insertRow returns the new receipt number, so these checks pin the numbers 1 to 5 that
        // the rest of the test refers to.
        QCOMPARE(receipts.insertRow(business({})), 1);
        // A null Geschaeftskunde makes receipt 2 a private one.
        QCOMPARE(receipts.insertRow(business({{"Geschaeftskunde", QVariant()}})), 2);
        // Receipt 3 carries the Kaeuferreferenz that becomes BuyerReference. It also has a foreign
        // country and VAT id, payment by transfer, 7 % VAT and a separate delivery date.
        QCOMPARE(receipts.insertRow(business({{"Name", QStringLiteral("Stadtwerke Graz")},
                                              {"Land_Code", QStringLiteral("AT")},
                                              {"Kunde_UStId", QStringLiteral("ATU12345678")},
                                              {"Kaeuferreferenz", QStringLiteral("04011000-12345-06")},
                                              {"Zahlungsart", QStringLiteral("Überweisung")},
                                              {"MwSt", 7.0},
                                              {"Lieferdatum", QStringLiteral("2026-11-28")}})),
                 3);
        // insertStorno ties receipt 4 to receipt 1, with the amounts negated and a date two days
        // later.
        QCOMPARE(receipts.insertStorno(1, business({{"Euro", -595.0},
                                                    {"Brutto", -595.0},
                                                    {"Netto", -500.0},
                                                    {"Mwst_Euro", -95.0},
                                                    {"Datum", QStringLiteral("2026-12-05")}})),
                 4);
        // Receipt 5 differs from receipt 1 only in its purpose, and like receipt 1 it has no
        // Kaeuferreferenz.
        QCOMPARE(receipts.insertRow(business({{"Zweck", QStringLiteral("Beratung")}})), 5);
    }

    void receiptsBecomeInvoices_data()
    {
        QTest::addColumn<qint64>("nr");
        QTest::addColumn<Profile>("profile");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("contains");
        // Each row names the receipt, the profile, the file name fileName must produce, and
        // fragments the XML must contain.
        QTest::newRow("19 %, bar") << qint64(1) << Profile::En16931 << "Rechnung_1.pdf"
                                   << QStringList{"<ram:TypeCode>380</ram:TypeCode>", "DE123456789",
                                                  "<ram:TypeCode>10</ram:TypeCode>",
                                                  "<ram:GrandTotalAmount>595.00</ram:GrandTotalAmount>"};
        // The Storno's total reads 595.00 although its row holds -595, and IssuerAssignedID refers
        // back to receipt 1.
        QTest::newRow("Storno als Gutschrift")
            << qint64(4) << Profile::En16931 << "Gutschrift_4.pdf"
            << QStringList{"<ram:TypeCode>381</ram:TypeCode>",
                           "<ram:IssuerAssignedID>1</ram:IssuerAssignedID>",
                           "<ram:GrandTotalAmount>595.00</ram:GrandTotalAmount>"};
        // The issuer's IBAN appears without its blanks, and the delivery date 2026-11-28 appears
        // as 20261128.
        QTest::newRow("XRechnung, Österreich, Überweisung")
            << qint64(3) << Profile::XRechnung << "XRechnung_3.xml"
            << QStringList{"<ram:BuyerReference>04011000-12345-06</ram:BuyerReference>",
                           "ATU12345678",
                           "<ram:CountryID>AT</ram:CountryID>",
                           "<ram:TypeCode>58</ram:TypeCode>",
                           "DE02120300000000202051",
                           "20261128"};
    }
    void receiptsBecomeInvoices()
    {
        QFETCH(qint64, nr);
        QFETCH(Profile, profile);
        QFETCH(QString, file);
        QFETCH(QStringList, contains);
        // seller reads the issuer's master data from the book, and invoice combines it with
        // receipt nr.
        const EInvoice::Invoice in = EInvoiceExport::invoice(book(), nr, EInvoiceExport::seller(book()));
        QCOMPARE(EInvoiceExport::fileName(in, profile), file);
        // The folder "Rechnungen, Dezember" does not exist beforehand, and its name holds a comma
        // and a blank.
        const QString target = m_dir.filePath(QStringLiteral("Rechnungen, Dezember/") + file);
        EInvoiceExport::write(in, profile, target, QDateTime::currentDateTime());
        QString xml = target;
        // For the PDF profile the XML is an attachment. pdfdetach must list factur-x.xml, and the
        // first attachment is saved for comparison. The row is skipped where pdfdetach is missing.
        if (profile == Profile::En16931) {
            if (QStandardPaths::findExecutable(QStringLiteral("pdfdetach")).isEmpty())
                QSKIP("pdfdetach is not installed");
            QVERIFY(
                run(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), target}).contains("factur-x.xml"));
            xml = m_dir.filePath(QStringLiteral("factur-x %1.xml").arg(nr));
            run(QStringLiteral("pdfdetach"),
                {QStringLiteral("-save"), QStringLiteral("1"), QStringLiteral("-o"), xml, target});
        }
        QFile f(xml);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The file's XML must equal writeCii's output for the same invoice and profile, byte for
        // byte.
        QCOMPARE(bytes, EInvoice::writeCii(in, profile));
        for (const QString& c : contains)
            QVERIFY2(bytes.contains(c.toUtf8()), qPrintable(c));
        // Schema validation runs only where both the rules and xmllint are present. A nonzero exit
        // code fails the test and shows xmllint's output.
        if (ciiSchema().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
            return;
        int code = -1;
        const QString said =
            run(QStringLiteral("xmllint"),
                {QStringLiteral("--noout"), QStringLiteral("--schema"), ciiSchema(), xml}, &code);
        QVERIFY2(code == 0, qPrintable(said));
    }

    // A period: the business receipts, each a file; the private one is
    // none; one that lacks what an XRechnung needs is named, not written.
    void aPeriodWritesItsBusinessReceipts()
    {
        const QString folder = m_dir.filePath(QStringLiteral("XRechnungen Dezember"));
        // All five receipts fall within December 2026.
        const EInvoiceExport::Result r = EInvoiceExport::writePeriod(
            book(), QDate(2026, 12, 1), QDate(2026, 12, 31), EInvoiceExport::seller(book()),
            Profile::XRechnung, folder, QDateTime::currentDateTime(), {});
        // Receipts 1, 3, 4 and 5 count as business receipts; the private receipt 2 does not. Only
        // receipt 3 has a Kaeuferreferenz, so it alone is written, and 1, 4 and 5 are skipped. The
        // first skipped one is named together with what it lacks.
        QCOMPARE(r.businessReceipts, 4);
        QCOMPARE(r.files.size(), 1);
        QVERIFY(r.files[0].endsWith("XRechnung_3.xml"));
        QCOMPARE(r.skipped.size(), 3);
        QVERIFY2(r.skipped[0].startsWith("Quittung Nr. 1: ") && r.skipped[0].contains("Leitweg-ID"),
                 qPrintable(r.skipped[0]));
        // The folder holds that one file only; skipped receipts leave nothing behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    }

    // A file of another kind under the target's name stays as it is, and
    // so does what a link in the target's place points to; the command
    // line says so and fails.
    void nothingElseIsReplaced()
    {
        // A table file is copied under the name the export for receipt 1 would write, so a file of
        // another kind occupies that name.
        const QString table = QDir(m_book).filePath(QStringLiteral("Mwst.DB"));
        QFile::copy(table, m_dir.filePath(QStringLiteral("Rechnung_1.pdf")));
        const QByteArray before = [&] {
            QFile f(m_dir.filePath(QStringLiteral("Rechnung_1.pdf")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        int code = -1;
        // --ziel names a folder, so the program derives the file name itself and meets the planted
        // file.
        const QString said =
            run(QStringLiteral(RENDALIX_EXPORT_PROGRAM),
                {QStringLiteral("erechnung"), QStringLiteral("--buch"), m_book, QStringLiteral("--nr"),
                 QStringLiteral("1"), QStringLiteral("--ziel"), m_dir.path()},
                &code);
        // The program exits with 1, and the planted file's bytes are unchanged.
        QCOMPARE(code, 1);
        QVERIFY2(said.contains("keine Datei dieser Art"), qPrintable(said));
        QFile after(m_dir.filePath(QStringLiteral("Rechnung_1.pdf")));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);

        const QString elsewhere = m_dir.filePath(QStringLiteral("anderswo"));
        QVERIFY(QDir().mkpath(elsewhere));
        // Verknüpfung is a symbolic link to a directory. writePeriod, given it as the folder, must
        // throw EFileError and write nothing into the directory it points to.
        QVERIFY(QFile::link(elsewhere, m_dir.filePath(QStringLiteral("Verknüpfung"))));
        QVERIFY_THROWS_EXCEPTION(EFileError,
                                 EInvoiceExport::writePeriod(book(), QDate(2026, 12, 1), QDate(2026, 12, 31),
                                                             EInvoiceExport::seller(book()), Profile::En16931,
                                                             m_dir.filePath(QStringLiteral("Verknüpfung")),
                                                             QDateTime::currentDateTime(), {}));
        QVERIFY(QDir(elsewhere).isEmpty());

        // What a receipt lacks is said, and nothing is written.
        const QString target = m_dir.filePath(QStringLiteral("privat.pdf"));
        // As an XRechnung, receipt 5 lacks the Leitweg-ID. The program exits with 1, names what is
        // missing and creates no file at the target.
        const QString lacking = run(QStringLiteral(RENDALIX_EXPORT_PROGRAM),
                                    {QStringLiteral("erechnung"), QStringLiteral("--buch"), m_book,
                                     QStringLiteral("--nr"), QStringLiteral("5"), QStringLiteral("--format"),
                                     QStringLiteral("xrechnung"), QStringLiteral("--ziel"), target},
                                    &code);
        QCOMPARE(code, 1);
        QVERIFY2(lacking.contains("Leitweg-ID"), qPrintable(lacking));
        QVERIFY(!QFile::exists(target));
    }
};

QTEST_MAIN(TestEInvoiceExport)
#include "tst_einvoiceexport.moc"

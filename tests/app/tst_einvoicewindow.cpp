/*
 * Drives the main window through the e-invoice commands with scripted dialogs, and each test
 * builds on the state the one before left behind. initTestCase installs hooks so that the issuer,
 * format and period dialogs and the save-file prompt are answered by code instead of a user. Each
 * test puts its answer into m_issuer or m_format before it triggers a menu action. Message boxes
 * are collected in m_boxes and reset before each test, so the counts refer to one test. The tables
 * are made fresh only once, so the receipts typed earlier are still there for the period export
 * and for the yearly sum at the end.
 */
#include "app/EInvoiceDialog.h"
#include "app/IssuerDialog.h"
#include "db/Field.h"
#include "db/Table.h"
#include "print/ReceiptForms.h"
#include "report/PeriodDialog.h"
#include "support/MainWindowFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// A new user's way to e-invoices through the main window: the master data
// entered once, a receipt to a business customer, both formats from the
// menu and a period's at once; the calm hint, and the small-business rule.
class TestEInvoiceWindow : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    QTemporaryDir m_out;
    std::unique_ptr<TForm1> m_form;
    // This is called for every issuer dialog the window opens, so it must be set before
    // Stammdaten1 is triggered. Calling an empty std::function throws std::bad_function_call.
    std::function<void(TIssuerDialog&)> m_issuer;
    // Called for every format dialog; the same rule holds.
    std::function<void(TEInvoiceDialog&)> m_format;

    TForm1& form() { return *m_form; }

    QString stored(const char* field) const
    {
        // The tests call this right after saving and expect the current record to be the receipt
        // just saved.
        return m_form->Table1->fieldByName(QString::fromLatin1(field))->asString();
    }

    void type(QWidget* field, const QString& text)
    {
        // Focus is set first so that keys reach the field as they would for a user, and the field
        // before loses focus as when a user moves on.
        field->setFocus();
        TestSupport::typeKeys(field, text);
    }

    // A new receipt typed as the user types it, then "Speichern".
    void typeReceipt(const QString& euro, const QString& name, bool business)
    {
        // The amount is typed as gross. The rate field gets 19, which the small-business test
        // expects to be replaced by 0.
        click(form().HoverButton1);
        type(form().FlatDataMemo1, euro);
        type(form().FlatDataEdit15, QStringLiteral("19"));
        type(form().FlatDataEdit5, QStringLiteral("Fassade gestrichen"));
        type(form().FlatDataEditDate1, QStringLiteral("3.12.2026"));
        type(form().FlatDataEdit8, name);
        type(form().FlatDataEdit9, QStringLiteral("Industriestraße 3"));
        type(form().FlatDataEdit11, QStringLiteral("80331"));
        type(form().FlatDataEdit12, QStringLiteral("München"));
        type(form().FlatDataEdit13, QStringLiteral("27/123/45678"));
        // The business fields stay hidden until the checkbox is clicked. The checks before and
        // after the click prove that the click shows them.
        if (business) {
            QVERIFY(!form().BusinessFields->isVisible());
            click(form().FlatDataCheck1);
            QVERIFY(form().BusinessFields->isVisible());
            type(form().FlatDataEdit21, QStringLiteral("04011000-12345-06"));
            form().FlatDataCombo1->setFocus();
            // setCurrentIndex alone does not emit activated, which Qt sends only on user
            // interaction. The signal is therefore emitted by hand so the window's handler runs as
            // for a user's choice. Index 2 is what the later check expects to be stored as
            // Überweisung.
            form().FlatDataCombo1->setCurrentIndex(2);
            Q_EMIT form().FlatDataCombo1->activated(2);
        }
        click(form().HoverButton3);
    }

    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_out.isValid());
        TestSupport::configureApplication();
        m_boxes.install();
        // The zero-delay timer runs the answer from the event loop after the hook returns, so the
        // dialog is already running when m_issuer acts on it. Because the timer has the dialog as
        // its context, it does not fire if the dialog is destroyed first.
        TIssuerDialog::setDialogHookForTesting(
            [this](TIssuerDialog& d) { QTimer::singleShot(0, &d, [this, &d] { m_issuer(d); }); });
        TEInvoiceDialog::setDialogHookForTesting(
            [this](TEInvoiceDialog& d) { QTimer::singleShot(0, &d, [this, &d] { m_format(d); }); });
        // The period covers the whole month of the date typeReceipt uses, so every receipt typed
        // so far falls inside it.
        TPeriodDialog::setDialogHookForTesting([](TPeriodDialog& d) {
            d.DateFrom->setDate(QDate(2026, 12, 1));
            d.DateTo->setDate(QDate(2026, 12, 31));
            QTimer::singleShot(0, &d, [&d] { d.accept(); });
        });
        // PDF and XML suggestions go into a subfolder whose name holds a comma and a space. Every
        // other prompt, such as the period job's target folder, goes to a fixed name. The file
        // checks further down rely on both paths.
        Dialogs::setSaveFileNameForTesting([this](const QString&, const QString& start) {
            return start.endsWith(QLatin1String(".pdf")) || start.endsWith(QLatin1String(".xml"))
                       ? m_out.filePath(QStringLiteral("Rechnungen, Dezember/") + QFileInfo(start).fileName())
                       : m_out.filePath(QStringLiteral("Zeitraum"));
        });
        // The tables are reset only here and not per test, because later tests rely on receipts
        // made by earlier ones.
        TestSupport::freshTables();
        m_form = TestSupport::startMainWindow();
    }

    void init() { m_boxes.reset(); }

    // The master data, once; a wrong IBAN is refused and the dialog stays.
    void masterDataOnce()
    {
        // The first accept carries an IBAN the window must refuse: the dialog stays visible and
        // one message names the IBAN. The second IBAN differs only in its last digit and is stored
        // without spaces.
        m_issuer = [](TIssuerDialog& d) {
            d.EditName->setText(QStringLiteral("Malerbetrieb Jürgen Groß"));
            d.EditStrasse->setText(QStringLiteral("Hauptstraße 5"));
            d.EditPlz->setText(QStringLiteral("10115"));
            d.EditOrt->setText(QStringLiteral("Berlin"));
            d.EditUStId->setText(QStringLiteral("DE123456789"));
            d.EditKontakt->setText(QStringLiteral("Jürgen Groß"));
            d.EditTelefon->setText(QStringLiteral("030 1234567"));
            d.EditEMail->setText(QStringLiteral("info@maler-gross.de"));
            d.EditIban->setText(QStringLiteral("DE02 1203 0000 0000 2020 52"));
            d.accept();
            QVERIFY(d.isVisible());
            d.EditIban->setText(QStringLiteral("DE02 1203 0000 0000 2020 51"));
            d.accept();
        };
        form().Stammdaten1->trigger();
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.contains(QStringLiteral("IBAN")));
        // Exactly one issuer record after two accepts shows that the refused attempt wrote
        // nothing.
        QCOMPARE(form().Table2->recordCount(), 1);
        QCOMPARE(form().Table2->fieldByName(QStringLiteral("IBAN"))->asString(),
                 QStringLiteral("DE02120300000000202051"));
        QCOMPARE(form().FlatDataEdit4->text(), QStringLiteral("Malerbetrieb Jürgen Groß"));
        // The country is never typed, yet DE is expected.
        QCOMPARE(form().issuer().address.country, QStringLiteral("DE"));
    }

    // A business receipt over 250 €: the calm hint until it is written;
    // the Leitweg-ID proposes the XRechnung, the user may take the PDF.
    void aBusinessReceiptInBothFormats()
    {
        // 595 is over the 250 € named in the test's comment, so the hint must show. Saving must
        // raise no message.
        typeReceipt(QStringLiteral("595"), QStringLiteral("Stadtwerke Nord"), true);
        QCOMPARE(m_boxes.seen.size(), 0);
        QCOMPARE(stored("Geschaeftskunde"), QStringLiteral("1"));
        QCOMPARE(stored("Zahlungsart"), QStringLiteral("Überweisung"));
        QVERIFY(form().EInvoiceHint->isVisible());

        bool proposedXRechnung = false;
        // The lambda writes to a local by reference. The check after trigger() therefore relies on
        // the dialog having run and closed within that call.
        m_format = [&proposedXRechnung](TEInvoiceDialog& d) {
            proposedXRechnung = d.RadioXRechnung->isChecked();
            d.accept();
        };
        form().ERechnung1->trigger();
        QVERIFY(proposedXRechnung);
        // The single message names the file that was written. The file is then read to find the
        // routing ID typed in typeReceipt as the buyer reference.
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains(QStringLiteral("XRechnung_1.xml")),
                 qPrintable(m_boxes.seen[0].text));
        QFile xml(m_out.filePath(QStringLiteral("Rechnungen, Dezember/XRechnung_1.xml")));
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QVERIFY(xml.readAll().contains("<ram:BuyerReference>04011000-12345-06</ram:BuyerReference>"));
        // Once the e-invoice has been written, the hint disappears.
        QVERIFY(!form().EInvoiceHint->isVisible());

        m_format = [](TEInvoiceDialog& d) {
            d.RadioPdf->setChecked(true);
            d.accept();
        };
        form().ERechnung1->trigger();
        // The PDF goes to the same subfolder and is named after the receipt number. It must be PDF
        // 1.7 and hold the embedded file name factur-x.xml.
        QFile pdf(m_out.filePath(QStringLiteral("Rechnungen, Dezember/Rechnung_1.pdf")));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF-1.7"));
        QVERIFY(bytes.contains("factur-x.xml"));
    }

    // A private receipt is no e-invoice: the command says what to do.
    void aPrivateReceiptIsNone()
    {
        typeReceipt(QStringLiteral("80"), QStringLiteral("Anna Schmidt"), false);
        QVERIFY(!form().BusinessFields->isVisible());
        // The reset comes after saving, so only the command's own message is counted.
        m_boxes.reset();
        form().ERechnung1->trigger();
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.contains(QStringLiteral("Geschäftskunde")));
    }

    // A period: the business receipts as one job, each a file.
    void aPeriodAtOnce()
    {
        m_format = [](TEInvoiceDialog& d) { d.accept(); };
        form().ERechnungenZeitraum1->trigger();
        // The export runs as a background job. waitForJobs must return true before the files and
        // the summary can be checked.
        QVERIFY(TestSupport::waitForJobs());
        QCOMPARE(m_boxes.seen.size(), 1);
        // Two receipts exist by now, but only the business one counts, so the summary reads 1 of
        // 1.
        QVERIFY2(m_boxes.seen[0].text.startsWith(QStringLiteral("1 von 1 Quittungen")),
                 qPrintable(m_boxes.seen[0].text));
        // The job makes a subfolder under the chosen folder, named after the first and last day of
        // the period.
        QVERIFY(QFile::exists(
            m_out.filePath(QStringLiteral("Zeitraum/ERechnungen_20261201_20261231/Rechnung_1.pdf"))));
    }

    // Under the small-business rule a new receipt is saved at 0 % whatever
    // was typed, and its form names the rule.
    void smallBusinessReceiptsCarryNoVat()
    {
        // Only the checkbox is changed; the rest of the master data stays as masterDataOnce left
        // it.
        m_issuer = [](TIssuerDialog& d) {
            d.CheckSmallBusiness->setChecked(true);
            d.accept();
        };
        form().Stammdaten1->trigger();
        QVERIFY(form().smallBusiness());
        typeReceipt(QStringLiteral("119"), QStringLiteral("Karl Kunde"), false);
        // 119 typed with 19 % is saved at 0 %, so net equals the gross, 119.
        QCOMPARE(stored("MwSt"), QStringLiteral("0"));
        QCOMPARE(stored("Netto"), QStringLiteral("119"));
        QCOMPARE(form().receiptTexts().note,
                 QStringLiteral("Gemäß § 19 UStG wird keine Umsatzsteuer berechnet."));
        // The rate field becomes read-only.
        QVERIFY(form().FlatDataEdit15->dataReadOnly());
        QCOMPARE(m_boxes.seen.size(), 0);

        // The receipt that takes the year past 100.000 € is warned of, once.
        typeReceipt(QStringLiteral("99500"), QStringLiteral("Großkunde AG"), false);
        // The receipts typed before in this run add up to 595 + 80 + 119 = 794 €, and 99500 takes
        // the sum to 100294 €, past the limit. The 10 € after it adds to a year that is already
        // past, and the count stays at one.
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains(QStringLiteral("100.000")), qPrintable(m_boxes.seen[0].text));
        typeReceipt(QStringLiteral("10"), QStringLiteral("Karl Kunde"), false);
        QCOMPARE(m_boxes.seen.size(), 1);
    }

    void cleanupTestCase() { m_form.reset(); }
};

QTEST_MAIN(TestEInvoiceWindow)
#include "tst_einvoicewindow.moc"

// The main window's e-invoices: the business customer's fields beside the
// receipt, the issuer's master data, a receipt or a period's business
// receipts as e-invoices, and the small-business rule (§ 19 UStG).
#include "Unit1.h"

#include "EInvoiceDialog.h"
#include "IssuerDialog.h"

#include "amounts/SmallBusiness.h"
#include "base/Shown.h"
#include "db/BookReader.h"
#include "db/Field.h"
#include "db/Schema.h"
#include "db/Table.h"
#include "export/EInvoiceExport.h"
#include "jobs/Job.h"
#include "jobs/JobWindow.h"
#include "platform/Dialogs.h"
#include "report/PeriodDialog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

namespace
{

// Title shared by the dialogs of the single-receipt command; the period command uses its own
// caption.
const QString Caption = QStringLiteral("E-Rechnung");

// Receipts to businesses above this gross amount are to go out as e-invoices
// (below it they are small-amount invoices, § 33 UStDV).
constexpr qint64 SmallAmountCents = 25000;

// Reads a field of the table's current record as trimmed text; an inactive table or a missing
// field gives an empty string, so callers treat absent data like an empty field.
QString text(const TTable& table, const char* field)
{
    const TField* f = table.active() ? table.findField(QString::fromLatin1(field)) : nullptr;
    return f ? f->asString().trimmed() : QString();
}

// True only for an existing field of an active table that is not null and whose integer value is
// nonzero; a missing field counts as false, so a table without "Kleinunternehmer" means no
// small-business rule.
bool flag(const TTable& table, const char* field)
{
    const TField* f = table.active() ? table.findField(QString::fromLatin1(field)) : nullptr;
    return f && !f->isNull() && f->value().toLongLong() != 0;
}

// Which receipts of a book went out as e-invoices, kept in the settings
// file: only the hint asks, and it may ask again on another computer.
QString writtenKey(const QString& tableFile, qint64 nr)
{
    // The key belongs to the book's folder, not to one file: the folder's absolute path is hashed
    // with SHA-1 and the first 16 hex characters form one key segment, so slashes or drive letters
    // never split the key. Receipt 17 gives "ERechnungen/<16 hex>/17".
    const QByteArray book =
        QCryptographicHash::hash(QFileInfo(tableFile).absolutePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex();
    return QStringLiteral("ERechnungen/%1/%2").arg(QString::fromLatin1(book.left(16))).arg(nr);
}

QSettings settings()
{
    // Opened afresh in INI format in the user's generic config folder on each call; each returned
    // QSettings writes its changes back when it is destroyed.
    return QSettings(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                         .filePath(QStringLiteral("Rendalix/rendalix.ini")),
                     QSettings::IniFormat);
}

// A buyer reference that has the form of a Leitweg-ID: the invoice goes to
// a public customer, as an XRechnung.
bool looksLikeLeitwegId(const QString& reference)
{
    // Two to twelve digits, an optional hyphen with up to 30 letters or digits, then a hyphen and
    // exactly two digits. "04011000-12345-06" and "991-33333-81" match; "ABC-12" does not, because
    // it starts with letters.
    static const QRegularExpression form(QStringLiteral("^[0-9]{2,12}(-[A-Za-z0-9]{1,30})?-[0-9]{2}$"));
    return form.match(reference.trimmed()).hasMatch();
}

QString documents()
{
    // Start folder that both save dialogs propose.
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

bool TForm1::smallBusiness() const
{
    // Read from Table2's current record, so it follows whatever record that table stands on.
    return flag(*Table2, "Kleinunternehmer");
}

EInvoice::Seller TForm1::issuer() const
{
    // Every field is trimmed text that is empty when missing. The country code is upper-cased and
    // becomes "DE" when empty, so "de" gives "DE".
    EInvoice::Seller s;
    s.name = text(*Table2, "Name");
    s.address.street = text(*Table2, "Strasse");
    s.address.postcode = text(*Table2, "PLZ");
    s.address.city = text(*Table2, "Ort");
    const QString country = text(*Table2, "Land_Code").toUpper();
    s.address.country = country.isEmpty() ? QStringLiteral("DE") : country;
    s.vatId = text(*Table2, "UStId");
    s.contactName = text(*Table2, "Kontakt");
    s.phone = text(*Table2, "Telefon");
    s.email = text(*Table2, "EMail");
    s.iban = text(*Table2, "IBAN");
    s.smallBusiness = smallBusiness();
    return s;
}

// The business customer's fields show with the switch; the hint that a
// receipt should go out as an e-invoice shows for a saved business receipt
// over 250 € until its e-invoice was written.
void TForm1::showBusinessFields()
{
    const bool business = flag(*Table1, "Geschaeftskunde");
    BusinessFields->setVisible(business);
    bool hint = false;
    // The hint is only weighed in browse state, so a receipt that is being edited or inserted
    // never shows it.
    if (business && Table1->state() == TDataSetState::dsBrowse) {
        const TField* gross = Table1->findField(QStringLiteral("Brutto"));
        const qint64 nr = text(*Table1, "Nr").toLongLong();
        // Gross is rounded to whole cents before the comparison, so 250.00 € (25000 cents) shows
        // no hint and 250.01 € (25001) does; a receipt whose key is already in the settings stays
        // silent.
        hint = gross && !gross->isNull() &&
               std::llround(gross->value().toDouble() * 100) > SmallAmountCents &&
               !settings().contains(writtenKey(Table1->filePath(), nr));
    }
    EInvoiceHint->setVisible(hint);
    // The tooltip is cleared while the hint is hidden.
    EInvoiceHint->setToolTip(
        hint ? QStringLiteral("Quittungen über 250 € an Unternehmen sind ab 2027 (bei über "
                              "800.000 € Umsatz) und ab 2028 für alle als E-Rechnung "
                              "auszustellen: „Datei – Quittung als E-Rechnung…“.")
             : QString());
    // Under the small-business rule a receipt carries no VAT.
    FlatDataEdit15->setDataReadOnly(smallBusiness());
}

void TForm1::Stammdaten1Click()
{
    if (!Table2->active())
        throw EDatabaseError(QStringLiteral("Die Ausstellertabelle ist nicht geöffnet"));
    // Refreshed only when the dialog returns true, since the small-business flag and the VAT
    // field's read-only state come from Table2.
    if (TIssuerDialog::ask(this, *Table2))
        showBusinessFields();
}

void TForm1::ERechnung1Click()
{
    // Called before any field is read, so the number and the flag come from the table in browse
    // mode.
    Table1->checkBrowseMode();
    if (Table1->recordCount() == 0)
        throw EExportError(
            QStringLiteral("Es gibt keine Quittung, die als E-Rechnung geschrieben werden könnte"));
    const qint64 nr = text(*Table1, "Nr").toLongLong();
    // A receipt not marked for a business customer only gets an information message; nothing is
    // written or remembered.
    if (!flag(*Table1, "Geschaeftskunde")) {
        Dialogs::showInformation(this, Caption,
                                 QStringLiteral("Quittung Nr. %1 geht an keinen Geschäftskunden. Kreuzen Sie "
                                                "„Geschäftskunde“ an, ergänzen Sie die Angaben darunter und "
                                                "speichern Sie die Quittung; dann kann sie als E-Rechnung "
                                                "geschrieben werden.")
                                     .arg(nr));
        return;
    }
    const TBook book = Table1->book();
    // The invoice is built from the book and the receipt number rather than from the form's
    // controls, with the issuer as Table2 holds it at this moment.
    const EInvoice::Invoice invoice = EInvoiceExport::invoice(book, nr, issuer());
    // XRechnung is proposed when the buyer reference matches the pattern above, the PDF profile
    // otherwise; the user can still change it in the dialog.
    EInvoice::Profile profile = looksLikeLeitwegId(invoice.buyer.reference) ? EInvoice::Profile::XRechnung
                                                                            : EInvoice::Profile::En16931;
    // A credit note names its own number and the number of the receipt it refers to.
    const QString what =
        invoice.kind == EInvoice::Kind::CreditNote
            ? QStringLiteral("Storno Nr. %1 an %2, als Gutschrift zu Quittung Nr. %3")
                  .arg(invoice.number, invoice.buyer.name, invoice.precedingNumber)
            : QStringLiteral("Quittung Nr. %1 an %2").arg(invoice.number, invoice.buyer.name);
    if (!TEInvoiceDialog::ask(this, what, profile))
        return;
    // Checked after the dialog because what is missing depends on the chosen profile; each missing
    // item gets its own bullet line, and nothing is written or remembered.
    if (const QStringList lacks = EInvoice::missing(invoice, profile); !lacks.isEmpty()) {
        Dialogs::show(this,
                      {Caption,
                       QStringLiteral("Die E-Rechnung kann noch nicht geschrieben werden:\n\n• %1\n\nDie "
                                      "Angaben über Sie ergänzen Sie unter „Name – Stammdaten für "
                                      "E-Rechnungen…“, die des Kunden neben der Quittung.")
                           .arg(lacks.join(QStringLiteral("\n• "))),
                       QMessageBox::Warning});
        return;
    }
    // The profile decides both the file filter and any added suffix: ".xml" for XRechnung, ".pdf"
    // otherwise.
    const bool xml = profile == EInvoice::Profile::XRechnung;
    QString target = Dialogs::saveFileName(
        this, Caption, QDir(documents()).filePath(EInvoiceExport::fileName(invoice, profile)),
        xml ? QStringLiteral("XRechnung (*.xml)") : QStringLiteral("PDF mit Rechnungsdaten (*.pdf)"),
        QStringLiteral("ERechnung"));
    if (target.isEmpty())
        return;
    // Only a name without a suffix gets one added; a name such as "rechnung.txt" is kept as typed.
    if (QFileInfo(target).suffix().isEmpty())
        target += xml ? QStringLiteral(".xml") : QStringLiteral(".pdf");
    // The key is stored only after write returns, so if writing throws, the hint keeps showing.
    EInvoiceExport::write(invoice, profile, target, QDateTime::currentDateTime());
    // Today's date is stored in ISO form, but showBusinessFields only checks that the key exists,
    // and the call below then hides the hint.
    settings().setValue(writtenKey(Table1->filePath(), nr), QDate::currentDate().toString(Qt::ISODate));
    showBusinessFields();
    Dialogs::showInformation(
        this, Caption,
        QStringLiteral("Die E-Rechnung wurde geschrieben:\n%1").arg(QDir::toNativeSeparators(target)), true);
}

void TForm1::ERechnungenZeitraum1Click()
{
    TBusy::instance().checkIdle();
    // Both checks come before the dialogs, so nothing is asked when either one throws.
    Table1->checkBrowseMode();
    QDate from, to;
    const QString caption = QStringLiteral("E-Rechnungen eines Zeitraums");
    if (!TPeriodDialog::ask(this, from, to, caption))
        return;
    // The batch always proposes the PDF profile, since no single buyer reference can be tested
    // here.
    EInvoice::Profile profile = EInvoice::Profile::En16931;
    if (!TEInvoiceDialog::ask(
            this,
            QStringLiteral("Die Quittungen an Geschäftskunden vom %1 bis %2, jede als eigene Datei")
                .arg(Shown::date(from), Shown::date(to)),
            profile))
        return;
    const QString parent = Dialogs::folderName(this, caption, documents(), QStringLiteral("ERechnung"));
    if (parent.isEmpty())
        return;
    // Files go into a subfolder of the chosen folder, named after the profile and the period, e.g.
    // "ERechnungen_<from>_<to>" with both days as yyyyMMdd.
    const QString target = QDir(parent).filePath(
        QStringLiteral("%1_%2_%3")
            .arg(profile == EInvoice::Profile::XRechnung ? QStringLiteral("XRechnungen")
                                                         : QStringLiteral("ERechnungen"),
                 from.toString(QStringLiteral("yyyyMMdd")), to.toString(QStringLiteral("yyyyMMdd"))));
    // The book, the seller and the other values are captured by value, so the job function reads
    // neither Table1 nor Table2; the result reaches the completion function through the
    // shared_ptr.
    const TBook book = Table1->book();
    auto result = std::make_shared<EInvoiceExport::Result>();
    JobWindow::start(
        this, caption, QStringLiteral("Die E-Rechnungen werden geschrieben …"),
        [result, book, from, to, seller = issuer(), profile, target](TJob& job) {
            *result = EInvoiceExport::writePeriod(book, from, to, seller, profile, target,
                                                  QDateTime::currentDateTime(), job.reporter());
        },
        [this, result, target, caption](TJob&) {
            // One QSettings object takes every key of the loop.
            QSettings s = settings();
            for (const QString& file : result->files) {
                // The receipt number is the part of each file's base name after the last
                // underscore; "…_17.pdf" gives 17, and a base name without an underscore is read
                // whole.
                const QString base = QFileInfo(file).completeBaseName();
                s.setValue(writtenKey(Table1->filePath(),
                                      base.mid(base.lastIndexOf(QLatin1Char('_')) + 1).toLongLong()),
                           QDate::currentDate().toString(Qt::ISODate));
            }
            showBusinessFields();
            // Three kinds of message: no business receipt in the period, or how many files were
            // written out of how many business receipts, plus a list of the skipped receipts when
            // there are any.
            QString said =
                result->businessReceipts == 0
                    ? QStringLiteral("Im Zeitraum gibt es keine Quittung an einen Geschäftskunden.")
                    : QStringLiteral("%1 von %2 Quittungen an Geschäftskunden wurden als E-Rechnung "
                                     "geschrieben in:\n%3")
                          .arg(result->files.size())
                          .arg(result->businessReceipts)
                          .arg(QDir::toNativeSeparators(target));
            if (!result->skipped.isEmpty())
                said += QStringLiteral("\n\nNoch nicht geschrieben, weil Angaben fehlen:\n") +
                        result->skipped.join(QLatin1Char('\n'));
            // The warning icon appears whenever at least one receipt was skipped.
            Dialogs::show(this, {caption, said,
                                 result->skipped.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                                 QMessageBox::Ok, true});
        });
}

// Under the small-business rule, the year's and the previous year's
// receipts against its limits; said once per book and day of receipts.
void TForm1::checkSmallBusinessLimits()
{
    // Nothing is checked without the small-business flag or while Table1 is closed.
    if (!smallBusiness() || !Table1->active())
        return;
    const TField* day = Table1->findField(QStringLiteral("Datum"));
    // The year is taken from the current receipt's "Datum"; when that field is missing or null,
    // the current year is used.
    const int year = day && !day->isNull() ? day->value().toDate().year() : QDate::currentDate().year();
    const TBook book = Table1->book();
    const std::unique_ptr<TBookReader> reader =
        book.read(Schema::receiptTable(), QStringLiteral("prüfen Sie dann"));
    // Sums a calendar year's gross amounts in cents, rounding each receipt on its own; a receipt
    // without a gross amount adds nothing. 12.34 € adds 1234.
    const auto sum = [&reader](int y) {
        qint64 cents = 0;
        reader->forEachAmounts(QDate(y, 1, 1), QDate(y, 12, 31), [&cents](const TBookReader::Amounts& a) {
            if (a.gross)
                cents += std::llround(*a.gross * 100);
        });
        return cents;
    };
    // Both sums come from the same reader, the second for the year before.
    const qint64 yearCents = sum(year), previousCents = sum(year - 1);
    const QString warning = SmallBusiness::warning(year, yearCents, previousCents);
    // Which limits are passed, not by how much: each is said once.
    const QString passed = QStringLiteral("%1:%2:%3")
                               .arg(year)
                               .arg(previousCents > SmallBusiness::PreviousYearLimitCents)
                               .arg(yearCents > SmallBusiness::YearLimitCents);
    // No dialog appears when there is nothing to warn about, and none appears again for the same
    // year and the same set of passed limits. m_smallBusinessWarned lives in the window, so this
    // holds for the window's lifetime, and an empty warning leaves it as it was.
    if (warning.isEmpty() || passed == m_smallBusinessWarned)
        return;
    m_smallBusinessWarned = passed;
    Dialogs::show(this, {QStringLiteral("Kleinunternehmer (§ 19 UStG)"), warning, QMessageBox::Warning});
}

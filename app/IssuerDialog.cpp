/*
 * Edits the issuer's single record. The constructor fills each line edit from the table field
 * named in the edit's "field" property, and the check box from a numeric field; all input is
 * read-only when the table cannot be modified. accept checks the entries, then inserts or edits
 * the record, writes only values that changed and posts, all inside Dialogs::guarded. reject
 * cancels an edit that is still open. A test hook kept in a function-local static sees the dialog
 * before exec.
 */
#include "IssuerDialog.h"

#include "db/Field.h"
#include "db/Table.h"
#include "platform/Dialogs.h"

#include <QPushButton>
#include <QRegularExpression>

namespace
{

std::function<void(TIssuerDialog&)>& hook()
{
    static std::function<void(TIssuerDialog&)> h;
    return h;
}

// The field behind CheckSmallBusiness; when the table lacks it, the box is disabled and never
// written.
const char* const SmallBusinessField = "Kleinunternehmer";

// Whether an IBAN's check digits are right (ISO 13616, modulo 97).
bool validIban(QString iban)
{
    iban.remove(QLatin1Char(' '));
    iban = iban.toUpper();
    // Two letters, two check digits, then 11 to 30 letters or digits: 15 to 34 characters in all
    // once spaces are removed.
    static const QRegularExpression form(QStringLiteral("^[A-Z]{2}[0-9]{2}[A-Z0-9]{11,30}$"));
    if (!form.match(iban).hasMatch())
        return false;
    // The country code and check digits move to the end before the remainder is taken.
    const QString moved = iban.mid(4) + iban.left(4);
    int rest = 0;
    for (const QChar c : moved) {
        const int value = c.isDigit() ? c.digitValue() : c.unicode() - 'A' + 10;
        // A letter counts as two digits (A is 10, Z is 35), so rest moves two places for it and
        // one place for a digit. Reducing modulo 97 at each step keeps rest below 97, so the
        // largest value before reduction is 96·100+35 = 9635, far inside an int.
        rest = (value >= 10 ? rest * 100 : rest * 10) + value;
        rest %= 97;
    }
    // A correct IBAN leaves remainder 1.
    return rest == 1;
}

} // namespace

TIssuerDialog::TIssuerDialog(TTable& issuers, QWidget* parent) : QDialog(parent), m_issuers(issuers)
{
    setupUi(this);
    connect(ButtonBox, &QDialogButtonBox::accepted, this, &TIssuerDialog::accept);
    connect(ButtonBox, &QDialogButtonBox::rejected, this, &TIssuerDialog::reject);
    const bool writable = issuers.canModify();
    // An edit whose field the table lacks is disabled and left empty.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        const TField* f = issuers.findField(edit->property("field").toString());
        edit->setEnabled(f != nullptr);
        edit->setReadOnly(!writable);
        if (f) {
            edit->setText(f->asString());
            // A field size of 0 sets no length limit.
            if (f->size() > 0)
                edit->setMaxLength(f->size());
        }
    }
    const TField* small = issuers.findField(QString::fromLatin1(SmallBusinessField));
    CheckSmallBusiness->setEnabled(small && writable);
    // Checked only when the field exists, is not null and is nonzero.
    CheckSmallBusiness->setChecked(small && !small->isNull() && small->value().toLongLong() != 0);
    ButtonBox->button(QDialogButtonBox::Ok)->setEnabled(writable);
    if (!writable)
        LabelIntro->setText(LabelIntro->text() +
                            QStringLiteral("\n\nDas Buch ist nur zum Lesen geöffnet; die Stammdaten können "
                                           "jetzt nicht geändert werden."));
}

bool TIssuerDialog::ask(QWidget* parent, TTable& issuers)
{
    TIssuerDialog dialog(issuers, parent);
    if (hook())
        hook()(dialog);
    return dialog.exec() == QDialog::Accepted;
}

void TIssuerDialog::setDialogHookForTesting(std::function<void(TIssuerDialog&)> h)
{
    hook() = std::move(h);
}

QString TIssuerDialog::problem() const
{
    static const QRegularExpression country(QStringLiteral("^[A-Za-z]{2}$"));
    static const QRegularExpression mail(QStringLiteral("^[^@\\s]+@([^@.\\s]+\\.)+[^@.\\s]+$"));
    // Returns the first problem in this order, or an empty string when there is none; the optional
    // fields are checked only when they are filled in.
    if (EditName->text().trimmed().isEmpty())
        return QStringLiteral("Geben Sie Ihren Namen oder Firmennamen ein.");
    if (!EditLand->text().trimmed().isEmpty() && !country.match(EditLand->text().trimmed()).hasMatch())
        return QStringLiteral("Der Land-Code hat zwei Buchstaben, etwa DE oder AT.");
    if (!EditEMail->text().trimmed().isEmpty() && !mail.match(EditEMail->text().trimmed()).hasMatch())
        return QStringLiteral("„%1“ ist keine E-Mail-Adresse.").arg(EditEMail->text().trimmed());
    // validIban takes the untrimmed text because it removes every space itself.
    if (!EditIban->text().trimmed().isEmpty() && !validIban(EditIban->text()))
        return QStringLiteral("Die IBAN „%1“ ist nicht gültig; prüfen Sie sie.")
            .arg(EditIban->text().trimmed());
    return {};
}

void TIssuerDialog::accept()
{
    if (const QString p = problem(); !p.isEmpty()) {
        Dialogs::show(this, {windowTitle(), p, QMessageBox::Warning});
        return;
    }
    const bool saved = Dialogs::guarded(this, [this] {
        // The first save inserts the record; later saves edit the existing one.
        if (m_issuers.recordCount() == 0)
            m_issuers.insert();
        else
            m_issuers.edit();
        for (QLineEdit* edit : findChildren<QLineEdit*>())
            if (TField* f = m_issuers.findField(edit->property("field").toString())) {
                QString text = edit->text().trimmed();
                // The country code is stored in upper case and the IBAN without spaces in upper
                // case, the same form that validIban checked.
                if (edit == EditLand)
                    text = text.toUpper();
                if (edit == EditIban)
                    text = text.remove(QLatin1Char(' ')).toUpper();
                // Only values that differ from the stored text are set, so unchanged fields are
                // not written.
                if (text != f->asString())
                    f->setAsString(text);
            }
        if (TField* f = m_issuers.findField(QString::fromLatin1(SmallBusinessField))) {
            const qint64 on = CheckSmallBusiness->isChecked() ? 1 : 0;
            // Null counts as off. For example, null with the box unchecked writes nothing, while
            // null with the box checked writes 1.
            if (f->isNull() ? on != 0 : f->value().toLongLong() != on)
                f->setValue(on);
        }
        m_issuers.post();
    });
    // A refused save leaves the dialog open with what was typed.
    if (saved)
        QDialog::accept();
}

void TIssuerDialog::reject()
{
    // Cancels only while a record is in edit or insert state, such as one left open by a failed
    // post, so the table is not left mid-edit.
    if (m_issuers.state() == TDataSetState::dsEdit || m_issuers.state() == TDataSetState::dsInsert)
        Dialogs::guarded(this, [this] { m_issuers.cancel(); });
    QDialog::reject();
}

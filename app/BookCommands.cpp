// The main window's commands about the book as a whole: the check of the
// change journals at opening, "Extras – Buch prüfen" and "Datei –
// Festschreiben…".
#include "Unit1.h"

#include "FixDialog.h"
#include "db/Alias.h"
#include "db/BookAudit.h"
#include "db/Table.h"
#include "jobs/JobWindow.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <memory>

namespace
{

// A box shows the first lines of a long report; the backup program's
// --pruefen prints all of them.
QString shortened(const QStringList& lines, int shown)
{
    QStringList out = lines.mid(0, shown);
    if (lines.size() > shown)
        out << QStringLiteral("… (alle %1 Zeilen: Rendalix_Sichern --pruefen)").arg(lines.size());
    return out.join(QLatin1Char('\n'));
}

} // namespace

// The quick check of the change journals at opening: a change made behind
// the program's back is reported when the window shows, never silently
// taken as the truth.
void TForm1::checkJournals()
{
    for (TTable* table : {Table1, Table2}) {
        try {
            m_journalFindings << table->checkJournal();
        } catch (const ERendalixError& e) {
            m_journalFindings << e.message();
        }
    }
}

void TForm1::reportJournalFindings()
{
    if (m_journalFindings.isEmpty())
        return;
    Dialogs::show(this, {QStringLiteral("Rendalix"),
                         QStringLiteral("Das Quittungsbuch wurde außerhalb von Rendalix verändert:\n\n%1\n\n"
                                        "Prüfen Sie das ganze Buch mit \"Extras – Buch prüfen\" und spielen "
                                        "Sie, wo nötig, eine Sicherung zurück.")
                             .arg(shortened(m_journalFindings, 8)),
                         QMessageBox::Warning, QMessageBox::Ok, true});
}

// The whole check runs as a job on connections of its own; saving goes on
// meanwhile.
void TForm1::BuchPruefen1Click()
{
    TBusy::instance().checkIdle();
    auto report = std::make_shared<BookAudit::Report>();
    JobWindow::start(
        this, QStringLiteral("Buch prüfen"), QStringLiteral("Das Quittungsbuch wird geprüft …"),
        [report, folder = Alias::folder(QString::fromLatin1(Alias::ReceiptBook))](TJob& job) {
            *report =
                BookAudit::run(folder, [&job](qint64 done, qint64 total) { return job.report(done, total); });
        },
        [this, report](TJob&) {
            if (report->stopped)
                return;
            Dialogs::show(this, {QStringLiteral("Buch prüfen"), shortened(report->lines, 30),
                                 report->deviations == 0 ? QMessageBox::Information : QMessageBox::Warning,
                                 QMessageBox::Ok, true});
        });
}

// Festschreibung: the chosen day moves forward only, after a question that
// says so; the change journal records it.
void TForm1::Festschreiben1Click()
{
    TBusy::instance().checkIdle();
    Table1->checkBrowseMode();
    const QDate soFar = Table1->fixedUntil();
    QDate until;
    if (!TFixDialog::ask(this, soFar, Clock::today(), until))
        return;
    const QString day = until.toString(QStringLiteral("dd.MM.yyyy"));
    if (Dialogs::show(this,
                      {QStringLiteral("Festschreiben"),
                       QStringLiteral("Die Quittungen bis einschließlich %1 werden festgeschrieben. Danach "
                                      "können sie nicht mehr geändert oder gelöscht, sondern nur noch "
                                      "storniert werden.\n\nDie Festschreibung kann nicht rückgängig "
                                      "gemacht werden. Jetzt festschreiben?")
                           .arg(day),
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No}) != QMessageBox::Yes)
        return;
    Table1->fixUntil(until);
    Dialogs::showInformation(this, QStringLiteral("Festschreiben"),
                             QStringLiteral("Das Quittungsbuch ist bis zum %1 festgeschrieben.").arg(day));
}

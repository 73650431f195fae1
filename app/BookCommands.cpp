// The main window's commands that rest on the change journal: its check at
// opening, "Extras – Buch prüfen", "Datei – Festschreiben…", "Extras –
// Quittung stornieren" and "Extras – Änderungsprotokoll".
#include "Unit1.h"

#include "base/Shown.h"

#include "ExeSpeedButton.h"
#include "FixDialog.h"
#include "JournalForm.h"
#include "RestoreDialog.h"
#include "db/Alias.h"
#include "db/Book.h"
#include "db/BookAudit.h"
#include "db/Table.h"
#include "export/JournalExport.h"
#include "jobs/JobWindow.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "print/PrintEngine.h"
#include "report/JournalPrint.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

namespace
{

// A field of the Storno of receipt `nr`, from the receipt's value: the
// amounts negated, its own purpose, words and day, the rest as it was.
QVariant stornoValue(const QString& name, const QVariant& value, qint64 nr)
{
    if (name == QLatin1String("Euro") || name == QLatin1String("Netto") ||
        name == QLatin1String("Mwst_Euro") || name == QLatin1String("Brutto"))
        return value.isNull() ? value : QVariant(-value.toDouble());
    if (name == QLatin1String("Zweck"))
        return QStringLiteral("Storno zu Quittung Nr. %1").arg(nr);
    if (name == QLatin1String("Datum"))
        return Clock::today();
    if (name == QLatin1String("Worte"))
        return value.isNull() ? value : QVariant(QStringLiteral("minus ") + value.toString());
    return value;
}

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

// A damaged journal is said, and the book reads only; a book from before
// the journal is taken over only when the user agrees, after being told
// what that means.
void TForm1::reportJournalState()
{
    QStringList damage;
    for (TTable* table : {Table1, Table2})
        if (const QString d = table->journalDamage(); !d.isEmpty())
            damage << d;
    if (!damage.isEmpty()) {
        Dialogs::show(this, {QStringLiteral("Rendalix"), damage.join(QStringLiteral("\n\n")),
                             QMessageBox::Warning, QMessageBox::Ok, true});
        return;
    }
    if (!Table1->needsTakeOver() && !Table2->needsTakeOver())
        return;
    if (Dialogs::show(this,
                      {QStringLiteral("Änderungsprotokoll anlegen"),
                       QStringLiteral("Dieses Quittungsbuch stammt aus einer Version von Rendalix ohne "
                                      "Änderungsprotokoll. Rendalix legt das Protokoll jetzt an und "
                                      "verzeichnet jede der %1 Quittungen so, wie sie jetzt ist, mit einem "
                                      "Eintrag „Übernahme“. Was vorher an ihnen geändert wurde, lässt sich "
                                      "danach nicht mehr nachweisen; jede spätere Änderung wird "
                                      "protokolliert.\n\nJetzt übernehmen? Mit „Nein“ wird das Buch nur "
                                      "zum Lesen geöffnet.")
                           .arg(QLocale(QLocale::German, QLocale::Germany).toString(Table1->recordCount())),
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No}) != QMessageBox::Yes)
        return;
    for (TTable* table : {Table1, Table2}) {
        if (!table->needsTakeOver())
            continue;
        table->close();
        table->setTakeOver(true);
        try {
            table->open();
        } catch (...) {
            table->setTakeOver(false);
            throw;
        }
        table->setTakeOver(false);
    }
    Table1->last();
}

void TForm1::reportJournalFindings()
{
    if (m_journalFindings.isEmpty())
        return;
    Dialogs::show(this, {QStringLiteral("Rendalix"),
                         QStringLiteral("Das Quittungsbuch wurde außerhalb von Rendalix verändert:\n\n%1\n\n"
                                        "Prüfen Sie das ganze Buch mit „Extras – Buch prüfen“ und spielen "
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
        [report, book = Table1->book()](TJob& job) {
            *report =
                BookAudit::run(book, [&job](qint64 done, qint64 total) { return job.report(done, total); });
        },
        [this, report](TJob&) {
            if (report->stopped)
                return;
            Dialogs::show(this, {QStringLiteral("Buch prüfen"), shortened(report->lines, 30),
                                 report->deviations == 0 ? QMessageBox::Information : QMessageBox::Warning,
                                 QMessageBox::Ok, true});
        },
        QStringLiteral("Einträge"));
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
    const QString day = Shown::date(until);
    const qint64 count = Table1->changeableCount();
    const QString receipts =
        count == 1
            ? QStringLiteral("1 Quittung")
            : QStringLiteral("%1 Quittungen").arg(QLocale(QLocale::German, QLocale::Germany).toString(count));
    if (Dialogs::show(this, {QStringLiteral("Festschreiben"),
                             QStringLiteral(
                                 "Die Quittungen bis einschließlich %1 werden festgeschrieben, und mit ihnen "
                                 "jede bis jetzt erfasste Quittung, auch eine mit späterem Datum: zusammen "
                                 "%2, die bisher noch geändert werden konnten. Danach können sie nicht mehr "
                                 "geändert oder gelöscht, sondern nur noch storniert werden.\n\nDie "
                                 "Festschreibung kann nicht rückgängig gemacht werden. Jetzt festschreiben?")
                                 .arg(day, receipts),
                             QMessageBox::Question, QMessageBox::Yes | QMessageBox::No}) != QMessageBox::Yes)
        return;
    Table1->fixUntil(until);
    Dialogs::showInformation(this, QStringLiteral("Festschreiben"),
                             QStringLiteral("Das Quittungsbuch ist bis zum %1 festgeschrieben.").arg(day));
}

// Storno: a new receipt with the same payer and data, the amounts negated,
// dated today and with the purpose "Storno zu Quittung Nr. 17"; the journal
// links it to the receipt it cancels.
void TForm1::QuittungStornieren1Click()
{
    Table1->checkBrowseMode();
    if (Table1->isEmpty())
        throw EDatabaseError(QStringLiteral("Es gibt keine Quittung, die storniert werden könnte"));
    const qint64 nr = Table1->fieldByName(QStringLiteral("Nr"))->asInteger();
    Table1->checkCancellable(nr);
    if (Dialogs::show(this,
                      {QStringLiteral("Quittung stornieren"),
                       QStringLiteral("Quittung Nr. %1 stornieren?\n\nEs wird eine neue Quittung mit dem "
                                      "negativen Betrag und dem Zweck „Storno zu Quittung Nr. %1“ "
                                      "angelegt. Eine Quittung kann nur einmal storniert werden.")
                           .arg(nr),
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No}) != QMessageBox::Yes)
        return;
    std::vector<std::pair<TField*, QVariant>> values;
    for (int i = 0; i < Table1->fieldCount(); ++i)
        if (TField* f = Table1->field(i); f->dataType() != ftAutoInc)
            values.emplace_back(f, stornoValue(f->fieldName(), f->value(), nr));
    Table1->insert();
    try {
        for (const auto& [field, value] : values)
            field->setValue(value);
        Table1->setInsertCancels(nr);
        Table1->post();
    } catch (...) {
        Table1->cancel();
        throw;
    }
}

// Under the number, why the receipt is final, with the list's symbol: "storniert
// durch Nr. 42", "Storno zu Nr. 17", "festgeschrieben bis 30.11.2026". A
// table that cannot be read just now shows none.
void TForm1::showStornoMark()
{
    TReceiptMark mark;
    try {
        if (Table1->active() && Table1->state() == TDataSetState::dsBrowse && !Table1->isEmpty())
            mark = Table1->rowMark(Table1->currentRow());
    } catch (...) {
        mark = {};
    }
    const bool fixed = mark.kind == TReceiptMark::Fixed;
    LabelStorno->setText(mark.text);
    LabelStorno->setToolTip(
        fixed ? QStringLiteral("Festgeschriebene Quittungen können nur noch storniert werden.") : QString());
    LabelStorno->setStyleSheet(fixed ? QStringLiteral("color: rgb(96, 96, 96);")
                                     : QStringLiteral("color: rgb(192, 0, 0);"));
    LabelStorno->adjustSize(); // sized empty at the start, as every caption
    LabelStorno->setVisible(mark.kind != TReceiptMark::None);
    LabelMarkIcon->setPixmap(
        mark.kind == TReceiptMark::None
            ? QPixmap()
            : QIcon(fixed ? QStringLiteral(":/pictures/LOCKED.svg") : QStringLiteral(":/pictures/STORNO.svg"))
                  .pixmap(14, 14));
    LabelMarkIcon->resize(14, 14);
    LabelMarkIcon->setToolTip(LabelStorno->toolTip().isEmpty() ? mark.text : LabelStorno->toolTip());
    LabelMarkIcon->setVisible(mark.kind != TReceiptMark::None);
}

// "Extras – Änderungsprotokoll": the window stays beside this one; what it
// shows is printed through the receipt preview or exported as a job with a
// list of its own, and the window keeps its filter.
void TForm1::Aenderungsprotokoll1Click()
{
    if (m_journalWindow) {
        m_journalWindow->raise();
        m_journalWindow->activateWindow();
        return;
    }
    auto* form = new TJournalForm(Table1->book(), this);
    m_journalWindow = form;
    connect(form, &TJournalForm::printRequested, this,
            [this, form] { Dialogs::guarded(this, [&] { printJournal(*form); }); });
    connect(form, &TJournalForm::csvRequested, this,
            [this, form] { Dialogs::guarded(this, [&] { exportJournal(*form); }); });
    TJournalForm::callHook(*form);
    form->show();
}

TJournalForm* TForm1::journalWindow() const
{
    return m_journalWindow;
}

void TForm1::printJournal(const TJournalForm& form)
{
    if (!openReceiptDocument())
        return;
    Doc->setMailSubject(form.title());
    const TJournalList& list = form.list();
    JournalPrint::write(*Doc, form.title(), Clock::today(), list.count(),
                        [&list](qint64 i) { return list.row(i); });
    Doc->PreviewDoc();
}

void TForm1::exportJournal(const TJournalForm& form)
{
    TBusy::instance().checkIdle();
    const QString title = form.title();
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                              .filePath(title + QStringLiteral(".csv"));
    QString file = Dialogs::saveFileName(this, title, start, QStringLiteral("CSV-Dateien (*.csv)"),
                                         QStringLiteral("Aenderungsprotokoll"));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".csv");
    JobWindow::start(
        this, title, QStringLiteral("Das Änderungsprotokoll wird exportiert …"),
        [book = Table1->book(), filter = form.list().filter(), order = form.list().order(), file](TJob& job) {
            job.setResult(JournalExport::write(book, filter, order, file, job.reporter()));
        },
        [this, file, title](TJob& job) {
            const qint64 rows = job.result().toLongLong();
            Dialogs::showInformation(
                this, title,
                QStringLiteral("%1 in die Datei „%2“ geschrieben.")
                    .arg(rows == 1 ? QStringLiteral("1 Eintrag wurde")
                                   : QStringLiteral("%1 Einträge wurden")
                                         .arg(QLocale(QLocale::German, QLocale::Germany).toString(rows)),
                         QDir::toNativeSeparators(file)));
        },
        QStringLiteral("Einträge"));
}

namespace
{

std::function<bool(const QString&, const QStringList&)>& restoreStart()
{
    static std::function<bool(const QString&, const QStringList&)> start;
    return start;
}

} // namespace

void TForm1::setRestoreStartForTesting(std::function<bool(const QString&, const QStringList&)> start)
{
    restoreStart() = std::move(start);
}

// "Datei – Sicherung zurückspielen…": a kept backup is chosen, what would be
// lost is named and asked about; then this program ends and the backup
// program puts the backup in place (it waits for the book to be free) and
// starts the receipt book again on the restored book.
// The backup program restores `backup` into `folder` once this program has
// ended, and starts it again on the restored book.
void TForm1::startRestore(const QString& backup, const QString& folder)
{
    const QString program = ExeSpeedButton1->resolvedProgram();
    const QStringList arguments{QStringLiteral("--restore"),
                                backup,
                                QStringLiteral("--ja"),
                                QStringLiteral("--warten"),
                                QStringLiteral("--danach-starten"),
                                QCoreApplication::applicationFilePath(),
                                QStringLiteral("--fenster"),
                                folder};
    const bool started = program.isEmpty() ? false
                         : restoreStart()  ? restoreStart()(program, arguments)
                                           : QProcess::startDetached(program, arguments, QString());
    if (!started)
        throw EDatabaseError(
            QStringLiteral("Das Sicherungsprogramm „%1“ konnte nicht gestartet werden. Es wurde "
                           "nichts zurückgespielt.")
                .arg(ExeSpeedButton1->programName()));
}

void TForm1::SicherungZurueckspielen1Click()
{
    TBusy::instance().checkIdle();
    const QString caption = QStringLiteral("Sicherung zurückspielen");
    if (Table1->onServer()) {
        // Every seat writes that book: nobody may put an older state in
        // place under the others.
        Dialogs::showInformation(
            this, caption,
            QStringLiteral("Das Quittungsbuch liegt auf einem Server, in dem mehrere Plätze schreiben. Eine "
                           "Sicherung davon spielt der Verwalter zurück, wenn kein Platz mehr damit arbeitet: "
                           "„Rendalix_Sichern --restore SICHERUNG --server VERBINDUNG“. Hier wird nichts "
                           "zurückgespielt."));
        return;
    }
    const QString folder = QFileInfo(Table1->filePath()).absolutePath();
    const QString backup = TRestoreDialog::ask(this, folder);
    if (backup.isEmpty())
        return;
    Backup::verify(backup);
    const QString loss = Backup::assessRestore(backup, folder).text();
    if (Dialogs::show(this,
                      {caption,
                       loss + QStringLiteral("\nDie ersetzten Tabellen bleiben im Ordner „Ersetzt“ erhalten. "
                                             "Rendalix wird dafür beendet und mit dem zurückgespielten Buch "
                                             "neu gestartet.\n\nJetzt zurückspielen?"),
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No}) != QMessageBox::Yes)
        return;
    // A receipt being typed is saved or dropped as on closing.
    if (!confirmClose())
        return;
    startRestore(backup, folder);
    close();
}

// The main window's exports for the tax advisor and the tax audit: each asks
// for what it needs, then runs as a job over the book's files and says what
// it wrote.
#include "Unit1.h"

#include "db/Table.h"
#include "export/DatevDialog.h"
#include "export/GdpduExport.h"
#include "jobs/JobWindow.h"
#include "platform/Dialogs.h"
#include "report/PeriodDialog.h"
#include "report/PeriodReport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <memory>

namespace
{

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString number(qint64 n)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(n);
}

// The warning an export of a book that fails the quick check carries.
QString findingsWarning(const QStringList& findings)
{
    if (findings.isEmpty())
        return {};
    return QStringLiteral("Achtung: Das Quittungsbuch besteht die schnelle Prüfung nicht. Prüfen Sie es mit "
                          "„Extras – Buch prüfen“, bevor Sie den Export weitergeben:\n%1\n\n")
        .arg(findings.mid(0, 8).join(QLatin1Char('\n')));
}

// Says what an export wrote: a warning when the book fails the check.
void tell(QWidget* parent, const QString& caption, const QStringList& findings, const QString& text,
          bool warning = false)
{
    if (findings.isEmpty() && !warning)
        Dialogs::showInformation(parent, caption, text, true);
    else
        Dialogs::show(
            parent, {caption, findingsWarning(findings) + text, QMessageBox::Warning, QMessageBox::Ok, true});
}

// What a DATEV export wrote, for the user.
QString summary(const DatevExport::Result& r)
{
    QStringList lines;
    for (const QString& w : r.warnings)
        lines << QStringLiteral("Achtung: ") + w << QString();
    lines << (r.bookings == 1
                  ? QStringLiteral("1 Buchung wurde geschrieben in:")
                  : QStringLiteral("%1 Buchungen wurden geschrieben in:").arg(number(r.bookings)));
    for (const QString& file : r.files)
        lines << QDir::toNativeSeparators(file);
    if (r.files.size() > 1)
        lines << QStringLiteral("(DATEV liest höchstens %1 Buchungen je Datei.)")
                     .arg(number(DatevExport::MaxBookings));
    lines << QString();
    for (const QString& account : r.accounts())
        lines << QStringLiteral("Konto %1: Soll %2 €, Haben %3 €")
                     .arg(account, PeriodReport::formatCents(r.debit.value(account)),
                          PeriodReport::formatCents(r.credit.value(account)));
    if (r.festgeschrieben)
        lines << QString()
              << QStringLiteral(
                     "Der ganze Zeitraum ist festgeschrieben; der Stapel trägt die Festschreibung.");
    if (r.journal.count > 0)
        lines << QString() << JournalTable::describe(r.journal)
              << QStringLiteral(
                     "Geben Sie diese Prüfsumme mit dem Stapel an Ihre Steuerberatung und bewahren "
                     "Sie sie getrennt vom Buch auf.");
    if (r.transliteratedCount > 0) {
        lines << QString()
              << QStringLiteral(
                     "In %1 Buchungstexten wurden Zeichen umschrieben, die DATEV nicht lesen kann:")
                     .arg(number(r.transliteratedCount));
        lines << r.transliterated;
        if (r.transliteratedCount > r.transliterated.size())
            lines << QStringLiteral("…");
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void TForm1::DatevExport1Click()
{
    TBusy::instance().checkIdle();
    Table1->checkBrowseMode();
    const QString caption = QStringLiteral("DATEV-Export");
    DatevExport::Settings settings;
    QDate from, to;
    qint64 show = 0;
    if (!TDatevDialog::ask(this, QFileInfo(Table1->filePath()).absolutePath(), settings, from, to, &show)) {
        // A receipt that stops the export, shown to be mended.
        if (show > 0 && !Table1->moveToNumber(show))
            Dialogs::showInformation(
                this, caption,
                QStringLiteral("Quittung Nr. %1 ist in der Liste nicht zu sehen; heben Sie "
                               "den Filter auf.")
                    .arg(show));
        return;
    }
    QString file =
        Dialogs::saveFileName(this, caption, QDir(documents()).filePath(DatevExport::fileName(from, to)),
                              QStringLiteral("CSV-Dateien (*.csv)"), QStringLiteral("DATEV"));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".csv");
    auto result = std::make_shared<DatevExport::Result>();
    JobWindow::start(
        this, caption, QStringLiteral("Der Buchungsstapel wird geschrieben …"),
        [result, book = QFileInfo(Table1->filePath()).absolutePath(), from, to, settings, file](TJob& job) {
            *result = DatevExport::write(book, from, to, settings, file, QDateTime::currentDateTime(),
                                         job.reporter());
        },
        [this, result, caption](TJob&) {
            if (!result->stopped)
                tell(this, caption, result->findings, summary(*result), !result->warnings.isEmpty());
        });
}

void TForm1::GdpduExport1Click()
{
    TBusy::instance().checkIdle();
    Table1->checkBrowseMode();
    const QString caption = QStringLiteral("Export für die Betriebsprüfung");
    QDate from, to;
    if (!TPeriodDialog::ask(this, from, to, caption))
        return;
    const QString parentFolder =
        Dialogs::folderName(this, caption, documents(), QStringLiteral("Betriebspruefung"));
    if (parentFolder.isEmpty())
        return;
    // A folder of its own per export, named by the period.
    const QString folder = QDir(parentFolder)
                               .filePath(QStringLiteral("GDPdU_%1_%2")
                                             .arg(from.toString(QStringLiteral("yyyyMMdd")),
                                                  to.toString(QStringLiteral("yyyyMMdd"))));
    auto result = std::make_shared<GdpduExport::Result>();
    JobWindow::start(
        this, caption, QStringLiteral("Die Daten für die Betriebsprüfung werden geschrieben …"),
        [result, book = QFileInfo(Table1->filePath()).absolutePath(), from, to, folder](TJob& job) {
            *result =
                GdpduExport::write(book, from, to, folder, QDateTime::currentDateTime(), job.reporter());
        },
        [this, result, caption, folder](TJob&) {
            if (result->stopped)
                return;
            QString text =
                QStringLiteral("%1 Quittungen, %2 und %3 Einträge des Änderungsprotokolls wurden "
                               "geschrieben in:\n%4\n\nGeben Sie den ganzen Ordner weiter; „index.xml“ "
                               "beschreibt die Dateien. Neuester Hash des Änderungsprotokolls: %5")
                    .arg(number(result->receipts),
                         result->issuers > 0 ? QStringLiteral("der Aussteller")
                                             : QStringLiteral("kein Aussteller"),
                         number(result->entries), QDir::toNativeSeparators(folder),
                         QString::fromLatin1(result->journalHash.toHex()));
            if (result->replacedCount > 0)
                text +=
                    QStringLiteral("\n\nIn %1 Datensätzen wurden Zeilenumbrüche oder Zeichen, die kein UTF-8 "
                                   "sind, durch Leerzeichen oder „�“ ersetzt: %2")
                        .arg(number(result->replacedCount), result->replaced.join(QStringLiteral(", ")));
            if (result->issuers == 0)
                text += QStringLiteral(
                    "\n\nIhr Name und Ort sind noch nicht eingetragen („Name – Name eintragen“).");
            tell(this, caption, result->findings, text);
        },
        QStringLiteral("Datensätze"));
}

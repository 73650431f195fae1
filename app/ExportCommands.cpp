// The main window's exports for the tax advisor and the tax audit: each asks
// for what it needs, then runs as a job over the book's files and says what
// it wrote.
#include "Unit1.h"

#include "db/Table.h"
#include "export/DatevDialog.h"
#include "export/Exports.h"
#include "jobs/JobWindow.h"
#include "platform/Dialogs.h"
#include "report/PeriodDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <memory>

namespace
{

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

// Each export's name paired with a TForm1 member and the method that asks for its details; as a
// function-local static, the list is built once, on first use, and shared by every later call.
const std::vector<TForm1::ExportCommand>& TForm1::exportCommands()
{
    static const std::vector<ExportCommand> commands{
        {QStringLiteral("datev"), &TForm1::DatevExport1, &TForm1::askDatev},
        {QStringLiteral("gdpdu"), &TForm1::GdpduExport1, &TForm1::askAudit},
    };
    return commands;
}

// Checks that nothing else is running and that the table is not being edited, then looks up the
// kind by the command's name. The command's ask method fills in the request, and a job then does
// the writing. This relies on Exports::find knowing every name listed in exportCommands.
void TForm1::runExport(const ExportCommand& command)
{
    TBusy::instance().checkIdle();
    Table1->checkBrowseMode();
    const Exports::Kind& kind = *Exports::find(command.name);
    Exports::Request request;
    request.book = Table1->book();
    // A false from the ask step means the user cancelled or was refused, and no job is started.
    if (!(this->*command.ask)(kind, request))
        return;
    // The work step writes the outcome and the finishing step reads it; the shared pointer keeps
    // it alive for both, since they are separate callbacks.
    auto outcome = std::make_shared<Exports::Outcome>();
    JobWindow::start(
        this, kind.caption, kind.running,
        [outcome, request, write = kind.write](TJob& job) mutable {
            // The time is taken when the job runs, not when the user asked for the export.
            request.now = QDateTime::currentDateTime();
            *outcome = write(request, job.reporter());
        },
        [this, outcome, caption = kind.caption](TJob&) {
            // A stopped job reports nothing, neither a summary nor findings.
            if (outcome->stopped)
                return;
            // A book that fails the quick check is exported, but never without saying so.
            if (outcome->findings.isEmpty() && !outcome->warning)
                Dialogs::showInformation(this, caption, outcome->summary, true);
            else
                Dialogs::show(this, {caption,
                                     Exports::findingsWarning(outcome->findings,
                                                              QStringLiteral("„Extras – Buch prüfen“")) +
                                         outcome->summary,
                                     QMessageBox::Warning, QMessageBox::Ok, true});
        },
        kind.unit);
}

bool TForm1::askDatev(const Exports::Kind& kind, Exports::Request& request)
{
    qint64 show = 0;
    // On refusal, `show` may hold a receipt number that the dialog points to; the list then jumps
    // to that receipt, or says that a filter hides it.
    if (!TDatevDialog::ask(this, request.book, request.datev, request.from, request.to, &show)) {
        // A receipt that stops the export, shown to be mended.
        if (show > 0 && !Table1->moveToNumber(show))
            Dialogs::showInformation(
                this, kind.caption,
                QStringLiteral("Quittung Nr. %1 ist in der Liste nicht zu sehen; heben Sie "
                               "den Filter auf.")
                    .arg(show));
        return false;
    }
    request.target = Dialogs::saveFileName(
        this, kind.caption, QDir(documents()).filePath(DatevExport::fileName(request.from, request.to)),
        QStringLiteral("CSV-Dateien (*.csv)"), QStringLiteral("DATEV"));
    if (request.target.isEmpty())
        return false;
    // A name without a suffix gets ".csv", so "buchung" becomes "buchung.csv"; a name that already
    // has a suffix is kept as typed.
    if (QFileInfo(request.target).suffix().isEmpty())
        request.target += QStringLiteral(".csv");
    return true;
}

bool TForm1::askAudit(const Exports::Kind& kind, Exports::Request& request)
{
    if (!TPeriodDialog::ask(this, request.from, request.to, kind.caption))
        return false;
    const QString parentFolder =
        Dialogs::folderName(this, kind.caption, documents(), QStringLiteral("Betriebspruefung"));
    if (parentFolder.isEmpty())
        return false;
    // A folder of its own per export, named by the period.
    request.target = QDir(parentFolder)
                         .filePath(QStringLiteral("GDPdU_%1_%2")
                                       .arg(request.from.toString(QStringLiteral("yyyyMMdd")),
                                            request.to.toString(QStringLiteral("yyyyMMdd"))));
    return true;
}

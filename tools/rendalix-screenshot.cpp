// Pictures of the main window for the documentation, the package's
// AppStream data and checks by eye: starts the window on the book of the
// alias as the program does and writes it to a PNG file, also with the
// issuer or print panel open, or with the mouse over a button.
//
//   rendalix-screenshot OUT.png [--panel issuer|print] [--hover BUTTON]
//                               [--dialog
//                               filter|about|calculator|datev|fix|restore|journal|progress|list-preview|report]
//                               [--zoom MODE]
#include "app/Application.h"
#include "app/JournalForm.h"
#include "app/Unit1.h"
#include "base/Errors.h"
#include "controls/HoverButton.h"
#include "export/DatevDialog.h"
#include "filter/FieldsSetDialog.h"
#include "jobs/Job.h"
#include "listprint/GridListPrint.h"
#include "listprint/ListPreviewForm.h"
#include "listprint/PreviewArea.h"
#include "pdl/Pdl.h"
#include "platform/CommandLine.h"
#include "print/PrintEngine.h"
#include "report/PeriodDialog.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

// Builds the main window as the program does, can open a panel and put a button in its hover look,
// then pictures one chosen window or the main window itself. It exits 0 only when the PNG file was
// saved, 1 when a window was missing, saving failed or an ERendalixError came up, and 2 through
// the help text when the positional arguments are wrong.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    const QCommandLineOption panel(QStringLiteral("panel"), QStringLiteral("issuer or print"),
                                   QStringLiteral("panel"));
    const QCommandLineOption hover(QStringLiteral("hover"), QStringLiteral("object name of a hover button"),
                                   QStringLiteral("button"));
    const QCommandLineOption dialog(QStringLiteral("dialog"),
                                    QStringLiteral("filter, about, calculator, datev, fix, restore, journal, "
                                                   "progress, list-preview or report: that window instead"),
                                    QStringLiteral("dialog"));
    const QCommandLineOption zoom(QStringLiteral("zoom"),
                                  QStringLiteral("view mode of the list preview, 0 to 9"),
                                  QStringLiteral("mode"));
    parser.addOption(panel);
    parser.addOption(hover);
    parser.addOption(dialog);
    parser.addOption(zoom);
    CommandLine::addHelpOption(parser);
    CommandLine::process(parser, app);
    // Exactly one positional argument, the output file, is accepted; showHelp prints the usage and
    // ends the process with status 2.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    try {
        TForm1 form;
        form.FormCreate();
        // A --panel value other than issuer or print is ignored, and the window is then pictured
        // with no panel open.
        if (parser.value(panel) == QLatin1String("issuer"))
            form.SpeedButton6Click();
        else if (parser.value(panel) == QLatin1String("print"))
            form.HoverButton7Click();
        form.show();
        if (parser.isSet(hover)) {
            if (auto* b = form.findChild<THoverButton*>(parser.value(hover))) {
                // An enter event at a point inside the button gives it its hover look without a
                // real mouse. A name that matches no THoverButton is skipped without a message.
                QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
                QApplication::sendEvent(b, &enter);
            }
        }
        // Lets the show and the enter event take effect before any picture is taken.
        QApplication::processEvents();
        const QString out = parser.positionalArguments().constFirst();
        // The modal dialogs: pictured once they are up, then closed.
        const QString modal = parser.value(dialog);
        if (modal == QLatin1String("filter") || modal == QLatin1String("about") ||
            modal == QLatin1String("calculator") || modal == QLatin1String("datev") ||
            modal == QLatin1String("fix") || modal == QLatin1String("restore")) {
            bool saved = false;
            // The DATEV dialog counts its period first.
            QTimer::singleShot(modal == QLatin1String("datev") ? 1500 : 100, &form, [&] {
                if (QWidget* w = QApplication::activeModalWidget()) {
                    saved = w->grab().save(out);
                    w->close();
                }
            });
            if (modal == QLatin1String("filter"))
                form.HoverButton6Click();
            else if (modal == QLatin1String("about"))
                form.Info1Click();
            else if (modal == QLatin1String("datev")) {
                // This year, with its count and what would stop it.
                TDatevDialog::setDialogHookForTesting(
                    [](TDatevDialog& d) { d.ComboPreset->setCurrentIndex(3); });
                form.DatevExport1->trigger();
            } else if (modal == QLatin1String("fix"))
                form.Festschreiben1Click();
            else if (modal == QLatin1String("restore"))
                form.SicherungZurueckspielen1Click();
            else
                form.Taschenrechner1Click();
            // The click handlers above have finished by now, so saved holds the outcome of the
            // timer.
            return saved ? 0 : 1;
        }
        if (modal == QLatin1String("report")) {
            // The whole range of the book, confirmed at once.
            TPeriodDialog::setDialogHookForTesting([](TPeriodDialog& d) {
                d.DateFrom->setDate(QDate(1900, 1, 1));
                d.DateTo->setDate(QDate(2099, 12, 31));
                // The zero-delay timer lets the dialog come up first, then accepts it as if
                // confirmed.
                QTimer::singleShot(0, &d, &QDialog::accept);
            });
            form.Auswertung1Click();
            // The sums are counted as a job; the preview opens when it ends.
            while (TBusy::instance().active())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QApplication::processEvents();
            // The preview is reached through the document's PDL window handle. Without one there
            // is nothing to picture, so the exit status is 1.
            QWidget* preview = Pdl::PdlWindowHandle(form.Doc->handle());
            if (!preview)
                return 1;
            // A fixed size gives the picture the same dimensions on every run; the following
            // processEvents lays the window out at that size before the grab.
            preview->resize(900, 1000);
            QApplication::processEvents();
            return preview->grab().save(out) ? 0 : 1;
        }
        if (modal == QLatin1String("progress")) {
            // The audit export of the whole book, pictured while it runs.
            TPeriodDialog::setDialogHookForTesting([](TPeriodDialog& d) {
                d.DateFrom->setDate(QDate(1900, 1, 1));
                d.DateTo->setDate(QDate(2099, 12, 31));
                QTimer::singleShot(0, &d, &QDialog::accept);
            });
            // The save-file hook answers with this temporary folder as the export target.
            // QTemporaryDir removes it when the block returns.
            QTemporaryDir target;
            Dialogs::setSaveFileNameForTesting(
                [&target](const QString&, const QString&) { return target.path(); });
            form.GdpduExport1->trigger();
            QElapsedTimer waited;
            waited.start();
            // Events are handled for 2.5 seconds, in waits of at most 50 ms, so that the job can
            // start and its progress window can appear.
            while (waited.elapsed() < 2500)
                QApplication::processEvents(QEventLoop::AllEvents, 50);
            QWidget* progress = form.findChild<QWidget*>(QStringLiteral("JobProgress"));
            // This counts as saved only when the progress widget exists and is still visible at
            // this moment, so an export that ends within 2.5 seconds gives status 1.
            const bool saved = progress && progress->isVisible() && progress->grab().save(out);
            // The job is stopped and its end awaited, so nothing still writes into the folder when
            // the temporary folder and the form go away.
            TBusy::instance().stopAll();
            while (TBusy::instance().active())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            return saved ? 0 : 1;
        }
        if (modal == QLatin1String("journal")) {
            form.Aenderungsprotokoll1Click();
            QWidget* journal = form.journalWindow();
            if (!journal)
                return 1;
            QApplication::processEvents();
            return journal->grab().save(out) ? 0 : 1;
        }
        // This compares the same --dialog value as modal.
        if (parser.value(dialog) == QLatin1String("list-preview")) {
            form.ListeDrucken1Click();
            // The list is recorded as a job; the picture shows it whole.
            while (TBusy::instance().active())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            TListPreviewForm* preview = TGridListPrint::previewForm();
            preview->showNormal();
            preview->resize(900, 760);
            QApplication::processEvents();
            // The value goes through toInt, so text that is not a number selects mode 0. The
            // processEvents after it redraws the preview in the new mode before the grab.
            if (parser.isSet(zoom))
                preview->ListPreview1->SetViewMode(parser.value(zoom).toInt());
            QApplication::processEvents();
            return preview->grab().save(out) ? 0 : 1;
        }
        // No --dialog value matched, so the main window itself is pictured.
        if (!form.grab().save(out))
            return 1;
    } catch (const ERendalixError& e) {
        QTextStream(stderr) << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}

#include "Start.h"

#include "Application.h"
#include "Unit1.h"
#include "base/Errors.h"
#include "db/Alias.h"
#include "db/Backup.h"
#include "db/Setup.h"
#include "listprint/PdfExport.h"
#include "platform/Dialogs.h"
#include "platform/PendingFiles.h"
#include "platform/SingleInstance.h"

#include <memory>

namespace Start
{

int run(TApplication& app, const std::function<void(TForm1&)>& shown)
{
    std::unique_ptr<TForm1> form;
    try {
        // A new user's first start (from the desktop's menu) finds an empty
        // book; a folder the alias names but that does not exist is an error.
        // A book on a server is set up there (rendalix-setup), never here.
        const QString alias = QString::fromLatin1(Alias::ReceiptBook);
        if (Alias::connection(alias).isEmpty()) {
            const QString folder = Alias::folder(alias);
            // A restore killed halfway is finished before anything opens.
            if (const QString recovered = Backup::recover(folder); !recovered.isEmpty())
                Dialogs::showInformation(nullptr, QStringLiteral("Rendalix"), recovered + QLatin1Char('.'));
            Setup::createBookIfNoTables(folder);
        }
        // What a killed export left beside its target, and the halves of a
        // list PDF, go now; the user hears of files outside the cache.
        const QStringList removed = PendingFiles::cleanUp();
        ListPdf::removeLeftoverHalves();
        if (!removed.isEmpty())
            Dialogs::showInformation(
                nullptr, QStringLiteral("Rendalix"),
                QStringLiteral("Ein Export wurde beim letzten Mal nicht beendet; seine unvollständige Datei "
                               "wurde entfernt: %1")
                    .arg(removed.join(QStringLiteral(", "))));
        form = std::make_unique<TForm1>();
    } catch (const ERendalixError& e) {
        Dialogs::show(nullptr, {QStringLiteral("Anwendungsfehler"), e.message(), QMessageBox::Critical,
                                QMessageBox::Ok});
        return 1;
    }
    if (form->OneInstance1->anotherInstanceRuns() && form->OneInstance1->handleAnotherInstance())
        return 0;
    Dialogs::guarded(form.get(), [&] { form->FormCreate(); });
    form->show();
    if (shown)
        shown(*form);
    return app.exec();
}

} // namespace Start

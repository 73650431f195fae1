#include "Application.h"
#include "Unit1.h"
#include "db/Errors.h"
#include "platform/Dialogs.h"
#include "platform/SingleInstance.h"

#include <memory>

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    std::unique_ptr<TForm1> form;
    try {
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
    return app.exec();
}

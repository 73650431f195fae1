#include "Application.h"
#include "db/pg/Pg.h"

#include "base/Errors.h"
#include "base/Version.h"
#include "platform/Dialogs.h"

#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QThread>
#include <QTranslator>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    configure(*this);
}

void TApplication::configure(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Rendalix"));
    QApplication::setApplicationDisplayName(QStringLiteral("Rendalix"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.rendalix"));
    QApplication::setApplicationVersion(QStringLiteral(RENDALIX_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/rendalix.svg")));
    // German conventions whatever the host's locale: decimal comma, dd.mm.yy.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The faces the window design names, mapped to metric-compatible free fonts.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    Dialogs::countUserActions();
    // A password ~/.pgpass does not hold is asked in a window, once; never
    // by work running on another thread (it has the one given then).
    Pg::setPasswordAsker([](const QString& target) {
        if (QThread::currentThread() != qApp->thread())
            return QString();
        return Dialogs::password(QApplication::activeWindow(), target);
    });
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const EAbort&) {
        // stopped by the user: nothing to report
    } catch (const ERendalixError& e) {
        Dialogs::showError(activeWindow(), e.message());
    } catch (const std::exception& e) {
        Dialogs::showError(activeWindow(), QString::fromLocal8Bit(e.what()));
    }
    return false;
}

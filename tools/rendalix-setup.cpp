// Creates the receipt book's tables under the database alias, as an
// installer does, and can fill the receipt table with generated receipts.
#include "app/DemoReceipts.h"
#include "base/Errors.h"
#include "db/Alias.h"
#include "db/Schema.h"
#include "db/Setup.h"
#include "db/pg/Pg.h"
#include "db/pg/ServerSetup.h"
#include "platform/CommandLine.h"
#include "platform/Folders.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

// Without --server, the tables of the schema are created in the folder named by --folder or else
// in the alias's folder, and files already there are left as they are. After that, --demo can add
// receipts. With --server, only the PostgreSQL book is handled and the folder options are ignored.
// The exit status is 0 on success, 1 on an ERendalixError and 2 on a bad --demo count.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rendalix-setup"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Legt die Tabellen des Quittungsbuchs an (vorhandene Dateien bleiben unberührt)."));
    CommandLine::addHelpOption(parser);
    const QCommandLineOption folderOption(
        QStringLiteral("folder"), QStringLiteral("Ordner der Tabellen statt des Alias „Ze-Rendalix“."),
        QStringLiteral("ordner"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"), QStringLiteral("Fügt N erzeugte Quittungen in die Quittungstabelle ein."),
        QStringLiteral("N"));
    const QCommandLineOption ifEmptyOption(
        QStringLiteral("if-no-tables"),
        QStringLiteral("Nur anlegen, wenn der Ordner noch keine Tabelle enthält."));
    const QCommandLineOption serverOption(
        QStringLiteral("server"),
        QStringLiteral("Legt das Quittungsbuch in der leeren PostgreSQL-Datenbank an, die VERBINDUNG nennt "
                       "(„service=buero“, „host=server dbname=quittungen user=chefin“ oder "
                       "„postgresql://chefin@server/quittungen“; das Kennwort steht in ~/.pgpass), mit "
                       "einer Eigentümer- und einer Platzrolle."),
        QStringLiteral("verbindung"));
    const QCommandLineOption seatOption(
        QStringLiteral("platz"),
        QStringLiteral("Mit --server: richtet für den Benutzer NAME einen Platz am Quittungsbuch ein "
                       "(auch mehrmals; auch für ein Buch, das schon angelegt ist)."),
        QStringLiteral("name"));
    const QCommandLineOption moveOption(
        QStringLiteral("uebernehmen"),
        QStringLiteral("Mit --server: übernimmt das Quittungsbuch aus ORDNER in das neue, leere Buch auf "
                       "dem Server; sein Änderungsprotokoll geht dort weiter."),
        QStringLiteral("ordner"));
    parser.addOption(serverOption);
    parser.addOption(seatOption);
    parser.addOption(moveOption);
    parser.addOption(folderOption);
    parser.addOption(demoOption);
    parser.addOption(ifEmptyOption);
    CommandLine::process(parser, app);
    // The password prompt appears on the terminal only when the server connection calls for one.
    Pg::setPasswordAsker([](const QString& target) {
        return CommandLine::askPassword(QStringLiteral("Kennwort für das Quittungsbuch %1: ").arg(target));
    });

    try {
        if (parser.isSet(serverOption)) {
            const QString connection = parser.value(serverOption);
            // --platz and --uebernehmen may target a book that already exists. With either of
            // them, create runs only when the server holds no book yet; with neither, create
            // always runs. For example, --server X --platz anna on a server that already has a
            // book skips create and only adds the seat.
            const bool later = parser.isSet(seatOption) || parser.isSet(moveOption);
            if (!later || !ServerSetup::hasBook(connection))
                for (const QString& line : ServerSetup::create(connection))
                    out << line << Qt::endl;
            // Each repetition of --platz adds one seat, after any create above.
            for (const QString& user : parser.values(seatOption))
                out << ServerSetup::addSeat(connection, user) << Qt::endl;
            if (parser.isSet(moveOption)) {
                QElapsedTimer timer;
                timer.start();
                // The folder is made absolute before it is handed to moveFolder, so a relative
                // --uebernehmen path is read against the current directory.
                for (const QString& line :
                     ServerSetup::moveFolder(connection, QDir(parser.value(moveOption)).absolutePath()))
                    out << line << Qt::endl;
                out << "übernommen in " << timer.elapsed() << " ms; das Buch im Ordner bleibt unverändert"
                    << Qt::endl;
            }
            // Returning here means that --folder, --demo and --if-no-tables have no effect
            // together with --server.
            return 0;
        }
        const QString folder = parser.isSet(folderOption)
                                   ? QDir(parser.value(folderOption)).absolutePath()
                                   : Alias::folder(QString::fromLatin1(Alias::ReceiptBook));
        // This returns before the table loop and the demo data, so --demo is ignored together with
        // --if-no-tables. Nothing is printed when the folder already had tables.
        if (parser.isSet(ifEmptyOption)) {
            if (Setup::createBookIfNoTables(folder))
                out << "angelegt: " << folder << Qt::endl;
            return 0;
        }
        // The folder must exist before createTable can place files in it.
        Folders::ensure(folder);
        for (const TTableDef& def : Schema::allTables()) {
            const QString path = QDir(folder).filePath(def.fileName);
            // createTable reports whether it made the file, so that a rerun lists each table as
            // already present.
            if (Setup::createTable(folder, def))
                out << "angelegt: " << path << Qt::endl;
            else
                out << "vorhanden, unverändert: " << path << Qt::endl;
        }
        if (parser.isSet(demoOption)) {
            bool ok = false;
            const int count = parser.value(demoOption).toInt(&ok);
            // Text that is not a number fails toInt, and negative counts are refused. Zero passes
            // the check. The status 2 keeps a bad count apart from the 1 of a failed setup.
            if (!ok || count < 0) {
                err << "'" << parser.value(demoOption) << "' ist keine gültige Anzahl" << Qt::endl;
                return 2;
            }
            QElapsedTimer timer;
            timer.start();
            const QString path = QDir(folder).filePath(Schema::receiptTable().fileName);
            // The tables exist at this point, because the loop above ran first. Next to the
            // receipts, the issuer table is filled as well.
            DemoReceipts::add(path, count);
            DemoReceipts::addIssuer(QDir(folder).filePath(Schema::issuerTable().fileName));
            out << count << " Quittungen eingefügt in " << path << " (" << timer.elapsed() << " ms)"
                << Qt::endl;
        }
    } catch (const ERendalixError& e) {
        err << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}

// The backup program of the receipt book.
//
//   Rendalix_Sichern [ORDNER]                      backup of the tables
//   Rendalix_Sichern --restore SICHERUNG [ORDNER]  puts a backup back in place
//                                                  (--warten: once the receipt
//                                                  book has ended; --danach-starten
//                                                  PROGRAMM: then starts it again)
//   Rendalix_Sichern --pruefen [ORDNER]            checks the tables against
//                                                  their change journals
//   Rendalix_Sichern --pruefen --server VERBINDUNG [ORDNER]  the same for a book
//                                                  on a PostgreSQL server, against
//                                                  what its backups in ORDNER recorded
//   Rendalix_Sichern --server VERBINDUNG [ORDNER]  backup of a book on a server:
//                                                  a dump, checked in a copy
//   Rendalix_Sichern --restore SICHERUNG --server VERBINDUNG [ORDNER]  puts such
//                                                  a backup in the book's place
//                                                  (the replaced book stays in a
//                                                  database of its own)
//
// ORDNER is the tables' folder, by default that of the alias "Ze-Rendalix".
// A backup goes into "Sicherungen/JJJJ-MM-TT_hh-mm-ss" beside the tables,
// is checked against them before it counts, and the oldest backups beyond
// the number to keep (--anzahl, else the setting, else 30) are removed.
// With --fenster (as the receipt book starts it) the outcome is shown in a
// small window, else as lines on the terminal; a failure always ends with
// exit status 1. The check prints its lines and exits with 0 when it found
// no deviation, else with 1.
#include "base/Errors.h"
#include "db/Alias.h"
#include "db/Backup.h"
#include "db/BookAudit.h"
#include "db/pg/Pg.h"
#include "db/pg/ServerBackup.h"
#include "db/pg/ServerCheck.h"
#include "platform/CommandLine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QTextStream>
#include <memory>
#include <unistd.h>

namespace
{

QString receipts(qint64 n)
{
    return n == 1
               ? QStringLiteral("1 Quittung")
               : QStringLiteral("%1 Quittungen").arg(QLocale(QLocale::German, QLocale::Germany).toString(n));
}

QString tables(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 Tabelle") : QStringLiteral("%1 Tabellen").arg(n);
}

// A window needs a desktop; without one the lines go to the terminal.
bool canShowWindow()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

// Whether the user wants the restore, told what it discards: in a window,
// or on the terminal. Without either, only --ja says yes.
bool confirmed(bool window, const QString& caption, const QString& loss)
{
    const QString question = loss + QStringLiteral("\nDie ersetzten Tabellen bleiben im Ordner „Ersetzt“ "
                                                   "erhalten. Jetzt zurückspielen?");
    if (window)
        return QMessageBox::question(nullptr, caption, question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    if (!::isatty(STDIN_FILENO))
        throw EDatabaseError(QStringLiteral("%1\nBestätigen Sie das Zurückspielen mit --ja. Es wurde nichts "
                                            "geändert")
                                 .arg(loss));
    QTextStream out(stdout);
    out << question << QStringLiteral(" [j/N] ") << Qt::flush;
    const QString answer = QTextStream(stdin).readLine().trimmed();
    return answer.startsWith(QLatin1Char('j'), Qt::CaseInsensitive);
}

// What a backup removed besides: older backups thinned out, what a backup
// killed halfway left.
QString thinned(const QStringList& removed, const QStringList& cleanedUp)
{
    QString out;
    if (!removed.isEmpty())
        out += QStringLiteral("\nÄltere Sicherungen entfernt: %1").arg(removed.size());
    if (!cleanedUp.isEmpty())
        out += QStringLiteral("\nReste einer abgebrochenen Sicherung entfernt: %1")
                   .arg(cleanedUp.join(QStringLiteral(", ")));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    bool window = false;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--fenster") == 0)
            window = canShowWindow();
    std::unique_ptr<QCoreApplication> app;
    if (window)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Rendalix_Sichern"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sichert die Tabellen des Quittungsbuchs oder spielt eine "
                       "Sicherung zurück."));
    CommandLine::addHelpOption(parser);
    parser.addPositionalArgument(QStringLiteral("ordner"),
                                 QStringLiteral("Ordner der Tabellen statt des Alias „Ze-Rendalix“."),
                                 QStringLiteral("[ordner]"));
    const QCommandLineOption restoreOption(
        QStringLiteral("restore"), QStringLiteral("Spielt die Sicherung im Ordner <sicherung> zurück."),
        QStringLiteral("sicherung"));
    const QCommandLineOption keepOption(
        QStringLiteral("anzahl"),
        QStringLiteral("So viele Sicherungen bleiben erhalten (sonst Einstellung "
                       "oder 30)."),
        QStringLiteral("n"));
    const QCommandLineOption windowOption(QStringLiteral("fenster"),
                                          QStringLiteral("Zeigt das Ergebnis in einem Fenster."));
    const QCommandLineOption checkOption(
        QStringLiteral("pruefen"),
        QStringLiteral("Prüft die Tabellen gegen ihr Änderungsprotokoll (Rückgabewert 0: keine "
                       "Abweichungen, 1: Abweichungen oder Fehler)."));
    const QCommandLineOption yesOption(QStringLiteral("ja"),
                                       QStringLiteral("Spielt zurück, ohne zu fragen, was verloren geht."));
    const QCommandLineOption waitOption(
        QStringLiteral("warten"),
        QStringLiteral(
            "Wartet vor dem Zurückspielen bis zu 30 Sekunden, bis das Quittungsbuch beendet ist."));
    const QCommandLineOption restartOption(
        QStringLiteral("danach-starten"),
        QStringLiteral("Startet nach dem Zurückspielen das Programm <programm> (das Quittungsbuch)."),
        QStringLiteral("programm"));
    const QCommandLineOption serverOption(
        QStringLiteral("server"),
        QStringLiteral("Sichert (mit --pruefen: prüft) das Quittungsbuch auf dem PostgreSQL-Server, den "
                       "<verbindung> nennt; die Sicherungen liegen in [ORDNER], sonst in "
                       "~/.local/share/Rendalix/Server-Sicherungen/<Datenbank>."),
        QStringLiteral("verbindung"));
    parser.addOption(serverOption);
    parser.addOption(restoreOption);
    parser.addOption(yesOption);
    parser.addOption(waitOption);
    parser.addOption(restartOption);
    parser.addOption(checkOption);
    parser.addOption(keepOption);
    parser.addOption(windowOption);
    CommandLine::process(parser, *app);
    Pg::setPasswordAsker([](const QString& target) {
        return CommandLine::askPassword(QStringLiteral("Kennwort für das Quittungsbuch %1: ").arg(target));
    });

    // A book on a server: named on the command line, or by the alias.
    const QString aliasServer = Alias::connection(QString::fromLatin1(Alias::ReceiptBook));
    const QString server = parser.isSet(serverOption) ? parser.value(serverOption) : aliasServer;
    if (parser.isSet(checkOption)) {
        const QStringList args = parser.positionalArguments();
        try {
            const BookAudit::Report report = [&] {
                if (parser.isSet(serverOption) || (args.isEmpty() && !aliasServer.isEmpty()))
                    return ServerCheck::audit(server, !args.isEmpty() ? QDir(args.constFirst()).absolutePath()
                                                                      : ServerBackup::defaultFolder(server));
                return BookAudit::run(!args.isEmpty()
                                          ? QDir(args.constFirst()).absolutePath()
                                          : Alias::folder(QString::fromLatin1(Alias::ReceiptBook)));
            }();
            QTextStream(stdout) << report.lines.join(QLatin1Char('\n')) << Qt::endl;
            return report.deviations == 0 ? 0 : 1;
        } catch (const ERendalixError& e) {
            QTextStream(stderr) << QStringLiteral("Prüfung fehlgeschlagen: ") << e.message() << Qt::endl;
            return 1;
        }
    }

    const bool restoring = parser.isSet(restoreOption);
    const QString caption =
        restoring ? QStringLiteral("Sicherung zurückspielen") : QStringLiteral("Sicherung");
    QString message;
    bool ok = false;
    bool damaged = false;
    try {
        Backup::Options options;
        options.keep = Backup::keepSetting();
        if (parser.isSet(keepOption)) {
            bool numeric = false;
            options.keep = parser.value(keepOption).toInt(&numeric);
            if (!numeric || options.keep < 1)
                throw EDatabaseError(QStringLiteral("„%1“ ist keine gültige Anzahl von Sicherungen")
                                         .arg(parser.value(keepOption)));
        }
        const QStringList args = parser.positionalArguments();
        if (parser.isSet(serverOption) || (args.isEmpty() && !aliasServer.isEmpty())) {
            const QString& connection = server;
            const QString backups = !args.isEmpty() ? QDir(args.constFirst()).absolutePath()
                                                    : ServerBackup::defaultFolder(connection);
            if (restoring) {
                const QString backupFolder = parser.value(restoreOption);
                if (!parser.isSet(yesOption) &&
                    !confirmed(
                        window, caption,
                        QStringLiteral("Die Sicherung „%1“ tritt an die Stelle des Quittungsbuchs auf "
                                       "dem Server. Was seitdem gespeichert wurde, wird verworfen; das "
                                       "Änderungsprotokoll nennt es, und das ersetzte Buch bleibt in "
                                       "einer Datenbank für sich erhalten.")
                            .arg(QFileInfo(backupFolder).fileName())))
                    throw EAbort();
                const ServerBackup::Restored r = ServerBackup::restore(connection, backups, backupFolder);
                message =
                    QStringLiteral("Zurückgespielt: %1\nDas ersetzte Buch liegt in der Datenbank „%2“.\n%3")
                        .arg(QDir(backupFolder).absolutePath(), r.replacedAs, r.loss);
                if (!r.reopened.isEmpty())
                    message = r.reopened + QStringLiteral(".\n") + message;
            } else {
                const ServerBackup::Saved s = ServerBackup::save(connection, backups, options.keep);
                message = QStringLiteral("Gesichert und geprüft: Quittungsbuch auf dem Server mit %1\nin: %2")
                              .arg(receipts(s.receipts), s.folder);
                message += thinned(s.removed, s.cleanedUp);
                if (!s.reopened.isEmpty())
                    message = s.reopened + QStringLiteral(".\n") + message;
                damaged = !s.findings.isEmpty();
                if (damaged)
                    message += QStringLiteral("\n\nAchtung: Das Quittungsbuch besteht die Prüfung nicht. Die "
                                              "Sicherung ist als nicht bestanden markiert.\n%1")
                                   .arg(s.findings.join(QLatin1Char('\n')));
            }
        } else {
            const QString folder = !args.isEmpty() ? QDir(args.constFirst()).absolutePath()
                                                   : Alias::folder(QString::fromLatin1(Alias::ReceiptBook));
            // A restore killed halfway is finished before anything else.
            QString recovered = Backup::recover(folder);
            if (!recovered.isEmpty())
                recovered += QStringLiteral(".\n");
            if (restoring) {
                // Asked first, naming what will be gone.
                const QString backupFolder = parser.value(restoreOption);
                Backup::verify(backupFolder);
                const QString loss = Backup::assessRestore(backupFolder, folder).text();
                if (!parser.isSet(yesOption) && !confirmed(window, caption, loss))
                    throw EAbort();
                // Started by the receipt book as it ends: it is waited for.
                if (parser.isSet(waitOption) && !Backup::waitForBookEnd(30000))
                    throw EDatabaseError(
                        QStringLiteral("Rendalix läuft nach 30 Sekunden noch; es wurde nichts geändert"));
                const Backup::Restored r = Backup::restore(backupFolder, folder, options);
                message = QStringLiteral("Zurückgespielt: %1 mit %2\naus: %3\nnach: %4")
                              .arg(tables(r.contents.tables.size()), receipts(r.contents.receipts), r.backup,
                                   folder);
                if (!r.asideFolder.isEmpty())
                    message += QStringLiteral("\nDie ersetzten Tabellen liegen in: %1").arg(r.asideFolder);
                message += QStringLiteral("\n") + loss;
            } else {
                const Backup::Saved s = Backup::save(folder, options);
                message = QStringLiteral("Gesichert und geprüft: %1 mit %2\nin: %3")
                              .arg(tables(s.contents.tables.size()), receipts(s.contents.receipts), s.folder);
                message += thinned(s.removed, s.cleanedUp);
                // A backup of a damaged book is kept, but it is no success.
                damaged = !s.findings.isEmpty();
                // A sound book that has grown is read faster with its pages in order.
                if (!damaged)
                    if (const QString done = Backup::reorganise(folder); !done.isEmpty())
                        message += QStringLiteral("\n") + done;
                if (damaged)
                    message +=
                        QStringLiteral("\n\nAchtung: Das Quittungsbuch besteht die Prüfung nicht. Die "
                                       "Sicherung ist als nicht bestanden markiert; die letzte Sicherung, "
                                       "die sie bestand, bleibt erhalten.\n%1")
                            .arg(s.findings.join(QLatin1Char('\n')));
            }
            message = recovered + message;
        }
        ok = !damaged;
    } catch (const EAbort&) {
        message = QStringLiteral("Nicht zurückgespielt; es wurde nichts geändert.");
    } catch (const ERendalixError& e) {
        message = (restoring ? QStringLiteral("Zurückspielen fehlgeschlagen: ")
                             : QStringLiteral("Sicherung fehlgeschlagen: ")) +
                  e.message();
    }

    // The receipt book comes back, on the restored book or, when the restore
    // failed, on the book as it was.
    const auto restart = [&] {
        if (restoring && parser.isSet(restartOption) &&
            !QProcess::startDetached(parser.value(restartOption), {}, QString()))
            QTextStream(stderr) << QStringLiteral("Das Quittungsbuch „%1“ konnte nicht gestartet werden.")
                                       .arg(parser.value(restartOption))
                                << Qt::endl;
    };
    if (window) {
        QMessageBox box(ok        ? QMessageBox::Information
                        : damaged ? QMessageBox::Warning
                                  : QMessageBox::Critical,
                        caption, message, QMessageBox::Ok);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.exec();
    }
    QTextStream(ok ? stdout : stderr) << message << Qt::endl;
    restart();
    return ok ? 0 : 1;
}

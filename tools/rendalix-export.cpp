// Exports of the receipt book for the tax advisor and the tax audit.
//
//   rendalix-export datev --von TT.MM.JJJJ --bis TT.MM.JJJJ --ziel DATEI
//                   [--berater N] [--mandant N] [--kontenrahmen SKR03|SKR04]
//                   [--erloeskonto SATZ=KONTO]... [--buch ORDNER]
//       the booking batch of the receipts dated in the period; DATEI may be
//       a folder, which then gets "EXTF_Buchungsstapel_<von>_<bis>.csv"
//   rendalix-export gdpdu --von TT.MM.JJJJ --bis TT.MM.JJJJ --ziel ORDNER
//                   [--buch ORDNER]
//       the folder for a tax audit: index.xml, its DTD and the data files
//
// The DATEV settings are those the program's dialog saved in rendalix.ini;
// the options override them for this run only. The book is the folder of
// the alias "Ze-Rendalix" unless --buch names one. Exit status 0 when the
// files were written, 1 when not (the reason on standard error).
#include "base/Errors.h"

#include "base/Shown.h"
#include "db/Alias.h"
#include "export/DatevExport.h"
#include "export/GdpduExport.h"
#include "platform/CommandLine.h"
#include "platform/PendingFiles.h"
#include "report/PeriodReport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>
#include <algorithm>
#include <cmath>

namespace
{

QDate day(const QString& text, const QString& option)
{
    const QDate d = QDate::fromString(text.trimmed(), Shown::dateFormat());
    if (!d.isValid())
        throw EConvertError(
            QStringLiteral("--%1: „%2“ ist kein Datum der Form TT.MM.JJJJ").arg(option, text));
    return d;
}

qint64 whole(const QString& text, const QString& option)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("--%1: „%2“ ist keine Zahl").arg(option, text));
    return n;
}

QString number(qint64 n)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(n);
}

// An export of a book that fails the quick check is written, but never
// without saying so.
void warn(QTextStream& err, const QStringList& findings)
{
    if (findings.isEmpty())
        return;
    err << QStringLiteral("Achtung: Das Quittungsbuch besteht die schnelle Prüfung nicht; prüfen Sie es mit "
                          "Rendalix_Sichern --pruefen, bevor Sie den Export weitergeben:")
        << Qt::endl;
    for (const QString& line : findings)
        err << QStringLiteral("  ") << line << Qt::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rendalix-export"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Exportiert die Quittungen eines Zeitraums als DATEV-Buchungsstapel (datev) oder für "
                       "die Betriebsprüfung (gdpdu)."));
    CommandLine::addHelpOption(parser);
    parser.addPositionalArgument(QStringLiteral("art"), QStringLiteral("datev oder gdpdu"));
    const QCommandLineOption from(QStringLiteral("von"), QStringLiteral("Erster Tag, TT.MM.JJJJ."),
                                  QStringLiteral("datum"));
    const QCommandLineOption to(QStringLiteral("bis"), QStringLiteral("Letzter Tag, TT.MM.JJJJ."),
                                QStringLiteral("datum"));
    const QCommandLineOption target(
        QStringLiteral("ziel"),
        QStringLiteral("Die Datei (datev; ein Ordner nimmt den üblichen Namen) oder "
                       "der Ordner (gdpdu)."),
        QStringLiteral("ziel"));
    const QCommandLineOption advisor(QStringLiteral("berater"), QStringLiteral("Beraternummer."),
                                     QStringLiteral("n"));
    const QCommandLineOption client(QStringLiteral("mandant"), QStringLiteral("Mandantennummer."),
                                    QStringLiteral("n"));
    const QCommandLineOption chart(QStringLiteral("kontenrahmen"), QStringLiteral("SKR03 oder SKR04."),
                                   QStringLiteral("skr"));
    const QCommandLineOption revenue(QStringLiteral("erloeskonto"),
                                     QStringLiteral("Erlöskonto für einen Mehrwertsteuersatz, etwa 0=8200 "
                                                    "(mehrfach möglich)."),
                                     QStringLiteral("satz=konto"));
    const QCommandLineOption book(QStringLiteral("buch"),
                                  QStringLiteral("Ordner der Tabellen statt des Alias „Ze-Rendalix“."),
                                  QStringLiteral("ordner"));
    parser.addOptions({from, to, target, advisor, client, chart, revenue, book});
    CommandLine::process(parser, app);

    QTextStream out(stdout), err(stderr);
    // What a killed export left behind goes first.
    PendingFiles::cleanUp();
    try {
        const QStringList args = parser.positionalArguments();
        const QString kind = args.value(0).toLower();
        if (args.size() != 1 || (kind != QLatin1String("datev") && kind != QLatin1String("gdpdu")))
            throw EConvertError(QStringLiteral("Geben Sie an, was exportiert wird: datev oder gdpdu"));
        for (const QCommandLineOption* o : {&from, &to, &target})
            if (!parser.isSet(*o))
                throw EConvertError(QStringLiteral("--%1 fehlt").arg(o->names().constFirst()));
        const QDate first = day(parser.value(from), QStringLiteral("von"));
        const QDate last = day(parser.value(to), QStringLiteral("bis"));
        const QString folder = parser.isSet(book) ? QDir(parser.value(book)).absolutePath()
                                                  : Alias::folder(QString::fromLatin1(Alias::ReceiptBook));
        QString destination = QDir(parser.value(target)).absolutePath();
        const QDateTime now = QDateTime::currentDateTime();

        if (kind == QLatin1String("gdpdu")) {
            const GdpduExport::Result r = GdpduExport::write(folder, first, last, destination, now);
            warn(err, r.findings);
            out << QStringLiteral("Export für die Betriebsprüfung in: %1").arg(destination) << Qt::endl
                << QStringLiteral("%1 Quittungen, %2 Aussteller, %3 Protokolleinträge")
                       .arg(number(r.receipts), number(r.issuers), number(r.entries))
                << Qt::endl
                << QStringLiteral("Änderungsprotokoll: %1 Einträge, neuester Hash %2")
                       .arg(number(r.journalCount), QString::fromLatin1(r.journalHash.toHex()))
                << Qt::endl;
            if (r.replacedCount > 0) {
                out << QStringLiteral("In %1 Datensätzen wurden Zeilenumbrüche oder Zeichen, die kein UTF-8 "
                                      "sind, ersetzt:")
                           .arg(number(r.replacedCount))
                    << Qt::endl;
                for (const QString& line : r.replaced)
                    out << QStringLiteral("  ") << line << Qt::endl;
            }
            return 0;
        }

        std::optional<DatevExport::Chart> chosen;
        if (parser.isSet(chart)) {
            const QString name = parser.value(chart).trimmed().toUpper();
            if (name == QLatin1String("SKR03"))
                chosen = DatevExport::Chart::SKR03;
            else if (name == QLatin1String("SKR04"))
                chosen = DatevExport::Chart::SKR04;
            else
                throw EConvertError(QStringLiteral("--kontenrahmen: „%1“ ist weder SKR03 noch SKR04")
                                        .arg(parser.value(chart)));
        }
        DatevExport::Settings settings = DatevExport::load(DatevExport::settingsFile(), chosen);
        if (parser.isSet(advisor))
            settings.advisor = whole(parser.value(advisor), QStringLiteral("berater"));
        if (parser.isSet(client))
            settings.client = whole(parser.value(client), QStringLiteral("mandant"));
        for (const QString& pair : parser.values(revenue)) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            bool ok = false;
            const double rate =
                pair.left(eq).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (eq < 0 || !ok || rate < 0 || rate > 100)
                throw EConvertError(
                    QStringLiteral("--erloeskonto: „%1“ hat nicht die Form SATZ=KONTO").arg(pair));
            settings.revenue[std::llround(rate * 100)] = pair.mid(eq + 1).trimmed();
        }
        if (QFileInfo(destination).isDir())
            destination = QDir(destination).filePath(DatevExport::fileName(first, last));
        const DatevExport::Result r = DatevExport::write(folder, first, last, settings, destination, now);
        warn(err, r.findings);
        for (const QString& w : r.warnings)
            err << QStringLiteral("Achtung: ") << w << Qt::endl;
        out << QStringLiteral("%1 Buchungen geschrieben in: %2")
                   .arg(number(r.bookings), r.files.join(QStringLiteral(", ")))
            << Qt::endl;
        if (r.festgeschrieben)
            out << QStringLiteral(
                       "Der ganze Zeitraum ist festgeschrieben; der Stapel trägt die Festschreibung.")
                << Qt::endl;
        if (r.journal.count > 0)
            out << JournalTable::describe(r.journal) << Qt::endl;
        for (const QString& account : r.accounts())
            out << QStringLiteral("Konto %1: Soll %2, Haben %3")
                       .arg(account, PeriodReport::formatCents(r.debit.value(account)),
                            PeriodReport::formatCents(r.credit.value(account)))
                << Qt::endl;
        if (r.transliteratedCount > 0) {
            out << QStringLiteral(
                       "In %1 Buchungstexten wurden Zeichen umschrieben, die Windows-1252 nicht kennt:")
                       .arg(number(r.transliteratedCount))
                << Qt::endl;
            for (const QString& line : r.transliterated)
                out << QStringLiteral("  ") << line << Qt::endl;
        }
        return 0;
    } catch (const ERendalixError& e) {
        err << QStringLiteral("Export fehlgeschlagen: ") << e.message() << Qt::endl;
        return 1;
    }
}

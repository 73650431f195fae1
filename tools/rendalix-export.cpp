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
#include "export/Exports.h"
#include "platform/CommandLine.h"
#include "platform/PendingFiles.h"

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

// The export named, or a message that names those there are.
const Exports::Kind& kindOf(const QStringList& args)
{
    QStringList names;
    for (const Exports::Kind& k : Exports::all())
        names << k.name;
    const Exports::Kind* kind = args.size() == 1 ? Exports::find(args.constFirst()) : nullptr;
    if (!kind)
        throw EConvertError(QStringLiteral("Geben Sie an, was exportiert wird: %1")
                                .arg(names.join(QStringLiteral(" oder "))));
    return *kind;
}

// The DATEV settings saved by the program's dialog, with the options of this run.
DatevExport::Settings datevSettings(const QCommandLineParser& parser, const QCommandLineOption& advisor,
                                    const QCommandLineOption& client, const QCommandLineOption& chart,
                                    const QCommandLineOption& revenue)
{
    std::optional<DatevExport::Chart> chosen;
    if (parser.isSet(chart)) {
        const QString name = parser.value(chart).trimmed().toUpper();
        if (name == QLatin1String("SKR03"))
            chosen = DatevExport::Chart::SKR03;
        else if (name == QLatin1String("SKR04"))
            chosen = DatevExport::Chart::SKR04;
        else
            throw EConvertError(
                QStringLiteral("--kontenrahmen: „%1“ ist weder SKR03 noch SKR04").arg(parser.value(chart)));
    }
    DatevExport::Settings settings = DatevExport::load(DatevExport::settingsFile(), chosen);
    if (parser.isSet(advisor))
        settings.advisor = whole(parser.value(advisor), QStringLiteral("berater"));
    if (parser.isSet(client))
        settings.client = whole(parser.value(client), QStringLiteral("mandant"));
    for (const QString& pair : parser.values(revenue)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        bool ok = false;
        const double rate = pair.left(eq).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (eq < 0 || !ok || rate < 0 || rate > 100)
            throw EConvertError(
                QStringLiteral("--erloeskonto: „%1“ hat nicht die Form SATZ=KONTO").arg(pair));
        settings.revenue[std::llround(rate * 100)] = pair.mid(eq + 1).trimmed();
    }
    return settings;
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
    QStringList kinds;
    for (const Exports::Kind& k : Exports::all())
        kinds << QStringLiteral("%1 (%2)").arg(k.name, k.caption);
    parser.addPositionalArgument(QStringLiteral("art"), kinds.join(QStringLiteral(" oder ")));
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
        const Exports::Kind& kind = kindOf(parser.positionalArguments());
        for (const QCommandLineOption* o : {&from, &to, &target})
            if (!parser.isSet(*o))
                throw EConvertError(QStringLiteral("--%1 fehlt").arg(o->names().constFirst()));
        Exports::Request request;
        request.from = day(parser.value(from), QStringLiteral("von"));
        request.to = day(parser.value(to), QStringLiteral("bis"));
        request.book = parser.isSet(book) ? TBook(QDir(parser.value(book)).absolutePath())
                                          : TBook::ofAlias(QString::fromLatin1(Alias::ReceiptBook));
        request.target = QDir(parser.value(target)).absolutePath();
        request.now = QDateTime::currentDateTime();
        if (kind.name == QLatin1String("datev")) {
            request.datev = datevSettings(parser, advisor, client, chart, revenue);
            if (QFileInfo(request.target).isDir())
                request.target =
                    QDir(request.target).filePath(DatevExport::fileName(request.from, request.to));
        }
        const Exports::Outcome o = kind.write(request, {});
        // An export of a book that fails the quick check is written, but
        // never without saying so.
        err << Exports::findingsWarning(o.findings, QStringLiteral("Rendalix_Sichern --pruefen"));
        for (const QString& w : o.warnings)
            err << QStringLiteral("Achtung: ") << w << Qt::endl;
        out << o.terminal << Qt::endl;
        return 0;
    } catch (const ERendalixError& e) {
        err << QStringLiteral("Export fehlgeschlagen: ") << e.message() << Qt::endl;
        return 1;
    }
}

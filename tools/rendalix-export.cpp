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
//   rendalix-export erechnung (--nr N | --von TT.MM.JJJJ --bis TT.MM.JJJJ)
//                   --ziel DATEI|ORDNER [--format zugferd|xrechnung] [--buch ORDNER]
//       receipt N, or every business receipt of the period, as e-invoice:
//       a PDF with the invoice inside (zugferd, the default) or an XRechnung
//
// The DATEV settings are those the program's dialog saved in rendalix.ini;
// the options override them for this run only. The book is the folder of
// the alias "Ze-Rendalix" unless --buch names one, or --server VERBINDUNG a
// book on a PostgreSQL server. Exit status 0 when the
// files were written, 1 when not (the reason on standard error).
#include "base/Errors.h"

#include "base/Shown.h"
#include "db/Alias.h"
#include "db/pg/Pg.h"
#include "export/DatevExport.h"
#include "export/EInvoiceExport.h"
#include "export/Exports.h"
#include "platform/CommandLine.h"
#include "platform/PendingFiles.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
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

// rendalix-export erechnung: what was written, for the terminal.
// The book a command names: on a server, in a folder, else the alias's.
TBook bookOf(const QCommandLineParser& parser, const QCommandLineOption& folder,
             const QCommandLineOption& server)
{
    if (parser.isSet(server))
        return TBook::onServer(parser.value(server));
    return parser.isSet(folder) ? TBook(QDir(parser.value(folder)).absolutePath())
                                : TBook::ofAlias(QString::fromLatin1(Alias::ReceiptBook));
}

QString eInvoices(const QCommandLineParser& parser, const TBook& book, const QCommandLineOption& nr,
                  const QCommandLineOption& from, const QCommandLineOption& to,
                  const QCommandLineOption& target, const QCommandLineOption& format)
{
    EInvoice::Profile profile = EInvoice::Profile::En16931;
    if (parser.isSet(format)) {
        const QString f = parser.value(format).trimmed().toLower();
        if (f == QLatin1String("xrechnung"))
            profile = EInvoice::Profile::XRechnung;
        else if (f != QLatin1String("zugferd"))
            throw EConvertError(
                QStringLiteral("--format: „%1“ ist weder zugferd noch xrechnung").arg(parser.value(format)));
    }
    if (!parser.isSet(target))
        throw EConvertError(QStringLiteral("--ziel fehlt"));
    QString path = QDir(parser.value(target)).absolutePath();
    const QDateTime now = QDateTime::currentDateTime();
    if (parser.isSet(nr)) {
        const qint64 n = whole(parser.value(nr), QStringLiteral("nr"));
        // A folder, or one to be made ("…/Rechnungen/"), takes the usual name.
        if (QFileInfo(path).isDir() || parser.value(target).endsWith(QLatin1Char('/'))) {
            const EInvoice::Invoice in = EInvoiceExport::invoice(book, n, EInvoiceExport::seller(book));
            path = QDir(path).filePath(EInvoiceExport::fileName(in, profile));
        }
        EInvoiceExport::write(EInvoiceExport::invoice(book, n, EInvoiceExport::seller(book)), profile, path,
                              now);
        return QStringLiteral("E-Rechnung geschrieben: %1").arg(path);
    }
    if (!parser.isSet(from) || !parser.isSet(to))
        throw EConvertError(QStringLiteral("Geben Sie --nr oder --von und --bis an"));
    const EInvoiceExport::Result r = EInvoiceExport::writePeriod(
        book, day(parser.value(from), QStringLiteral("von")), day(parser.value(to), QStringLiteral("bis")),
        EInvoiceExport::seller(book), profile, path, now, {});
    QStringList lines{QStringLiteral("%1 E-Rechnungen geschrieben in: %2").arg(r.files.size()).arg(path)};
    if (!r.skipped.isEmpty()) {
        lines << QStringLiteral("%1 Quittungen an Geschäftskunden ausgelassen:").arg(r.skipped.size());
        for (const QString& s : r.skipped)
            lines << QStringLiteral("  ") + s;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

int main(int argc, char** argv)
{
    // The PDF of an e-invoice is drawn with fonts, which needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rendalix-export"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Exportiert die Quittungen eines Zeitraums als DATEV-Buchungsstapel (datev) oder für "
                       "die Betriebsprüfung (gdpdu), oder Quittungen an Geschäftskunden als E-Rechnung "
                       "(erechnung)."));
    CommandLine::addHelpOption(parser);
    QStringList kinds;
    for (const Exports::Kind& k : Exports::all())
        kinds << QStringLiteral("%1 (%2)").arg(k.name, k.caption);
    kinds << QStringLiteral("erechnung (E-Rechnung)");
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
    const QCommandLineOption nr(QStringLiteral("nr"), QStringLiteral("Nummer der Quittung (erechnung)."),
                                QStringLiteral("n"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("zugferd (PDF mit Rechnungsdaten, Vorgabe) oder xrechnung "
                                                   "(erechnung)."),
                                    QStringLiteral("format"));
    const QCommandLineOption server(
        QStringLiteral("server"),
        QStringLiteral("Das Quittungsbuch auf dem PostgreSQL-Server, den VERBINDUNG "
                       "nennt, statt eines Ordners."),
        QStringLiteral("verbindung"));
    parser.addOptions({from, to, target, advisor, client, chart, revenue, book, server, nr, format});
    CommandLine::process(parser, app);
    Pg::setPasswordAsker([](const QString& target) {
        return CommandLine::askPassword(QStringLiteral("Kennwort für das Quittungsbuch %1: ").arg(target));
    });

    QTextStream out(stdout), err(stderr);
    // What a killed export left behind goes first.
    PendingFiles::cleanUp();
    try {
        if (parser.positionalArguments() == QStringList{QStringLiteral("erechnung")}) {
            const TBook source = bookOf(parser, book, server);
            out << eInvoices(parser, source, nr, from, to, target, format) << Qt::endl;
            return 0;
        }
        const Exports::Kind& kind = kindOf(parser.positionalArguments());
        for (const QCommandLineOption* o : {&from, &to, &target})
            if (!parser.isSet(*o))
                throw EConvertError(QStringLiteral("--%1 fehlt").arg(o->names().constFirst()));
        Exports::Request request;
        request.from = day(parser.value(from), QStringLiteral("von"));
        request.to = day(parser.value(to), QStringLiteral("bis"));
        request.book = bookOf(parser, book, server);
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

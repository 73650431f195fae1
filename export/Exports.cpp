/*
 * Runs the exports that the export table lists and turns each one's result into text for the user.
 * Each row pairs a command-line word and captions with a function (datev or audit) that calls its
 * export's write, copies stopped and findings across, and renders the result twice: a German
 * summary for the window and plain lines for the terminal. find looks up a row by its word, and
 * findingsWarning builds the caution for a book that fails the quick check.
 */
#include "Exports.h"

#include "DatevExport.h"
#include "GdpduExport.h"

#include "amounts/Amounts.h"

#include <QDir>
#include <QLocale>
#include <algorithm>

namespace Exports
{

namespace
{

// The German locale groups thousands with a dot, so 12345 becomes "12.345".
QString number(qint64 n)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(n);
}

// The summary puts the warnings first, each followed by an empty line. The terminal text leaves
// them out; they reach it only through o.warnings.
Outcome datev(const Request& q, const Progress& progress)
{
    const DatevExport::Result r =
        DatevExport::write(q.book, q.from, q.to, q.datev, q.target, q.now, progress);
    Outcome o;
    o.stopped = r.stopped;
    o.findings = r.findings;
    o.warning = !r.warnings.isEmpty();
    QStringList lines;
    for (const QString& w : r.warnings)
        lines << QStringLiteral("Achtung: ") + w << QString();
    // Only exactly one booking takes the singular, so zero reads "0 Buchungen wurden geschrieben
    // in:".
    lines << (r.bookings == 1
                  ? QStringLiteral("1 Buchung wurde geschrieben in:")
                  : QStringLiteral("%1 Buchungen wurden geschrieben in:").arg(number(r.bookings)));
    for (const QString& file : r.files)
        lines << QDir::toNativeSeparators(file);
    // More than one file means the bookings were split at DatevExport::MaxBookings per file, so
    // the note explains the split.
    if (r.files.size() > 1)
        lines << QStringLiteral("(DATEV liest höchstens %1 Buchungen je Datei.)")
                     .arg(number(DatevExport::MaxBookings));
    lines << QString();
    // An account that is missing from the debit or the credit map gets that map's default value.
    for (const QString& account : r.accounts())
        lines << QStringLiteral("Konto %1: Soll %2 €, Haben %3 €")
                     .arg(account, Amounts::centsText(r.debit.value(account)),
                          Amounts::centsText(r.credit.value(account)));
    if (!r.smallBusiness.isEmpty())
        lines << QString()
              << QStringLiteral(
                     "Kleinunternehmer (§ 19 UStG): die Quittungen ohne Umsatzsteuer stehen auf Konto %1.")
                     .arg(r.smallBusiness);
    if (r.festgeschrieben)
        lines << QString()
              << QStringLiteral(
                     "Der ganze Zeitraum ist festgeschrieben; der Stapel trägt die Festschreibung.");
    if (r.journal.count > 0)
        lines << QString() << JournalTable::describe(r.journal)
              << QStringLiteral(
                     "Geben Sie diese Prüfsumme mit dem Stapel an Ihre Steuerberatung und bewahren "
                     "Sie sie getrennt vom Buch auf.");
    if (r.transliteratedCount > 0) {
        lines << QString()
              << QStringLiteral(
                     "In %1 Buchungstexten wurden Zeichen umschrieben, die DATEV nicht lesen kann:")
                     .arg(number(r.transliteratedCount));
        lines << r.transliterated;
        // The list may hold fewer texts than were counted; an ellipsis then marks that the rest
        // are not listed.
        if (r.transliteratedCount > r.transliterated.size())
            lines << QStringLiteral("…");
    }
    o.summary = lines.join(QLatin1Char('\n'));

    o.warnings = r.warnings;
    // Unlike the summary, this line always uses the plural and joins the file paths with ", "
    // without converting them to native separators.
    QStringList plain{QStringLiteral("%1 Buchungen geschrieben in: %2")
                          .arg(number(r.bookings), r.files.join(QStringLiteral(", ")))};
    if (!r.smallBusiness.isEmpty())
        plain << QStringLiteral("Kleinunternehmer (§ 19 UStG): Quittungen ohne Umsatzsteuer auf Konto %1")
                     .arg(r.smallBusiness);
    if (r.festgeschrieben)
        plain << QStringLiteral(
            "Der ganze Zeitraum ist festgeschrieben; der Stapel trägt die Festschreibung.");
    if (r.journal.count > 0)
        plain << JournalTable::describe(r.journal);
    for (const QString& account : r.accounts())
        plain << QStringLiteral("Konto %1: Soll %2, Haben %3")
                     .arg(account, Amounts::centsText(r.debit.value(account)),
                          Amounts::centsText(r.credit.value(account)));
    if (r.transliteratedCount > 0) {
        plain << QStringLiteral(
                     "In %1 Buchungstexten wurden Zeichen umschrieben, die Windows-1252 nicht kennt:")
                     .arg(number(r.transliteratedCount));
        for (const QString& line : r.transliterated)
            plain << QStringLiteral("  ") + line;
    }
    o.terminal = plain.join(QLatin1Char('\n'));
    return o;
}

// The summary counts the receipts and the journal entries written. The issuer count only chooses
// between "der Aussteller" and "kein Aussteller" and, when it is zero, adds a hint to enter a name
// and place.
Outcome audit(const Request& q, const Progress& progress)
{
    const GdpduExport::Result r = GdpduExport::write(q.book, q.from, q.to, q.target, q.now, progress);
    Outcome o;
    o.stopped = r.stopped;
    o.findings = r.findings;
    o.summary = QStringLiteral("%1 Quittungen, %2 und %3 Einträge des Änderungsprotokolls wurden "
                               "geschrieben in:\n%4\n\nGeben Sie den ganzen Ordner weiter; „index.xml“ "
                               "beschreibt die Dateien. Neuester Hash des Änderungsprotokolls: %5")
                    .arg(number(r.receipts),
                         r.issuers > 0 ? QStringLiteral("der Aussteller") : QStringLiteral("kein Aussteller"),
                         number(r.entries), QDir::toNativeSeparators(q.target),
                         QString::fromLatin1(r.journalHash.toHex()));
    // Both texts show the replaced records only when replacedCount is above zero. The summary puts
    // them on one comma-joined line; the terminal gives each one its own indented line.
    if (r.replacedCount > 0)
        o.summary +=
            QStringLiteral("\n\nIn %1 Datensätzen wurden Zeilenumbrüche oder Zeichen, die kein UTF-8 "
                           "sind, durch Leerzeichen oder „�“ ersetzt: %2")
                .arg(number(r.replacedCount), r.replaced.join(QStringLiteral(", ")));
    if (r.issuers == 0)
        o.summary +=
            QStringLiteral("\n\nIhr Name und Ort sind noch nicht eingetragen („Name – Name eintragen“).");

    // The terminal gives both entries, the entries written, and journalCount, the journal's whole
    // length at its tip, so the two can differ.
    QStringList plain{QStringLiteral("Export für die Betriebsprüfung in: %1").arg(q.target),
                      QStringLiteral("%1 Quittungen, %2 Aussteller, %3 Protokolleinträge")
                          .arg(number(r.receipts), number(r.issuers), number(r.entries)),
                      QStringLiteral("Änderungsprotokoll: %1 Einträge, neuester Hash %2")
                          .arg(number(r.journalCount), QString::fromLatin1(r.journalHash.toHex()))};
    if (r.replacedCount > 0) {
        plain << QStringLiteral(
                     "In %1 Datensätzen wurden Zeilenumbrüche oder Zeichen, die kein UTF-8 sind, ersetzt:")
                     .arg(number(r.replacedCount));
        for (const QString& line : r.replaced)
            plain << QStringLiteral("  ") + line;
    }
    o.terminal = plain.join(QLatin1Char('\n'));
    return o;
}

} // namespace

const std::vector<Kind>& all()
{
    // The table is built once, on the first call, and every later call returns the same vector.
    // The folder flag is false for datev, whose target is a file, and true for gdpdu, whose target
    // is a folder.
    static const std::vector<Kind> kinds{
        {QStringLiteral("datev"), QStringLiteral("DATEV-Export"),
         QStringLiteral("Der Buchungsstapel wird geschrieben …"), QStringLiteral("Quittungen"), false, datev},
        {QStringLiteral("gdpdu"), QStringLiteral("Export für die Betriebsprüfung"),
         QStringLiteral("Die Daten für die Betriebsprüfung werden geschrieben …"),
         QStringLiteral("Datensätze"), true, audit},
    };
    return kinds;
}

const Kind* find(const QString& name)
{
    const auto& kinds = all();
    // The comparison ignores case, so "DATEV" finds the datev row.
    const auto it = std::find_if(kinds.begin(), kinds.end(), [&name](const Kind& k) {
        return k.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    return it == kinds.end() ? nullptr : &*it;
}

QString findingsWarning(const QStringList& findings, const QString& check)
{
    if (findings.isEmpty())
        return {};
    // At most the first eight findings are listed; with three findings, mid(0, 8) gives all three.
    // The text ends with two line breaks, so it can stand before whatever follows.
    return QStringLiteral("Achtung: Das Quittungsbuch besteht die schnelle Prüfung nicht. Prüfen Sie es mit "
                          "%1, bevor Sie den Export weitergeben:\n%2\n\n")
        .arg(check, findings.mid(0, 8).join(QLatin1Char('\n')));
}

} // namespace Exports

/*
 * Audits each journaled table of the server's receipt book against its own change journal, inside
 * one read-only snapshot. `run` first walks the journal in slices by entry number. It checks the
 * numbering, the hash chain, each entry's columns against the head inside its data, and the
 * running record count, and it remembers the digest of each record's last state. Then it reads the
 * records in key order and compares each one with that digest, checks the Storno pairs of the
 * receipt table, and compares the head row with the totals gathered. `audit` runs this for every
 * journaled table and turns the results into German report lines.
 */
#include "ServerCheck.h"

#include "Pg.h"
#include "ServerBackup.h"
#include "ServerBook.h"
#include "base/Shown.h"
#include "db/Schema.h"
#include "db/journal/BookCheck.h"
#include "db/journal/ChangeJournal.h"
#include "db/journal/JournalTable.h"

#include <QHash>
#include <QLocale>
#include <array>
#include <optional>

namespace ServerCheck
{

namespace
{

using ChangeJournal::Kind;

// Rows per query in both keyset walks; a shorter answer than this means the walk has reached the
// end.
constexpr int Slice = 10000;
// Only this many deviation lines are kept per table; deviationCount keeps counting past it, and
// audit reports the rest as a number.
constexpr int MaxLines = 500;

// A record's last entry: the digest of its state after, or deleted.
struct Last {
    // SHA-256 of the bytes from the entry's afterBegin on, compared later with the digest of the
    // record's stored fields.
    QByteArray digest;
    bool deleted = false;
};

class Collector
{
public:
    explicit Collector(Result& r) : m_r(r) {}
    // Every call counts one deviation, but only the first MaxLines texts are kept.
    void add(const QString& line)
    {
        ++m_r.deviationCount;
        if (m_r.deviations.size() < MaxLines)
            m_r.deviations << line;
    }

private:
    Result& m_r;
};

// Every Storno and the receipt it cancels, as they stand now: their
// amounts cancel to the cent.
void checkStornoPairs(Pg::Connection& c, const TTableDef& def, Collector& found)
{
    // Joins each Storno entry that has a nonzero Bezug with both receipts as they are stored now.
    // A pair whose receipt row is gone drops out of the inner joins and is not checked here.
    const QString table = TServerBook::qualified(def, def.sqlName);
    const Pg::Result pairs =
        c.exec(QStringLiteral(
                   "SELECT p.\"Nr\", p.\"Bezug\", s.\"Brutto\", s.\"Netto\", s.\"Mwst_Euro\", o.\"Brutto\", "
                   "o.\"Netto\", o.\"Mwst_Euro\" FROM %1 p JOIN %2 s ON s.\"Nr\" = p.\"Nr\" JOIN %2 o ON "
                   "o.\"Nr\" = p.\"Bezug\" WHERE p.\"Bezug\" <> 0 AND p.\"Art\" = %3 ORDER BY p.\"Eintrag\"")
                   .arg(TServerBook::qualified(def, QString::fromLatin1(JournalTable::Name)), table)
                   .arg(int(Kind::Storno)));
    for (int row = 0; row < pairs.rows(); ++row) {
        const auto amounts = [&](int first) {
            return std::array<double, 3>{pairs.text(row, first).toDouble(),
                                         pairs.text(row, first + 1).toDouble(),
                                         pairs.text(row, first + 2).toDouble()};
        };
        // An empty list means the amounts cancel; otherwise its items name what differs, joined
        // into one line.
        const QStringList unequal = BookCheck::stornoMismatch(amounts(2), amounts(5));
        if (!unequal.isEmpty())
            found.add(QStringLiteral("Das Storno Quittung Nr. %1 hebt Quittung Nr. %2 nicht auf: %3")
                          .arg(pairs.integer(row, 0))
                          .arg(pairs.integer(row, 1))
                          .arg(unequal.join(QStringLiteral("; "))));
    }
}

} // namespace

// Uses the caller's transaction when the connection is already in one; otherwise it opens its own
// repeatable-read snapshot, so the journal, the records and the head are all read as of one
// moment.
Result run(Pg::Connection& c, const TTableDef& def, const std::vector<BookCheck::Known>& known)
{
    // The hashes the backups knew, as the journal has them now.
    QHash<qint64, QByteArray> atKnown;
    // The keys are the entry counts the backups knew; each value is filled with the stored hash of
    // that entry as the walk passes it.
    for (const BookCheck::Known& k : known)
        atKnown.insert(k.tip.count, {});
    Result result;
    Collector found(result);
    const QString journal = TServerBook::qualified(def, QString::fromLatin1(JournalTable::Name));
    QHash<qint64, Last> last;
    QByteArray hash;
    // Entry numbers must run 1, 2, 3, … without gaps; count is the number of records the journal
    // implies up to the current entry.
    qint64 expected = 1, count = 0;
    QDate fixed;
    QSet<QString> discarded;
    // One snapshot for the journal, the records and the head.
    std::optional<Pg::Transaction> snapshot;
    if (!c.inTransaction())
        snapshot.emplace(c, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    // Keyset paging: each query asks for numbers above the last one seen, so no OFFSET scan is
    // needed.
    for (qint64 after = 0;;) {
        const Pg::Result r =
            c.exec(QStringLiteral("SELECT \"Eintrag\", \"Zeit\", \"Benutzer\", \"Art\", \"Nr\", "
                                  "\"Bestand\", \"Daten\", \"Hash\" FROM %1 WHERE \"Eintrag\" > $1 "
                                  "ORDER BY \"Eintrag\" LIMIT %2")
                       .arg(journal)
                       .arg(Slice),
                   {after});
        for (int i = 0; i < r.rows(); ++i) {
            const qint64 no = r.integer(i, 0);
            // With expected 5: an entry numbered 3 is an invalid number, 6 means "5 fehlt", and 8
            // means "5 bis 7 fehlen". Setting expected = no + 1 afterwards reports each gap only
            // once.
            if (no != expected)
                found.add(
                    no < expected ? QStringLiteral("Protokolleintrag %1 hat eine ungültige Nummer").arg(no)
                    : no == expected + 1
                        ? QStringLiteral("Protokolleintrag %1 fehlt").arg(expected)
                        : QStringLiteral("Die Protokolleinträge %1 bis %2 fehlen").arg(expected).arg(no - 1));
            expected = no + 1;
            const QByteArray bytes = r.bytes(i, 6);
            const QByteArray stored = r.bytes(i, 7);
            const std::optional<ChangeJournal::Head> head = ChangeJournal::readHead(bytes);
            // The entry's plain columns must repeat what its own data says; when the head cannot
            // be read, the entry counts as altered.
            const bool columnsAgree = head && head->number == no && head->time == r.text(i, 1).toUtf8() &&
                                      head->user == r.text(i, 2).toUtf8() &&
                                      qint64(head->kind) == r.integer(i, 3) && head->nr == r.integer(i, 4);
            // Each entry's hash is the SHA-256 over the previous entry's stored hash and its own
            // data bytes.
            if (!columnsAgree || ChangeJournal::sha256(hash, bytes) != stored)
                found.add(QStringLiteral("Protokolleintrag %1 wurde verändert").arg(no));
            // The chain goes on from the stored hash, not the recomputed one, so one altered entry
            // is reported once and not again for every entry after it.
            hash = stored;
            if (const auto k = atKnown.find(no); k != atKnown.end())
                *k = stored;
            if (head) {
                // The running count must equal the Bestand column of each entry.
                count += JournalTable::countChange(head->kind, head->nr);
                if (r.integer(i, 5) != count)
                    found.add(QStringLiteral("Protokolleintrag %1 nennt %2 Datensätze, es sind aber %3")
                                  .arg(no)
                                  .arg(r.integer(i, 5))
                                  .arg(count));
                // A later Festschreibung entry replaces an earlier one, so the last one gives
                // fixedUntil.
                if (head->kind == Kind::Festschreibung)
                    if (const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(bytes))
                        fixed = JournalTable::fixedIn(e->after);
                // The states of backups a restore discarded, as its entry says.
                if (head->kind == Kind::Zurueckspielen)
                    if (const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(bytes))
                        for (const auto& [name, value] : e->after)
                            if (JournalTable::isDiscardedTipsField(name))
                                for (const QString& tip :
                                     value.toString().split(QLatin1Char(';'), Qt::SkipEmptyParts))
                                    discarded.insert(tip);
                // Keeps only each record's latest entry. Entries about no record (Nr 0),
                // Umstellung and Zurueckspielen do not set a record's state.
                if (head->nr != 0 && head->kind != Kind::Umstellung && head->kind != Kind::Zurueckspielen)
                    last[head->nr] =
                        head->kind == Kind::Deleted
                            ? Last{{}, true}
                            : Last{ChangeJournal::sha256(QByteArrayView(bytes).sliced(head->afterBegin)),
                                   false};
            }
            after = no;
        }
        // The last entry number seen; it stays 0 for an empty journal.
        result.entries = after;
        if (r.rows() < Slice)
            break;
    }
    result.newestHash = hash;
    for (const BookCheck::Known& k : known) {
        // Backup tips with no entries, or ones a restore listed as discarded, are not held against
        // the journal.
        if (k.tip.count <= 0 || discarded.contains(JournalTable::tipKey(k.tip)))
            continue;
        // A journal shorter than a backup knew means its newest entries were removed. Otherwise
        // the hash at that count must still be the backup's, and a difference means the journal
        // was rewritten.
        if (result.entries < k.tip.count)
            found.add(QStringLiteral(
                          "Das Änderungsprotokoll endet mit Eintrag %1, die %2 kennt aber %3 Einträge: die "
                          "neuesten Einträge wurden entfernt")
                          .arg(result.entries)
                          .arg(k.source)
                          .arg(k.tip.count));
        else if (atKnown.value(k.tip.count) != k.tip.hash)
            found.add(
                QStringLiteral("Protokolleintrag %1 weicht von der %2 ab: das Protokoll wurde seitdem neu "
                               "geschrieben")
                    .arg(k.tip.count)
                    .arg(k.source));
    }
    result.fixedUntil = fixed;

    // The records, in slices of the key, against their last entries.
    const QString key = Schema::quoted(TServerBook::keyOf(def));
    QSet<qint64> seen;
    // Starts below every possible key so that the first slice begins at the smallest one.
    for (qint64 after = std::numeric_limits<qint64>::min();;) {
        const Pg::Result r =
            c.exec(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 > $1 ORDER BY %1 LIMIT %4")
                       .arg(key, TServerBook::stateColumns(def), TServerBook::qualified(def, def.sqlName))
                       .arg(Slice),
                   {after});
        for (int i = 0; i < r.rows(); ++i) {
            const qint64 nr = r.integer(i, 0);
            // The state is rebuilt as the journal records it, so its digest can equal the one
            // taken from the entry's after part.
            const ChangeJournal::Fields state = TServerBook::stateOf(def, r, i, 1);
            seen.insert(nr);
            const auto it = last.constFind(nr);
            if (it == last.cend())
                found.add(
                    QStringLiteral("%1 steht in keinem Protokolleintrag").arg(BookCheck::subject(def, nr)));
            else if (it->deleted)
                found.add(QStringLiteral("%1 wurde gelöscht und außerhalb von Rendalix wieder angelegt")
                              .arg(BookCheck::subject(def, nr)));
            else if (ChangeJournal::sha256(ChangeJournal::fieldBytes(state)) != it->digest)
                found.add(QStringLiteral("%1 wurde außerhalb von Rendalix geändert")
                              .arg(BookCheck::subject(def, nr)));
            after = nr;
        }
        result.records += r.rows();
        if (r.rows() < Slice)
            break;
    }
    // A record whose last entry is not a deletion but which has no row is missing.
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        if (!it->deleted && !seen.contains(it.key()))
            found.add(QStringLiteral("%1 fehlt").arg(BookCheck::subject(def, it.key())));
    // The number of rows must equal the count the journal adds up to.
    if (result.records != count)
        found.add(QStringLiteral("Die %1 hat %2 Datensätze, das Änderungsprotokoll verzeichnet %3")
                      .arg(Schema::shownTable(def))
                      .arg(result.records)
                      .arg(count));

    // Storno pairs exist only in the receipt table.
    if (def.fileName == Schema::receiptTable().fileName)
        checkStornoPairs(c, def, found);

    // The head must name the same entry count, record count, newest hash and Festschreibung day as
    // the walk found. A null day gives empty text and an invalid QDate, which matches a journal
    // without a Festschreibung.
    const Pg::Result head = c.exec(
        QStringLiteral("SELECT eintraege, bestand, hash, to_char(festgeschrieben_bis, 'YYYY-MM-DD') FROM %1")
            .arg(TServerBook::qualified(def, QStringLiteral("kopf"))));
    if (head.rows() != 1 || head.integer(0, 0) != result.entries || head.integer(0, 1) != count ||
        head.bytes(0, 2) != hash || QDate::fromString(head.text(0, 3), Qt::ISODate) != fixed)
        found.add(QStringLiteral("Der Kopf der %1 stimmt nicht mit ihrem Änderungsprotokoll überein")
                      .arg(Schema::shownTable(def)));
    return result;
}

// Checks every journaled table over one connection. With an empty `backups`, no backup tips are
// compared.
BookAudit::Report audit(const QString& connection, const QString& backups)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    BookAudit::Report report;
    Pg::Connection c(connection);
    report.lines << QStringLiteral("Prüfung des Quittungsbuchs auf dem Server: %1").arg(c.target());
    for (const TTableDef& def : Schema::allTables()) {
        if (!def.journaled)
            continue;
        const Result r = run(c, def,
                             backups.isEmpty() ? std::vector<BookCheck::Known>()
                                               : ServerBackup::recorded(backups, def.fileName));
        // Example: 1 gives "1 Datensatz", and 1234 gives "1.234 Datensätze" in German grouping.
        const auto counted = [&german](qint64 n, const QString& one, const QString& many) {
            return n == 1 ? QStringLiteral("1 ") + one : german.toString(n) + QLatin1Char(' ') + many;
        };
        report.lines << QStringLiteral("%1: %2, %3")
                            .arg(
                                Schema::shownTable(def),
                                counted(r.records, QStringLiteral("Datensatz"), QStringLiteral("Datensätze")),
                                counted(r.entries, QStringLiteral("Protokolleintrag"),
                                        QStringLiteral("Protokolleinträge")));
        if (r.entries > 0)
            report.lines << JournalTable::describe({r.entries, r.newestHash, {}});
        if (r.fixedUntil.isValid())
            report.lines << QStringLiteral("Festgeschrieben bis: %1").arg(Shown::date(r.fixedUntil));
        report.lines << r.deviations;
        // Example: 620 deviations give 500 lines and then "… und 120 weitere Abweichungen".
        if (r.deviationCount > r.deviations.size())
            report.lines << QStringLiteral("… und %1 weitere Abweichungen")
                                .arg(german.toString(r.deviationCount - r.deviations.size()));
        report.deviations += r.deviationCount;
    }
    report.lines
        << (report.deviations == 0
                ? QStringLiteral("Ergebnis: keine Abweichungen. Das Änderungsprotokoll ist lückenlos, und "
                                 "jeder Datensatz entspricht seinem letzten Eintrag.")
                : QStringLiteral("Ergebnis: %1 Abweichungen.").arg(german.toString(report.deviations)));
    return report;
}

} // namespace ServerCheck

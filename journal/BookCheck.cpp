/*
 * Compares a book table with its change journal. full() reads every journal entry in number order
 * and checks the numbering, the hash chain, the agreement of columns and bytes, and the running
 * record count. It then merges each record's last entry with the table's rows to find rows that
 * are missing, unknown, deleted yet present, or changed. quick() does the same for only the newest
 * sixteen entries and the records they touched. Both read inside one ReadTransaction, so the
 * journal and the records belong to one moment. full() collects its lines through a Collector,
 * which counts every deviation but keeps the text of only the first MaxLines.
 */
#include "BookCheck.h"

#include "db/NumText.h"
#include "db/Schema.h"
#include "db/Sqlite.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace BookCheck
{

namespace
{

using ChangeJournal::Fields;
using ChangeJournal::Kind;

QString journalTable()
{
    return Schema::quoted(QString::fromLatin1(JournalTable::Name));
}

// German grouping, so 12345 reads "12.345".
QString number(qint64 n)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(n);
}

// Formats one field's value for a deviation line. Null becomes "(leer)", an ISO date in a date
// field becomes dd.MM.yyyy, a byte array shows its size, and other values go through toString().
QString shown(const TTableDef& def, const QString& field, const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("(leer)");
    const auto f = std::find_if(def.fields.begin(), def.fields.end(),
                                [&field](const TFieldDef& d) { return d.name == field; });
    if (f != def.fields.end() && f->type == ftDate) {
        const QDate d = QDate::fromString(v.toString(), Qt::ISODate);
        if (d.isValid())
            return d.toString(QStringLiteral("dd.MM.yyyy"));
    }
    // Example: 100.5 gives 10050 cents exactly and is shown with two decimals. 0.123 gives 12.3
    // cents, which is not whole, so it is shown as stored.
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // Amounts in whole cents as the receipts show them, others as stored.
        if (std::isfinite(d) && std::abs(d * 100 - std::round(d * 100)) < 1e-6 && std::abs(d) < 1e15)
            return NumText::formatFixed(d, 2);
        return NumText::formatGeneral(d);
    }
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("(%1 Bytes)").arg(v.toByteArray().size());
    return v.toString();
}

// "Brutto 100,00 → 101,00; Name Müller → Mueller"
QString differences(const TTableDef& def, const Fields& recorded, const Fields& now)
{
    // Walks only the fields of `now`. A field absent from `recorded` is compared as null.
    QStringList out;
    for (const auto& [name, value] : now) {
        const auto it = std::find_if(recorded.begin(), recorded.end(),
                                     [&name = name](const auto& p) { return p.first == name; });
        const QVariant old = it != recorded.end() ? it->second : QVariant();
        // The type is compared as well, so an integer 5 and a double 5.0 count as different.
        if (old != value || old.typeId() != value.typeId())
            out << QStringLiteral("%1 %2 → %3").arg(name, shown(def, name, old), shown(def, name, value));
    }
    // With no field apart in value or type, only the way the values are stored differs.
    return out.isEmpty() ? QStringLiteral("Speicherform der Werte") : out.join(QStringLiteral("; "));
}

QString verb(Kind kind)
{
    switch (kind) {
    case Kind::New:
        return QStringLiteral("angelegt");
    case Kind::Changed:
        return QStringLiteral("geändert");
    case Kind::Deleted:
        return QStringLiteral("gelöscht");
    case Kind::Storno:
        return QStringLiteral("als Storno angelegt");
    case Kind::Festschreibung:
        return QStringLiteral("festgeschrieben");
    case Kind::Uebernahme:
        return QStringLiteral("übernommen");
    }
    // Reached only for a kind outside the enum.
    return {};
}

// "am 03.03.2026 um 14:02 von anna", in local time.
QString whenAndWho(const ChangeJournal::Entry& e)
{
    const QDateTime local = e.time.toLocalTime();
    return QStringLiteral("am %1 um %2 von %3")
        .arg(local.toString(QStringLiteral("dd.MM.yyyy")), local.toString(QStringLiteral("HH:mm")), e.user);
}

// Every add() raises deviationCount, but the deviations list stops growing at MaxLines, so a badly
// broken table still yields a bounded list.
class Collector
{
public:
    explicit Collector(Result& r) : m_r(r) {}
    void add(const QString& line)
    {
        ++m_r.deviationCount;
        if (m_r.deviations.size() < MaxLines)
            m_r.deviations << line;
    }

private:
    Result& m_r;
};

// Whether the entry's columns say what its bytes say.
bool columnsAgree(const Sqlite::Statement& s, const ChangeJournal::Head& h)
{
    // Columns 0 to 4 are Eintrag, Zeit, Benutzer, Art and Nr as the queries select them. Art and
    // Nr must also be stored as integers, so a text "3" disagrees even where int64() reads 3.
    return s.int64(0) == h.number && s.value(1).toString().toUtf8() == h.time &&
           s.value(2).toString().toUtf8() == h.user && s.int64(3) == qint64(h.kind) && s.int64(4) == h.nr &&
           s.columnType(3) == SQLITE_INTEGER && s.columnType(4) == SQLITE_INTEGER;
}

// Looks an entry up by its number. Gives nullopt when no row has that number, and otherwise
// whatever ChangeJournal::parse makes of the bytes.
std::optional<ChangeJournal::Entry> entry(sqlite3* db, qint64 number)
{
    Sqlite::Statement s(
        db, QStringLiteral("SELECT \"Daten\" FROM %1 WHERE \"Eintrag\" = ?1").arg(journalTable()));
    s.bindInt64(1, number);
    if (!s.step())
        return std::nullopt;
    return ChangeJournal::parse(s.value(0).toByteArray());
}

// A read transaction of its own, unless the connection is in one.
class ReadTransaction
{
public:
    // Begins a transaction only when the connection is in autocommit. Inside a caller's
    // transaction it reads within that one and leaves it alone.
    explicit ReadTransaction(sqlite3* db) : m_db(db), m_began(sqlite3_get_autocommit(db) != 0)
    {
        if (m_began)
            Sqlite::execute(db, QStringLiteral("BEGIN"));
    }
    ~ReadTransaction()
    {
        // Commits only the transaction it began, and only while it is still open.
        if (m_began && !sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* m_db;
    bool m_began;
};

using Digest = std::array<char, 32>;

// Keeps the 32 bytes of the SHA-256 in a fixed array, so each Last stays small and compares
// directly.
Digest digestOf(const QByteArray& bytes)
{
    const QByteArray h = ChangeJournal::sha256(bytes);
    Digest d{};
    std::memcpy(d.data(), h.constData(), d.size());
    return d;
}

// The last entry a record has.
struct Last {
    // One per journal entry that names a record. After the collapse below, there is one per
    // record, holding its newest entry.
    qint64 nr;
    qint64 entry;
    Kind kind;
    Digest after; // of the fields after, as their canonical bytes
};

} // namespace

QString subject(const TTableDef& def, qint64 nr)
{
    // The receipt table is told apart by its file name; rows of any other table are called
    // Ausstellerzeile.
    if (def.fileName == Schema::receiptTable().fileName)
        return QStringLiteral("Quittung Nr. %1").arg(nr);
    return QStringLiteral("Ausstellerzeile %1").arg(nr);
}

Result full(sqlite3* db, const TTableDef& def, const std::optional<Known>& known)
{
    Result r;
    Collector found(r);
    // Without a journal the result holds this one deviation, with entries and records left at
    // zero.
    r.hasJournal = JournalTable::present(db);
    if (!r.hasJournal) {
        found.add(QStringLiteral("Die Tabelle '%1' hat kein Änderungsprotokoll").arg(def.fileName));
        return r;
    }
    // The journal and the records of one moment.
    const ReadTransaction moment(db);

    std::vector<Last> lasts;
    {
        Sqlite::Statement s(db,
                            QStringLiteral("SELECT \"Eintrag\", \"Zeit\", \"Benutzer\", \"Art\", \"Nr\", "
                                           "\"Bestand\", \"Daten\", \"Hash\" FROM %1 ORDER BY \"Eintrag\"")
                                .arg(journalTable()));
        QByteArray previous;
        // `expected` is the next number due, and `count` is the running number of records the
        // entries add up to.
        qint64 expected = 1, count = 0;
        while (s.step()) {
            const qint64 no = s.int64(0);
            // Example: with 5 due, entry 7 reports "Die Protokolleinträge 5 bis 6 fehlen", and
            // entry 6 reports "Protokolleintrag 5 fehlt".
            if (no > expected)
                found.add(
                    no == expected + 1
                        ? QStringLiteral("Protokolleintrag %1 fehlt").arg(expected)
                        : QStringLiteral("Die Protokolleinträge %1 bis %2 fehlen").arg(expected).arg(no - 1));
            else if (no < expected) // only before the first: numbers below 1
                found.add(QStringLiteral("Protokolleintrag %1 hat eine ungültige Nummer").arg(no));
            const QByteArray data = s.value(6).toByteArray();
            const QByteArray hash = s.value(7).toByteArray();
            const std::optional<ChangeJournal::Head> head = ChangeJournal::readHead(data);
            // After a gap the entry chains to one that is gone: only the gap
            // is named, and the count goes on from what the entry says.
            const bool gap = no != expected;
            // Altered when the head cannot be read, when the stored hash does not chain on from
            // the previous entry's, or when the columns disagree with the bytes. The chain is not
            // checked across a gap, because the previous entry is missing.
            bool altered =
                !head || (!gap && ChangeJournal::sha256(previous, data) != hash) || !columnsAgree(s, *head);
            if (head) {
                // Each readable entry moves the running count by what JournalTable::countChange
                // gives for its kind and record.
                count += JournalTable::countChange(head->kind, head->nr);
                // An entry with Nr 0 concerns no record. For the others, the digest covers the
                // bytes from afterBegin to the end, that is, the fields after the change.
                if (head->nr != 0)
                    lasts.push_back({head->nr, no, head->kind, digestOf(data.mid(head->afterBegin))});
            }
            // After a gap the count restarts from the entry's own Bestand column.
            if (gap)
                count = s.int64(5);
            // Bestand must equal the count the entries add up to so far.
            altered = altered || s.int64(5) != count;
            if (altered) {
                found.add(QStringLiteral("Protokolleintrag %1 wurde verändert").arg(no));
                count = s.int64(5); // the entries after it are counted from what it says
            }
            // The next entry is checked against what was recorded, so that
            // one changed entry is named once.
            previous = hash;
            // The max keeps `expected` from falling when an entry's number is below it.
            expected = std::max(expected, no + 1);
            ++r.entries;
        }
        // The newest stored hash, or empty for an empty journal.
        r.newestHash = previous;
        // A tip count of 0 means nothing is known, so nothing is compared. `newest` is the highest
        // number seen, or 0 when the journal is empty.
        if (known && known->tip.count > 0) {
            const qint64 newest = expected - 1;
            // Example: the source knows 120 entries but the journal ends at 118, so entries were
            // taken off the end.
            if (newest < known->tip.count)
                found.add(QStringLiteral("Das Änderungsprotokoll endet mit Eintrag %1, %2 kennt aber %3 "
                                         "Einträge: die neuesten Einträge wurden entfernt")
                              .arg(newest)
                              .arg(known->source)
                              .arg(known->tip.count));
            else {
                Sqlite::Statement at(
                    db, QStringLiteral("SELECT \"Hash\" FROM %1 WHERE \"Eintrag\" = ?1").arg(journalTable()));
                at.bindInt64(1, known->tip.count);
                // A missing entry at the known number counts as rewritten too.
                if (!at.step() || at.value(0).toByteArray() != known->tip.hash)
                    found.add(QStringLiteral("Protokolleintrag %1 weicht von %2 ab: das Protokoll wurde "
                                             "seitdem neu geschrieben")
                                  .arg(known->tip.count)
                                  .arg(known->source));
            }
        }
    }

    // The last entry of each record, in the order of the numbers.
    std::stable_sort(lasts.begin(), lasts.end(), [](const Last& a, const Last& b) { return a.nr < b.nr; });
    std::vector<Last> last;
    last.reserve(lasts.size());
    // The sort was stable, so entries of one record stay in journal order and the last one
    // assigned is its newest.
    for (const Last& l : lasts) {
        if (!last.empty() && last.back().nr == l.nr)
            last.back() = l;
        else
            last.push_back(l);
    }
    // The per-entry list is no longer needed and its memory is released before the table is read.
    lasts.clear();
    lasts.shrink_to_fit();

    // A record without a row is expected only when its last entry deleted it.
    const auto missing = [&](const Last& l) {
        if (l.kind == Kind::Deleted)
            return;
        const std::optional<ChangeJournal::Entry> e = entry(db, l.entry);
        found.add(e ? QStringLiteral("%1 fehlt (zuletzt %2 %3)")
                          .arg(subject(def, l.nr), verb(e->kind), whenAndWho(*e))
                    : QStringLiteral("%1 fehlt").arg(subject(def, l.nr)));
    };
    // The merge takes column 0 as the record's number and needs it to rise along with rowid, the
    // way `last` rises by nr.
    Sqlite::Statement rows(db, JournalTable::stateQuery(def, QStringLiteral("ORDER BY rowid")));
    size_t j = 0;
    while (rows.step()) {
        ++r.records;
        const qint64 nr = rows.int64(0);
        // Every journaled record numbered below this row has no row of its own.
        for (; j < last.size() && last[j].nr < nr; ++j)
            missing(last[j]);
        // A row the journal never mentions.
        if (j == last.size() || last[j].nr != nr) {
            found.add(
                QStringLiteral("%1 ist dem Änderungsprotokoll unbekannt: sie wurde außerhalb von Rendalix "
                               "angelegt")
                    .arg(subject(def, nr)));
            continue;
        }
        const Last& l = last[j++];
        // The journal last deleted this record, yet its row is there.
        if (l.kind == Kind::Deleted) {
            const std::optional<ChangeJournal::Entry> e = entry(db, l.entry);
            found.add(QStringLiteral("%1 wurde %2 gelöscht und außerhalb von Rendalix wieder angelegt")
                          .arg(subject(def, nr), e ? whenAndWho(*e) : QString()));
            continue;
        }
        const Fields now = JournalTable::stateOf(rows, def);
        // Matches when the row's canonical field bytes hash to what the last entry recorded.
        if (digestOf(ChangeJournal::fieldBytes(now)) == l.after)
            continue;
        // The entry is read again only here, for the field-by-field text. An unreadable entry
        // leaves "?".
        const std::optional<ChangeJournal::Entry> e = entry(db, l.entry);
        found.add(QStringLiteral("%1 wurde außerhalb von Rendalix geändert: %2")
                      .arg(subject(def, nr), e ? differences(def, e->after, now) : QStringLiteral("?")));
    }
    // Journaled records above the last row have no rows either.
    for (; j < last.size(); ++j)
        missing(last[j]);
    return r;
}

QStringList quick(sqlite3* db, const TTableDef& def)
{
    // Reads one entry more than it checks: the oldest one read only supplies the hash that the
    // next one chains to.
    constexpr int Newest = 16;
    QStringList out;
    if (!JournalTable::present(db))
        return out;
    const ReadTransaction moment(db);
    qint64 recordCount = 0;
    {
        Sqlite::Statement count(db,
                                QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(def.sqlName)));
        // count(*) always yields exactly one row.
        count.step();
        recordCount = count.int64(0);
    }
    struct Row {
        qint64 no, count;
        QByteArray data, hash;
        std::optional<ChangeJournal::Head> head;
        bool agree;
    };
    std::vector<Row> newest;
    {
        Sqlite::Statement s(db,
                            QStringLiteral("SELECT \"Eintrag\", \"Zeit\", \"Benutzer\", \"Art\", \"Nr\", "
                                           "\"Bestand\", \"Daten\", \"Hash\" FROM %1 ORDER BY \"Eintrag\" "
                                           "DESC LIMIT %2")
                                .arg(journalTable())
                                .arg(Newest + 1));
        while (s.step()) {
            Row row{s.int64(0), s.int64(5), s.value(6).toByteArray(), s.value(7).toByteArray(), {}, false};
            row.head = ChangeJournal::readHead(row.data);
            row.agree = row.head && columnsAgree(s, *row.head);
            newest.push_back(std::move(row));
        }
    }
    // No entries at all is a deviation only when the table has records.
    if (newest.empty()) {
        if (recordCount > 0)
            out << QStringLiteral("Die Tabelle '%1' hat %2 Datensätze, ihr Änderungsprotokoll ist aber leer")
                       .arg(def.fileName, number(recordCount));
        return out;
    }
    // Oldest first from here on.
    std::reverse(newest.begin(), newest.end());
    // The oldest of them only gives the hash the next one chains to.
    const bool fromFirst = newest.front().no == 1 && newest.size() <= Newest;
    for (size_t i = 0; i < newest.size(); ++i) {
        const Row& row = newest[i];
        const bool checkable = i > 0 || fromFirst;
        if (!checkable)
            continue;
        const QByteArray previous = i > 0 ? newest[i - 1].hash : QByteArray();
        // A jump in the numbers among the newest entries also counts as altered.
        const bool follows = i == 0 || row.no == newest[i - 1].no + 1;
        if (!follows || !row.agree || ChangeJournal::sha256(previous, row.data) != row.hash)
            out << QStringLiteral("Protokolleintrag %1 wurde verändert").arg(row.no);
    }
    // The newest entry's Bestand must equal the table's record count.
    if (newest.back().count != recordCount)
        out << QStringLiteral("Die Tabelle '%1' hat %2 Datensätze, das Änderungsprotokoll verzeichnet %3")
                   .arg(def.fileName, number(recordCount), number(newest.back().count));
    // The records the newest entries changed, each as its newest entry left it.
    QList<qint64> seen;
    Sqlite::Statement record(db, JournalTable::stateQuery(def, QStringLiteral("WHERE rowid = ?1")));
    // Newest first, so each record is judged by its newest entry and skipped after that.
    for (auto it = newest.rbegin(); it != newest.rend(); ++it) {
        if (!it->head || it->head->nr == 0 || seen.contains(it->head->nr))
            continue;
        const qint64 nr = it->head->nr;
        seen << nr;
        // One prepared statement serves every record, and it is reset before each new binding.
        record.reset();
        record.bindInt64(1, nr);
        const bool present = record.step();
        // The full entry is parsed only now, for its fields and its user. An entry whose head
        // reads but whose body does not is passed over.
        const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(it->data);
        if (!e)
            continue;
        if (e->kind == Kind::Deleted) {
            if (present)
                out << QStringLiteral("%1 wurde %2 gelöscht und außerhalb von Rendalix wieder angelegt")
                           .arg(subject(def, nr), whenAndWho(*e));
        } else if (!present) {
            out << QStringLiteral("%1 fehlt (zuletzt %2 %3)")
                       .arg(subject(def, nr), verb(e->kind), whenAndWho(*e));
        } else if (const Fields now = JournalTable::stateOf(record, def);
                   ChangeJournal::fieldBytes(now) != ChangeJournal::fieldBytes(e->after)) {
            // Unlike full(), this compares the canonical field bytes themselves, not digests.
            out << QStringLiteral("%1 wurde außerhalb von Rendalix geändert: %2")
                       .arg(subject(def, nr), differences(def, e->after, now));
        }
    }
    return out;
}

} // namespace BookCheck

/*
 * Checks a table of a book against its change journal. full() reads the whole journal in slices
 * through JournalPass, which checks each entry's numbering, hash chain, columns, reference and
 * stated record count, and notes which record each entry touched. It then reads the records in
 * rowid order and merges them with the last entry of each record, comparing digests of canonical
 * field bytes. Entries saved during that read (the tail) may explain a mismatch; the rest are read
 * again and described by recordDeviation(). quick() checks only the newest entries and the records
 * they touched, in one read transaction, and every deviation of full() goes through Collector into
 * the Result.
 */
#include "BookCheck.h"

#include "base/Shown.h"

#include "JournalText.h"

#include "db/NumText.h"
#include "db/Schema.h"
#include "db/Sqlite.h"

#include <QLocale>
#include <QMultiHash>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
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

QString number(qint64 n)
{
    // German grouping, e.g. 1234567 gives "1.234.567".
    return QLocale(QLocale::German, QLocale::Germany).toString(n);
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
    case Kind::Zurueckspielen:
        return QStringLiteral("zurückgespielt");
    case Kind::Umstellung:
        return QStringLiteral("umgestellt");
    }
    // Reached only for a value outside the listed kinds; the caller then gets an empty verb.
    return {};
}

// "am 03.03.2026 um 14:02 von anna", in local time.
QString whenAndWho(const ChangeJournal::Entry& e)
{
    const QDateTime local = e.time.toLocalTime();
    return QStringLiteral("am %1 um %2 von %3")
        .arg(Shown::date(local.date()), local.toString(QStringLiteral("HH:mm")), e.user);
}

class Collector
{
public:
    explicit Collector(Result& r) : m_r(r) {}
    // Counts every deviation, but keeps the text of at most MaxLines of them, so deviationCount
    // can exceed deviations.size().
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
// Whether an entry's columns (Eintrag, Zeit, Benutzer, Art, Nr first in the
// row) say what its bytes say.
bool columnsAgree(sqlite3_stmt* s, const ChangeJournal::Head& h)
{
    const auto text = [s](int col) {
        return QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                              sqlite3_column_bytes(s, col));
    };
    // The integer checks on Art and Nr come first, so that a text or null in those columns counts
    // as a mismatch rather than being converted to a number.
    return sqlite3_column_int64(s, 0) == h.number && sqlite3_column_type(s, 3) == SQLITE_INTEGER &&
           sqlite3_column_type(s, 4) == SQLITE_INTEGER && sqlite3_column_int64(s, 3) == qint64(h.kind) &&
           sqlite3_column_int64(s, 4) == h.nr && text(1) == h.time && text(2) == h.user;
}

// The entry with the given number, or nothing when no row has it; what parse() gives for bytes it
// cannot read is passed through unchanged.
std::optional<ChangeJournal::Entry> entry(sqlite3* db, qint64 number)
{
    Sqlite::Statement s(
        db, QStringLiteral("SELECT \"Daten\" FROM %1 WHERE \"Eintrag\" = ?1").arg(journalTable()));
    s.bindInt64(1, number);
    if (!s.step())
        return std::nullopt;
    return ChangeJournal::parse(s.value(0).toByteArray());
}

using Digest = std::array<char, 32>;

Digest digestOf(QByteArrayView bytes)
{
    Digest d{};
    // One 32-byte SHA-256 over the bytes, with an empty second part.
    ChangeJournal::sha256(bytes, {}, reinterpret_cast<unsigned char*>(d.data()));
    return d;
}

// The last entry a record has.
struct Last {
    // The record's number; 0 marks an entry that concerns no record, and such entries are never
    // kept.
    qint64 nr;
    qint64 entry;
    Kind kind;
    // Compared with the digest of the record as StateEncoder reads it, so both sides must come
    // from the same byte layout.
    Digest after; // of the fields after, as their canonical bytes
};

// Rows per read transaction of a pass: a few milliseconds of reading and
// hashing in an optimised build, well within the second a save waits for
// a reader even in a slow one.
constexpr int Slice = 5000;

// A record's fields as their canonical bytes, straight from the statement
// that stateQuery() made, without converting a value: equal to
// fieldBytes(stateOf(…)) wherever texts are valid UTF-8.
class StateEncoder
{
public:
    explicit StateEncoder(const TTableDef& def)
    {
        // Each name is prepared once as a 4-byte big-endian length followed by its UTF-8, e.g.
        // "Netto" becomes 00 00 00 05 then the five letters.
        for (const TFieldDef& f : def.fields) {
            QByteArray name;
            const QByteArray utf8 = f.name.toUtf8();
            putInt(name, quint64(utf8.size()), 4);
            name += utf8;
            m_names.push_back(name);
            // A field with since > 0 was added later: while it is NULL it is left out, just as an
            // entry written before it existed lacks it.
            m_later.push_back(f.since > 0);
        }
    }
    void encode(sqlite3_stmt* s, QByteArray& out) const
    {
        // resize(0) keeps the buffer's room, so encoding one row after another does not
        // reallocate.
        out.resize(0);
        quint32 count = 0;
        // The count is written before the fields, so it has to leave out the same later fields
        // that are skipped below.
        for (int i = 0; i < int(m_names.size()); ++i)
            count += !m_later[size_t(i)] || sqlite3_column_type(s, i + 1) != SQLITE_NULL;
        put(out, count);
        for (int i = 0; i < int(m_names.size()); ++i) {
            // Column 0 of the state query is the rowid, so field i is column i + 1.
            const int col = i + 1;
            if (m_later[size_t(i)] && sqlite3_column_type(s, col) == SQLITE_NULL)
                continue;
            out.append(m_names[size_t(i)]);
            switch (sqlite3_column_type(s, col)) {
            case SQLITE_NULL:
                // Tags: 0 null, 1 integer, 2 real, 3 text, 4 blob; integers and the bits of a real
                // are written as 8 big-endian bytes, texts and blobs as a 4-byte big-endian length
                // followed by the bytes.
                out.append(char(0));
                break;
            case SQLITE_INTEGER:
                out.append(char(1));
                put(out, quint64(sqlite3_column_int64(s, col)));
                break;
            case SQLITE_FLOAT: {
                out.append(char(2));
                const double d = sqlite3_column_double(s, col);
                quint64 bits = 0;
                std::memcpy(&bits, &d, sizeof bits);
                put(out, bits);
                break;
            }
            case SQLITE_BLOB: {
                out.append(char(4));
                const char* p = static_cast<const char*>(sqlite3_column_blob(s, col));
                const int n = sqlite3_column_bytes(s, col);
                put(out, quint32(n));
                out.append(p, n);
                break;
            }
            default: {
                out.append(char(3));
                const char* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
                const int n = sqlite3_column_bytes(s, col);
                put(out, quint32(n));
                out.append(p, n);
                break;
            }
            }
        }
    }

private:
    template <typename T> static void put(QByteArray& out, T v)
    {
        const T big = qToBigEndian(v);
        out.append(reinterpret_cast<const char*>(&big), sizeof big);
    }
    static void putInt(QByteArray& out, quint64 v, int bytes)
    {
        // Writes the lowest `bytes` bytes of v, most significant first.
        for (int i = bytes - 1; i >= 0; --i)
            out += char((v >> (8 * i)) & 0xFF);
    }
    std::vector<QByteArray> m_names;
    // Each flag belongs to the name at the same index in m_names.
    std::vector<bool> m_later; // left out while empty
};

// The journal read front to back, slice by slice; run() again goes on
// where the last run ended.
class JournalPass
{
public:
    explicit JournalPass(sqlite3* db)
        : m_db(db),
          m_slice(db,
                  QStringLiteral("SELECT \"Eintrag\", \"Zeit\", \"Benutzer\", \"Art\", \"Nr\", \"Bestand\", "
                                 "\"Daten\", \"Hash\", \"Bezug\" FROM %1 WHERE \"Eintrag\" > ?1 ORDER BY "
                                 "\"Eintrag\" LIMIT %2")
                      .arg(journalTable())
                      .arg(Slice))
    {
    }

    // False when `goOn` said to stop.
    bool run(Collector& found, const std::function<bool()>& goOn)
    {
        // Slices follow one another until one comes back empty; `goOn` is asked only after a slice
        // that read something.
        for (bool more = true; more;) {
            {
                const Sqlite::Transaction slice(m_db);
                // Each slice is reset both before binding and again before its transaction ends,
                // so the statement does not keep a read open past the slice.
                m_slice.reset();
                // The first run binds the smallest qint64, so it starts at the first entry; later
                // runs continue after the last number read.
                m_slice.bindInt64(1, m_read);
                more = false;
                while (m_slice.step()) {
                    more = true;
                    take(found);
                }
                m_slice.reset();
            }
            if (more && !goOn())
                return false;
        }
        return true;
    }

    void readDiscarded()
    {
        const Sqlite::Transaction moment(m_db);
        m_discarded = JournalTable::discardedTips(m_db);
    }

    // The highest number read so far; 0 before any entry has been read.
    qint64 newest() const { return m_expected - 1; }
    qint64 entries() const { return m_entries; }
    const QDate& fixedUntil() const { return m_fixedUntil; }
    // The hash as stored in the newest entry read, whether or not that entry chained correctly.
    const QByteArray& newestHash() const { return m_previous; }

    // The last entry of each record, in the order of the numbers.
    std::vector<Last> takeLastOfEachRecord()
    {
        std::vector<Last> all = std::move(m_lasts);
        m_lasts.clear();
        // The sort is stable, so entries of one record stay in the order they were read and the
        // last of each group is its newest; the result is sorted by nr, which the merge with the
        // records and the lower_bound in full() rely on.
        std::stable_sort(all.begin(), all.end(), [](const Last& a, const Last& b) { return a.nr < b.nr; });
        std::vector<Last> out;
        out.reserve(all.size());
        for (const Last& l : all) {
            if (!out.empty() && out.back().nr == l.nr)
                out.back() = l;
            else
                out.push_back(l);
        }
        return out;
    }
    // The entries read after `number`.
    std::vector<Last> takeTail(qint64 number)
    {
        // Called after takeLastOfEachRecord(), so m_lasts holds only what later runs read; the
        // number filter drops what was read before the records.
        std::vector<Last> out;
        for (const Last& l : m_lasts)
            if (l.entry > number)
                out.push_back(l);
        m_lasts.clear();
        return out;
    }

    void compareWith(const Known& known, Collector& found)
    {
        // A count of 0 or less means nothing is known to compare with.
        if (known.tip.count <= 0)
            return;
        // A state a restore discarded, as its entry says.
        if (m_discarded.contains(JournalTable::tipKey(known.tip)))
            return;
        // The source knows more entries than the journal now has, e.g. it knows 120 while the
        // journal ends at 100.
        if (newest() < known.tip.count) {
            found.add(QStringLiteral("Das Änderungsprotokoll endet mit Eintrag %1, die %2 kennt aber %3 "
                                     "Einträge: die neuesten Einträge wurden entfernt")
                          .arg(newest())
                          .arg(known.source)
                          .arg(known.tip.count));
            return;
        }
        const Sqlite::Transaction moment(m_db);
        Sqlite::Statement at(
            m_db, QStringLiteral("SELECT \"Hash\" FROM %1 WHERE \"Eintrag\" = ?1").arg(journalTable()));
        at.bindInt64(1, known.tip.count);
        // A missing row and a different hash both mean the entry the source knew is no longer the
        // one stored.
        if (!at.step() || at.value(0).toByteArray() != known.tip.hash)
            found.add(
                QStringLiteral("Protokolleintrag %1 weicht von der %2 ab: das Protokoll wurde seitdem neu "
                               "geschrieben")
                    .arg(known.tip.count)
                    .arg(known.source));
    }

private:
    void take(Collector& found)
    {
        const Sqlite::Statement& s = m_slice;
        const qint64 no = s.int64(0);
        // Recorded first, so that the next slice and the tail continue after this entry even if it
        // is reported as faulty.
        m_read = no;
        ++m_entries;
        // fromRawData does not copy: data and hash are valid only until the statement steps again.
        const auto blob = [&s](int col) {
            return QByteArray::fromRawData(static_cast<const char*>(sqlite3_column_blob(s.handle(), col)),
                                           sqlite3_column_bytes(s.handle(), col));
        };
        const QByteArray data = blob(6);
        const QByteArray hash = blob(7);
        // For example, with 5 expected, number 6 reports entry 5 as missing and number 8 reports
        // entries 5 to 7; a number below the expected one, such as 0 before entry 1, is called
        // invalid.
        if (no != m_expected)
            found.add(
                no < m_expected ? QStringLiteral("Protokolleintrag %1 hat eine ungültige Nummer").arg(no)
                : no == m_expected + 1
                    ? QStringLiteral("Protokolleintrag %1 fehlt").arg(m_expected)
                    : QStringLiteral("Die Protokolleinträge %1 bis %2 fehlen").arg(m_expected).arg(no - 1));
        // After a gap the entry chains to one that is gone: only the gap is
        // named, and the count goes on from what the entry says.
        const bool gap = no != m_expected;
        const std::optional<ChangeJournal::Head> head = ChangeJournal::readHead(data);
        // The chain is not checked after a gap, since the predecessor the entry was hashed with is
        // gone.
        bool altered = !head || (!gap && !chains(data, hash)) || !columnsAgree(m_slice.handle(), *head) ||
                       !refersRightly(*head, data);
        // A Festschreibung sets the date from the values of its fields after; with several fields,
        // the last one read wins.
        if (head && head->kind == Kind::Festschreibung)
            if (const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(data))
                for (const auto& [name, value] : e->after)
                    m_fixedUntil = QDate::fromString(value.toString(), Qt::ISODate);
        if (head) {
            // The running count follows each entry's change to the number of records and must
            // equal the count the entry states in column 5.
            m_count += JournalTable::countChange(head->kind, head->nr);
            if (head->nr != 0)
                m_lasts.push_back(
                    {head->nr, no, head->kind, digestOf(QByteArrayView(data).sliced(head->afterBegin))});
        }
        // After a gap the count is taken from the entry, since the changes of the missing entries
        // are unknown.
        if (gap)
            m_count = s.int64(5);
        altered = altered || s.int64(5) != m_count;
        if (altered) {
            found.add(QStringLiteral("Protokolleintrag %1 wurde verändert").arg(no));
            // Resynchronising here means one wrong count is reported once, not again for every
            // later entry.
            m_count = s.int64(5); // the entries after it are counted from what it says
        }
        // The next entry is checked against what was recorded, so that one
        // changed entry is named once.
        m_previous.resize(0); // keeps its room
        m_previous.append(hash.data(), hash.size());
        // max() keeps a number below the expected one from moving the expectation back.
        m_expected = std::max(m_expected, no + 1);
    }

    // Whether the entry's hash is the one its bytes and its predecessor give.
    bool chains(QByteArrayView data, QByteArrayView hash) const
    {
        unsigned char digest[32];
        // The first entry chains to an empty predecessor, since m_previous starts empty.
        ChangeJournal::sha256(m_previous, data, digest);
        return hash.size() == 32 && std::memcmp(digest, hash.data(), 32) == 0;
    }

    // A Storno's reference is the number its state before names; no other
    // entry has one.
    bool refersRightly(const ChangeJournal::Head& h, const QByteArray& data) const
    {
        sqlite3_stmt* s = m_slice.handle();
        // Column 8 is the reference; anything but an integer there counts as wrong.
        if (sqlite3_column_type(s, 8) != SQLITE_INTEGER)
            return false;
        const qint64 reference = sqlite3_column_int64(s, 8);
        if (h.kind != Kind::Storno)
            return reference == 0;
        const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(data);
        if (!e)
            return false;
        // The reference must be non-zero and equal to the Nr in the Storno's state before; a
        // Storno without such a field fails.
        for (const auto& [name, value] : e->before)
            if (name == QLatin1String("Nr"))
                return reference != 0 && value.toLongLong() == reference;
        return false;
    }

    sqlite3* m_db;
    Sqlite::Statement m_slice;
    qint64 m_read = std::numeric_limits<qint64>::min();
    qint64 m_expected = 1;
    qint64 m_count = 0;
    qint64 m_entries = 0;
    QByteArray m_previous;
    std::vector<Last> m_lasts;
    QDate m_fixedUntil;
    QSet<QString> m_discarded;
};

// What a record says against its last entry (none: the journal does not
// know it); nothing when they agree. `row`: the record as stateQuery() read
// it, null when the table does not have it.
std::optional<QString> recordDeviation(const TTableDef& def, qint64 nr, const ChangeJournal::Entry* last,
                                       const Sqlite::Statement* row)
{
    // Neither an entry nor a record: nothing ever existed under this number.
    if (!last) {
        if (!row)
            return std::nullopt;
        return QStringLiteral(
                   "%1 ist dem Änderungsprotokoll unbekannt: sie wurde außerhalb von Rendalix angelegt")
            .arg(subject(def, nr));
    }
    // A deleted record that is absent agrees; one that is present again was created without an
    // entry.
    if (last->kind == Kind::Deleted) {
        if (!row)
            return std::nullopt;
        return QStringLiteral("%1 wurde %2 gelöscht und außerhalb von Rendalix wieder angelegt")
            .arg(subject(def, nr), whenAndWho(*last));
    }
    if (!row)
        return QStringLiteral("%1 fehlt (zuletzt %2 %3)")
            .arg(subject(def, nr), verb(last->kind), whenAndWho(*last));
    const Fields now = JournalTable::stateOf(*row, def);
    // Compared as canonical bytes, so two values that convert to the same text still differ if
    // their types differ.
    if (ChangeJournal::fieldBytes(now) == ChangeJournal::fieldBytes(last->after))
        return std::nullopt;
    return QStringLiteral("%1 wurde außerhalb von Rendalix geändert: %2")
        .arg(subject(def, nr), JournalText::differences(def, last->after, now));
}

// Every Storno and the receipt it cancels, as they stand now: their
// amounts cancel to the cent. A pair that no longer does is named, however
// it came about.
void checkStornoPairs(sqlite3* db, Collector& found)
{
    const Sqlite::Transaction moment(db);
    // Each pair is the Storno receipt's Nr and the Nr in its reference, taken from the journal in
    // entry order.
    Sqlite::Statement pairs(db, QStringLiteral("SELECT \"Nr\", \"Bezug\" FROM %1 WHERE \"Bezug\" <> 0 AND "
                                               "\"Art\" = %2 ORDER BY \"Eintrag\"")
                                    .arg(journalTable())
                                    .arg(int(Kind::Storno)));
    Sqlite::Statement amounts(
        db, QStringLiteral("SELECT \"Brutto\", \"Netto\", \"Mwst_Euro\" FROM %1 WHERE rowid = ?1")
                .arg(Schema::quoted(Schema::receiptTable().sqlName)));
    // Reads the three amounts of one receipt by rowid; a receipt that does not exist gives
    // nothing.
    const auto read = [&amounts](qint64 nr) -> std::optional<std::array<double, 3>> {
        amounts.reset();
        amounts.bindInt64(1, nr);
        if (!amounts.step())
            return std::nullopt;
        std::array<double, 3> a{};
        for (int i = 0; i < 3; ++i)
            a[size_t(i)] = amounts.value(i).toDouble();
        return a;
    };
    while (pairs.step()) {
        const qint64 storno = pairs.int64(0), original = pairs.int64(1);
        const auto s = read(storno);
        const auto o = read(original);
        if (!s || !o)
            continue; // a receipt that is missing is named as such
        const QStringList unequal = stornoMismatch(*s, *o);
        if (!unequal.isEmpty())
            found.add(QStringLiteral("Das Storno Quittung Nr. %1 hebt Quittung Nr. %2 nicht auf: %3")
                          .arg(storno)
                          .arg(original)
                          .arg(unequal.join(QStringLiteral("; "))));
    }
}

} // namespace

QStringList stornoMismatch(const std::array<double, 3>& storno, const std::array<double, 3>& original)
{
    static const char* const amountFields[] = {"Brutto", "Netto", "MwSt EUR"}; // as the receipt names them
    const QLocale german(QLocale::German, QLocale::Germany);
    QStringList unequal;
    // Amounts are compared in whole cents: a Storno of -12.34 against 12.34 gives -1234 + 1234 =
    // 0, while -12.34 against 12.35 leaves 1 and is named as "Brutto -12,34 gegen 12,35".
    for (size_t i = 0; i < 3; ++i)
        if (std::llround(storno[i] * 100) + std::llround(original[i] * 100) != 0)
            unequal << QStringLiteral("%1 %2 gegen %3")
                           .arg(QString::fromLatin1(amountFields[i]), german.toString(storno[i], 'f', 2),
                                german.toString(original[i], 'f', 2));
    return unequal;
}

QString subject(const TTableDef& def, qint64 nr)
{
    // Any table other than the receipt table is named as an issuer line.
    if (def.fileName == Schema::receiptTable().fileName)
        return QStringLiteral("Quittung Nr. %1").arg(nr);
    return QStringLiteral("Ausstellerzeile %1").arg(nr);
}

Result full(sqlite3* db, const TTableDef& def, const std::vector<Known>& known, const Progress& progress)
{
    Result r;
    Collector found(r);
    {
        const Sqlite::Transaction moment(db);
        // Only checks whether the journal exists.
        r.hasJournal = JournalTable::present(db);
    }
    if (!r.hasJournal) {
        const Sqlite::Transaction moment(db);
        Sqlite::Statement count(db,
                                QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(def.sqlName)));
        // Without a journal there is nothing to check against; the record count is still reported.
        r.records = count.step() ? count.int64(0) : 0;
        found.add(QStringLiteral("Die %1 hat kein Änderungsprotokoll").arg(Schema::shownTable(def)));
        return r;
    }
    {
        const Sqlite::Transaction moment(db);
        QStringList layout;
        JournalTable::layoutProblems(db, layout);
        // A layout deviation is reported, but the check goes on.
        if (!layout.isEmpty())
            found.add(QStringLiteral("Das Änderungsprotokoll der %1 hat ein anderes Format: %2")
                          .arg(Schema::shownTable(def), layout.join(QStringLiteral("; "))));
    }
    // Journal and records are read in slices, each in a short read
    // transaction of its own, so that the program goes on saving while a
    // whole book is checked. A change saved meanwhile appends its entry with
    // it: a record read after such a change is explained by an entry that
    // the journal's last slice (the tail) reads after the records.
    qint64 total = 0;
    {
        const Sqlite::Transaction moment(db);
        // The sum of the two highest rowids serves only as the progress total; it can differ from
        // the actual number of rows read.
        Sqlite::Statement sizes(
            db, QStringLiteral("SELECT (SELECT max(rowid) FROM %1), (SELECT max(rowid) FROM %2)")
                    .arg(journalTable(), Schema::quoted(def.sqlName)));
        if (sizes.step())
            total = sizes.int64(0) + sizes.int64(1);
    }
    JournalPass pass(db);
    // With no progress callback, the check always runs to the end; otherwise the callback's false
    // stops it, and the partial Result is marked stopped.
    const auto goOn = [&] { return !progress || progress(pass.entries() + r.records, total); };
    if (!pass.run(found, goOn)) {
        r.stopped = true;
        return r;
    }
    // Every entry numbered above this one was saved while the records were read, or after.
    const qint64 newestBeforeRecords = pass.newest();

    std::vector<Last> last = pass.takeLastOfEachRecord();
    struct Candidate {
        qint64 nr;
        bool present;
        Digest digest; // of the record as read, when present
    };
    std::vector<Candidate> candidates;
    StateEncoder encoder(def);
    QByteArray bytes;
    {
        Sqlite::Statement rows(
            db, JournalTable::stateQuery(
                    db, def, QStringLiteral("WHERE rowid > ?1 ORDER BY rowid LIMIT %1").arg(Slice)));
        size_t j = 0;
        // The first slice starts below every rowid; each further slice starts after the last rowid
        // read.
        qint64 after = std::numeric_limits<qint64>::min();
        for (bool more = true; more;) {
            const Sqlite::Transaction slice(db);
            rows.reset();
            rows.bindInt64(1, after);
            more = false;
            while (rows.step()) {
                more = true;
                ++r.records;
                const qint64 nr = rows.int64(0);
                after = nr;
                // Last entries whose number lies before the current record belong to records the
                // table does not have; unless the entry deleted them, they are candidates for a
                // missing record.
                for (; j < last.size() && last[j].nr < nr; ++j)
                    if (last[j].kind != Kind::Deleted)
                        candidates.push_back({last[j].nr, false, {}});
                encoder.encode(rows.handle(), bytes);
                const Digest read = digestOf(bytes);
                // No entry for this record at all: a candidate as unknown to the journal.
                if (j == last.size() || last[j].nr != nr) {
                    candidates.push_back({nr, true, read});
                    continue;
                }
                const Last& l = last[j++];
                // A record the journal deleted, or one whose fields differ from its last entry, is
                // a candidate.
                if (l.kind == Kind::Deleted || read != l.after)
                    candidates.push_back({nr, true, read});
            }
            rows.reset();
            if (more && !goOn()) {
                r.stopped = true;
                return r;
            }
        }
        // Last entries beyond the highest rowid read belong to records that are absent.
        for (; j < last.size(); ++j)
            if (last[j].kind != Kind::Deleted)
                candidates.push_back({last[j].nr, false, {}});
    }
    // The tail: entries saved while the records were read.
    pass.run(found, [] { return true; });
    // Taken after the tail, so they cover the entries saved during the check as well.
    r.entries = pass.entries();
    r.newestHash = pass.newestHash();
    r.fixedUntil = pass.fixedUntil();
    QMultiHash<qint64, Last> tail;
    for (const Last& l : pass.takeTail(newestBeforeRecords))
        tail.insert(l.nr, l);
    // A present record is explained by a later non-deleting entry with the same fields; a missing
    // one is explained by a later deletion.
    const auto explained = [&tail](const Candidate& c) {
        for (auto it = tail.constFind(c.nr); it != tail.cend() && it.key() == c.nr; ++it)
            if (c.present ? (it->kind != Kind::Deleted && it->after == c.digest) : it->kind == Kind::Deleted)
                return true;
        return false;
    };
    // The discarded tips are read only when some known state needs them.
    if (!known.empty())
        pass.readDiscarded();
    for (const Known& k : known)
        pass.compareWith(k, found);

    const Sqlite::Transaction moment(db);
    Sqlite::Statement record(db, JournalTable::stateQuery(db, def, QStringLiteral("WHERE rowid = ?1")));
    for (const Candidate& c : candidates) {
        if (explained(c))
            continue;
        // last is sorted by nr, so lower_bound finds the record's last entry from before the
        // records were read, if it has one.
        const auto l = std::lower_bound(last.begin(), last.end(), c.nr,
                                        [](const Last& x, qint64 nr) { return x.nr < nr; });
        const bool inJournal = l != last.end() && l->nr == c.nr;
        // Only the number of the last entry was kept, so the full entry is read again here.
        const std::optional<ChangeJournal::Entry> e = inJournal ? entry(db, l->entry) : std::nullopt;
        if (inJournal && !e)
            continue; // its last entry cannot be read and is named as altered
        const Sqlite::Statement* row = nullptr;
        if (c.present) {
            // Read once more as the journal's writer reads a record: a text
            // that is not valid UTF-8 is encoded the same way on both sides.
            record.reset();
            record.bindInt64(1, c.nr);
            if (!record.step())
                continue; // deleted since, and so explained by the tail
            row = &record;
        }
        if (const std::optional<QString> d = recordDeviation(def, c.nr, e ? &*e : nullptr, row))
            found.add(*d);
    }
    // Storno pairs exist only in the receipt table.
    if (def.fileName == Schema::receiptTable().fileName)
        checkStornoPairs(db, found);
    return r;
}

QStringList quick(sqlite3* db, const TTableDef& def)
{
    // One entry more than this is read, so that even the oldest checked entry has a predecessor to
    // chain to.
    constexpr int Newest = 16;
    QStringList out;
    if (!JournalTable::present(db))
        return out;
    const Sqlite::Transaction moment(db);
    qint64 recordCount = 0;
    {
        Sqlite::Statement count(db,
                                QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(def.sqlName)));
        count.step();
        // The state comes from one read transaction, so the count and the newest entries are
        // consistent with each other.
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
            // Column 5 is the record count each entry states; only the newest one's count is
            // compared below.
            Row row{s.int64(0), s.int64(5), s.value(6).toByteArray(), s.value(7).toByteArray(), {}, false};
            row.head = ChangeJournal::readHead(row.data);
            row.agree = row.head && columnsAgree(s.handle(), *row.head);
            newest.push_back(std::move(row));
        }
    }
    if (newest.empty()) {
        if (recordCount > 0)
            out << QStringLiteral("Die %1 hat %2 Datensätze, ihr Änderungsprotokoll ist aber leer")
                       .arg(Schema::shownTable(def), number(recordCount));
        return out;
    }
    // In ascending order from here on, so each entry follows the one it chains to.
    std::reverse(newest.begin(), newest.end());
    // The oldest of them only gives the hash the next one chains to.
    const bool fromFirst = newest.front().no == 1 && newest.size() <= Newest;
    for (size_t i = 0; i < newest.size(); ++i) {
        const Row& row = newest[i];
        const bool checkable = i > 0 || fromFirst;
        if (!checkable)
            continue;
        const QByteArray previous = i > 0 ? newest[i - 1].hash : QByteArray();
        // A gap in the numbers counts as an altered entry, as its predecessor is not the one it
        // chained to.
        const bool follows = i == 0 || row.no == newest[i - 1].no + 1;
        if (!follows || !row.agree || ChangeJournal::sha256(previous, row.data) != row.hash)
            out << QStringLiteral("Protokolleintrag %1 wurde verändert").arg(row.no);
    }
    // The newest entry states how many records there should be now.
    if (newest.back().count != recordCount)
        out << QStringLiteral("Die %1 hat %2 Datensätze, das Änderungsprotokoll verzeichnet %3")
                   .arg(Schema::shownTable(def), number(recordCount), number(newest.back().count));
    // The records the newest entries changed, each as its newest entry left it.
    QList<qint64> seen;
    Sqlite::Statement record(db, JournalTable::stateQuery(db, def, QStringLiteral("WHERE rowid = ?1")));
    // Going from newest to oldest, the first entry met for a record is its newest, and `seen`
    // skips its older ones.
    for (auto it = newest.rbegin(); it != newest.rend(); ++it) {
        if (!it->head || it->head->nr == 0 || seen.contains(it->head->nr))
            continue;
        const qint64 nr = it->head->nr;
        seen << nr;
        record.reset();
        record.bindInt64(1, nr);
        // A record the entry deleted is expected to be absent; recordDeviation() sorts out which
        // case applies.
        const bool present = record.step();
        const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(it->data);
        if (!e)
            continue;
        if (const std::optional<QString> d = recordDeviation(def, nr, &*e, present ? &record : nullptr))
            out << *d;
    }
    return out;
}

} // namespace BookCheck

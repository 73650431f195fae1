// One of the book's tables on the server, read as of one moment: a
// connection of its own in one read-only transaction that sees one snapshot,
// and rows fetched through cursors in slices, never one round trip per row.
#include "Pg.h"
#include "ServerBook.h"
#include "base/Errors.h"
#include "db/BookReader.h"
#include "db/Schema.h"

#include <algorithm>
#include <tuple>

namespace
{

using ChangeJournal::Kind;

// Rows per FETCH. A slice shorter than this shows the cursor is exhausted.
constexpr int Slice = 2000;

// Rows of a cursor in the reader's transaction, a slice at a time; or of
// one result read whole.
class PgRows final : public TBookReader::Rows::Cursor
{
public:
    PgRows(Pg::Connection& c, QString cursor) : m_c(&c), m_cursor(std::move(cursor)) {}
    // Whole mode: m_done is set, so next() never fetches, and with m_c null the destructor closes
    // nothing; m_row -1 makes the first next() land on row 0.
    explicit PgRows(Pg::Result whole) : m_slice(std::move(whole)), m_row(-1), m_done(true) {}
    ~PgRows() override
    {
        // The cursor was already closed by next() after a short slice, or this is a whole result.
        if (m_done || !m_c)
            return;
        // The destructor must not throw; a cursor whose transaction has ended no longer exists on
        // the server.
        try {
            m_c->exec(QStringLiteral("CLOSE %1").arg(m_cursor));
        } catch (...) {
            // gone with the transaction
        }
    }
    bool next() override
    {
        // Rows of the current slice are used up first, and only then is the next slice fetched.
        if (++m_row < m_slice.rows())
            return true;
        if (m_done)
            return false;
        // Example with 4500 rows: slices of 2000, 2000 and 500, and the short last slice closes
        // the cursor. With exactly 4000 rows, a third FETCH returns 0 rows, closes the cursor and
        // ends the iteration.
        m_slice = m_c->exec(QStringLiteral("FETCH %1 FROM %2").arg(Slice).arg(m_cursor));
        m_row = 0;
        if (m_slice.rows() < Slice) {
            m_c->exec(QStringLiteral("CLOSE %1").arg(m_cursor));
            m_done = true;
        }
        return m_slice.rows() > 0;
    }
    bool isNull(int field) const override { return m_slice.isNull(m_row, field); }
    qint64 integer(int field) const override { return m_slice.integer(m_row, field); }
    std::optional<double> number(int field) const override
    {
        // Null, or a column the result does not mark as numeric, gives no number; otherwise the
        // server's text is parsed as a double.
        if (isNull(field) || !m_slice.numeric(field))
            return std::nullopt;
        return m_slice.raw(m_row, field).toDouble();
    }
    QString text(int field) const override { return m_slice.text(m_row, field); }
    // The value's bytes as the server sent them in text form; bytea columns still carry their "\x"
    // hex form here.
    QByteArrayView utf8(int field) const override { return m_slice.raw(m_row, field); }

private:
    Pg::Connection* m_c = nullptr;
    QString m_cursor;
    Pg::Result m_slice;
    int m_row = -1;
    bool m_done = false;
};

class TServerBookReader final : public TBookReader
{
public:
    // The marker table is checked before BEGIN, so a database without a receipt book is refused
    // before any transaction opens.
    TServerBookReader(const QString& connection, const TTableDef& def)
        : m_c(connection), m_def(def), m_table(TServerBook::qualified(def, def.sqlName)),
          m_journal(TServerBook::qualified(def, QString::fromLatin1(JournalTable::Name))),
          m_key(Schema::quoted(TServerBook::keyOf(def)))
    {
        // to_regclass is null for an unknown relation, and the server sends the boolean back as
        // the text "t".
        if (m_c.exec(QStringLiteral("SELECT to_regclass('rendalix_buch') IS NOT NULL")).text(0, 0) !=
            QLatin1String("t"))
            throw EDatabaseError(
                QStringLiteral("Die Datenbank %1 enthält kein Quittungsbuch von Rendalix").arg(m_c.target()));
        // Held for the reader's lifetime: every query and cursor after this runs in the one
        // repeatable-read snapshot, so all answers agree with each other.
        m_moment.emplace(m_c, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    }

    // The head must name the journal's highest entry as its count and carry that entry's hash. A
    // missing head row gives the finding too.
    QStringList findings() const override
    {
        if (!m_def.journaled)
            return {};
        const Pg::Result r =
            m_c.exec(QStringLiteral("SELECT k.eintraege, k.hash, (SELECT \"Hash\" FROM %1 WHERE "
                                    "\"Eintrag\" = k.eintraege), (SELECT max(\"Eintrag\") FROM %1) "
                                    "FROM %2 k")
                         .arg(m_journal, TServerBook::qualified(m_def, QStringLiteral("kopf"))));
        if (r.rows() == 1 && r.integer(0, 0) == r.integer(0, 3) && r.bytes(0, 1) == r.bytes(0, 2))
            return {};
        return {
            QStringLiteral("Der Kopf der %1 stimmt nicht mit ihrem Änderungsprotokoll überein; prüfen Sie "
                           "das Buch (Rendalix_Sichern --pruefen --server …)")
                .arg(Schema::shownTable(m_def))};
    }
    bool hasJournal() const override { return m_def.journaled; }
    // The newest entry by number, with its hash and its time read as ISO text with milliseconds;
    // empty when the journal has no entry.
    JournalTable::Tip journalTip() const override
    {
        if (!m_def.journaled)
            return {};
        const Pg::Result r = m_c.exec(
            QStringLiteral("SELECT \"Eintrag\", \"Hash\", \"Zeit\" FROM %1 ORDER BY \"Eintrag\" DESC LIMIT 1")
                .arg(m_journal));
        if (r.rows() == 0)
            return {};
        return {r.integer(0, 0), r.bytes(0, 1), QDateTime::fromString(r.text(0, 2), Qt::ISODateWithMs)};
    }
    QDate fixedUntil() const override
    {
        const Pg::Result r =
            m_c.exec(QStringLiteral("SELECT to_char(festgeschrieben_bis, 'YYYY-MM-DD') FROM %1")
                         .arg(TServerBook::qualified(m_def, QStringLiteral("kopf"))));
        // A missing head row, or a null day (empty text), gives an invalid QDate.
        return r.rows() ? QDate::fromString(r.text(0, 0), Qt::ISODate) : QDate();
    }

    void forEachAmounts(const QDate& from, const QDate& to,
                        const std::function<void(const Amounts&)>& take) const override
    {
        // Both bounds are inclusive and are passed as ISO day text.
        Rows r = cursor(
            QStringLiteral("SELECT \"Nr\", \"MwSt\", \"Brutto\", \"Netto\", \"Mwst_Euro\" FROM %1 WHERE "
                           "\"Datum\" >= $1 AND \"Datum\" <= $2")
                .arg(m_table),
            {from.toString(Qt::ISODate), to.toString(Qt::ISODate)});
        // One Amounts is overwritten for each row, so `take` sees the same object every time.
        Amounts a;
        while (r.next()) {
            a.nr = r.integer(0);
            // number() gives nullopt for a null amount, so `take` can tell a missing amount from
            // zero.
            a.rate = r.number(1);
            a.gross = r.number(2);
            a.net = r.number(3);
            a.vat = r.number(4);
            take(a);
        }
    }
    void forEachNumber(qint64 first, qint64 last, const std::function<void(qint64 nr)>& take) const override
    {
        Rows r = cursor(
            QStringLiteral("SELECT %1 FROM %2 WHERE %1 BETWEEN $1 AND $2 ORDER BY %1").arg(m_key, m_table),
            {first, last});
        while (r.next())
            take(r.integer(0));
    }
    // The newest Deleted entry about `nr`, parsed; nullopt when there is none or the table is not
    // journaled.
    std::optional<ChangeJournal::Entry> deletionOf(qint64 nr) const override
    {
        if (!m_def.journaled)
            return std::nullopt;
        const Pg::Result r = m_c.exec(
            QStringLiteral(
                "SELECT \"Daten\" FROM %1 WHERE \"Nr\" = $1 AND \"Art\" = %2 ORDER BY \"Eintrag\" DESC "
                "LIMIT 1")
                .arg(m_journal)
                .arg(int(Kind::Deleted)),
            {nr});
        return r.rows() ? ChangeJournal::parse(r.bytes(0, 0)) : std::nullopt;
    }
    qint64 highestNumber() const override
    {
        // Computed once: the snapshot cannot change, so the first answer stays right.
        if (!m_highest)
            m_highest = m_c.exec(QStringLiteral("SELECT max(%1) FROM %2").arg(m_key, m_table)).integer(0, 0);
        return *m_highest;
    }
    qint64 countInPeriod(const QDate& from, const QDate& to) const override
    {
        // Only the last period asked is cached; a repeated call with the same bounds costs no
        // query.
        if (m_counted && std::get<0>(*m_counted) == from && std::get<1>(*m_counted) == to)
            return std::get<2>(*m_counted);
        const qint64 n =
            m_c.exec(QStringLiteral("SELECT count(*) FROM %1 WHERE \"Datum\" >= $1 AND \"Datum\" <= $2")
                         .arg(m_table),
                     {from.toString(Qt::ISODate), to.toString(Qt::ISODate)})
                .integer(0, 0);
        m_counted.emplace(from, to, n);
        return n;
    }
    // Read whole rather than through a cursor.
    QList<qint64> undatedNumbers() const override
    {
        const Pg::Result r = m_c.exec(
            QStringLiteral("SELECT %1 FROM %2 WHERE \"Datum\" IS NULL ORDER BY %1").arg(m_key, m_table));
        QList<qint64> out;
        for (int i = 0; i < r.rows(); ++i)
            out << r.integer(i, 0);
        return out;
    }

    Receipts receipts(const QStringList& fields, const QDate& from, const QDate& to) const override
    {
        return cursor(
            QStringLiteral("SELECT %1 FROM %2 WHERE \"Datum\" >= $1 AND \"Datum\" <= $2 ORDER BY %3")
                .arg(columns(fields), m_table, m_key),
            {from.toString(Qt::ISODate), to.toString(Qt::ISODate)});
    }
    Rows rows(const QStringList& fields) const override
    {
        return cursor(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columns(fields), m_table, m_key),
                      {});
    }
    // One record by key, read whole; PgRows in whole mode needs no cursor.
    Rows receipt(const QStringList& fields, qint64 nr) const override
    {
        return Rows(std::make_unique<PgRows>(m_c.exec(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1").arg(columns(fields), m_table, m_key), {nr})));
    }
    // The Bezug of the newest Storno entry whose Nr is `storno`; 0 when there is none or the table
    // is not journaled.
    qint64 cancelledBy(qint64 storno) const override
    {
        if (!m_def.journaled)
            return 0;
        const Pg::Result r = m_c.exec(
            QStringLiteral(
                "SELECT \"Bezug\" FROM %1 WHERE \"Nr\" = $1 AND \"Art\" = %2 ORDER BY \"Eintrag\" DESC "
                "LIMIT 1")
                .arg(m_journal)
                .arg(int(Kind::Storno)),
            {storno});
        return r.rows() ? r.integer(0, 0) : 0;
    }

    // The numbers whose Deleted or Changed entries carry a Datum field with tag 3 inside the
    // period. A record can have several such entries, so the list is sorted and made unique.
    std::vector<qint64> formerlyDatedIn(const QDate& from, const QDate& to) const override
    {
        std::vector<qint64> out;
        if (!m_def.journaled)
            return out;
        // Fixed-width year-month-day text sorts as the days do, so a byte comparison gives the
        // range test.
        const QByteArray fromIso = from.toString(Qt::ISODate).toLatin1(),
                         toIso = to.toString(Qt::ISODate).toLatin1();
        Rows r = cursor(QStringLiteral("SELECT \"Nr\", \"Daten\" FROM %1 WHERE \"Art\" IN (%2, %3)")
                            .arg(m_journal)
                            .arg(int(Kind::Deleted))
                            .arg(int(Kind::Changed)),
                        {});
        while (r.next()) {
            // Daten arrives as bytea text and must be decoded before its fields can be read.
            const QByteArray data = bytea(r.utf8(1));
            ChangeJournal::readFields(data, false, [&](const ChangeJournal::RawField& f) {
                if (f.name == "Datum" && f.tag == 3 && f.bytes >= fromIso && f.bytes <= toIso)
                    out.push_back(r.integer(0));
            });
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
    // min() over no rows is null, which becomes nullopt.
    std::optional<qint64> firstEntryAbout(qint64 nr) const override
    {
        if (!m_def.journaled)
            return std::nullopt;
        const Pg::Result r = m_c.exec(
            QStringLiteral("SELECT min(\"Eintrag\") FROM %1 WHERE \"Nr\" = $1").arg(m_journal), {nr});
        return r.isNull(0, 0) ? std::nullopt : std::optional<qint64>(r.integer(0, 0));
    }
    // A Festschreibung is an entry about no record, so it is matched by Nr 0.
    std::optional<qint64> firstFestschreibungEntry() const override
    {
        if (!m_def.journaled)
            return std::nullopt;
        const Pg::Result r =
            m_c.exec(QStringLiteral("SELECT min(\"Eintrag\") FROM %1 WHERE \"Nr\" = 0 AND \"Art\" = %2")
                         .arg(m_journal)
                         .arg(int(Kind::Festschreibung)));
        return r.isNull(0, 0) ? std::nullopt : std::optional<qint64>(r.integer(0, 0));
    }
    // Entries from number `first` on, in order. When `take` returns false the walk stops early,
    // and the PgRows destructor closes the still-open cursor.
    void forEachEntryFrom(qint64 first, const std::function<bool(const StoredEntry&)>& take) const override
    {
        if (!m_def.journaled)
            return;
        Rows r =
            cursor(QStringLiteral("SELECT \"Eintrag\", \"Zeit\", \"Benutzer\", \"Art\", \"Nr\", \"Bestand\", "
                                  "\"Bezug\", \"Daten\", \"Hash\" FROM %1 WHERE \"Eintrag\" >= $1 ORDER BY "
                                  "\"Eintrag\"")
                       .arg(m_journal),
                   {first});
        StoredEntry e;
        while (r.next()) {
            // Daten and Hash are decoded from their hex text before the entry is filled; one
            // StoredEntry is reused for every row.
            const QByteArray data = bytea(r.utf8(7)), hash = bytea(r.utf8(8));
            e.number = r.integer(0);
            e.time = r.utf8(1);
            e.user = r.utf8(2);
            e.kind = int(r.integer(3));
            e.nr = r.integer(4);
            e.count = r.integer(5);
            e.reference = r.integer(6);
            e.data = data;
            e.hash = hash;
            if (!take(e))
                return;
        }
    }

private:
    // A bytea value as the server sends it in text ("\x…"), decoded.
    static QByteArray bytea(QByteArrayView text)
    {
        // Example: "\x0a1b" becomes the two bytes 0x0a and 0x1b. Text without the prefix is kept
        // as it is.
        return text.startsWith("\\x") ? QByteArray::fromHex(text.sliced(2).toByteArray())
                                      : text.toByteArray();
    }
    // The fields named, days as ISO text; one the layout lacks is refused.
    QString columns(const QStringList& fields) const
    {
        // Each name must be a field of the table's definition, and an unknown name throws before
        // any query is sent. Day fields are read as ISO text through to_char.
        QStringList out;
        for (const QString& f : fields) {
            const auto d = std::find_if(m_def.fields.cbegin(), m_def.fields.cend(),
                                        [&f](const TFieldDef& d) { return d.name == f; });
            if (d == m_def.fields.cend())
                throw EDatabaseError(QStringLiteral("Feld „%1“ nicht gefunden").arg(f));
            out << (d->type == ftDate ? QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(Schema::quoted(f))
                                      : Schema::quoted(f));
        }
        return out.join(QStringLiteral(", "));
    }
    Rows cursor(const QString& select, const QVector<QVariant>& parameters) const
    {
        // Cursor names are numbered per reader (lesen1, lesen2, …), so cursors that are open at
        // the same time never clash.
        const QString name = QStringLiteral("lesen%1").arg(++m_cursors);
        m_c.exec(QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR %2").arg(name, select), parameters);
        return Rows(std::make_unique<PgRows>(m_c, name));
    }

    // Declared before m_moment, so members are destroyed in reverse order and the transaction ends
    // while its connection still exists. It is mutable because the const readers send queries on
    // it.
    mutable Pg::Connection m_c;
    // The reader keeps a reference, so the caller's definition must outlive it.
    const TTableDef& m_def;
    const QString m_table, m_journal, m_key;
    std::optional<Pg::Transaction> m_moment;
    mutable int m_cursors = 0;
    mutable std::optional<qint64> m_highest;
    mutable std::optional<std::tuple<QDate, QDate, qint64>> m_counted;
};

} // namespace

std::unique_ptr<TBookReader> TBookReader::onServer(const QString& connection, const TTableDef& def)
{
    return std::make_unique<TServerBookReader>(connection, def);
}

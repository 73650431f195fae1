#pragma once

#include "db/journal/ChangeJournal.h"
#include "db/journal/JournalTable.h"

#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TTableDef;

// One of the book's tables read as of one moment, beside a program that goes
// on saving: its own read-only connection and one read transaction for every
// read, so that sums, numbers and the journal agree with each other. A file
// that is missing is refused (nothing is created), one that is not a table of
// the book as this program writes it too. What the period report, the
// exports and the journal window need, typed; no caller sees SQL.
class TBookReader
{
public:
    // Opens `def`'s file in `bookFolder`, waiting up to `busyTimeoutMs` for
    // another program's lock. `purpose` finishes the message of a table with
    // an interrupted change ("… und exportieren Sie dann"). Throws
    // EDatabaseError with a German message.
    static std::unique_ptr<TBookReader> ofFolder(const QString& bookFolder, const TTableDef& def,
                                                 const QString& purpose, int busyTimeoutMs = 5000);
    // The same of a book on a PostgreSQL server (see TServerBook).
    static std::unique_ptr<TBookReader> onServer(const QString& connection, const TTableDef& def);

    TBookReader() = default;
    virtual ~TBookReader();
    TBookReader(const TBookReader&) = delete;
    TBookReader& operator=(const TBookReader&) = delete;

    // What the quick check of the table's change journal finds, one German
    // line each, for a caller to warn of.
    virtual QStringList findings() const = 0;
    virtual bool hasJournal() const = 0;
    virtual JournalTable::Tip journalTip() const = 0;
    // The Festschreibung's day; invalid when the book has none.
    virtual QDate fixedUntil() const = 0;

    // A receipt's stored amounts; a field without a value is none.
    struct Amounts {
        qint64 nr = 0;
        std::optional<double> rate, gross, net, vat;
    };
    // Each receipt dated from … to, in the table's order.
    virtual void forEachAmounts(const QDate& from, const QDate& to,
                                const std::function<void(const Amounts&)>& take) const = 0;
    // The receipt numbers from `first` to `last` that are in the table, ascending.
    virtual void forEachNumber(qint64 first, qint64 last,
                               const std::function<void(qint64 nr)>& take) const = 0;
    // The newest journal entry that deleted receipt `nr`; none when the
    // journal saw no deletion of it.
    virtual std::optional<ChangeJournal::Entry> deletionOf(qint64 nr) const = 0;

    virtual qint64 highestNumber() const = 0;
    virtual qint64 countInPeriod(const QDate& from, const QDate& to) const = 0;
    // The numbers of receipts without a day, ascending.
    virtual QList<qint64> undatedNumbers() const = 0;

    // Rows of the table read field by field, by a cursor: the receipts of
    // a period, the issuer's lines. Days read as ISO text.
    class Rows
    {
    public:
        // What reads the rows, as each engine reads them.
        class Cursor
        {
        public:
            virtual ~Cursor() = default;
            virtual bool next() = 0;
            virtual bool isNull(int field) const = 0;
            virtual qint64 integer(int field) const = 0;
            virtual std::optional<double> number(int field) const = 0;
            virtual QString text(int field) const = 0;
            virtual QByteArrayView utf8(int field) const = 0;
        };
        explicit Rows(std::unique_ptr<Cursor> c);
        ~Rows();
        Rows(Rows&&) noexcept;
        Rows& operator=(Rows&&) = delete;
        // Steps to the next row; false after the last.
        bool next() { return m->next(); }
        bool isNull(int field) const { return m->isNull(field); }
        qint64 integer(int field) const { return m->integer(field); }
        // The value of a field stored as a number; none for anything else.
        std::optional<double> number(int field) const { return m->number(field); }
        QString text(int field) const { return m->text(field); }
        // The stored text's UTF-8 bytes, valid until next().
        QByteArrayView utf8(int field) const { return m->utf8(field); }

    private:
        std::unique_ptr<Cursor> m;
    };
    using Receipts = Rows;
    // The receipts dated from … to, in number order, with the values of the
    // fields named (by their stored names; one that the table lacks is
    // refused).
    virtual Receipts receipts(const QStringList& fields, const QDate& from, const QDate& to) const = 0;
    // Every row of the table in the order it was stored.
    virtual Rows rows(const QStringList& fields) const = 0;
    // The receipt numbered `nr` (no row when there is none).
    virtual Rows receipt(const QStringList& fields, qint64 nr) const = 0;
    // The receipt a Storno cancels, as its journal entry says; 0 when `nr`
    // is no Storno.
    virtual qint64 cancelledBy(qint64 storno) const = 0;

    // The receipts that a change or a deletion took out of the period from
    // … to: the state before it was dated in it. Ascending, each once.
    virtual std::vector<qint64> formerlyDatedIn(const QDate& from, const QDate& to) const = 0;
    // The journal's first entry about receipt `nr`; none without one.
    virtual std::optional<qint64> firstEntryAbout(qint64 nr) const = 0;
    // The first Festschreibung's entry; none when the book has none.
    virtual std::optional<qint64> firstFestschreibungEntry() const = 0;
    // A journal entry as stored; its bytes are valid during the call only.
    struct StoredEntry {
        qint64 number = 0;
        QByteArrayView time, user;
        int kind = 0;
        qint64 nr = 0, count = 0, reference = 0;
        QByteArrayView data, hash;
    };
    // The journal's entries from number `first` on, in the chain's order,
    // until `take` returns false.
    virtual void forEachEntryFrom(qint64 first,
                                  const std::function<bool(const StoredEntry&)>& take) const = 0;
};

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
    TBookReader(const QString& bookFolder, const TTableDef& def, const QString& purpose,
                int busyTimeoutMs = 5000);
    ~TBookReader();
    TBookReader(const TBookReader&) = delete;
    TBookReader& operator=(const TBookReader&) = delete;

    // What the quick check of the table's change journal finds, one German
    // line each, for a caller to warn of.
    QStringList findings() const;
    bool hasJournal() const;
    JournalTable::Tip journalTip() const;
    // The Festschreibung's day; invalid when the book has none.
    QDate fixedUntil() const;

    // A receipt's stored amounts; a field without a value is none.
    struct Amounts {
        qint64 nr = 0;
        std::optional<double> rate, gross, net, vat;
    };
    // Each receipt dated from … to, in the table's order.
    void forEachAmounts(const QDate& from, const QDate& to,
                        const std::function<void(const Amounts&)>& take) const;
    // The receipt numbers from `first` to `last` that are in the table, ascending.
    void forEachNumber(qint64 first, qint64 last, const std::function<void(qint64 nr)>& take) const;
    // The newest journal entry that deleted receipt `nr`; none when the
    // journal saw no deletion of it.
    std::optional<ChangeJournal::Entry> deletionOf(qint64 nr) const;

    qint64 highestNumber() const;
    qint64 countInPeriod(const QDate& from, const QDate& to) const;
    // The numbers of receipts without a day, ascending.
    QList<qint64> undatedNumbers() const;

    // Rows of the table read field by field, by a cursor: the receipts of
    // a period, the issuer's lines.
    class Rows
    {
    public:
        ~Rows();
        Rows(Rows&&) noexcept;
        Rows& operator=(Rows&&) = delete;
        // Steps to the next row; false after the last.
        bool next();
        bool isNull(int field) const;
        qint64 integer(int field) const;
        // The value of a field stored as a number; none for anything else.
        std::optional<double> number(int field) const;
        QString text(int field) const;
        // The stored text's UTF-8 bytes, valid until next().
        QByteArrayView utf8(int field) const;

    private:
        friend class TBookReader;
        struct Statement;
        explicit Rows(std::unique_ptr<Statement> s);
        std::unique_ptr<Statement> m;
    };
    using Receipts = Rows;
    // The receipts dated from … to, in number order, with the values of the
    // fields named (by their stored names; one that the table lacks is
    // refused). Read through the date index when they are a small part of
    // the book, else along the table, which needs no sorting.
    Receipts receipts(const QStringList& fields, const QDate& from, const QDate& to) const;
    // Every row of the table in the order it was stored.
    Rows rows(const QStringList& fields) const;
    // The receipt numbered `nr` (no row when there is none).
    Rows receipt(const QStringList& fields, qint64 nr) const;
    // The receipt a Storno cancels, as its journal entry says; 0 when `nr`
    // is no Storno.
    qint64 cancelledBy(qint64 storno) const;

    // The receipts that a change or a deletion took out of the period from
    // … to: the state before it was dated in it. Ascending, each once.
    std::vector<qint64> formerlyDatedIn(const QDate& from, const QDate& to) const;
    // The journal's first entry about receipt `nr`; none without one.
    std::optional<qint64> firstEntryAbout(qint64 nr) const;
    // The first Festschreibung's entry; none when the book has none.
    std::optional<qint64> firstFestschreibungEntry() const;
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
    void forEachEntryFrom(qint64 first, const std::function<bool(const StoredEntry&)>& take) const;

private:
    struct Open;
    std::unique_ptr<Open> m;
};

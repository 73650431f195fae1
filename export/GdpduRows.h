#pragma once

#include "db/BookReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <future>
#include <vector>

class TPartFile;

// How the records of the audit export become the lines of its files:
// read on the job's thread into batches that own their bytes, formatted on
// helper threads while the reading goes on, and written to their files in
// the order they were read.
namespace GdpduRows
{

// One column as index.xml describes it.
struct Column {
    QString name;
    enum Type { Numeric, Amount, Date, Text } type;
    int maxLength = 0; // texts; raised to what the data holds
    QString description;
};

// Appends a text as the files hold it: in quotes, a line break (which a
// reader takes for a record's end) as a blank, bytes that are no UTF-8 as
// U+FFFD. Returns whether it had to replace anything; `length` gets the
// longest text written, in characters.
bool appendText(QByteArray& out, QByteArrayView bytes, int& length);

// Ten characters "yyyy-MM-dd" that name a day.
bool isDay(const char* iso);

// A batch of formatted lines, the longest text of each column in it, and
// the records whose texts had to be replaced (by their key).
struct Formatted {
    QByteArray lines;
    std::vector<int> lengths;
    std::vector<qint64> replaced;
};

// Records of a table, each value read as its column takes it: whole
// numbers, amounts, days (checked) and texts; the texts' bytes lie one
// after another in one buffer.
class StoredRows
{
public:
    explicit StoredRows(const QList<Column>& columns);

    // Appends the cursor's current row, its fields in the order of
    // `columns`, under `key` (what names it where a text was replaced).
    // Returns the columns whose value their column cannot hold (a day that
    // is none, an amount that is no number: only another program stores
    // those); such a value is left empty.
    QList<int> read(const TBookReader::Rows& s, qint64 key);
    size_t rows() const { return m_keys.size(); }

    // The lines, as index.xml describes them.
    Formatted format() const;

private:
    struct Cell {
        bool null = true;
        qint64 integer = 0;
        double real = 0;
        qsizetype at = 0, size = 0; // in m_texts
    };
    std::vector<Column::Type> m_types;
    std::vector<Cell> m_cells; // row by row
    QByteArray m_texts;
    std::vector<qint64> m_keys;
};

// A journal entry as read.
struct RawEntry {
    qint64 number;
    QByteArray time, user;
    int kind;
    qint64 nr, count, reference;
    QByteArray data, hash, previous;
};

// The journal file's columns.
QList<Column> journalColumns();

// The entries' lines: number, time, user, kind, receipt, count, reference,
// the readable changes, the entry's bytes, its hash and the hash before it
// (hexadecimal).
Formatted formatEntries(std::vector<RawEntry> entries);

// Batches being formatted, written to their files in the order added.
// Every batch a helper still holds is waited for when this goes.
class Queue
{
public:
    // Batches on helpers at once beside the reading.
    static constexpr size_t Helpers = 2;

    // `columns` get the longest texts; a record whose texts were replaced
    // is named by `label` with its key ("Quittung Nr. %1") in `replaced`.
    void add(TPartFile& file, QList<Column>& columns, const QString& label, std::future<Formatted> batch);
    // Writes the batches that are first in line until no more than `keep`
    // are left.
    void writeDone(size_t keep);
    // Writes one batch formatted here.
    void write(TPartFile& file, QList<Column>& columns, const QString& label, const Formatted& batch);

    // The first 20 replaced records' names, and how many there were.
    QStringList replaced;
    qint64 replacedCount = 0;

private:
    struct Pending {
        TPartFile* file;
        QList<Column>* columns;
        QString label;
        std::future<Formatted> batch;
    };
    std::deque<Pending> m_pending;
};

} // namespace GdpduRows

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

// The change journal's entries and their chain. Every change to a receipt
// is to be recorded as an entry; each entry's hash is the SHA-256 of the
// previous entry's hash and of this entry's canonical bytes, so that an
// entry changed, inserted or taken out anywhere breaks the chain from that
// entry on, and the newest hash kept elsewhere (a backup, an export) also
// catches the newest entries being taken out.
//
// The canonical bytes, in this order (integers big-endian):
//   "RDXJ" and the form's version (1 byte, 1);
//   the running number (8 bytes);
//   the time in UTC as "yyyy-MM-ddTHH:mm:ss.zzzZ" (text);
//   the user's login name (text); the kind (1 byte); the receipt's Nr (8 bytes);
//   the fields before, then after: their count (4 bytes), then per field
//   its name (text) and its value: a tag (1 byte: 0 null, 1 integer,
//   2 real, 3 text, 4 bytes) and the value (8 bytes for an integer, the
//   IEEE 754 bits for a real, a text or bytes as length and content).
// A text is its UTF-8 length (4 bytes) and its UTF-8 bytes.
namespace ChangeJournal
{

enum class Kind : quint8 {
    New = 1,
    Changed = 2,
    Deleted = 3,
    Storno = 4,
    Festschreibung = 5,
    Uebernahme = 6,
    Zurueckspielen = 7, // a backup put in place of the book: what it discarded
    Umstellung = 8      // the table's layout brought up to a new version: the fields it gained
};

// "neu", "geändert", "gelöscht", "Storno", "Festschreibung", "Übernahme",
// "Zurückspielen", "Umstellung"
QString kindName(Kind kind);

// A receipt's fields as stored, by name, in the table's order.
using Fields = QList<QPair<QString, QVariant>>;

struct Entry {
    qint64 number = 0; // running, from 1
    QDateTime time;    // UTC
    QString user;
    Kind kind = Kind::New;
    qint64 nr = 0; // the receipt's number; 0 where the entry is about no receipt
    Fields before, after;
};

QByteArray canonicalBytes(const Entry& entry);

// An entry read back from its canonical bytes; none when they are not in
// that form (cut short, a tag or kind unknown, bytes left over).
std::optional<Entry> parse(const QByteArray& bytes);

// The head of an entry's canonical bytes, read without taking its fields
// apart or copying anything, and where the fields after the change begin
// within them. Its texts point into the bytes it was read from.
struct Head {
    qint64 number = 0;
    QByteArrayView time; // as written, "yyyy-MM-ddTHH:mm:ss.zzzZ"
    QByteArrayView user; // UTF-8
    Kind kind = Kind::New;
    qint64 nr = 0;
    int afterBegin = 0; // the fields after: their count and the fields
};
std::optional<Head> readHead(QByteArrayView bytes);

// One field as it lies in the canonical bytes, not converted: its name,
// its value's tag and the value (`integer` for tag 1, `real` for 2, `bytes`
// for 3 and 4). The views point into the bytes it was read from.
struct RawField {
    QByteArrayView name;
    quint8 tag = 0;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView bytes;
};
// Hands out the fields before (or after) the change in an entry's
// canonical bytes one by one; false when the bytes are not in that form.
bool readFields(QByteArrayView bytes, bool after, const std::function<void(const RawField&)>& each);

// The canonical bytes of a list of fields (their count and each field), as
// they stand within an entry.
QByteArray fieldBytes(const Fields& fields);

// SHA-256 of some bytes, one part after the other; 32 bytes.
QByteArray sha256(QByteArrayView first, QByteArrayView second = {});
// The same into a buffer of 32 bytes, without allocating.
void sha256(QByteArrayView first, QByteArrayView second, unsigned char* digest);

// SHA-256 over the previous entry's hash (empty for the first entry) and
// the entry's canonical bytes; 32 bytes. An entry stored as its canonical
// bytes chains as sha256(previousHash, bytes).
QByteArray chainHash(const QByteArray& previousHash, const Entry& entry);

struct Stored {
    Entry entry;
    QByteArray hash; // as it was recorded
};

// The first entry (its place in `entries`) whose recorded hash is not the
// one its contents and its predecessor give, or whose running number does
// not follow; none when the chain is whole. `start` is the hash before the
// first of them.
std::optional<size_t> firstBroken(const std::vector<Stored>& entries, const QByteArray& start = {});

} // namespace ChangeJournal

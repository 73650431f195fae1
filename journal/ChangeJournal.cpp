/*
 * Turns journal entries into one fixed byte form and chains them with SHA-256: each entry's hash
 * covers the previous entry's hash followed by the entry's canonical bytes. Integers are written
 * big-endian at a fixed width, text and bytes carry a 4-byte length, and each field value starts
 * with a one-byte tag. firstBroken() replays the chain over stored entries to find where it first
 * breaks.
 */
#include "ChangeJournal.h"

#include <QCryptographicHash>
#include <QDate>
#include <cstring>

namespace ChangeJournal
{

namespace
{

// Big-endian, keeping the low `bytes` bytes. Example: 0x0102 written in 4 bytes gives 00 00 01 02.
void putInt(QByteArray& out, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xFF);
}

void putBytes(QByteArray& out, const QByteArray& bytes)
{
    putInt(out, quint64(bytes.size()), 4);
    out += bytes;
}

void putText(QByteArray& out, const QString& text)
{
    putBytes(out, text.toUtf8());
}

// Tags: 0 null, 1 integer (bool included), 2 double as raw bits, 3 text, 4 bytes.
void putValue(QByteArray& out, const QVariant& v)
{
    if (v.isNull()) {
        out += char(0);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        out += char(1);
        putInt(out, quint64(v.toLongLong()), 8);
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        out += char(2);
        const double d = v.toDouble();
        quint64 bits = 0;
        // Copies the raw IEEE bits, so equal doubles give equal bytes, while 0.0 and -0.0 give
        // different ones.
        std::memcpy(&bits, &d, sizeof bits);
        putInt(out, bits, 8);
        return;
    }
    case QMetaType::QByteArray:
        out += char(4);
        putBytes(out, v.toByteArray());
        return;
    case QMetaType::QDate:
        // A date is written as its ISO text under tag 3, the same bytes as that date stored as
        // text.
        out += char(3);
        putText(out, v.toDate().toString(Qt::ISODate)); // as the table stores a date
        return;
    default:
        out += char(3);
        putText(out, v.toString());
        return;
    }
}

void putFields(QByteArray& out, const Fields& fields)
{
    // The field count comes first, then each name and value in the given order. A different order
    // gives different bytes and a different hash.
    putInt(out, quint64(fields.size()), 4);
    for (const auto& [name, value] : fields) {
        putText(out, name);
        putValue(out, value);
    }
}

} // namespace

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::New:
        return QStringLiteral("neu");
    case Kind::Changed:
        return QStringLiteral("geändert");
    case Kind::Deleted:
        return QStringLiteral("gelöscht");
    case Kind::Storno:
        return QStringLiteral("Storno");
    case Kind::Festschreibung:
        return QStringLiteral("Festschreibung");
    case Kind::Uebernahme:
        return QStringLiteral("Übernahme");
    }
    return QString();
}

QByteArray canonicalBytes(const Entry& e)
{
    QByteArray out("RDXJ");
    out += char(1);
    putInt(out, quint64(e.number), 8);
    // UTC with milliseconds, so the local time zone does not change the bytes. Anything below a
    // millisecond is dropped.
    putText(out, e.time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    putText(out, e.user);
    out += char(quint8(e.kind));
    putInt(out, quint64(e.nr), 8);
    putFields(out, e.before);
    putFields(out, e.after);
    return out;
}

QByteArray chainHash(const QByteArray& previousHash, const Entry& entry)
{
    // BookCheck passes an empty previous hash for entry 1.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(previousHash);
    hash.addData(canonicalBytes(entry));
    return hash.result();
}

// Gives the index of the first entry that does not follow its predecessor by exactly one, or whose
// recomputed hash differs from the stored one. `start` is the hash before entries[0], and an empty
// list gives nullopt.
std::optional<size_t> firstBroken(const std::vector<Stored>& entries, const QByteArray& start)
{
    QByteArray previous = start;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Stored& s = entries[i];
        if (i > 0 && s.entry.number != entries[i - 1].entry.number + 1)
            return i;
        if (chainHash(previous, s.entry) != s.hash)
            return i;
        // The chain goes on from the stored hash, so a single changed entry is reported only once.
        previous = s.hash;
    }
    return std::nullopt;
}

} // namespace ChangeJournal

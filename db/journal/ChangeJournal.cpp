/*
 * Writes journal entries as their canonical bytes, reads those bytes back, and hashes entries into
 * a chain. The put helpers append big-endian integers, length-prefixed UTF-8 texts and tagged
 * values, and canonicalBytes lays them out in the order the header gives. Reader walks the same
 * bytes front to back, and a read past the end makes every later read fail. readHead, readFields
 * and parse all read the fixed head through readHeadFrom and then the two field lists. chainHash
 * feeds those bytes after the previous hash into SHA-256, and firstBroken walks stored entries
 * with it.
 */
#include "ChangeJournal.h"

#include <QDate>
#include <cstring>
// The plain interface is deprecated in OpenSSL 3 in favour of EVP, but kept.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <stdexcept>

namespace ChangeJournal
{

namespace
{

// Writes the low `bytes` bytes of v, most significant first, and drops any higher bytes; 0x0102
// with 4 bytes gives 00 00 01 02.
void putInt(QByteArray& out, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xFF);
}

void putBytes(QByteArray& out, const QByteArray& bytes)
{
    // The length counts bytes, not characters, in four bytes.
    putInt(out, quint64(bytes.size()), 4);
    out += bytes;
}

void putText(QByteArray& out, const QString& text)
{
    putBytes(out, text.toUtf8());
}

void putValue(QByteArray& out, const QVariant& v)
{
    // A null value is the tag 0 alone, with no payload.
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
        // Unsigned and bool values go through toLongLong, so true is written as 1, and Reader
        // gives every tag-1 value back as a qint64.
        putInt(out, quint64(v.toLongLong()), 8);
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        out += char(2);
        const double d = v.toDouble();
        quint64 bits = 0;
        // The double's bits are copied unchanged, so the value reads back exactly and not through
        // decimal text.
        std::memcpy(&bits, &d, sizeof bits);
        putInt(out, bits, 8);
        return;
    }
    case QMetaType::QByteArray:
        out += char(4);
        putBytes(out, v.toByteArray());
        return;
    case QMetaType::QDate:
        out += char(3);
        // The date is written as yyyy-MM-dd text with tag 3, so it reads back as a QString, not a
        // QDate.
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
    // Fields are written in list order, so the same fields in another order give other bytes and
    // another hash.
    putInt(out, quint64(fields.size()), 4);
    for (const auto& [name, value] : fields) {
        putText(out, name);
        putValue(out, value);
    }
}

// Reads the canonical form front to back; every read fails once the bytes
// run out.
class Reader
{
public:
    // Holds only a view, so the bytes must outlive the reader and anything read out of it as a
    // view.
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}
    int pos() const { return m_pos; }
    bool atEnd() const { return m_pos == m_bytes.size(); }
    bool ok() const { return m_ok; }

    quint64 integer(int bytes)
    {
        if (!need(bytes))
            return 0;
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | quint8(m_bytes[m_pos++]);
        return v;
    }
    QByteArrayView view()
    {
        const quint64 n = integer(4);
        // The length is checked against what remains before slicing, so a length larger than the
        // rest fails instead of reading past the end.
        if (!m_ok || !need(qint64(n)))
            return {};
        const QByteArrayView out = m_bytes.sliced(m_pos, qsizetype(n));
        m_pos += int(n);
        return out;
    }
    QByteArray bytes() { return view().toByteArray(); }
    void skipBytes()
    {
        const quint64 n = integer(4);
        if (m_ok && need(qint64(n)))
            m_pos += int(n);
    }
    // A field's value; with `skip` only stepped over.
    QVariant value(bool skip)
    {
        // After an earlier failure integer returns 0, which reads as tag 0, null; ok() still
        // reports the failure.
        switch (integer(1)) {
        case 0:
            return {};
        case 1:
            return qint64(integer(8));
        case 2: {
            const quint64 bits = integer(8);
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 3:
            if (skip) {
                skipBytes();
                return {};
            }
            return QString::fromUtf8(bytes());
        case 4:
            if (skip) {
                skipBytes();
                return {};
            }
            return bytes();
        // An unknown tag fails the whole read.
        default:
            m_ok = false;
            return {};
        }
    }
    std::optional<Fields> fields(bool skip)
    {
        const quint64 n = integer(4);
        Fields out;
        // The loop ends at the first failed read, so a count larger than the bytes can hold stops
        // early.
        for (quint64 i = 0; m_ok && i < n; ++i) {
            if (skip) {
                skipBytes();
                value(true);
                continue;
            }
            const QString name = QString::fromUtf8(bytes());
            out.append({name, value(false)});
        }
        if (!m_ok)
            return std::nullopt;
        return out;
    }

private:
    bool need(qint64 n)
    {
        // Once m_ok is false it stays false.
        if (n < 0 || m_bytes.size() - m_pos < n)
            m_ok = false;
        return m_ok;
    }
    QByteArrayView m_bytes;
    int m_pos = 0;
    bool m_ok = true;
};

std::optional<Head> readHeadFrom(Reader& r, QByteArrayView bytes)
{
    // The magic and the version byte are checked on the raw bytes; the reader then steps over
    // those 5 bytes.
    if (!bytes.startsWith(QByteArrayLiteral("RDXJ\x01")))
        return std::nullopt;
    r.integer(5);
    Head h;
    h.number = qint64(r.integer(8));
    h.time = r.view();
    h.user = r.view();
    const quint64 kind = r.integer(1);
    // Kinds outside New to Umstellung are rejected.
    if (kind < quint64(Kind::New) || kind > quint64(Kind::Umstellung))
        return std::nullopt;
    h.kind = Kind(kind);
    h.nr = qint64(r.integer(8));
    // ok is checked only once here, since failed reads return zeros and empty views.
    if (!r.ok())
        return std::nullopt;
    return h;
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
    case Kind::Zurueckspielen:
        return QStringLiteral("Zurückspielen");
    case Kind::Umstellung:
        return QStringLiteral("Umstellung");
    }
    // Reached only for a value outside the enum.
    return QString();
}

QByteArray canonicalBytes(const Entry& e)
{
    QByteArray out("RDXJ");
    out += char(1);
    putInt(out, quint64(e.number), 8);
    // The instant is written in UTC with milliseconds, so the same moment in any time zone gives
    // the same bytes; finer precision is lost.
    putText(out, e.time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    putText(out, e.user);
    out += char(quint8(e.kind));
    putInt(out, quint64(e.nr), 8);
    putFields(out, e.before);
    putFields(out, e.after);
    return out;
}

std::optional<Head> readHead(QByteArrayView bytes)
{
    Reader r(bytes);
    std::optional<Head> h = readHeadFrom(r, bytes);
    if (!h)
        return std::nullopt;
    // The fields before are only stepped over, to find where the fields after begin.
    r.fields(true);
    h->afterBegin = r.pos();
    r.fields(true);
    // Bytes left over after the fields after make the entry unreadable.
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    return h;
}

bool readFields(QByteArrayView bytes, bool after, const std::function<void(const RawField&)>& each)
{
    Reader r(bytes);
    if (!readHeadFrom(r, bytes))
        return false;
    if (after)
        r.fields(true);
    // The callback gets each field as soon as it is read, so on a later failure the fields before
    // it have already been handed out.
    const quint64 count = r.integer(4);
    for (quint64 i = 0; r.ok() && i < count; ++i) {
        RawField f;
        f.name = r.view();
        f.tag = quint8(r.integer(1));
        switch (f.tag) {
        case 0:
            break;
        case 1:
            f.integer = qint64(r.integer(8));
            break;
        case 2: {
            const quint64 bits = r.integer(8);
            std::memcpy(&f.real, &bits, sizeof f.real);
            break;
        }
        case 3:
        case 4:
            f.bytes = r.view();
            break;
        default:
            return false;
        }
        if (r.ok())
            each(f);
    }
    return r.ok();
}

std::optional<Entry> parse(const QByteArray& bytes)
{
    Reader r(bytes);
    const std::optional<Head> h = readHeadFrom(r, bytes);
    if (!h)
        return std::nullopt;
    Entry e;
    e.number = h->number;
    // The time is parsed from its text; an unparsable time rejects the entry below.
    e.time = QDateTime::fromString(QString::fromUtf8(h->time), Qt::ISODateWithMs);
    e.user = QString::fromUtf8(h->user);
    e.kind = h->kind;
    e.nr = h->nr;
    std::optional<Fields> before = r.fields(false);
    std::optional<Fields> after = r.fields(false);
    if (!before || !after || !r.atEnd() || !e.time.isValid())
        return std::nullopt;
    e.before = std::move(*before);
    e.after = std::move(*after);
    return e;
}

QByteArray fieldBytes(const Fields& fields)
{
    QByteArray out;
    putFields(out, fields);
    return out;
}

void sha256(QByteArrayView first, QByteArrayView second, unsigned char* digest)
{
    // OpenSSL's SHA-256 uses the processor's SHA instructions where it has
    // them: checking a whole book hashes every entry once more. Its plain
    // interface hashes on the stack, without the setup a digest through
    // EVP costs on each call (a third of a check's hashing).
    SHA256_CTX ctx;
    // The two parts are hashed as one stream, so sha256(a, b) equals sha256 of a followed by b;
    // the && chain stops at the first failing call.
    const bool ok = SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, first.data(), size_t(first.size())) == 1 &&
                    SHA256_Update(&ctx, second.data(), size_t(second.size())) == 1 &&
                    SHA256_Final(digest, &ctx) == 1;
    if (!ok)
        throw std::runtime_error("SHA-256 is not available");
}

QByteArray sha256(QByteArrayView first, QByteArrayView second)
{
    // All 32 bytes are written by the digest.
    QByteArray out(32, Qt::Uninitialized);
    sha256(first, second, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray chainHash(const QByteArray& previousHash, const Entry& entry)
{
    return sha256(previousHash, canonicalBytes(entry));
}

std::optional<size_t> firstBroken(const std::vector<Stored>& entries, const QByteArray& start)
{
    QByteArray previous = start;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Stored& s = entries[i];
        // Running numbers must rise by exactly one; a gap flags the later entry. The first entry's
        // number is not checked.
        if (i > 0 && s.entry.number != entries[i - 1].entry.number + 1)
            return i;
        if (chainHash(previous, s.entry) != s.hash)
            return i;
        // The recorded hash becomes the next entry's predecessor; here it equals the computed one,
        // since a mismatch has already returned.
        previous = s.hash;
    }
    return std::nullopt;
}

} // namespace ChangeJournal

/*
 * Turns journal entries into the text the journal window shows. value() formats one field,
 * differences() lists each changed field as old → new, and changes() describes a whole entry. The
 * overload taking bytes reads an entry's canonical bytes in place for every kind except Changed
 * and Festschreibung, formatting values as value() does, and those two kinds go through the parsed
 * entry. It gives empty text on any malformed input.
 */
#include "JournalText.h"

#include "db/NumText.h"
#include "db/Schema.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace JournalText
{

namespace
{

// Only these three fields are always shown with two decimals.
bool isAmount(const QString& field)
{
    return field == QLatin1String("Brutto") || field == QLatin1String("Netto") ||
           field == QLatin1String("Mwst_Euro");
}

// Text bytes as the journal window shows them: invalid UTF-8 as decoding
// and encoding again makes it.
void appendShown(QByteArray& out, QByteArrayView text)
{
    // Invalid bytes are decoded and re-encoded, which replaces the invalid sequences.
    if (QUtf8StringView(text).isValidUtf8())
        out += text;
    else
        out += QString::fromUtf8(text).toUtf8();
}

// Reads an entry's canonical bytes field by field.
class FieldReader
{
public:
    FieldReader(QByteArrayView bytes, qsizetype at) : m_bytes(bytes), m_pos(at) {}
    bool ok() const { return m_ok; }

    // Reads `n` bytes as a big-endian number. Past the end it marks the reader failed and returns
    // 0.
    quint64 integer(int n)
    {
        if (m_pos + n > m_bytes.size()) {
            m_ok = false;
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | quint8(m_bytes[m_pos++]);
        return v;
    }
    QByteArrayView view()
    {
        const quint64 n = integer(4);
        // Compared against what remains, so a huge length cannot overflow the position.
        if (!m_ok || n > quint64(m_bytes.size() - m_pos)) {
            m_ok = false;
            return {};
        }
        const QByteArrayView out = m_bytes.sliced(m_pos, qsizetype(n));
        m_pos += qsizetype(n);
        return out;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos;
    bool m_ok = true;
};

} // namespace

QString value(const TTableDef& def, const QString& field, const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("(leer)");
    const auto f = std::find_if(def.fields.begin(), def.fields.end(),
                                [&field](const TFieldDef& d) { return d.name == field; });
    // "Festgeschrieben bis" is treated as a date even though no field definition marks it. Only a
    // valid ten-character yyyy-MM-dd is rearranged into dd.MM.yyyy.
    if ((f != def.fields.end() && f->type == ftDate) || field == QLatin1String("Festgeschrieben bis")) {
        const QString iso = v.toString();
        if (QDate::fromString(iso, Qt::ISODate).isValid() && iso.size() == 10) // yyyy-MM-dd
            return iso.mid(8, 2) + QLatin1Char('.') + iso.mid(5, 2) + QLatin1Char('.') + iso.left(4);
    }
    if (v.typeId() == QMetaType::Double) {
        // The amounts as the receipt shows them; euros, cents and the rate
        // as they were typed.
        const double d = v.toDouble();
        // Example: 12.5 in Brutto shows two decimals, 7.0 in another field shows "7", and 12.5
        // there goes through formatGeneral.
        if (isAmount(field) && std::isfinite(d) && std::abs(d) < 1e15)
            return NumText::formatFixed(d, 2);
        // The 1e15 bound keeps the conversion to qint64 in range.
        if (std::abs(d) < 1e15 && d == std::trunc(d))
            return QString::number(qint64(d)); // whole euros, cents, rates
        return NumText::formatGeneral(d);
    }
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("(%1 Bytes)").arg(v.toByteArray().size());
    return v.toString();
}

QString differences(const TTableDef& def, const ChangeJournal::Fields& before,
                    const ChangeJournal::Fields& after)
{
    QStringList out;
    for (const auto& [name, now] : after) {
        const auto it = std::find_if(before.begin(), before.end(),
                                     [&name = name](const auto& p) { return p.first == name; });
        const QVariant old = it != before.end() ? it->second : QVariant();
        if (old == now && old.typeId() == now.typeId())
            continue;
        QString was = value(def, name, old), is = value(def, name, now);
        // Values that differ but read the same, such as an integer 5 and a double 5.0, are shown
        // with every digit and with their stored type.
        if (was == is) {
            // Apart only beyond the cents shown: every digit the values hold.
            const auto exact = [](const QVariant& v) {
                switch (v.typeId()) {
                case QMetaType::Double:
                    return NumText::formatGeneral(v.toDouble(), 17);
                case QMetaType::LongLong:
                    return QStringLiteral("%1 (als Ganzzahl)").arg(v.toLongLong());
                case QMetaType::QString:
                    return QStringLiteral("%1 (als Text)").arg(v.toString());
                default:
                    return v.isNull() ? QStringLiteral("(leer)")
                                      : QStringLiteral("(%1 Bytes)").arg(v.toByteArray().size());
                }
            };
            was = exact(old);
            is = exact(now);
        }
        out << QStringLiteral("%1 %2 → %3").arg(name, was, is);
    }
    // With no field apart, only the storage form of the values differs.
    return out.isEmpty() ? QStringLiteral("Speicherform der Werte") : out.join(QStringLiteral("; "));
}

QString changes(const TTableDef& def, const ChangeJournal::Entry& entry)
{
    using ChangeJournal::Kind;
    // Changes and Festschreibungen list what moved. Deleted entries list the fields before, and
    // every other kind lists the fields after.
    if (entry.kind == Kind::Changed || entry.kind == Kind::Festschreibung)
        return differences(def, entry.before, entry.after);
    const ChangeJournal::Fields& fields = entry.kind == Kind::Deleted ? entry.before : entry.after;
    QString out;
    out.reserve(512);
    for (const auto& [name, v] : fields) {
        // Null values, the Nr and empty text are left out.
        if (v.isNull() || name == QLatin1String("Nr") ||
            (v.typeId() == QMetaType::QString && v.toString().isEmpty()))
            continue;
        if (!out.isEmpty())
            out += QLatin1String("; ");
        out += name;
        out += QLatin1Char(' ');
        out += value(def, name, v);
    }
    return out;
}

QByteArray changes(const TTableDef& def, QByteArrayView bytes)
{
    using ChangeJournal::Kind;
    const std::optional<ChangeJournal::Head> head = ChangeJournal::readHead(bytes);
    // Unreadable bytes give empty text.
    if (!head)
        return {};
    // A change names old and new values: that takes the values apart.
    if (head->kind == Kind::Changed || head->kind == Kind::Festschreibung) {
        const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(bytes.toByteArray());
        return e ? changes(def, *e).toUtf8() : QByteArray();
    }
    // The fields before begin after the user's name, the kind and the Nr.
    const qsizetype before = (head->user.data() - bytes.data()) + head->user.size() + 1 + 8;
    FieldReader r(bytes, head->kind == Kind::Deleted ? before : head->afterBegin);
    QByteArrayList dateFields;
    for (const TFieldDef& f : def.fields)
        if (f.type == ftDate)
            dateFields << f.name.toUtf8();
    QByteArray out;
    out.reserve(512);
    // A day as value() reads it: ten characters of decoded text in a
    // date field, as TT.MM.JJJJ; empty when it is none.
    const auto dayIn = [&dateFields](QByteArrayView field, QByteArrayView text) {
        // More than 40 bytes cannot decode to ten characters, so the check is skipped before
        // decoding.
        if (!(dateFields.contains(field) || field == "Festgeschrieben bis") || text.size() < 10 ||
            text.size() > 40)
            return QByteArray();
        const QString iso = QString::fromUtf8(text);
        if (iso.size() != 10 || !QDate::fromString(iso, Qt::ISODate).isValid())
            return QByteArray();
        return (iso.mid(8, 2) + QLatin1Char('.') + iso.mid(5, 2) + QLatin1Char('.') + iso.left(4)).toUtf8();
    };
    const quint64 count = r.integer(4);
    for (quint64 i = 0; r.ok() && i < count; ++i) {
        const QByteArrayView name = r.view();
        const quint64 tag = r.integer(1);
        const auto start = [&] {
            if (!out.isEmpty())
                out += "; ";
            appendShown(out, name);
            out += ' ';
        };
        // The Nr's value is still read, so the reader stays on the next field.
        const bool skip = name == "Nr";
        switch (tag) {
        // A null value shows nothing, as in changes() for an entry.
        case 0:
            break;
        case 1: {
            const qint64 v = qint64(r.integer(8));
            if (!skip)
                start(), out += QByteArray::number(v);
            break;
        }
        case 2: {
            const quint64 bits = r.integer(8);
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            // Rebuilding the double and passing it through value() keeps the amount and
            // whole-number rules.
            if (!skip)
                start(), out += value(def, QString::fromUtf8(name), d).toUtf8();
            break;
        }
        case 3: {
            const QByteArrayView text = r.view();
            // Empty text is left out, as in changes() for an entry.
            if (skip || text.isEmpty())
                break;
            start();
            if (const QByteArray day = dayIn(name, text); !day.isEmpty()) {
                out += day;
            } else {
                appendShown(out, text);
            }
            break;
        }
        case 4: {
            // Bytes read as text where a day is due, as value() reads them.
            const QByteArrayView data = r.view();
            if (skip)
                break;
            start();
            const QByteArray day = dayIn(name, data);
            out += !day.isEmpty() ? day : "(" + QByteArray::number(data.size()) + " Bytes)";
            break;
        }
        default:
            // An unknown tag makes the rest unreadable, so no text is given at all.
            return {};
        }
    }
    // Truncated bytes give empty text rather than a partial line.
    return r.ok() ? out : QByteArray();
}

} // namespace JournalText

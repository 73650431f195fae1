/*
 * Renders change-journal entries as one-line German text. value() formats a single stored value
 * according to the table definition: dates, amounts, whole numbers, bytes and "(leer)".
 * differences() and changes() build on value() and fieldName() to list old → new pairs or the
 * values set. The QByteArrayView overload produces the same line straight from an entry's
 * canonical bytes, through readFields. It copies value()'s rules for dates, amounts and skipped
 * fields, so both paths yield the same text.
 */
#include "JournalText.h"

#include "db/NumText.h"
#include "db/Schema.h"

#include <QDate>
#include <algorithm>
#include <cmath>

namespace JournalText
{

namespace
{

// Linear search of the table's fields by stored name. It returns nullptr for a name the table does
// not define, and value() then treats that field as having no type and no amount flag.
const TFieldDef* fieldOf(const TTableDef& def, const QString& name)
{
    for (const TFieldDef& f : def.fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

// Text bytes as the journal window shows them: invalid UTF-8 as decoding
// and encoding again makes it.
void appendShown(QByteArray& out, QByteArrayView text)
{
    // Valid bytes are appended unchanged. Otherwise the round trip through QString replaces each
    // invalid sequence, so the bytes match what the QString path of changes() produces.
    if (QUtf8StringView(text).isValidUtf8())
        out += text;
    else
        out += QString::fromUtf8(text).toUtf8();
}

} // namespace

QString value(const TTableDef& def, const QString& field, const QVariant& v)
{
    // A null value of any type reads "(leer)" before the field is even looked up.
    if (v.isNull())
        return QStringLiteral("(leer)");
    const TFieldDef* f = fieldOf(def, field);
    // The named field counts as a date even without ftDate. Only exactly ten characters in
    // yyyy-MM-dd form that QDate accepts are turned round to dd.MM.yyyy; anything else falls
    // through and is shown as stored.
    if ((f && f->type == ftDate) || field == QLatin1String("Festgeschrieben bis")) {
        const QString iso = v.toString();
        if (QDate::fromString(iso, Qt::ISODate).isValid() && iso.size() == 10) // yyyy-MM-dd
            return iso.mid(8, 2) + QLatin1Char('.') + iso.mid(5, 2) + QLatin1Char('.') + iso.left(4);
    }
    if (v.typeId() == QMetaType::Double) {
        // The amounts as the receipt shows them; euros, cents and the rate
        // as they were typed.
        const double d = v.toDouble();
        // Amount fields get two decimals, and the 1e15 bound keeps the value well inside qint64.
        // In other fields a whole double such as 19.0 reads "19", while 19.5 goes to
        // formatGeneral.
        if (f && f->amount && std::isfinite(d) && std::abs(d) < 1e15)
            return NumText::formatFixed(d, 2);
        if (std::abs(d) < 1e15 && d == std::trunc(d))
            return QString::number(qint64(d)); // whole euros, cents, rates
        return NumText::formatGeneral(d);
    }
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("(%1 Bytes)").arg(v.toByteArray().size());
    return v.toString();
}

// Stored names pass through unchanged. Shown names come from the table definition, and a field it
// does not know keeps its stored name.
QString fieldName(const TTableDef& def, const QString& field, Names names)
{
    if (names == Names::Stored)
        return field;
    for (const TFieldDef& f : def.fields)
        if (f.name == field)
            return f.shown();
    return field;
}

QString differences(const TTableDef& def, const ChangeJournal::Fields& before,
                    const ChangeJournal::Fields& after, Names names)
{
    QStringList out;
    // Only the fields in after are walked, so a field present only in before is never reported. A
    // field missing from before compares against a null QVariant and reads "(leer)".
    for (const auto& [name, now] : after) {
        const auto it = std::find_if(before.begin(), before.end(),
                                     [&name = name](const auto& p) { return p.first == name; });
        const QVariant old = it != before.end() ? it->second : QVariant();
        // The type check keeps apart values that QVariant calls equal across types, such as
        // integer 100 and double 100.0, so a change of stored form is still listed.
        if (old == now && old.typeId() == now.typeId())
            continue;
        QString was = value(def, name, old), is = value(def, name, now);
        // When both sides render alike, the exact forms below replace them. Examples are 100.004
        // and 100.001, both shown with two decimals as 100.00, or 100 as integer against "100" as
        // text.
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
        out << QStringLiteral("%1 %2 → %3").arg(fieldName(def, name, names), was, is);
    }
    // When every field of after matched before in value and type, this fixed text is returned
    // instead of an empty line.
    return out.isEmpty() ? QStringLiteral("Speicherform der Werte") : out.join(QStringLiteral("; "));
}

QString changes(const TTableDef& def, const ChangeJournal::Entry& entry, Names names)
{
    using ChangeJournal::Kind;
    // The three kinds that carry old and new values are shown as differences. Deleted lists the
    // values the receipt had; every other kind lists the values it set.
    if (entry.kind == Kind::Changed || entry.kind == Kind::Festschreibung || entry.kind == Kind::Umstellung)
        return differences(def, entry.before, entry.after, names);
    const ChangeJournal::Fields& fields = entry.kind == Kind::Deleted ? entry.before : entry.after;
    QString out;
    out.reserve(512);
    for (const auto& [name, v] : fields) {
        // The record number, null values and empty texts are left out; the byte form below skips
        // the same ones.
        if (v.isNull() || name == QLatin1String("Nr") ||
            (v.typeId() == QMetaType::QString && v.toString().isEmpty()))
            continue;
        if (!out.isEmpty())
            out += QLatin1String("; ");
        out += fieldName(def, name, names);
        out += QLatin1Char(' ');
        out += value(def, name, v);
    }
    return out;
}

QByteArray changes(const TTableDef& def, QByteArrayView bytes)
{
    using ChangeJournal::Kind;
    const std::optional<ChangeJournal::Head> head = ChangeJournal::readHead(bytes);
    // Bytes without a readable head give empty text.
    if (!head)
        return {};
    // A change names old and new values: that takes the values apart.
    if (head->kind == Kind::Changed || head->kind == Kind::Festschreibung || head->kind == Kind::Umstellung) {
        // Changes need both sides compared, so they go through the full parse and the QVariant
        // path, with stored names.
        const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(bytes.toByteArray());
        return e ? changes(def, *e).toUtf8() : QByteArray();
    }
    // Date and amount field names are gathered once as UTF-8, so each raw field name is compared
    // without decoding.
    QByteArrayList dateFields, amountFields;
    for (const TFieldDef& f : def.fields) {
        if (f.type == ftDate)
            dateFields << f.name.toUtf8();
        if (f.amount)
            amountFields << f.name.toUtf8();
    }
    // A day as value() reads it: ten characters of decoded text in a date
    // field, as TT.MM.JJJJ; empty when it is none.
    const auto dayIn = [&dateFields](QByteArrayView field, QByteArrayView text) {
        // Ten characters take between 10 and 40 UTF-8 bytes, so any other length is rejected
        // before decoding.
        if (!(dateFields.contains(field) || field == "Festgeschrieben bis") || text.size() < 10 ||
            text.size() > 40)
            return QByteArray();
        const QString iso = QString::fromUtf8(text);
        if (iso.size() != 10 || !QDate::fromString(iso, Qt::ISODate).isValid())
            return QByteArray();
        return (iso.mid(8, 2) + QLatin1Char('.') + iso.mid(5, 2) + QLatin1Char('.') + iso.left(4)).toUtf8();
    };
    QByteArray out;
    out.reserve(512);
    const bool read =
        ChangeJournal::readFields(bytes, head->kind != Kind::Deleted, [&](const ChangeJournal::RawField& f) {
            // The record number and values that are none or empty text are
            // left out, as changes() leaves them out.
            if (f.tag == 0 || f.name == "Nr" || (f.tag == 3 && f.bytes.isEmpty()))
                return;
            if (!out.isEmpty())
                out += "; ";
            // Names here are always the stored names, made valid UTF-8 as the QString path would
            // make them.
            appendShown(out, f.name);
            out += ' ';
            switch (f.tag) {
            case 1:
                out += QByteArray::number(f.integer);
                break;
            case 2:
                // The amounts as value() shows them, the quick way.
                if (amountFields.contains(f.name) && std::isfinite(f.real) && std::abs(f.real) < 1e15)
                    NumText::appendFixed2(out, f.real);
                else
                    out += value(def, QString::fromUtf8(f.name), f.real).toUtf8();
                break;
            case 3:
                if (const QByteArray day = dayIn(f.name, f.bytes); !day.isEmpty())
                    out += day;
                else
                    appendShown(out, f.bytes);
                break;
            default: // bytes read as text where a day is due, as value() reads them
                if (const QByteArray day = dayIn(f.name, f.bytes); !day.isEmpty())
                    out += day;
                else
                    out += "(" + QByteArray::number(f.bytes.size()) + " Bytes)";
            }
        });
    // A read that fails part way discards what was built, so the caller gets either the whole line
    // or empty bytes.
    return read ? out : QByteArray();
}

} // namespace JournalText

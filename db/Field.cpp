/*
 * cutToFieldSize cleans and shortens text for a text field, and TFieldFormat turns values into
 * text from a copied definition and display format. TField is a view of one column of the table's
 * current record: value and setValue go to the TTable by index, format goes through a TFieldFormat
 * snapshot, and parse turns text into a value of the field's type. An empty text parses to null,
 * and null formats as an empty text.
 */
#include "Field.h"

#include "NumText.h"
#include "Table.h"
#include "base/Errors.h"
#include "platform/Clock.h"

#include <QTextBoundaryFinder>
#include <cmath>

QString cutToFieldSize(const QString& text, int size)
{
    QString out = text;
    // A lone surrogate is half a character; it cannot be stored as UTF-8.
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        const QChar c = out[i];
        const bool paired = c.isHighSurrogate()  ? i + 1 < out.size() && out[i + 1].isLowSurrogate()
                            : c.isLowSurrogate() ? i > 0 && out[i - 1].isHighSurrogate()
                                                 : true;
        if (!paired)
            out.remove(i, 1);
    }
    // A size of zero or less means no limit.
    if (size <= 0 || out.size() <= size)
        return out;
    // The boundary is sought at the unit offset `size`; inside a grapheme it steps back to that
    // grapheme's start. For example, for size 3 and "ab", then "e" with a combining accent,
    // position 3 lies between the e and its accent, so the text is cut to "ab".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, out);
    graphemes.setPosition(size);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    // Clamped at 0 in case no earlier boundary is found.
    out.truncate(std::max<qsizetype>(graphemes.position(), 0));
    return out;
}

TField::TField(TTable* table, const TFieldDef& def, int index) : m_table(table), m_def(def), m_index(index) {}

int TField::displayWidth() const
{
    // A text field is as wide as its size; dates and every other type take 10.
    switch (m_def.type) {
    case ftString:
        return m_def.size;
    case ftDate:
        return 10;
    default:
        return 10;
    }
}

Qt::Alignment TField::alignment() const
{
    // Only ftFloat, ftAutoInc and ftInteger count as numeric here, so the other number types align
    // left.
    return isNumeric() ? Qt::AlignRight : Qt::AlignLeft;
}

bool TField::canModify() const
{
    // Both the field and its table must allow changes.
    return !m_readOnly && m_table->canModify();
}

bool TField::isValidChar(QChar c) const
{
    // Tests membership in a zero-terminated ASCII set.
    const auto in = [c](const char* set) {
        for (const char* p = set; *p; ++p)
            if (c == QLatin1Char(*p))
                return true;
        return false;
    };
    switch (m_def.type) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        // Checks single typed characters only, not the syntax of the whole number.
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || in("+-Ee") ||
               c == NumText::DecimalSeparator;
    case ftAutoInc:
    case ftInteger:
    case ftSmallint:
    case ftWord:
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || in("+-");
    default:
        return true;
    }
}

QVariant TField::value() const
{
    return m_table->fieldValue(m_index);
}

void TField::setValue(const QVariant& value)
{
    m_table->setFieldValue(this, value);
}

QString TField::asString() const
{
    return format(value(), false);
}

QString TField::displayText() const
{
    return format(value(), true);
}

double TField::asFloat() const
{
    return value().toDouble();
}

qint32 TField::asInteger() const
{
    return value().toInt();
}

QDate TField::asDate() const
{
    return value().toDate();
}

void TField::setAsString(const QString& text)
{
    setValue(parse(text));
}

QString TFieldFormat::format(const QVariant& v, bool display) const
{
    if (v.isNull())
        return {};
    switch (def.type) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        // The number of decimals is the count of characters after the first '.': "0.00" has its
        // point at 1 and length 4, so 2 decimals; a format without a point gives 0. This applies
        // to display text only.
        if (display && !displayFormat.isEmpty()) {
            const qsizetype point = displayFormat.indexOf(QLatin1Char('.'));
            const int decimals = point < 0 ? 0 : int(displayFormat.size() - point - 1);
            return NumText::formatFixed(v.toDouble(), decimals);
        }
        return NumText::formatGeneral(v.toDouble());
    case ftAutoInc:
    case ftInteger:
    case ftSmallint:
    case ftWord:
        return QString::number(v.toLongLong());
    case ftDate:
        return NumText::formatDate(v.toDate());
    default:
        return v.toString();
    }
}

QVariant TField::parse(const QString& text) const
{
    switch (m_def.type) {
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
        // For number types, only an exactly empty text is null, and a parsed value that is not
        // finite is refused.
        if (text.isEmpty())
            return {};
        const auto v = NumText::parseFloat(text);
        if (!v || !std::isfinite(double(*v)))
            throw EConvertError(QStringLiteral("'%1' ist kein gültiger Fließkommawert für Feld '%2'")
                                    .arg(text, displayName()));
        return double(*v);
    }
    case ftAutoInc:
    case ftInteger:
    case ftSmallint:
    case ftWord: {
        if (text.isEmpty())
            return {};
        const auto v = NumText::parseInt(text);
        if (!v)
            throw EConvertError(
                QStringLiteral("'%1' ist kein gültiger Integerwert für Feld '%2'").arg(text, displayName()));
        return *v;
    }
    case ftDate: {
        // A date counts as empty after trimming, and is read relative to today's date.
        if (text.trimmed().isEmpty())
            return {};
        const auto d = NumText::parseDate(text, Clock::today());
        if (!d)
            throw EConvertError(QStringLiteral("'%1' ist kein gültiges Datum").arg(text));
        return *d;
    }
    default:
        // Other types keep the text as typed, with no cut to the field size here.
        if (text.isEmpty())
            return {};
        return text;
    }
}

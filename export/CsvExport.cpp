/*
 * Writes records as semicolon-separated CSV. write emits a byte order mark and the header, builds
 * one Layout from the field definitions, and hands each record to appendRow. appendRow dispatches
 * by column kind: Amount columns get two decimals, GrossCents takes the cents of the gross column,
 * and every other column goes through appendField according to its field type. All text passes
 * through appendText, which guards formula starts and quotes where needed. Output is collected in
 * a buffer of about 1 MiB, written whenever it fills, and progress is reported after each write.
 */
#include "CsvExport.h"

#include "base/Errors.h"
#include "db/NumText.h"

#include <QIODevice>
#include <charconv>
#include <cmath>

namespace CsvExport
{

namespace
{

// An empty field is never quoted; a leading or trailing blank forces quotes so that readers do not
// trim it.
bool needsQuotes(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    if (text.front() == ' ' || text.back() == ' ')
        return true;
    for (const char c : text)
        if (c == ';' || c == '"' || c == '\n' || c == '\r')
            return true;
    return false;
}

bool looksLikeFormula(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    const char c = text.front();
    // Applies only to text: numbers are appended directly, so "-5" as a number gets no apostrophe.
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

void appendText(QByteArray& out, QByteArray text)
{
    // The apostrophe goes on before quoting, so it lands inside the quotes: =A1;B is written as
    // "'=A1;B".
    if (looksLikeFormula(text))
        text.prepend('\'');
    if (!needsQuotes(text)) {
        out += text;
        return;
    }
    out += '"';
    // Each quote is doubled: a"b becomes "a""b".
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendNumber(QByteArray& out, double v)
{
    // Whole numbers (euros, cents, numbers of receipts) the quick way.
    if (std::fabs(v) < 1e15 && v == std::trunc(v)) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, qint64(v));
        out.append(buf, r.ptr - buf);
        return;
    }
    out += NumText::formatGeneral(v, 15).toUtf8();
}

void appendAmount(QByteArray& out, const QVariant& stored)
{
    if (!stored.isNull())
        NumText::appendFixed2(out, stored.toDouble());
}

// "2026-12-31" as stored, shown as "31.12.2026".
void appendDate(QByteArray& out, const QString& iso)
{
    // Only the yyyy-mm-dd shape is rearranged; any other stored text is written as text.
    if (iso.size() == 10 && iso[4] == QLatin1Char('-') && iso[7] == QLatin1Char('-')) {
        const QByteArray d = iso.toLatin1();
        out += d.mid(8, 2);
        out += '.';
        out += d.mid(5, 2);
        out += '.';
        out += d.left(4);
        return;
    }
    appendText(out, iso.toUtf8());
}

void appendField(QByteArray& out, const TFieldDef& field, const QVariant& stored)
{
    if (stored.isNull())
        return;
    switch (field.type) {
    case ftDate:
        appendDate(out, stored.toString());
        break;
    case ftString:
    case ftMemo:
    case ftFmtMemo:
        appendText(out, stored.toString().toUtf8());
        break;
    default:
        // Integers are written as digits, doubles by value, and any other stored type as its text.
        if (stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Int) {
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, stored.toLongLong());
            out.append(buf, r.ptr - buf);
        } else if (stored.typeId() == QMetaType::Double) {
            appendNumber(out, stored.toDouble());
        } else {
            appendText(out, stored.toString().toUtf8());
        }
    }
}

void writeAll(QIODevice& device, const QByteArray& data)
{
    // A short write counts as a failure, so a full disk stops the export instead of truncating the
    // file unnoticed.
    if (device.write(data) != data.size())
        throw EFileError(
            QStringLiteral("Die Datei kann nicht geschrieben werden (%1)").arg(device.errorString()));
}

} // namespace

QByteArray header(const QList<TFieldDef>& fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ';';
        appendText(out, fields[i].name.toUtf8());
    }
    out += "\r\n";
    return out;
}

Layout::Layout(const QList<TFieldDef>& all) : fields(all)
{
    const auto isNumber = [](const TFieldDef& f) { return f.type == ftFloat || f.type == ftCurrency; };
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString& name = fields[i].name;
        Kind kind = Plain;
        // Amount applies only to float or currency columns with these names; a text column of the
        // same name stays Plain.
        if (isNumber(fields[i]) && (name == QLatin1String("Brutto") || name == QLatin1String("Netto") ||
                                    name == QLatin1String("Mwst_Euro")))
            kind = Amount;
        else if (isNumber(fields[i]) && name == QLatin1String("Cent"))
            kind = GrossCents;
        if (name == QLatin1String("Brutto") && isNumber(fields[i]))
            gross = int(i);
        kinds.push_back(kind);
    }
    // Without a gross column, a Cent column is written as stored.
    if (gross < 0)
        for (Kind& k : kinds)
            if (k == GrossCents)
                k = Plain;
}

void appendRow(QByteArray& out, const Layout& layout, const TRow& row)
{
    for (size_t i = 0; i < layout.kinds.size(); ++i) {
        if (i > 0)
            out += ';';
        // A short record leaves its remaining columns empty, but the separators are still written,
        // so every line has the header's column count.
        if (i >= row.size())
            continue;
        switch (layout.kinds[i]) {
        case Layout::Amount:
            appendAmount(out, row[i]);
            break;
        case Layout::GrossCents: {
            // Without a gross amount the cents stay as stored.
            qint64 cents = 0;
            // Gross 12,05 gives 1205 cents, and 1205 % 100 writes "5"; for -12,50 the sign is
            // dropped first, so it writes "50".
            if (size_t(layout.gross) < row.size() && !row[size_t(layout.gross)].isNull() &&
                NumText::toCents(row[size_t(layout.gross)].toDouble(), cents)) {
                char buf[4];
                const auto r = std::to_chars(buf, buf + sizeof buf, (cents < 0 ? -cents : cents) % 100);
                out.append(buf, r.ptr - buf);
            } else {
                appendField(out, layout.fields[qsizetype(i)], row[i]);
            }
            break;
        }
        default:
            appendField(out, layout.fields[qsizetype(i)], row[i]);
        }
    }
    out += "\r\n";
}

QByteArray fieldText(const TFieldDef& field, const QVariant& stored)
{
    QByteArray out;
    appendField(out, field, stored);
    return out;
}

QByteArray amountText(double amount)
{
    QByteArray out;
    NumText::appendFixed2(out, amount);
    return out;
}

qint64 write(QIODevice& device, const QList<TFieldDef>& fields, const std::function<bool(TRow&)>& next,
             const Progress& progress, qint64 total)
{
    QByteArray block("\xEF\xBB\xBF"); // byte order mark: spreadsheets then read UTF-8
    block += header(fields);
    block.reserve(1 << 20);
    const Layout layout(fields);
    TRow row;
    qint64 rows = 0;
    while (next(row)) {
        appendRow(block, layout, row);
        ++rows;
        // The block is written just under 1 MiB, so it rarely grows past what was reserved.
        if (block.size() >= (1 << 20) - 4096) {
            writeAll(device, block);
            block.clear();
            // Stopping returns -1 and leaves the blocks already written on the device.
            if (!progress(rows, total))
                return -1;
        }
    }
    writeAll(device, block);
    // The total is raised to the record count, so the last report never shows more records written
    // than the total.
    progress(rows, std::max(rows, total));
    return rows;
}

} // namespace CsvExport

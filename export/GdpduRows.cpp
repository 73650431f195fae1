/*
 * Turns table records and change-journal entries into the semicolon-separated, CRLF-ended lines of
 * the audit export, and writes finished batches in order. StoredRows::read copies a cursor's row
 * into its own cells and text buffer, so format() can run later on another thread without the
 * cursor. formatEntries does the same for journal entries, whose bytes and hashes go out as
 * hexadecimal. Both fill a Formatted batch with the lines, each column's longest text and the keys
 * of records whose texts were altered. Queue holds these batches as futures; writeDone writes them
 * oldest first, raising the columns' maxLength and collecting the replaced records' names.
 */
#include "GdpduRows.h"

#include "CsvText.h"
#include "PartFile.h"

#include "db/NumText.h"
#include "db/Schema.h"
#include "db/journal/ChangeJournal.h"
#include "db/journal/JournalText.h"

#include <QDate>
#include <QUtf8StringView>
#include <algorithm>

namespace GdpduRows
{

namespace
{

using CsvText::appendNumber;
using CsvText::appendQuoted;

// The characters of UTF-8 bytes.
int characters(QByteArrayView utf8)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each character counts
    // once: "ä", two bytes C3 A4, gives 1.
    int n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Bytes as lower-case hexadecimal digits, which need no quotes.
void appendHex(QByteArray& out, QByteArrayView bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    // The output grows once, by two digits per byte, and is then filled in place; byte 0xAB
    // becomes "ab".
    const qsizetype at = out.size();
    out.resize(at + 2 * bytes.size());
    char* p = out.data() + at;
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *p++ = Digits[u >> 4];
        *p++ = Digits[u & 15];
    }
}

} // namespace

bool appendText(QByteArray& out, QByteArrayView bytes, int& length)
{
    // Most texts are plain ASCII without line breaks: one pass tells.
    bool ascii = true, breaks = false;
    for (const char c : bytes) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        breaks = breaks || c == '\r' || c == '\n';
    }
    // Valid UTF-8 is checked only when some byte is not ASCII, since all-ASCII bytes are valid
    // UTF-8 already.
    const bool utf8 = ascii || QUtf8StringView(bytes).isValidUtf8();
    if (utf8 && !breaks) {
        // For ASCII text, bytes equal characters, so the counting pass is skipped.
        length = std::max(length, ascii ? int(bytes.size()) : characters(bytes));
        appendQuoted(out, bytes);
        return false;
    }
    // Bytes that are not valid UTF-8 go through QString, which puts U+FFFD in place of what it
    // cannot decode.
    QByteArray clean = utf8 ? bytes.toByteArray() : QString::fromUtf8(bytes).toUtf8();
    // CRLF is replaced first as one pair, so it becomes one blank and not two.
    clean.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
    // The length is taken after the replacement, so it counts the text as it is written.
    length = std::max(length, characters(clean));
    appendQuoted(out, clean);
    return true;
}

bool isDay(const char* iso)
{
    // Precondition: iso holds at least ten characters. digits collects the eight digits in order
    // and skips the dashes at positions 4 and 7; any other character among the ten returns false.
    int digits[8], n = 0;
    for (int i = 0; i < 10; ++i) {
        if (i == 4 || i == 7) {
            if (iso[i] != '-')
                return false;
        } else if (iso[i] < '0' || iso[i] > '9') {
            return false;
        } else {
            digits[n++] = iso[i] - '0';
        }
    }
    const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    // QDate::isValid also rejects impossible days such as month 13 or February 30.
    return QDate::isValid(year, digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]);
}

StoredRows::StoredRows(const QList<Column>& columns)
{
    for (const Column& c : columns)
        m_types.push_back(c.type);
}

QList<int> StoredRows::read(const TBookReader::Rows& s, qint64 key)
{
    QList<int> misfits;
    m_keys.push_back(key);
    for (int col = 0; col < int(m_types.size()); ++col) {
        // Every row appends exactly one cell per column, null and misfit cells included, so
        // format() finds each cell at row * columns + col.
        Cell& cell = m_cells.emplace_back();
        if (s.isNull(col))
            continue;
        switch (m_types[size_t(col)]) {
        case Column::Numeric:
            cell.integer = s.integer(col);
            break;
        case Column::Amount:
            if (const std::optional<double> amount = s.number(col)) {
                cell.real = *amount;
                break;
            }
            misfits << col;
            // continue skips marking the cell non-null, so a misfit amount is written as an empty
            // field.
            continue;
        case Column::Date:
        case Column::Text: {
            const QByteArrayView text = s.utf8(col);
            cell.size = text.size();
            // On a misfit date the cell stays null even though its size was set, so format()
            // writes it empty.
            if (m_types[size_t(col)] == Column::Date && (cell.size != 10 || !isDay(text.data()))) {
                misfits << col;
                continue;
            }
            // The offset is taken before the bytes are appended, so the cell points at its own
            // bytes in the shared buffer.
            cell.at = m_texts.size();
            CsvText::appendBytes(m_texts, text.data(), cell.size);
            break;
        }
        }
        cell.null = false;
    }
    return misfits;
}

Formatted StoredRows::format() const
{
    Formatted f;
    f.lengths.assign(m_types.size(), 0);
    QByteArray& out = f.lines;
    out.reserve(m_texts.size() + qsizetype(m_cells.size()) * 8);
    const size_t columns = m_types.size();
    for (size_t row = 0; row < m_keys.size(); ++row) {
        bool replaced = false;
        for (size_t col = 0; col < columns; ++col) {
            // The separator goes before every column but the first, also for null cells, so every
            // line has the same number of fields.
            if (col > 0)
                out += ';';
            const Cell& cell = m_cells[row * columns + col];
            if (cell.null)
                continue;
            // The view is built for every cell but is read only by Date and Text cells, whose at
            // and size point into m_texts.
            const QByteArrayView text(m_texts.constData() + cell.at, cell.size);
            switch (m_types[col]) {
            case Column::Numeric:
                appendNumber(out, cell.integer);
                break;
            case Column::Amount:
                NumText::appendFixed2(out, cell.real);
                break;
            case Column::Date: // yyyy-MM-dd as dd.MM.yyyy
                // The day is rebuilt from fixed positions of the checked ten characters: day at 8,
                // month at 5, year in the first four.
                out += text.sliced(8, 2);
                out += '.';
                out += text.sliced(5, 2);
                out += '.';
                out += text.first(4);
                break;
            case Column::Text:
                // appendText stands before the ||, so it runs for every text even after an earlier
                // text in the row was replaced.
                replaced = appendText(out, text, f.lengths[col]) || replaced;
                break;
            }
        }
        out += "\r\n";
        // A row is named once, however many of its texts were replaced.
        if (replaced)
            f.replaced.push_back(m_keys[row]);
    }
    return f;
}

QList<Column> journalColumns()
{
    return {
        {QStringLiteral("Eintrag"), Column::Numeric, 0, QStringLiteral("Laufende Nummer des Eintrags")},
        {QStringLiteral("Zeit"), Column::Text, 24, QStringLiteral("Zeitpunkt in UTC")},
        {QStringLiteral("Benutzer"), Column::Text, 0, QStringLiteral("Anmeldename")},
        {QStringLiteral("Art"), Column::Text, 20,
         QStringLiteral("neu, geändert, gelöscht, Storno, Festschreibung, Übernahme")},
        {QStringLiteral("Nr"), Column::Numeric, 0,
         QStringLiteral("Nummer der Quittung; 0 für das ganze Buch")},
        {QStringLiteral("Bestand"), Column::Numeric, 0,
         QStringLiteral("Anzahl der Quittungen nach dem Eintrag")},
        {QStringLiteral("Bezug"), Column::Numeric, 0,
         QStringLiteral("Bei einem Storno die stornierte Quittung")},
        {QStringLiteral("Aenderungen"), Column::Text, 0,
         QStringLiteral("Was der Eintrag änderte, alt → neu")},
        {QStringLiteral("Daten"), Column::Text, 0, QStringLiteral("Die Bytes des Eintrags, hexadezimal")},
        {QStringLiteral("Hash"), Column::Text, 64,
         QStringLiteral("SHA-256 über die Bytes von Vorgaenger_Hash und Daten, hexadezimal")},
        {QStringLiteral("Vorgaenger_Hash"), Column::Text, 64,
         QStringLiteral("Hash des vorigen Eintrags der Kette, hexadezimal; leer beim ersten")},
    };
}

Formatted formatEntries(std::vector<RawEntry> entries)
{
    Formatted f;
    // Eleven lengths, one per column of journalColumns(); only Zeit, Benutzer, Art and Aenderungen
    // (indexes 1, 2, 3 and 7) are raised here.
    f.lengths.assign(11, 0);
    QByteArray& out = f.lines;
    out.reserve(qsizetype(entries.size()) * 2600);
    for (const RawEntry& e : entries) {
        bool replaced = false;
        appendNumber(out, e.number);
        out += ';';
        replaced = appendText(out, e.time, f.lengths[1]) || replaced;
        out += ';';
        replaced = appendText(out, e.user, f.lengths[2]) || replaced;
        out += ';';
        // The kind's name is written as text, but its result does not mark the entry as replaced.
        appendText(out, ChangeJournal::kindName(ChangeJournal::Kind(e.kind)).toUtf8(), f.lengths[3]);
        out += ';';
        appendNumber(out, e.nr);
        out += ';';
        appendNumber(out, e.count);
        out += ';';
        appendNumber(out, e.reference);
        out += ';';
        replaced =
            appendText(out, JournalText::changes(Schema::receiptTable(), e.data), f.lengths[7]) || replaced;
        out += ';';
        // The data and both hashes are hexadecimal, so they need no quotes and leave their
        // columns' lengths at 0.
        appendHex(out, e.data);
        out += ';';
        appendHex(out, e.hash);
        out += ';';
        appendHex(out, e.previous);
        out += "\r\n";
        if (replaced)
            f.replaced.push_back(e.number);
    }
    return f;
}

void Queue::add(TPartFile& file, QList<Column>& columns, const QString& label, std::future<Formatted> batch)
{
    // Only pointers to the file and columns are kept, so both must outlive the batch until
    // writeDone writes it.
    m_pending.push_back({&file, &columns, label, std::move(batch)});
}

void Queue::writeDone(size_t keep)
{
    // writeDone(0) writes everything; with keep set to Helpers, the newest batches go on
    // formatting while the older ones are written.
    while (m_pending.size() > keep) {
        Pending& p = m_pending.front();
        // get() waits until the helper has finished this batch and rethrows what it threw; the
        // entry leaves the queue only after its write returns.
        write(*p.file, *p.columns, p.label, p.batch.get());
        m_pending.pop_front();
    }
}

void Queue::write(TPartFile& file, QList<Column>& columns, const QString& label, const Formatted& batch)
{
    file.write(batch.lines);
    // Lengths beyond the file's columns are ignored, and maxLength only grows, so the largest
    // value over all batches remains.
    for (size_t i = 0; i < batch.lengths.size() && i < size_t(columns.size()); ++i)
        columns[qsizetype(i)].maxLength = std::max(columns[qsizetype(i)].maxLength, batch.lengths[i]);
    for (const qint64 key : batch.replaced) {
        // Names stop at 20 while replacedCount counts every replaced record; label's %1 takes the
        // key.
        if (replaced.size() < 20)
            replaced << label.arg(key);
        ++replacedCount;
    }
}

} // namespace GdpduRows

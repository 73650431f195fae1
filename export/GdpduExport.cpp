#include "GdpduExport.h"

#include "CsvExport.h"
#include "CsvText.h"
#include "ExportSource.h"
#include "PartFile.h"

#include "app/Version.h"
#include "db/Errors.h"
#include "db/NumText.h"
#include "db/Schema.h"
#include "db/Sqlite.h"
#include "journal/JournalTable.h"
#include "journal/JournalText.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUtf8StringView>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <memory>
#include <vector>

namespace GdpduExport
{

namespace
{

QString shown(const QDate& d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

QByteArray xmlEscaped(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += "&#10;";
            break;
        default:
            // XML 1.0 holds no other control characters.
            out += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? ' ' : c;
        }
    }
    return out;
}

using CsvText::appendNumber;
using CsvText::appendQuoted;

// Bytes as lower-case hexadecimal digits, which need no quotes.
void appendHex(QByteArray& out, QByteArrayView bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    const qsizetype at = out.size();
    out.resize(at + 2 * bytes.size());
    char* p = out.data() + at;
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *p++ = Digits[u >> 4];
        *p++ = Digits[u & 15];
    }
}

// One column as index.xml describes it.
struct Column {
    QString name;
    enum Type { Numeric, Amount, Date, Text } type;
    int maxLength = 0; // texts; raised to what the data holds
    QString description;
};

// The characters of UTF-8 bytes.
int characters(QByteArrayView utf8)
{
    int n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A text as the file holds it: in quotes, a line break (which a reader
// takes for a record's end) as a blank, bytes that are no UTF-8 as U+FFFD.
// Returns whether it had to replace anything; `length` gets the longest
// text written.
bool appendText(QByteArray& out, QByteArrayView bytes, int& length)
{
    // Most texts are plain ASCII without line breaks: one pass tells.
    bool ascii = true, breaks = false;
    for (const char c : bytes) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        breaks = breaks || c == '\r' || c == '\n';
    }
    const bool utf8 = ascii || QUtf8StringView(bytes).isValidUtf8();
    if (utf8 && !breaks) {
        length = std::max(length, ascii ? int(bytes.size()) : characters(bytes));
        appendQuoted(out, bytes);
        return false;
    }
    QByteArray clean = utf8 ? bytes.toByteArray() : QString::fromUtf8(bytes).toUtf8();
    clean.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
    length = std::max(length, characters(clean));
    appendQuoted(out, clean);
    return true;
}

// What had to be replaced, named as the DATEV export names what it
// transliterates.
struct Replaced {
    QStringList named; // the first 20
    qint64 count = 0;
    void add(const QString& where)
    {
        if (named.size() < 20)
            named << where;
        ++count;
    }
};

QByteArray columnXml(const Column& c, bool primaryKey)
{
    const char* element = primaryKey ? "VariablePrimaryKey" : "VariableColumn";
    QByteArray x = QByteArray("        <") + element + "><Name>" + xmlEscaped(c.name) + "</Name>";
    if (!c.description.isEmpty())
        x += "<Description>" + xmlEscaped(c.description) + "</Description>";
    switch (c.type) {
    case Column::Numeric:
        x += "<Numeric/>";
        break;
    case Column::Amount:
        x += "<Numeric><Accuracy>2</Accuracy></Numeric>";
        break;
    case Column::Date:
        x += "<Date><Format>DD.MM.YYYY</Format></Date>";
        break;
    case Column::Text:
        x += "<AlphaNumeric/>";
        if (c.maxLength > 0)
            x += "<MaxLength>" + QByteArray::number(c.maxLength) + "</MaxLength>";
        break;
    }
    x += QByteArray("</") + element + ">\n";
    return x;
}

QByteArray tableXml(const QString& url, const QString& name, const QString& description, const QDate& from,
                    const QDate& to, const QList<Column>& columns, bool firstIsKey)
{
    QByteArray x = "    <Table>\n      <URL>" + xmlEscaped(url) + "</URL>\n      <Name>" + xmlEscaped(name) +
                   "</Name>\n      <Description>" + xmlEscaped(description) + "</Description>\n";
    x += "      <Validity><Range><From>" + shown(from).toLatin1() + "</From><To>" + shown(to).toLatin1() +
         "</To></Range><Format>DD.MM.YYYY</Format></Validity>\n";
    x += "      <UTF8/>\n      <DecimalSymbol>,</DecimalSymbol>\n      "
         "<DigitGroupingSymbol>.</DigitGroupingSymbol>\n";
    x += "      <VariableLength>\n        <ColumnDelimiter>;</ColumnDelimiter>\n        "
         "<RecordDelimiter>&#13;&#10;</RecordDelimiter>\n        <TextEncapsulator>\"</TextEncapsulator>\n";
    for (int i = 0; i < columns.size(); ++i)
        x += columnXml(columns.at(i), firstIsKey && i == 0);
    x += "      </VariableLength>\n    </Table>\n";
    return x;
}

// The receipts' columns, from the table's own fields.
QList<Column> receiptColumns()
{
    QList<Column> out;
    for (const TFieldDef& f : Schema::receiptTable().fields) {
        switch (f.type) {
        case ftAutoInc:
            out.append({f.name, Column::Numeric, 0, QStringLiteral("Nummer der Quittung")});
            break;
        case ftFloat:
            out.append({f.name, Column::Amount, 0, {}});
            break;
        case ftDate:
            out.append({f.name, Column::Date, 0, {}});
            break;
        default:
            out.append({f.name, Column::Text, f.size, {}});
            break;
        }
    }
    return out;
}

// Ten characters "yyyy-MM-dd" that name a day.
bool isDay(const char* iso)
{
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
    return QDate::isValid(year, digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]);
}

// Appends one record's stored value as its column holds it; false for a
// value its column cannot hold (a date that is no day, an amount that is no
// number: only another program stores those).
bool appendValue(QByteArray& out, Column& column, sqlite3_stmt* s, int col, bool* replaced = nullptr)
{
    const int type = sqlite3_column_type(s, col);
    if (type == SQLITE_NULL)
        return true;
    switch (column.type) {
    case Column::Numeric:
        appendNumber(out, sqlite3_column_int64(s, col));
        return true;
    case Column::Amount:
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
            return false;
        NumText::appendFixed2(out, sqlite3_column_double(s, col));
        return true;
    case Column::Date: {
        // yyyy-MM-dd as dd.MM.yyyy; anything else is no date.
        const char* iso = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        if (sqlite3_column_bytes(s, col) != 10 || !isDay(iso))
            return false;
        out.append(iso + 8, 2);
        out += '.';
        out.append(iso + 5, 2);
        out += '.';
        out.append(iso, 4);
        return true;
    }
    case Column::Text: {
        const bool changed =
            appendText(out,
                       QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                                      sqlite3_column_bytes(s, col)),
                       column.maxLength);
        if (replaced)
            *replaced = *replaced || changed;
        return true;
    }
    }
    return true;
}

QByteArray textOf(sqlite3_stmt* s, int col)
{
    return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                      sqlite3_column_bytes(s, col));
}

// A journal entry as read, to be written by a helper.
struct RawEntry {
    qint64 number;
    QByteArray time, user;
    int kind;
    qint64 nr, count, reference;
    QByteArray data, hash, previous;
};
constexpr size_t BatchSize = 2048;
// Batches being written at once beside the reading.
constexpr size_t Helpers = 2;

// A batch of entries as their lines, the longest texts and what had to be
// replaced in them.
struct Formatted {
    QByteArray lines;
    int user = 0, kind = 0, changes = 0;
    std::vector<qint64> replaced; // entries
};

Formatted formatEntries(std::vector<RawEntry> entries)
{
    Formatted f;
    QByteArray& out = f.lines;
    out.reserve(qsizetype(entries.size()) * 2600);
    int time = 0;
    for (const RawEntry& e : entries) {
        bool replaced = false;
        appendNumber(out, e.number);
        out += ';';
        replaced = appendText(out, e.time, time) || replaced;
        out += ';';
        replaced = appendText(out, e.user, f.user) || replaced;
        out += ';';
        appendText(out, ChangeJournal::kindName(ChangeJournal::Kind(e.kind)).toUtf8(), f.kind);
        out += ';';
        appendNumber(out, e.nr);
        out += ';';
        appendNumber(out, e.count);
        out += ';';
        appendNumber(out, e.reference);
        out += ';';
        replaced =
            appendText(out, JournalText::changes(Schema::receiptTable(), e.data), f.changes) || replaced;
        out += ';';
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

// The files an export writes, and nothing else, make an export's folder.
bool holdsAnExport(const QString& folder)
{
    static const QStringList ours{QString::fromLatin1(IndexName), QString::fromLatin1(DtdName),
                                  QString::fromLatin1(ReceiptsName), QString::fromLatin1(IssuerName),
                                  QString::fromLatin1(JournalName)};
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::all_of(entries.begin(), entries.end(), [](const QFileInfo& e) {
        return ours.contains(e.fileName()) && e.isFile() && !e.isSymLink();
    });
}

// A folder beside the target, ".<name>.rendalix-neu", that becomes the
// target as a whole; removed when the export does not come about. One a
// killed run left is removed first.
class StagingFolder
{
public:
    explicit StagingFolder(const QString& target)
    {
        const QFileInfo info(target);
        Folders::ensure(info.absolutePath());
        m_path = QDir(info.absolutePath())
                     .filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".rendalix-neu"));
        if (Folders::isLink(m_path))
            QFile::remove(m_path); // the link, not what it points to
        else if (Folders::isRealFolder(m_path) && holdsAnExport(m_path))
            Folders::removeTree(m_path);
        if (!Folders::createNew(m_path))
            throw EDatabaseError(QStringLiteral("Der Ordner '%1' kann nicht angelegt werden").arg(m_path));
        m_made = true;
    }
    ~StagingFolder()
    {
        if (m_made)
            Folders::removeTree(m_path);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const QString& path() const { return m_path; }

    // Puts the folder in the target's place. An earlier export there is
    // exchanged with it in one step and then removed; a folder that holds
    // anything else, or a link, is refused and stays as it is.
    void replace(const QString& target)
    {
        const QByteArray from = QFile::encodeName(m_path), to = QFile::encodeName(target);
        if (Folders::isLink(target))
            throw EDatabaseError(
                QStringLiteral("'%1' ist eine symbolische Verknüpfung; dorthin wird nicht exportiert")
                    .arg(target));
        if (!QFileInfo::exists(target)) {
            if (::rename(from.constData(), to.constData()) != 0)
                throw EDatabaseError(QStringLiteral("Der Ordner '%1' kann nicht angelegt werden (%2)")
                                         .arg(target, QString::fromLocal8Bit(::strerror(errno))));
            m_made = false;
            return;
        }
        if (!Folders::isRealFolder(target) || !holdsAnExport(target))
            throw EDatabaseError(
                QStringLiteral("Im Ordner '%1' liegen andere Dateien als die eines Exports; er wird "
                               "nicht ersetzt. Wählen Sie einen leeren oder neuen Ordner.")
                    .arg(target));
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
            throw EDatabaseError(
                QStringLiteral("Der frühere Export in '%1' kann nicht als Ganzes ersetzt werden "
                               "(%2); wählen Sie einen neuen Ordner.")
                    .arg(target, QString::fromLocal8Bit(::strerror(errno))));
        // The earlier export now lies under the staging name and goes.
    }

private:
    QString m_path;
    bool m_made = false;
};

} // namespace

QByteArray dtd()
{
    QFile f(QStringLiteral(":/export/gdpdu-01-08-2002.dtd"));
    if (!f.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("Die DTD der Datenüberlassung fehlt im Programm"));
    return f.readAll();
}

Result write(const QString& bookFolder, const QDate& from, const QDate& to, const QString& target,
             const QDateTime& now, const Progress& progress)
{
    if (!from.isValid() || !to.isValid() || from > to)
        throw EDatabaseError(
            QStringLiteral("Der Zeitraum ist ungültig: Der erste Tag muss vor dem letzten liegen."));
    Result r;
    const TTableDef& receipts = Schema::receiptTable();
    Sqlite::Connection book;
    r.findings = ExportSource::open(book, bookFolder, receipts);
    const JournalTable::Tip tip = JournalTable::tip(book.db());
    r.journalHash = tip.hash;
    r.journalCount = tip.count;
    qint64 highest = 0;
    {
        Sqlite::Statement max(book.db(), QStringLiteral("SELECT max(Nr) FROM rendalix"));
        if (max.step())
            highest = max.int64(0);
    }
    const qint64 total = highest + tip.count;

    // The files are written into a folder of their own beside the target,
    // which takes the target's place only when every file is whole.
    StagingFolder staging(target);
    const QDir folder(staging.path());
    std::vector<std::unique_ptr<TPartFile>> files;
    const auto newFile = [&](const char* name) -> TPartFile& {
        files.push_back(std::make_unique<TPartFile>(folder.filePath(QString::fromLatin1(name))));
        return *files.back();
    };

    // The receipts of the period, every field.
    QList<Column> columns = receiptColumns();
    Replaced replaced;
    std::vector<qint64> numbers; // ascending
    QStringList misfits;         // "Nr. 5 (Datum)": values their column cannot hold
    {
        TPartFile& file = newFile(ReceiptsName);
        QStringList names;
        for (const TFieldDef& f : receipts.fields)
            names << Schema::quoted(f.name);
        Sqlite::Statement s =
            ExportSource::periodReceipts(book.db(), names.join(QStringLiteral(", ")), from, to);
        QByteArray buffer;
        buffer.reserve(1 << 20);
        while (s.step()) {
            const qint64 nr = s.int64(0);
            numbers.push_back(nr);
            if ((numbers.size() & 1023) == 0 && progress && !progress(nr, total)) {
                r.stopped = true;
                return r;
            }
            bool changed = false;
            for (int i = 0; i < columns.size(); ++i) {
                if (i > 0)
                    buffer += ';';
                if (!appendValue(buffer, columns[i], s.handle(), i, &changed))
                    misfits << QStringLiteral("Nr. %1 (%2)").arg(nr).arg(columns.at(i).name);
            }
            if (changed)
                replaced.add(QStringLiteral("Quittung Nr. %1").arg(nr));
            buffer += "\r\n";
            if (buffer.size() > (1 << 20) - 8192) {
                file.write(buffer);
                buffer.clear();
            }
        }
        file.write(buffer);
        r.receipts = qint64(numbers.size());
        if (!misfits.isEmpty())
            throw EDatabaseError(
                QStringLiteral(
                    "Der Export für die Betriebsprüfung ist nicht möglich; es wurde nichts geschrieben. "
                    "Diese Quittungen haben Werte, die ihre Spalte nicht aufnehmen kann (ein Datum, "
                    "das kein Tag ist, ein Betrag, der keine Zahl ist): %1. Korrigieren Sie sie und "
                    "exportieren Sie dann erneut.")
                    .arg(misfits.mid(0, 10).join(QStringLiteral(", ")) +
                         (misfits.size() > 10 ? QStringLiteral(" und %1 weitere").arg(misfits.size() - 10)
                                              : QString())));
    }

    // Receipts that were in the period at some time and are no longer:
    // deleted since, or dated out of it. Their state before such a change
    // was dated in it.
    const QByteArray fromIso = from.toString(Qt::ISODate).toLatin1(),
                     toIso = to.toString(Qt::ISODate).toLatin1();
    std::vector<qint64> gone;
    if (JournalTable::present(book.db())) {
        Sqlite::Statement s(
            book.db(), QStringLiteral("SELECT \"Nr\", \"Daten\" FROM \"protokoll\" WHERE \"Art\" IN (%1, %2)")
                           .arg(int(ChangeJournal::Kind::Deleted))
                           .arg(int(ChangeJournal::Kind::Changed)));
        while (s.step()) {
            const QByteArrayView data(static_cast<const char*>(sqlite3_column_blob(s.handle(), 1)),
                                      sqlite3_column_bytes(s.handle(), 1));
            ChangeJournal::readFields(data, false, [&](const ChangeJournal::RawField& f) {
                if (f.name == "Datum" && f.tag == 3 && f.bytes >= fromIso && f.bytes <= toIso)
                    gone.push_back(s.int64(0));
            });
        }
    }
    std::vector<qint64> wanted = numbers;
    wanted.insert(wanted.end(), gone.begin(), gone.end());
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // The journal goes out whole from the first entry of any of them (or the
    // first Festschreibung) up to the newest, so that every link from the
    // first exported entry to the newest hash can be checked.
    qint64 firstEntry = tip.count + 1;
    if (JournalTable::present(book.db())) {
        // Numbers are given in the order of the entries that make the
        // receipts, so the lowest number's first entry comes first; a few
        // more are asked all the same, for a history another order made.
        Sqlite::Statement first(
            book.db(), QStringLiteral("SELECT min(\"Eintrag\") FROM \"protokoll\" WHERE \"Nr\" = ?1"));
        for (size_t i = 0; i < wanted.size() && i < 64; ++i) {
            first.reset();
            first.bindInt64(1, wanted[i]);
            if (first.step() && first.columnType(0) != SQLITE_NULL)
                firstEntry = std::min(firstEntry, first.int64(0));
        }
        Sqlite::Statement fixed(
            book.db(),
            QStringLiteral("SELECT min(\"Eintrag\") FROM \"protokoll\" WHERE \"Nr\" = 0 AND \"Art\" = %1")
                .arg(int(ChangeJournal::Kind::Festschreibung)));
        if (fixed.step() && fixed.columnType(0) != SQLITE_NULL)
            firstEntry = std::min(firstEntry, fixed.int64(0));
    }

    // Their journal entries in the chain's order; each with the hash before
    // it, so that every entry can be checked on its own.
    QList<Column> journalColumns{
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
    {
        TPartFile& file = newFile(JournalName);
        if (JournalTable::present(book.db())) {
            Sqlite::Statement s(
                book.db(), QStringLiteral("SELECT \"Eintrag\", \"Zeit\", \"Benutzer\", \"Art\", \"Nr\", "
                                          "\"Bestand\", \"Bezug\", \"Daten\", \"Hash\" FROM \"protokoll\" "
                                          "WHERE \"Eintrag\" >= ?1 - 1 ORDER BY \"Eintrag\""));
            s.bindInt64(1, firstEntry);
            // Reading stays here; taking the entries apart and writing out
            // what they changed, the bulk of the work, goes to helpers, one
            // batch each, written in their order.
            std::deque<std::future<Formatted>> formatting;
            const auto writeDone = [&](size_t keep) {
                while (formatting.size() > keep) {
                    const Formatted f = formatting.front().get();
                    file.write(f.lines);
                    journalColumns[2].maxLength = std::max(journalColumns[2].maxLength, f.user);
                    journalColumns[3].maxLength = std::max(journalColumns[3].maxLength, f.kind);
                    journalColumns[7].maxLength = std::max(journalColumns[7].maxLength, f.changes);
                    for (const qint64 entry : f.replaced)
                        replaced.add(QStringLiteral("Protokolleintrag %1").arg(entry));
                    formatting.pop_front();
                }
            };
            std::vector<RawEntry> batch;
            QByteArray previous;
            qint64 read = 0;
            while (s.step()) {
                const qint64 nr = s.int64(4);
                const int kind = int(s.int64(3));
                const QByteArray hash(static_cast<const char*>(sqlite3_column_blob(s.handle(), 8)),
                                      sqlite3_column_bytes(s.handle(), 8));
                if ((++read & 1023) == 0 && progress && !progress(highest + read, total)) {
                    r.stopped = true;
                    return r; // the helpers are waited for as their futures go
                }
                // The entry before the first gives only the hash it chains to.
                if (s.int64(0) >= firstEntry) {
                    batch.push_back({s.int64(0), textOf(s.handle(), 1), textOf(s.handle(), 2), kind, nr,
                                     s.int64(5), s.int64(6),
                                     QByteArray(static_cast<const char*>(sqlite3_column_blob(s.handle(), 7)),
                                                sqlite3_column_bytes(s.handle(), 7)),
                                     hash, previous});
                    ++r.entries;
                    if (batch.size() == BatchSize) {
                        formatting.push_back(std::async(std::launch::async, formatEntries, std::move(batch)));
                        batch = {};
                        writeDone(Helpers);
                    }
                }
                previous = hash;
            }
            formatting.push_back(std::async(std::launch::async, formatEntries, std::move(batch)));
            writeDone(0);
        }
    }

    // The issuer, as the issuer's table holds it.
    QString supplierName, supplierPlace;
    JournalTable::Tip issuerTip;
    QList<Column> issuerColumns{
        {QStringLiteral("Name"), Column::Text, 70, QStringLiteral("Name des Ausstellers")},
        {QStringLiteral("Ort"), Column::Text, 40, QStringLiteral("Ort des Ausstellers")}};
    {
        TPartFile& file = newFile(IssuerName);
        Sqlite::Connection issuer;
        ExportSource::open(issuer, bookFolder, Schema::issuerTable());
        issuerTip = JournalTable::tip(issuer.db());
        Sqlite::Statement s(issuer.db(),
                            QStringLiteral("SELECT \"Name\", \"Ort\" FROM \"Name\" ORDER BY rowid"));
        QByteArray buffer;
        while (s.step()) {
            bool changed = false;
            appendValue(buffer, issuerColumns[0], s.handle(), 0, &changed);
            buffer += ';';
            appendValue(buffer, issuerColumns[1], s.handle(), 1, &changed);
            buffer += "\r\n";
            if (changed)
                replaced.add(QStringLiteral("Ausstellerzeile %1").arg(r.issuers + 1));
            if (r.issuers++ == 0) {
                supplierName = s.value(0).toString().trimmed();
                supplierPlace = s.value(1).toString().trimmed();
            }
        }
        file.write(buffer);
    }
    newFile(DtdName).write(dtd());

    // The description, which names the journal's newest hash so that the
    // data handed over can be matched with the book.
    const QString period = QStringLiteral("%1 bis %2").arg(shown(from), shown(to));
    QString comment = QStringLiteral("Quittungsbuch, Quittungen vom %1, erstellt am %2 mit Rendalix %3. "
                                     "Änderungsprotokoll der Quittungen: %4 Einträge, neuester Hash %5.")
                          .arg(period, now.toString(QStringLiteral("dd.MM.yyyy 'um' HH:mm")),
                               QStringLiteral(RENDALIX_VERSION))
                          .arg(tip.count)
                          .arg(QString::fromLatin1(tip.hash.toHex()));
    if (issuerTip.count > 0)
        comment += QStringLiteral(" Änderungsprotokoll des Ausstellers: %1 Einträge, neuester Hash %2.")
                       .arg(issuerTip.count)
                       .arg(QString::fromLatin1(issuerTip.hash.toHex()));
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE DataSet SYSTEM \"" +
                     QByteArray(DtdName) + "\">\n<DataSet>\n  <Version>1.0</Version>\n";
    xml += "  <DataSupplier>\n    <Name>" +
           xmlEscaped(supplierName.isEmpty() ? QStringLiteral("(ohne Angabe)") : supplierName) +
           "</Name>\n    <Location>" + xmlEscaped(supplierPlace) + "</Location>\n    <Comment>" +
           xmlEscaped(comment) + "</Comment>\n  </DataSupplier>\n";
    xml += "  <Media>\n    <Name>" + xmlEscaped(QStringLiteral("Quittungsbuch %1").arg(period)) + "</Name>\n";
    xml += tableXml(QString::fromLatin1(ReceiptsName), QStringLiteral("Quittungen"),
                    QStringLiteral("Die Quittungen mit Datum vom %1, mit allen Feldern; Euro und Cent wie "
                                   "eingegeben, Netto, Mwst_Euro und Brutto wie die Quittung sie zeigt")
                        .arg(period),
                    from, to, columns, true);
    xml += tableXml(QString::fromLatin1(IssuerName), QStringLiteral("Aussteller"),
                    QStringLiteral("Der Aussteller der Quittungen"), from, to, issuerColumns, false);
    xml +=
        tableXml(QString::fromLatin1(JournalName), QStringLiteral("Aenderungsprotokoll"),
                 QStringLiteral(
                     "Die Einträge des Änderungsprotokolls lückenlos vom ersten Eintrag zu einer Quittung, "
                     "die je in diesem Zeitraum lag (auch zu gelöschten und umdatierten), bis zum neuesten, "
                     "in der Reihenfolge der Kette: jede Verkettung bis zum neuesten Hash lässt sich prüfen"),
                 from, to, journalColumns, true);
    xml += "  </Media>\n</DataSet>\n";
    TPartFile& index = newFile(IndexName);
    index.write(xml);

    for (const auto& f : files)
        f->finish();
    for (const auto& f : files)
        f->rename();
    // The whole folder in place at once: an earlier export of this name
    // is swapped out as a whole, never mixed with this one.
    staging.replace(target);
    for (const auto& f : files)
        r.files << QDir(target).filePath(QFileInfo(f->target()).fileName());
    r.replaced = replaced.named;
    r.replacedCount = replaced.count;
    if (progress)
        progress(total, total);
    return r;
}

} // namespace GdpduExport

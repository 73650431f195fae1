#include "GdpduExport.h"

#include "CsvExport.h"
#include "CsvText.h"
#include "ExportSource.h"
#include "PartFile.h"

#include "app/Version.h"
#include "db/Errors.h"
#include "db/Schema.h"
#include "db/Sqlite.h"
#include "journal/JournalTable.h"
#include "journal/JournalText.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <deque>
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
    int maxLength = 0; // texts
    QString description;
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

// Appends one record's stored value as its column holds it; false for a
// value its column cannot hold (a date that is no day, an amount that is no
// number: only another program stores those).
bool appendValue(QByteArray& out, const Column& column, sqlite3_stmt* s, int col)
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
        out += CsvExport::amountText(sqlite3_column_double(s, col));
        return true;
    case Column::Date: {
        // yyyy-MM-dd as dd.MM.yyyy; anything else is no date.
        const char* iso = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        const QDate d = sqlite3_column_bytes(s, col) == 10
                            ? QDate::fromString(QLatin1StringView(iso, 10), Qt::ISODate)
                            : QDate();
        if (!d.isValid())
            return false;
        out.append(iso + 8, 2);
        out += '.';
        out.append(iso + 5, 2);
        out += '.';
        out.append(iso, 4);
        return true;
    }
    case Column::Text:
        appendQuoted(out, QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                                         sqlite3_column_bytes(s, col)));
        return true;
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

QByteArray formatEntries(std::vector<RawEntry> entries)
{
    QByteArray out;
    out.reserve(qsizetype(entries.size()) * 2600);
    for (const RawEntry& e : entries) {
        appendNumber(out, e.number);
        out += ';';
        appendQuoted(out, e.time);
        out += ';';
        appendQuoted(out, e.user);
        out += ';';
        appendQuoted(out, ChangeJournal::kindName(ChangeJournal::Kind(e.kind)).toUtf8());
        out += ';';
        appendNumber(out, e.nr);
        out += ';';
        appendNumber(out, e.count);
        out += ';';
        appendNumber(out, e.reference);
        out += ';';
        appendQuoted(out, JournalText::changes(Schema::receiptTable(), e.data));
        out += ';';
        appendHex(out, e.data);
        out += ';';
        appendHex(out, e.hash);
        out += ';';
        appendHex(out, e.previous);
        out += "\r\n";
    }
    return out;
}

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

    // A folder made for this export goes again when the export does not
    // come about (only while empty: rmdir never removes anything in it).
    struct MadeFolder {
        QString path;
        bool made;
        ~MadeFolder()
        {
            if (made)
                QDir().rmdir(path);
        }
    } made{target, !QFileInfo::exists(target) && !Folders::isLink(target)};
    // The export's own folder, never a link planted in its place; the
    // folders above it may be the user's links (a shared drive, say).
    Folders::ensureOwn(target);
    const QDir folder(target);
    std::vector<std::unique_ptr<TPartFile>> files;
    const auto newFile = [&](const char* name) -> TPartFile& {
        files.push_back(std::make_unique<TPartFile>(folder.filePath(QString::fromLatin1(name))));
        return *files.back();
    };

    // The receipts of the period, every field.
    const QList<Column> columns = receiptColumns();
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
            for (int i = 0; i < columns.size(); ++i) {
                if (i > 0)
                    buffer += ';';
                if (!appendValue(buffer, columns.at(i), s.handle(), i))
                    misfits << QStringLiteral("Nr. %1 (%2)").arg(nr).arg(columns.at(i).name);
            }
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

    // Receipts of the period deleted since: their last state before was
    // dated in it.
    const QString fromIso = from.toString(Qt::ISODate), toIso = to.toString(Qt::ISODate);
    std::vector<qint64> deleted;
    if (JournalTable::present(book.db())) {
        Sqlite::Statement s(book.db(),
                            QStringLiteral("SELECT \"Daten\" FROM \"protokoll\" WHERE \"Art\" = %1")
                                .arg(int(ChangeJournal::Kind::Deleted)));
        while (s.step()) {
            const std::optional<ChangeJournal::Entry> e = ChangeJournal::parse(s.value(0).toByteArray());
            if (!e)
                continue;
            for (const auto& [name, v] : e->before)
                if (name == QLatin1String("Datum")) {
                    const QString day = v.toString();
                    if (!v.isNull() && day >= fromIso && day <= toIso)
                        deleted.push_back(e->nr);
                }
        }
    }
    std::vector<qint64> wanted = numbers;
    wanted.insert(wanted.end(), deleted.begin(), deleted.end());
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    // Their journal entries in the chain's order; each with the hash before
    // it, so that every entry can be checked on its own.
    const QList<Column> journalColumns{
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
                                          "ORDER BY \"Eintrag\""));
            // Reading stays here; taking the entries apart and writing out
            // what they changed, the bulk of the work, goes to helpers, one
            // batch each, written in their order.
            std::deque<std::future<QByteArray>> formatting;
            const auto writeDone = [&](size_t keep) {
                while (formatting.size() > keep) {
                    file.write(formatting.front().get());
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
                const bool belongs = nr == 0 ? kind == int(ChangeJournal::Kind::Festschreibung)
                                             : std::binary_search(wanted.begin(), wanted.end(), nr);
                if (belongs) {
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
    const QList<Column> issuerColumns{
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
            appendValue(buffer, issuerColumns.at(0), s.handle(), 0);
            buffer += ';';
            appendValue(buffer, issuerColumns.at(1), s.handle(), 1);
            buffer += "\r\n";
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
    xml += tableXml(
        QString::fromLatin1(JournalName), QStringLiteral("Aenderungsprotokoll"),
        QStringLiteral("Die Einträge des Änderungsprotokolls zu diesen Quittungen (auch zu gelöschten) "
                       "und die Festschreibungen, in der Reihenfolge der Kette"),
        from, to, journalColumns, true);
    xml += "  </Media>\n</DataSet>\n";
    TPartFile& index = newFile(IndexName);
    index.write(xml);

    for (const auto& f : files)
        f->finish();
    // index.xml last: with it there, every file it describes is whole.
    made.made = false;
    for (const auto& f : files) {
        f->rename();
        r.files << f->target();
    }
    if (progress)
        progress(total, total);
    return r;
}

} // namespace GdpduExport

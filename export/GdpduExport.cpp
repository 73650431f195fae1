#include "GdpduExport.h"

#include "base/Shown.h"

#include "ExportSource.h"
#include "GdpduRows.h"
#include "PartFile.h"

#include "base/Errors.h"
#include "base/Version.h"
#include "db/Schema.h"
#include "db/Sqlite.h"
#include "db/journal/JournalTable.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <vector>

namespace GdpduExport
{

using namespace GdpduRows;

namespace
{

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
    x += "      <Validity><Range><From>" + Shown::date(from).toLatin1() + "</From><To>" +
         Shown::date(to).toLatin1() + "</To></Range><Format>DD.MM.YYYY</Format></Validity>\n";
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

// Records in a batch formatted at once.
constexpr size_t ReceiptBatch = 8192;
constexpr size_t EntryBatch = 2048;

QByteArray bytesOf(sqlite3_stmt* s, int col)
{
    return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, col)), sqlite3_column_bytes(s, col));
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
            throw EDatabaseError(QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden").arg(m_path));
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
                QStringLiteral("„%1“ ist eine symbolische Verknüpfung; dorthin wird nicht exportiert")
                    .arg(target));
        if (!QFileInfo::exists(target)) {
            if (::rename(from.constData(), to.constData()) != 0)
                throw EDatabaseError(QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden (%2)")
                                         .arg(target, QString::fromLocal8Bit(::strerror(errno))));
            m_made = false;
            return;
        }
        if (!Folders::isRealFolder(target) || !holdsAnExport(target))
            throw EDatabaseError(
                QStringLiteral("Im Ordner „%1“ liegen andere Dateien als die eines Exports; er wird "
                               "nicht ersetzt. Wählen Sie einen leeren oder neuen Ordner.")
                    .arg(target));
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
            throw EDatabaseError(
                QStringLiteral("Der frühere Export in „%1“ kann nicht als Ganzes ersetzt werden "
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

    // The receipts of the period, every field. Reading stays on this
    // thread; formatting, the bulk of the work, goes to helpers batch by
    // batch, also while the journal is read, and each file gets its
    // batches in the order read.
    Queue queue;
    QList<Column> columns = receiptColumns();
    std::vector<qint64> numbers; // ascending
    QStringList misfits;         // "Nr. 5 (Datum)": values their column cannot hold
    {
        TPartFile& file = newFile(ReceiptsName);
        const QString label = QStringLiteral("Quittung Nr. %1");
        QStringList names;
        for (const TFieldDef& f : receipts.fields)
            names << Schema::quoted(f.name);
        Sqlite::Statement s =
            ExportSource::periodReceipts(book.db(), names.join(QStringLiteral(", ")), from, to);
        StoredRows batch(columns);
        while (s.step()) {
            const qint64 nr = s.int64(0);
            numbers.push_back(nr);
            if ((numbers.size() & 1023) == 0 && progress && !progress(nr, total)) {
                r.stopped = true;
                return r; // the helpers are waited for as the queue goes
            }
            for (const int misfit : batch.read(s.handle(), nr))
                misfits << QStringLiteral("Nr. %1 (%2)").arg(nr).arg(columns.at(misfit).name);
            if (batch.rows() == ReceiptBatch) {
                queue.add(file, columns, label,
                          std::async(std::launch::async, &StoredRows::format, std::move(batch)));
                batch = StoredRows(columns);
                queue.writeDone(Queue::Helpers);
            }
        }
        queue.add(file, columns, label,
                  std::async(std::launch::async, &StoredRows::format, std::move(batch)));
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
    QList<Column> entryColumns = journalColumns();
    {
        TPartFile& file = newFile(JournalName);
        if (JournalTable::present(book.db())) {
            const QString label = QStringLiteral("Protokolleintrag %1");
            Sqlite::Statement s(
                book.db(), QStringLiteral("SELECT \"Eintrag\", \"Zeit\", \"Benutzer\", \"Art\", \"Nr\", "
                                          "\"Bestand\", \"Bezug\", \"Daten\", \"Hash\" FROM \"protokoll\" "
                                          "WHERE \"Eintrag\" >= ?1 - 1 ORDER BY \"Eintrag\""));
            s.bindInt64(1, firstEntry);
            std::vector<RawEntry> batch;
            QByteArray previous;
            qint64 read = 0;
            while (s.step()) {
                const QByteArray hash = bytesOf(s.handle(), 8);
                if ((++read & 1023) == 0 && progress && !progress(highest + read, total)) {
                    r.stopped = true;
                    return r;
                }
                // The entry before the first gives only the hash it chains to.
                if (s.int64(0) >= firstEntry) {
                    batch.push_back({s.int64(0), bytesOf(s.handle(), 1), bytesOf(s.handle(), 2),
                                     int(s.int64(3)), s.int64(4), s.int64(5), s.int64(6),
                                     bytesOf(s.handle(), 7), hash, previous});
                    ++r.entries;
                    if (batch.size() == EntryBatch) {
                        queue.add(file, entryColumns, label,
                                  std::async(std::launch::async, formatEntries, std::move(batch)));
                        batch = {};
                        queue.writeDone(Queue::Helpers);
                    }
                }
                previous = hash;
            }
            queue.add(file, entryColumns, label,
                      std::async(std::launch::async, formatEntries, std::move(batch)));
        }
        queue.writeDone(0);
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
        StoredRows rows(issuerColumns);
        while (s.step()) {
            rows.read(s.handle(), ++r.issuers);
            if (r.issuers == 1) {
                supplierName = s.value(0).toString().trimmed();
                supplierPlace = s.value(1).toString().trimmed();
            }
        }
        queue.write(file, issuerColumns, QStringLiteral("Ausstellerzeile %1"), rows.format());
    }
    newFile(DtdName).write(dtd());

    // The description, which names the journal's newest hash so that the
    // data handed over can be matched with the book.
    const QString period = QStringLiteral("%1 bis %2").arg(Shown::date(from), Shown::date(to));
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
                 from, to, entryColumns, true);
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
    r.replaced = queue.replaced;
    r.replacedCount = queue.replacedCount;
    if (progress)
        progress(total, total);
    return r;
}

} // namespace GdpduExport

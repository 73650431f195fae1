#include "GdpduExport.h"

#include "base/Shown.h"

#include "GdpduRows.h"
#include "PartFile.h"

#include "base/Errors.h"
#include "base/Version.h"
#include "db/Book.h"
#include "db/BookReader.h"
#include "db/Schema.h"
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
            out.append({f.name, Column::Numeric, 0, f.description});
            break;
        case ftFloat:
            out.append({f.name, Column::Amount, 0, f.description});
            break;
        case ftDate:
            out.append({f.name, Column::Date, 0, f.description});
            break;
        default:
            out.append({f.name, Column::Text, f.size, f.description});
            break;
        }
    }
    return out;
}

// Records in a batch formatted at once.
constexpr size_t ReceiptBatch = 8192;
constexpr size_t EntryBatch = 2048;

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
            throw EFileError(QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden").arg(m_path));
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
            throw EFileError(
                QStringLiteral("„%1“ ist eine symbolische Verknüpfung; dorthin wird nicht exportiert")
                    .arg(target));
        if (!QFileInfo::exists(target)) {
            if (::rename(from.constData(), to.constData()) != 0)
                throw EFileError(QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden (%2)")
                                     .arg(target, QString::fromLocal8Bit(::strerror(errno))));
            m_made = false;
            return;
        }
        if (!Folders::isRealFolder(target) || !holdsAnExport(target))
            throw EFileError(
                QStringLiteral("Im Ordner „%1“ liegen andere Dateien als die eines Exports; er wird "
                               "nicht ersetzt. Wählen Sie einen leeren oder neuen Ordner.")
                    .arg(target));
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
            throw EFileError(QStringLiteral("Der frühere Export in „%1“ kann nicht als Ganzes ersetzt werden "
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
        throw EExportError(QStringLiteral("Die DTD der Datenüberlassung fehlt im Programm"));
    return f.readAll();
}

namespace
{

// One run of the export: the book as of one moment, the files as they are
// written, and what the caller learns.
struct Run {
    const QDate from, to;
    const Progress& progress;
    const TBook source;
    const std::unique_ptr<TBookReader> opened;
    const TBookReader& book;
    Result r;
    qint64 highest = 0, total = 0;
    StagingFolder staging;
    std::vector<std::unique_ptr<TPartFile>> files;
    // Batches on helper threads, written to their files in the order read.
    Queue queue;
    QList<Column> columns = receiptColumns(), entryColumns = journalColumns();
    QList<Column> issuerColumns{
        {QStringLiteral("Name"), Column::Text, 70, QStringLiteral("Name des Ausstellers")},
        {QStringLiteral("Ort"), Column::Text, 40, QStringLiteral("Ort des Ausstellers")}};
    std::vector<qint64> numbers; // of the receipts written, ascending
    QString supplierName, supplierPlace;
    JournalTable::Tip tip, issuerTip;

    Run(const TBook& source, const QDate& from, const QDate& to, const QString& target,
        const Progress& progress)
        : from(from), to(to), progress(progress), source(source),
          opened(source.read(Schema::receiptTable(), QStringLiteral("exportieren"))), book(*opened),
          staging(target)
    {
        r.findings = book.findings();
        tip = book.journalTip();
        r.journalHash = tip.hash;
        r.journalCount = tip.count;
        highest = book.highestNumber();
        total = highest + tip.count;
    }

    TPartFile& newFile(const char* name)
    {
        files.push_back(
            std::make_unique<TPartFile>(QDir(staging.path()).filePath(QString::fromLatin1(name))));
        return *files.back();
    }

    // Whether to go on, after `done` of the records.
    bool goOn(qint64 done)
    {
        r.stopped = !progress(done, total);
        return !r.stopped;
    }

    // The receipts of the period, every field. Reading stays on this
    // thread; formatting, the bulk of the work, goes to helpers batch by
    // batch, also while the journal is read. False when stopped.
    bool receipts()
    {
        TPartFile& file = newFile(ReceiptsName);
        const QString label = QStringLiteral("Quittung Nr. %1");
        QStringList names;
        for (const TFieldDef& f : Schema::receiptTable().fields)
            names << f.name;
        TBookReader::Receipts s = book.receipts(names, from, to);
        QStringList misfits; // "Nr. 5 (Datum)": values their column cannot hold
        StoredRows batch(columns);
        while (s.next()) {
            const qint64 nr = s.integer(0);
            numbers.push_back(nr);
            if ((numbers.size() & 1023) == 0 && !goOn(nr))
                return false; // the helpers are waited for as the queue goes
            for (const int misfit : batch.read(s, nr))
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
            throw EExportError(
                QStringLiteral(
                    "Der Export für die Betriebsprüfung ist nicht möglich; es wurde nichts geschrieben. "
                    "Diese Quittungen haben Werte, die ihre Spalte nicht aufnehmen kann (ein Datum, "
                    "das kein Tag ist, ein Betrag, der keine Zahl ist): %1. Korrigieren Sie sie und "
                    "exportieren Sie dann erneut.")
                    .arg(misfits.mid(0, 10).join(QStringLiteral(", ")) +
                         (misfits.size() > 10 ? QStringLiteral(" und %1 weitere").arg(misfits.size() - 10)
                                              : QString())));
        return true;
    }

    // The journal goes out whole from the first entry about a receipt that
    // was ever in the period (deleted since, or dated out of it: their
    // state before such a change was dated in it) or from the first
    // Festschreibung up to the newest, so that every link from the first
    // exported entry to the newest hash can be checked.
    qint64 firstEntry() const
    {
        std::vector<qint64> wanted = book.formerlyDatedIn(from, to);
        wanted.insert(wanted.end(), numbers.begin(), numbers.end());
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        qint64 first = tip.count + 1;
        // Numbers are given in the order of the entries that make the
        // receipts, so the lowest number's first entry comes first; a few
        // more are asked all the same, for a history another order made.
        for (size_t i = 0; i < wanted.size() && i < 64; ++i)
            first = std::min(first, book.firstEntryAbout(wanted[i]).value_or(first));
        return std::min(first, book.firstFestschreibungEntry().value_or(first));
    }

    // The journal's entries in the chain's order, each with the hash before
    // it, so that every entry can be checked on its own. False when stopped.
    bool journal()
    {
        TPartFile& file = newFile(JournalName);
        const qint64 first = firstEntry();
        const QString label = QStringLiteral("Protokolleintrag %1");
        std::vector<RawEntry> batch;
        QByteArray previous;
        qint64 read = 0;
        // The entry before the first gives only the hash it chains to.
        book.forEachEntryFrom(first - 1, [&](const TBookReader::StoredEntry& e) {
            if ((++read & 1023) == 0 && !goOn(highest + read))
                return false;
            QByteArray hash = e.hash.toByteArray();
            if (e.number >= first) {
                batch.push_back({e.number, e.time.toByteArray(), e.user.toByteArray(), e.kind, e.nr, e.count,
                                 e.reference, e.data.toByteArray(), hash, previous});
                ++r.entries;
                if (batch.size() == EntryBatch) {
                    queue.add(file, entryColumns, label,
                              std::async(std::launch::async, formatEntries, std::move(batch)));
                    batch = {};
                    queue.writeDone(Queue::Helpers);
                }
            }
            previous = std::move(hash);
            return true;
        });
        if (r.stopped)
            return false;
        queue.add(file, entryColumns, label, std::async(std::launch::async, formatEntries, std::move(batch)));
        queue.writeDone(0);
        return true;
    }

    // The issuer, as the issuer's table holds it.
    void issuer()
    {
        TPartFile& file = newFile(IssuerName);
        const std::unique_ptr<TBookReader> issuers =
            source.read(Schema::issuerTable(), QStringLiteral("exportieren"));
        issuerTip = issuers->journalTip();
        TBookReader::Rows s = issuers->rows({QStringLiteral("Name"), QStringLiteral("Ort")});
        StoredRows rows(issuerColumns);
        while (s.next()) {
            rows.read(s, ++r.issuers);
            if (r.issuers == 1) {
                supplierName = s.text(0).trimmed();
                supplierPlace = s.text(1).trimmed();
            }
        }
        queue.write(file, issuerColumns, QStringLiteral("Ausstellerzeile %1"), rows.format());
    }

    // The description, which names the journal's newest hash so that the
    // data handed over can be matched with the book.
    QByteArray index(const QDateTime& now) const
    {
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
        xml += "  <Media>\n    <Name>" + xmlEscaped(QStringLiteral("Quittungsbuch %1").arg(period)) +
               "</Name>\n";
        xml +=
            tableXml(QString::fromLatin1(ReceiptsName), QStringLiteral("Quittungen"),
                     QStringLiteral("Die Quittungen mit Datum vom %1, mit allen Feldern; Euro und Cent wie "
                                    "eingegeben, Netto, Mwst_Euro und Brutto wie die Quittung sie zeigt")
                         .arg(period),
                     from, to, columns, true);
        xml += tableXml(QString::fromLatin1(IssuerName), QStringLiteral("Aussteller"),
                        QStringLiteral("Der Aussteller der Quittungen"), from, to, issuerColumns, false);
        xml += tableXml(
            QString::fromLatin1(JournalName), QStringLiteral("Aenderungsprotokoll"),
            QStringLiteral(
                "Die Einträge des Änderungsprotokolls lückenlos vom ersten Eintrag zu einer Quittung, "
                "die je in diesem Zeitraum lag (auch zu gelöschten und umdatierten), bis zum neuesten, "
                "in der Reihenfolge der Kette: jede Verkettung bis zum neuesten Hash lässt sich prüfen"),
            from, to, entryColumns, true);
        xml += "  </Media>\n</DataSet>\n";
        return xml;
    }

    // Every file whole, then the folder in place at once: an earlier export
    // of this name is swapped out as a whole, never mixed with this one.
    void commit(const QString& target)
    {
        for (const auto& f : files)
            f->finish();
        for (const auto& f : files)
            f->rename();
        staging.replace(target);
        for (const auto& f : files)
            r.files << QDir(target).filePath(QFileInfo(f->target()).fileName());
        r.replaced = queue.replaced;
        r.replacedCount = queue.replacedCount;
    }
};

void validate(const QDate& from, const QDate& to)
{
    if (!from.isValid() || !to.isValid() || from > to)
        throw EExportError(
            QStringLiteral("Der Zeitraum ist ungültig: Der erste Tag muss vor dem letzten liegen."));
}

} // namespace

Result write(const TBook& book, const QDate& from, const QDate& to, const QString& target,
             const QDateTime& now, const Progress& progress)
{
    validate(from, to);
    // The files are written into a folder of their own beside the target,
    // which takes the target's place only when every file is whole.
    Run run(book, from, to, target, progress);
    if (!run.receipts() || !run.journal())
        return run.r;
    run.issuer();
    run.newFile(DtdName).write(dtd());
    run.newFile(IndexName).write(run.index(now));
    run.commit(target);
    progress(run.total, run.total);
    return run.r;
}

} // namespace GdpduExport

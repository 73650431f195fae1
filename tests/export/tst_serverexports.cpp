// Every export, the period report and the e-invoices read a book through
// its reader: the same book in a folder and on the server (moved there)
// gives the same files, byte for byte.
#include "app/DemoReceipts.h"
#include "base/Errors.h"
#include "db/Book.h"
#include "db/BookReader.h"
#include "db/Schema.h"
#include "db/TableFile.h"
#include "db/pg/Pg.h"
#include "db/pg/ServerSetup.h"
#include "export/Exports.h"
#include "report/PeriodReport.h"
#include "support/BookFolder.h"
#include "support/ReceiptRow.h"
#include "support/TestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Every file under `path` (the file itself without a name), by its name
// within, with its bytes.
QMap<QString, QByteArray> filesOf(const QString& path)
{
    // A plain file is returned under the empty key, so single-file exports and folder exports
    // compare the same way.
    QMap<QString, QByteArray> out;
    if (QFileInfo(path).isFile()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            out.insert(QString(), f.readAll());
        return out;
    }
    // Subfolders are walked too, and each file is keyed by its path relative to path. Files that
    // cannot be opened are left out.
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            out.insert(QDir(path).relativeFilePath(file), f.readAll());
    }
    return out;
}

// The first line in which two files differ, for the message.
QString firstDifference(const QByteArray& a, const QByteArray& b)
{
    const QList<QByteArray> la = a.split('\n'), lb = b.split('\n');
    // value(i) gives an empty line past the end, so files of different lengths differ at the first
    // missing line. Lines count from 1, and identical files give an empty string.
    for (qsizetype i = 0; i < std::max(la.size(), lb.size()); ++i)
        if (la.value(i) != lb.value(i))
            return QStringLiteral("line %1: %2 | %3")
                .arg(i + 1)
                .arg(QString::fromUtf8(la.value(i)), QString::fromUtf8(lb.value(i)));
    return {};
}

} // namespace

class TestServerExports : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TBook m_folder, m_server;

    // What the server book's files say of its journals, said as the folder
    // book's files say it: the server's journals have the move's entry
    // more, and nothing else may differ.
    // The lines of the move's own entry in an export of the journal.
    static QByteArray withoutMove(const QByteArray& bytes)
    {
        // The move's journal entry is recognised by its ';"Übernahme";0;' fields, and those lines
        // are dropped.
        QList<QByteArray> lines = bytes.split('\n');
        lines.removeIf([](const QByteArray& l) { return l.contains(";\"Übernahme\";0;"); });
        return lines.join('\n');
    }

    QByteArray asOfFolder(QByteArray bytes) const
    {
        // The receipt table and the issuer table each have their own journal tip, and each is
        // mapped separately.
        for (const TTableDef& def : {Schema::receiptTable(), Schema::issuerTable()}) {
            const JournalTable::Tip folder = m_folder.read(def, {})->journalTip();
            const JournalTable::Tip server = m_server.read(def, {})->journalTip();
            const auto when = [](const JournalTable::Tip& t) {
                return t.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")).toUtf8();
            };
            // The server's tip hash, its "Eintrag N vom" line and its ": N Eintr…" count are each
            // replaced by the folder's. The time is formatted in local time, as the files show it.
            bytes.replace(server.hash.toHex(), folder.hash.toHex());
            bytes.replace("Eintrag " + QByteArray::number(server.count) + " vom " + when(server),
                          "Eintrag " + QByteArray::number(folder.count) + " vom " + when(folder));
            bytes.replace(": " + QByteArray::number(server.count) + " Eintr",
                          ": " + QByteArray::number(folder.count) + " Eintr");
        }
        return bytes;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without a configured test server the whole class is skipped.
        const QString connection = TestSupport::testServer();
        if (connection.isEmpty())
            QSKIP("no test server (tests/pg/pg-server.sh)");
        QVERIFY(m_dir.isValid());
        // A book with business receipts, Stornos, a change, a deletion and
        // a Festschreibung, so that every part of every export has rows.
        const QString folder = m_dir.filePath(QStringLiteral("Bücher, 2026/Ze Rendalix"));
        QVERIFY(TestSupport::makeBook(folder));
        const QString receipts = QDir(folder).filePath(QStringLiteral("rendalix.db"));
        // Demo receipts fill the folder book. A Festschreibung up to 31.01.2020, a deleted receipt
        // and an updated one follow, so the exports and the report have a lock, a gap and a change
        // to show.
        DemoReceipts::add(receipts, 600, 21);
        DemoReceipts::addIssuer(QDir(folder).filePath(QStringLiteral("Name.db")));
        {
            TTableFile file;
            file.open(receipts);
            file.fixUntil(QDate(2020, 1, 31));
            // A number missing between others, that the report explains.
            file.deleteRow(
                file.insertRow(TestSupport::receiptRow({{"Brutto", 5.0},
                                                        {"Name", QStringLiteral("Gelöscht")},
                                                        {"Datum", QStringLiteral("2025-02-03")}})));
            const qint64 nr =
                file.insertRow(TestSupport::receiptRow({{"Brutto", 119.0},
                                                        {"Euro", 119.0},
                                                        {"Netto", 100.0},
                                                        {"Mwst_Euro", 19.0},
                                                        {"MwSt", 19.0},
                                                        {"Name", QStringLiteral("Änderung")},
                                                        {"Datum", QStringLiteral("2025-02-02")}}));
            // The update moves the date from February to March 2025 and so adds a change to the
            // journal.
            file.updateRow(nr, TestSupport::receiptRow({{"Brutto", 119.0},
                                                        {"Euro", 119.0},
                                                        {"Netto", 100.0},
                                                        {"Mwst_Euro", 19.0},
                                                        {"MwSt", 19.0},
                                                        {"Name", QStringLiteral("Änderung")},
                                                        {"Datum", QStringLiteral("2025-03-02")}}));
        }
        // A fresh server database receives the folder book. Afterwards m_folder still reads the
        // folder, and m_server reads the server.
        const QString book = TestSupport::freshDatabase(connection, QStringLiteral("exporte"));
        ServerSetup::create(book);
        ServerSetup::moveFolder(book, folder);
        m_folder = TBook(folder);
        m_server = TBook::onServer(book);
    }

    void sameFiles_data()
    {
        QTest::addColumn<QString>("kind");
        // Each registered export kind gets one data row, named after the kind.
        for (const Exports::Kind& k : Exports::all())
            QTest::newRow(qPrintable(k.name)) << k.name;
    }
    void sameFiles()
    {
        QFETCH(QString, kind);
        const Exports::Kind* k = Exports::find(kind);
        QVERIFY(k);
        QMap<QString, QByteArray> written[2];
        int i = 0;
        // Both books get the same request, differing only in book and target.
        for (const TBook& book : {m_folder, m_server}) {
            Exports::Request r;
            r.book = book;
            r.from = QDate(2025, 1, 1);
            r.to = QDate(2025, 12, 31);
            r.now = QDateTime(QDate(2026, 12, 14), QTime(12, 0));
            r.datev = DatevExport::defaults(DatevExport::Chart::SKR03);
            r.datev.advisor = 1001;
            r.datev.client = 1;
            r.datev.revenue.insert(0, QStringLiteral("8200"));
            // Targets are named by kind and index; a kind that writes a folder gets no .csv
            // extension.
            r.target =
                m_dir.filePath(QStringLiteral("%1-%2%3").arg(kind).arg(i).arg(k->folder ? "" : ".csv"));
            const Exports::Outcome o = k->write(r, {});
            // An export that returns findings fails the row and prints them.
            QVERIFY2(o.findings.isEmpty(), qPrintable(o.findings.join(QLatin1Char('\n'))));
            written[i] = filesOf(r.target);
            // Before comparison, the server's files are mapped to the folder's journal figures and
            // lose the move's entry. In both books' files, the MaxLength on the line describing
            // the Benutzer column is blanked, because the move's user name can raise it.
            for (QByteArray& bytes : written[i]) {
                if (book.onServer())
                    bytes = withoutMove(asOfFolder(bytes));
                // The longest user name in the journal, longer by the move's.
                bytes = QString::fromUtf8(bytes)
                            .replace(QRegularExpression(
                                         QStringLiteral("(<Name>Benutzer</Name>.*)<MaxLength>\\d+<")),
                                     QStringLiteral("\\1<MaxLength>…<"))
                            .toUtf8();
            }
            ++i;
        }
        QVERIFY(!written[0].isEmpty());
        // Both books must write the same file names and then the same bytes. A mismatch reports
        // the file and its first differing line.
        QCOMPARE(written[1].keys(), written[0].keys());
        for (auto it = written[0].cbegin(); it != written[0].cend(); ++it)
            QVERIFY2(written[1].value(it.key()) == it.value(),
                     qPrintable(it.key() + QLatin1Char(' ') +
                                firstDifference(it.value(), written[1].value(it.key()))));
    }

    void sameReport()
    {
        // The span from 2000 to 2030 takes in every receipt of the book.
        const PeriodReport::Result a =
            PeriodReport::compute(m_folder, QDate(2000, 1, 1), QDate(2030, 12, 31));
        const PeriodReport::Result b =
            PeriodReport::compute(m_server, QDate(2000, 1, 1), QDate(2030, 12, 31));
        // The page as printed, text by text.
        QStringList pages[2];
        int i = 0;
        for (const PeriodReport::Result& r : {a, b}) {
            // write reports each text with its position. The server's texts are mapped to the
            // folder's journal figures before the pages are compared.
            PeriodReport::write(r, QDate(2026, 12, 14), [&](int x, int y, const QString& text) {
                pages[i] << QString::fromUtf8((i == 1 ? asOfFolder(text.toUtf8()) : text.toUtf8()) + ' ' +
                                              QByteArray::number(x) + ',' + QByteArray::number(y));
            });
            ++i;
        }
        QVERIFY(pages[0].size() > 10);
        QCOMPARE(pages[1], pages[0]);
        QVERIFY(!a.deleted.isEmpty());
        // The journal counts differ by exactly the move's entry, while the gross totals agree.
        QCOMPARE(b.journal.count, a.journal.count + 1); // the move's entry
        QCOMPARE(b.total.grossCents, a.total.grossCents);
    }

    // A period's e-invoices as XRechnung, from the command line.
    void sameEInvoices()
    {
        QStringList folders;
        // The same command runs once on the folder book and once on the server book, each writing
        // into its own folder.
        for (const QStringList& where : {QStringList{QStringLiteral("--buch"), m_folder.folder()},
                                         QStringList{QStringLiteral("--server"), m_server.connection()}}) {
            const QString target = m_dir.filePath(QStringLiteral("erechnungen-%1").arg(folders.size()));
            QDir().mkpath(target);
            QProcess p;
            p.start(QStringLiteral(RENDALIX_EXPORT_PROGRAM),
                    QStringList{QStringLiteral("erechnung"), QStringLiteral("--von"),
                                QStringLiteral("01.01.2000"), QStringLiteral("--bis"),
                                QStringLiteral("31.12.2030"), QStringLiteral("--format"),
                                QStringLiteral("xrechnung"), QStringLiteral("--ziel"), target}
                        << where);
            QVERIFY(p.waitForFinished(120000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            folders << target;
        }
        // The command must have written more than ten files, and both books must give the same
        // names and the same bytes, compared as written without any mapping.
        const QMap<QString, QByteArray> a = filesOf(folders[0]), b = filesOf(folders[1]);
        QVERIFY(a.size() > 10);
        QCOMPARE(b.keys(), a.keys());
        for (auto it = a.cbegin(); it != a.cend(); ++it)
            QVERIFY2(b.value(it.key()) == it.value(), qPrintable(it.key()));
    }
};

QTEST_MAIN(TestServerExports)
#include "tst_serverexports.moc"

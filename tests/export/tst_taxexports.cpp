/*
 * Tests the two tax exports, the booking batch written by DatevExport and the audit folder written
 * by GdpduExport, by reading their output back with readers of their own and comparing it with the
 * receipt table as SQLite returns it. Before every test, init builds a fresh book in its own
 * numbered folder, with its own output folder, inside one temporary directory that lives as long
 * as the test object. Each test then may change the book, either through TTableFile or with raw
 * SQL that bypasses it, and calls write, check or problems. The helpers lines, fields and cents
 * turn the written files back into records and cents, and bookReceipts gives the expected side.
 * Several tests also run the separate export program to check its exit code and messages.
 */
#include "app/DemoReceipts.h"
#include "base/Errors.h"
#include "db/Setup.h"
#include "db/Sqlite.h"
#include "db/TableFile.h"
#include "export/DatevExport.h"
#include "export/GdpduExport.h"
#include "platform/Folders.h"
#include "support/BookFolder.h"
#include "support/ReceiptRow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>

#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <cmath>
#include <map>
#include <set>

// The DATEV booking batch and the folder for a tax audit, read back by a
// reader of their own (the code page through Qt's decoder, the XML through
// Qt's reader, the hashes through Qt's) and compared with the book's table
// as SQLite returns it.
Q_DECLARE_METATYPE(DatevExport::Chart)

class TestTaxExports : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts init calls so that every test function gets book and output folders with names no
    // earlier test used in the shared temporary directory.
    int m_run = 0;
    // Set by init: the book folder under test and the folder the exports write into; both names
    // hold a comma, spaces and umlauts so the exports meet such paths.
    QString m_book, m_out;
    // The export period. bookReceipts repeats these bounds as literal SQL, so changing them here
    // needs that query changed too.
    const QDate m_from{2026, 1, 1}, m_to{2026, 12, 31};
    // The fixed "now" handed to every export; its milliseconds show up as the last three digits of
    // the creation stamp the batch header is compared against.
    const QDateTime m_now{QDate(2026, 12, 13), QTime(14, 5, 6, 789)};

    // The receipt table's field list; the audit checks use it for the column names and count of
    // quittungen.csv.
    static const TTableDef& receipts() { return Schema::receiptTable(); }

    // Builds a receipt row from a gross amount. The net amount is gross divided by (1 + rate/100),
    // rounded to cents, or null when no rate is given. Euro is the truncated gross and Cent the
    // rounded remainder, so 10.7 at 7 % gives Netto 10.00, Euro 10 and Cent 70, and -119.5 gives
    // Euro -119 and Cent 50. An empty date string stores NULL in Datum.
    static TRow receipt(const QString& date, double gross, const QVariant& rate, const QString& name,
                        const QString& purpose = QStringLiteral("Beratung"))
    {
        // An invalid rate variant leaves Netto null instead of dividing by a rate that isn't
        // there.
        const QVariant net = rate.isValid()
                                 ? QVariant(std::round(gross / (1 + rate.toDouble() / 100) * 100) / 100)
                                 : QVariant();
        // Cent takes the absolute remainder, so a negative gross keeps its sign only in Brutto and
        // Euro.
        return TestSupport::receiptRow({{"Brutto", gross},
                                        {"Euro", std::trunc(gross)},
                                        {"Cent", std::round(std::fabs(gross - std::trunc(gross)) * 100)},
                                        {"MwSt", rate},
                                        {"Netto", net},
                                        {"Vorname", QStringLiteral("Anna")},
                                        {"Name", name},
                                        {"Zweck", purpose},
                                        {"Datum", date.isEmpty() ? QVariant() : QVariant(date)}});
    }

    // The settings most tests use: the SKR03 defaults plus an advisor and client number, which the
    // command-line test shows the export refuses to run without, and account 8200 for the 0 % rate
    // so that receipt 4 can be booked.
    static DatevExport::Settings settings()
    {
        // Starts from the chart's defaults, so the cash account and the other rates' revenue
        // accounts come from DatevExport.
        DatevExport::Settings s = DatevExport::defaults(DatevExport::Chart::SKR03);
        s.advisor = 29098;
        s.client = 55003;
        // Keys of revenue are rates in hundredths of a percent: 0 is 0 %, 1900 is 19 % and 550 is
        // 5.5 %.
        s.revenue[0] = QStringLiteral("8200");
        return s;
    }

    // The batch file in m_out, named by DatevExport for the test period.
    QString target() const { return QDir(m_out).filePath(DatevExport::fileName(m_from, m_to)); }

    // A field-by-field reader of ";"-separated lines with text in quotes.
    static QStringList fields(const QString& line)
    {
        // Quoted text keeps ";" and turns a doubled quote into one, so "a;b";"c""d" gives the two
        // fields a;b and c"d. An empty line gives one empty field, not none.
        QStringList out;
        QString cur;
        bool quoted = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (quoted) {
                // Looks one character ahead; the ++i in the next line skips the second quote of
                // the pair so it doesn't close the quotes.
                if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"'))
                    cur += c, ++i;
                else if (c == QLatin1Char('"'))
                    quoted = false;
                else
                    cur += c;
            } else if (c == QLatin1Char('"')) {
                // The opening quote itself isn't kept; only what stands between the quotes is.
                quoted = true;
            } else if (c == QLatin1Char(';')) {
                // A separator outside quotes ends the field; a trailing separator therefore yields
                // a final empty field.
                out << cur;
                cur.clear();
            } else {
                cur += c;
            }
        }
        // The last field has no separator after it and is appended here.
        out << cur;
        return out;
    }

    // Reads a whole file, decodes it with the given code page and splits it into lines. A file
    // that can't be opened gives an empty list. A file whose text doesn't end in CRLF, or holds
    // any LF without a CR before it, gives the single line "not CRLF", so a comparison of line
    // counts or fields fails and shows the reason.
    static QStringList lines(const QString& file, const char* encoding)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        // Decoding with the named code page checks the encoding as well: Windows-1252 for the
        // batch, UTF-8 for the audit files.
        QStringDecoder decode(encoding);
        QString text = decode(bytes);
        // Every LF must be part of a CRLF: when the count of "\n" equals the count of "\r\n", no
        // bare line break is hidden inside a record.
        if (!text.endsWith(QStringLiteral("\r\n")) ||
            text.count(QLatin1Char('\n')) != text.count(QStringLiteral("\r\n")))
            return {QStringLiteral("not CRLF")};
        // Drops the final CRLF so the split yields no empty last line; a file of just CRLF then
        // becomes an empty list.
        text.chop(2);
        return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
    }

    // Cents of a "1234,56" amount.
    static qint64 cents(const QString& amount)
    {
        // Removing the comma only gives cents when exactly two decimals follow it: "119,50" gives
        // 11950 and "10,70" gives 1070. A leading minus survives into toLongLong.
        QString digits = amount;
        digits.remove(QLatin1Char(','));
        return digits.toLongLong();
    }

    // The receipts of the period as SQLite holds them: Nr → (date, cents).
    std::map<qint64, std::pair<QDate, qint64>> bookReceipts() const
    {
        // Opens the database read-only, so reading the expected side can't change the book the
        // export has just read.
        Sqlite::Connection c;
        c.open(QDir(m_book).filePath(QStringLiteral("rendalix.db")), SQLITE_OPEN_READONLY, 1000);
        // SQLite rounds the gross to whole cents itself, so 238.05 comes back as 23805 without
        // binary floating-point noise. Datum is compared as text, which orders correctly for ISO
        // dates.
        Sqlite::Statement s(c.db(),
                            QStringLiteral("SELECT Nr, Datum, CAST(round(Brutto * 100) AS INTEGER) FROM "
                                           "rendalix WHERE Datum BETWEEN '2026-01-01' AND '2026-12-31'"));
        std::map<qint64, std::pair<QDate, qint64>> out;
        // Keyed by Nr, so a lookup by a record's receipt number both proves the receipt belongs to
        // the period and gives its expected day and amount.
        while (s.step())
            out[s.int64(0)] = {QDate::fromString(s.value(1).toString(), Qt::ISODate), s.int64(2)};
        return out;
    }

    QStringList filesIn(const QString& folder) const
    {
        // Counts files only, hidden and system ones included, so a leftover part file shows up. A
        // subfolder such as the audit folder isn't counted.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

private Q_SLOTS:
    // A book with receipts in and around 2026: rates 19, 7 and 0 %, a
    // Storno, texts with quotes, semicolons, a long purpose and letters
    // Windows-1252 lacks; one receipt changed, one deleted; an issuer.
    void init()
    {
        // init runs before every test function; each gets a new book and output folder, so no test
        // sees another's changes.
        QVERIFY(m_dir.isValid());
        ++m_run;
        // The run number keeps the folders apart, since m_dir is shared by all tests of the
        // object.
        m_book = m_dir.filePath(QStringLiteral("Bücher, 2026/Quittungen %1").arg(m_run));
        m_out = m_dir.filePath(QStringLiteral("Export für Steuerbüro %1").arg(m_run));
        Folders::ensure(m_out);
        // makeBook has to create the book before TTableFile can open its receipt table.
        QVERIFY(TestSupport::makeBook(m_book));
        TTableFile file;
        file.open(QDir(m_book).filePath(QStringLiteral("rendalix.db")));
        // The trailing numbers are the receipt numbers the inserts get; 1 and 7 lie outside the
        // period and must appear in no batch.
        file.insertRow(receipt(QStringLiteral("2025-12-31"), 10, 19, QStringLiteral("Vorjahr")));        // 1
        file.insertRow(receipt(QStringLiteral("2026-01-01"), 119, 19, QStringLiteral("Müller")));        // 2
        file.insertRow(receipt(QStringLiteral("2026-03-05"), 10.7, 7, QStringLiteral("Łódź")));          // 3
        file.insertRow(receipt(QStringLiteral("2026-04-30"), 50, 0, QStringLiteral("Ohne \"Steuer\""))); // 4
        // Receipt 5's purpose holds a semicolon and runs past 60 characters, which the batch cuts
        // to fit and has to quote.
        file.insertRow(
            receipt(QStringLiteral("2026-06-15"), 238.05, 19, QStringLiteral("Weber"),
                    QStringLiteral("Sehr lange Beschreibung; mit Semikolon, die über sechzig Zeichen "
                                   "hinausgeht und abgeschnitten wird")));                          // 5
        file.insertRow(receipt(QStringLiteral("2026-07-01"), 20, 19, QStringLiteral("Gelöscht")));  // 6
        file.insertRow(receipt(QStringLiteral("2027-01-01"), 30, 19, QStringLiteral("Folgejahr"))); // 7
        // Changes receipt 2's gross, which adds a second journal entry for it; the batch must show
        // the changed amount.
        file.updateRow(2, receipt(QStringLiteral("2026-01-01"), 119.5, 19, QStringLiteral("Müller")));
        // Deleting receipt 6 leaves a journal entry for it but no row, so it has no booking and no
        // line in quittungen.csv.
        file.deleteRow(6);
        // A negative Storno of receipt 2's changed amount, dated the last day of the period; it
        // becomes receipt 8 and the credit-side booking the batch test counts.
        TRow storno = receipt(QStringLiteral("2026-12-31"), -119.5, 19, QStringLiteral("Müller"),
                              QStringLiteral("Storno zu Quittung Nr. 2"));
        // 8 because seven receipts were inserted before it; the deleted number 6 isn't used again.
        QCOMPARE(file.insertStorno(2, storno), qint64(8));
        // The issuer table gets one row, with quotes, a semicolon and an ampersand, for the audit
        // folder's supplier name and aussteller.csv.
        TTableFile issuer;
        issuer.open(QDir(m_book).filePath(QStringLiteral("Name.db")));
        // Two fields: the issuer's name first, then the place.
        TRow me(2);
        me[0] = QStringLiteral("Müller & Söhne; \"Bau\"");
        me[1] = QStringLiteral("Köln");
        issuer.insertRow(me);
    }

    // Writes the batch for the year and checks its header, column line and every booking against
    // the book.
    void aBatchReadsBackBookingForBooking()
    {
        // The result lists the files written; for a batch of this size it is the one target.
        const DatevExport::Result r =
            DatevExport::write(TBook(m_book), m_from, m_to, settings(), target(), m_now);
        QCOMPARE(r.files, QStringList{target()});
        // Row 0 is the header and row 1 the column names; bookings start at row 2, so more than
        // two rows means at least one booking.
        const QStringList rows = lines(target(), "Windows-1252");
        QVERIFY(rows.size() > 2);

        // Header of 31 fields; the test pins the first 22 and the chart marker at index 26, which
        // the command-line test shows as "04" for SKR04.
        const QStringList header = fields(rows[0]);
        QCOMPARE(header.size(), 31);
        const QStringList expected{"EXTF",
                                   "700",
                                   "21",
                                   "Buchungsstapel",
                                   "13",
                                   "20261213140506789",
                                   "",
                                   "RE",
                                   "",
                                   "",
                                   "29098",
                                   "55003",
                                   "20260101",
                                   "4",
                                   "20260101",
                                   "20261231",
                                   "Quittungen 01.01.-31.12.2026",
                                   "",
                                   "1",
                                   "0",
                                   "0",
                                   "EUR"};
        QCOMPARE(header.mid(0, expected.size()), expected);
        QCOMPARE(header[26], QStringLiteral("03"));
        // The column line names 125 columns; each booking line must have exactly that many fields.
        const QStringList columns = fields(rows[1]);
        QCOMPARE(columns.size(), 125);
        QCOMPARE(columns[7], QStringLiteral("Gegenkonto (ohne BU-Schlüssel)"));
        QCOMPARE(columns[124], QStringLiteral("Abw. Skontokonto"));

        // Every receipt of the period once, with its number, day, amount
        // and side; the sums per account as the table gives them.
        const auto book = bookReceipts();
        // Book receipts of the period are 2, 3, 4, 5 and 8, so five bookings; the two
        // out-of-period and the deleted receipt add none.
        QCOMPARE(qint64(rows.size() - 2), qint64(book.size()));
        QCOMPARE(r.bookings, qint64(book.size()));
        // Debit and credit sums per account rebuilt from the bookings, to compare with the sums
        // the result reports.
        std::map<QString, qint64> debit, credit, bookDebit, bookCredit;
        for (const QString& line : rows.mid(2)) {
            const QStringList b = fields(line);
            QCOMPARE(b.size(), 125);
            // Field 10 carries the receipt number, which links the booking to its book row.
            const qint64 nr = b[10].toLongLong();
            QVERIFY2(book.count(nr) == 1, qPrintable(line));
            const auto& [date, amount] = book.at(nr);
            // Field 9 is the day and month of the receipt's date in ddMM form.
            QCOMPARE(b[9], date.toString(QStringLiteral("ddMM")));
            // The amount is written without sign; the side field carries it instead.
            QCOMPARE(cents(b[0]), std::llabs(amount));
            // A negative receipt goes on the H side, any other on S.
            QCOMPARE(b[1], amount < 0 ? QStringLiteral("H") : QStringLiteral("S"));
            // Field 6 is the cash account of the SKR03 defaults, the same for every booking.
            QCOMPARE(b[6], QStringLiteral("1000"));
            // The booking text is held to 60 characters; receipt 5's long purpose has to be cut to
            // fit.
            QVERIFY(b[13].size() <= 60);
            QCOMPARE(b[113], QStringLiteral("0")); // not festgeschrieben, as the header says
            (b[1] == QLatin1String("S") ? debit[b[6]] : credit[b[6]]) += cents(b[0]);
            (b[1] == QLatin1String("S") ? credit[b[7]] : debit[b[7]]) += cents(b[0]);
        }
        // The result's sums are Qt maps; they are copied into std::map so the loops below can look
        // up accounts that have no entry.
        for (auto it = r.debit.cbegin(); it != r.debit.cend(); ++it)
            bookDebit[it.key()] = it.value();
        for (auto it = r.credit.cbegin(); it != r.credit.cend(); ++it)
            bookCredit[it.key()] = it.value();
        // 119,50 − 119,50 + 10,70 + 50,00 + 238,05 through the cash account.
        QCOMPARE(debit[QStringLiteral("1000")] - credit[QStringLiteral("1000")], qint64(29875));
        // 8400 is SKR03's 19 % account from the defaults: receipts 2 and 5 are credited there and
        // the Storno debits it again.
        QCOMPARE(credit[QStringLiteral("8400")], qint64(11950 + 23805));
        QCOMPARE(debit[QStringLiteral("8400")], qint64(11950));
        // Receipt 3 at 7 % goes to 8300; receipt 4 at 0 % goes to the 8200 that settings() sets.
        QCOMPARE(credit[QStringLiteral("8300")], qint64(1070));
        QCOMPARE(credit[QStringLiteral("8200")], qint64(5000));
        // Every account the bookings touch must carry the same sum in the result; a missing
        // account there reads as 0 and fails.
        for (const auto& [account, sum] : debit)
            QCOMPARE(bookDebit[account], sum);
        for (const auto& [account, sum] : credit)
            QCOMPARE(bookCredit[account], sum);

        // Texts: quotes kept, cut to 60, transliterated and said so.
        QVERIFY(rows.join('\n').contains(QStringLiteral("\"Beratung, Anna Ohne \"\"Steuer\"\"\"")));
        // The text of receipt 3 holds letters Windows-1252 lacks; the batch carries a replacement,
        // which the result counts and lists once with receipt number, old and new text.
        QVERIFY(rows.join('\n').contains(QStringLiteral("\"Beratung, Anna Lódz\"")));
        QCOMPARE(r.transliteratedCount, qint64(1));
        QCOMPARE(r.transliterated,
                 QStringList{QStringLiteral("Nr. 3: Beratung, Anna Łódź → Beratung, Anna Lódz")});
        // Only the batch file lands in the output folder, no part or temporary file beside it.
        QVERIFY(filesIn(m_out) == QStringList{DatevExport::fileName(m_from, m_to)});
    }

    // Festgeschrieben up to the period's end: the batch says so.
    void theFestschreibungIsFlagged_data()
    {
        // Two cases: the book marked festgeschrieben up to the period's last day, and only up to
        // its middle, which must count as not festgeschrieben.
        QTest::addColumn<QDate>("until");
        QTest::addColumn<QString>("flag");
        QTest::newRow("whole period") << QDate(2026, 12, 31) << "1";
        QTest::newRow("part of it") << QDate(2026, 6, 30) << "0";
    }
    void theFestschreibungIsFlagged()
    {
        QFETCH(QDate, until);
        QFETCH(QString, flag);
        {
            // The TTableFile is closed at the end of the block, before the export opens the same
            // database.
            TTableFile file;
            file.open(QDir(m_book).filePath(QStringLiteral("rendalix.db")));
            file.fixUntil(until);
        }
        const DatevExport::Result r =
            DatevExport::write(TBook(m_book), m_from, m_to, settings(), target(), m_now);
        // The result's flag and the file's header field 20 must agree.
        QCOMPARE(r.festgeschrieben, flag == QLatin1String("1"));
        const QStringList rows = lines(target(), "Windows-1252");
        QCOMPARE(fields(rows.value(0)).value(20), flag);
        // Each booking says the same: DATEV reads an empty field as set.
        for (const QString& row : rows.mid(2))
            QCOMPARE(fields(row).value(113), flag);
    }

    // What stops the export names the receipts in its way, and nothing is
    // written, not even a part file.
    // The dialog's count of a period stops when the question is asked anew:
    // it is told at the first receipt already and reads no further.
    void aCountAskedAnewStops()
    {
        // Counts how often the progress callback is called; returning false asks the count to
        // stop.
        int told = 0;
        const DatevExport::Result stopped =
            DatevExport::check(TBook(m_book), m_from, m_to, settings(), [&](qint64, qint64) {
                ++told;
                return false;
            });
        QVERIFY(stopped.stopped);
        // Exactly one call: the count stops at the first receipt and reports no bookings.
        QCOMPARE(told, 1);
        QCOMPARE(stopped.bookings, 0);
        // Without a callback the same count runs to the end and finds the period's bookings.
        const DatevExport::Result counted = DatevExport::check(TBook(m_book), m_from, m_to, settings());
        QVERIFY(!counted.stopped);
        QVERIFY(counted.bookings > 0);
    }

    void obstaclesStopTheExport_data()
    {
        // Each case: SQL run on the book first (empty for none), a rate key to take out of the
        // settings (-1 for none), the period start and a part of the expected message.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("rateWithout");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QString>("message");
        const QDate jan1(2026, 1, 1);
        // 16 % has no revenue account in the settings; the message lists both receipts that carry
        // it.
        QTest::newRow("rate without account")
            << "UPDATE rendalix SET MwSt = 16 WHERE Nr IN (3, 5)" << -1 << jan1
            << "Für den Satz 16 % ist kein Erlöskonto eingestellt: Quittungen Nr. 3, 5";
        QTest::newRow("rate as text")
            << "UPDATE rendalix SET MwSt = 'abc' WHERE Nr = 4" << -1 << jan1
            << "Ohne gültigen Mehrwertsteuersatz, daher ohne Erlöskonto: Quittung Nr. 4";
        // Removes the 0 % account from settings(), so receipt 4 has nowhere to go; the issuer
        // isn't under the small-business rule here, so no fallback account applies.
        QTest::newRow("no account for 0 %")
            << "" << 0 << jan1 << "Für den Satz 0 % ist kein Erlöskonto eingestellt: Quittung Nr. 4";
        QTest::newRow("no gross amount") << "UPDATE rendalix SET Brutto = NULL WHERE Nr = 5" << -1 << jan1
                                         << "Ohne Bruttobetrag: Quittung Nr. 5";
        // 0.001 rounds to zero cents, so it counts as having no gross amount at all.
        QTest::newRow("zero gross amount") << "UPDATE rendalix SET Brutto = 0.001 WHERE Nr = 4" << -1 << jan1
                                           << "Ohne Bruttobetrag: Quittung Nr. 4";
        // Receipt 7 lies outside the period by date; once its date is gone it can't be placed in
        // any period and still stops the export.
        QTest::newRow("no date") << "UPDATE rendalix SET Datum = NULL WHERE Nr = 7" << -1 << jan1
                                 << "Ohne gültiges Datum, keinem Zeitraum zuzuordnen: Quittung Nr. 7";
        QTest::newRow("no day") << "UPDATE rendalix SET Datum = '2026-02-30' WHERE Nr = 5" << -1 << jan1
                                << "Ohne gültiges Datum, keinem Zeitraum zuzuordnen: Quittung Nr. 5";
        QTest::newRow("too large") << "UPDATE rendalix SET Brutto = 12345678901.5 WHERE Nr = 2" << -1 << jan1
                                   << "Betrag über 9.999.999.999,99 EUR: Quittung Nr. 2";
        // A start one month before the year makes the period span two fiscal years of the default
        // fiscal start, which is refused.
        QTest::newRow("two fiscal years")
            << "" << -1 << QDate(2025, 12, 1)
            << "reicht über das Wirtschaftsjahr vom 01.01.2025 bis 31.12.2025 hinaus";
        // Deletes every receipt of the year; an empty period is refused rather than written as a
        // batch without bookings.
        QTest::newRow("empty period") << "DELETE FROM rendalix WHERE Datum LIKE '2026%'" << -1 << jan1
                                      << "Im Zeitraum vom 01.01.2026 bis 31.12.2026 liegt keine Quittung";
        // A table the book doesn't know in its database file stops the export, and the message
        // names it.
        QTest::newRow("foreign table") << "CREATE TABLE fremd (x)" << -1 << jan1 << "fremd";
    }
    void obstaclesStopTheExport()
    {
        QFETCH(QString, sql);
        QFETCH(int, rateWithout);
        QFETCH(QDate, from);
        QFETCH(QString, message);
        // The SQL goes through a raw connection, so the change bypasses TTableFile and its
        // journal.
        if (!sql.isEmpty()) {
            Sqlite::Connection c;
            c.open(QDir(m_book).filePath(QStringLiteral("rendalix.db")), SQLITE_OPEN_READWRITE, 1000);
            Sqlite::execute(c.db(), sql);
        }
        DatevExport::Settings s = settings();
        // rateWithout is a whole percent; times 100 gives the revenue key, 0 for the 0 % case.
        if (rateWithout >= 0)
            s.revenue.remove(rateWithout * 100);
        try {
            DatevExport::write(TBook(m_book), from, m_to, s, target(), m_now);
            // Reaching this line means write returned without throwing, which is a failure for
            // every case.
            QFAIL("exported");
        } catch (const ERendalixError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // The refusal must leave the output folder without files, the target and any part of it
        // included.
        QVERIFY(filesIn(m_out).isEmpty());
    }

    // The settings are checked before anything is read.
    void wrongSettingsAreNamed()
    {
        // Three wrong settings at once; problems reports them in the order advisor, cash account,
        // revenue account.
        DatevExport::Settings s = settings();
        s.advisor = 999;
        // Five digits for the cash account, against the four-digit account length of the defaults.
        s.cash = QStringLiteral("10000");
        // A revenue account with a letter in it, set for 19 %.
        s.revenue[1900] = QStringLiteral("84a0");
        const QStringList problems = DatevExport::problems(s);
        QCOMPARE(problems.size(), 3);
        QVERIFY(problems[0].contains(QStringLiteral("Beraternummer")));
        QVERIFY(problems[1].contains(QStringLiteral("Kassenkonto „10000“")));
        QVERIFY(problems[2].contains(QStringLiteral("„84a0“ für 19 %")));
    }

    // At a Sachkontenlänge above 4 the accounts are extended as DATEV
    // extends them, in the bookings and in the sums.
    // An issuer under the small-business rule: the receipts without VAT go
    // to the chart's small-business account, unless 0 % has one set.
    void smallBusinessRevenue_data()
    {
        // Each case: the chart, the 0 % account to set (empty for none), and the account receipt
        // 4's 50,00 must be credited to.
        QTest::addColumn<DatevExport::Chart>("chart");
        QTest::addColumn<QString>("zeroAccount");
        QTest::addColumn<QString>("booked");
        QTest::newRow("SKR03") << DatevExport::Chart::SKR03 << QString() << "8195";
        QTest::newRow("SKR04") << DatevExport::Chart::SKR04 << QString() << "4185";
        QTest::newRow("eingestellt") << DatevExport::Chart::SKR03 << "8200"
                                     << "8200";
    }
    void smallBusinessRevenue()
    {
        QFETCH(DatevExport::Chart, chart);
        QFETCH(QString, zeroAccount);
        QFETCH(QString, booked);
        {
            TTableFile issuer;
            issuer.open(QDir(m_book).filePath(QStringLiteral("Name.db")));
            // Reads the issuer row init wrote and sets its last field to 1, which puts the issuer
            // under the small-business rule.
            TRow me = *issuer.readRow(1);
            me[size_t(issuer.fields().size() - 1)] = qint64(1);
            QVERIFY(issuer.updateRow(1, me));
        }
        // Starts from the chart's bare defaults, not settings(), so 0 % has an account only when
        // the case sets one.
        DatevExport::Settings s = DatevExport::defaults(chart);
        s.advisor = 29098;
        s.client = 55003;
        if (!zeroAccount.isEmpty())
            s.revenue[0] = zeroAccount;
        const DatevExport::Result r = DatevExport::write(TBook(m_book), m_from, m_to, s, target(), m_now);
        // The result names the small-business account only when the export fell back to it, and is
        // empty when 0 % had its own.
        QCOMPARE(r.smallBusiness, zeroAccount.isEmpty() ? booked : QString());
        // Receipt 4, the only 0 % receipt of the period, gives 5000 cents on the booked account.
        QCOMPARE(r.credit.value(booked), qint64(5000));
    }

    void accountsFollowTheSachkontenlaenge()
    {
        DatevExport::Settings s = settings();
        // Account length 6: four-digit accounts are padded with zeros on the right, so 1000
        // becomes 100000 and 8400 becomes 840000.
        s.accountLength = 6;
        const DatevExport::Result r = DatevExport::write(TBook(m_book), m_from, m_to, s, target(), m_now);
        const QStringList rows = lines(target(), "Windows-1252");
        // The header's field 13 carries the account length.
        QCOMPARE(fields(rows[0]).value(13), QStringLiteral("6"));
        QStringList revenue;
        for (const QString& row : rows.mid(2)) {
            const QStringList b = fields(row);
            QCOMPARE(b[6], QStringLiteral("100000"));
            revenue << b[7];
        }
        // The three revenue accounts of the period, each once, in padded form.
        revenue.removeDuplicates();
        revenue.sort();
        QCOMPARE(revenue, QStringList({"820000", "830000", "840000"}));
        // The result's account list holds the padded cash account and revenue accounts, sorted.
        QCOMPARE(r.accounts(), QStringList({"100000", "820000", "830000", "840000"}));
    }

    // Accounts that cannot be meant are refused; an automatic account of one
    // rate given to another is booked, with a warning.
    void revenueAccountsAreChecked_data()
    {
        // Each case: the 19 % account to set, the expected problem (empty for none) and the
        // expected warning of a write (empty for none).
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("warning");
        // The cash account can't double as a revenue account.
        QTest::newRow("Kassenkonto") << "1000"
                                     << "Das Erlöskonto „1000“ für 19 % ist das Kassenkonto"
                                     << "";
        // Two digits and five digits are both refused at the default length of four.
        QTest::newRow("zu kurz") << "84"
                                 << "Das Erlöskonto „84“ für 19 % ist keine Kontonummer mit 4 bis 4 Ziffern"
                                 << "";
        QTest::newRow("zu lang") << "84000"
                                 << "„84000“ für 19 % ist keine Kontonummer"
                                 << "";
        // 8300 is SKR03's 7 % account; set for 19 % it is allowed but the write warns.
        QTest::newRow("Automatikkonto für 7 %")
            << "8300"
            << ""
            << "Das Erlöskonto 8300 ist im SKR03 das Automatikkonto für 7 %, hier aber für 19 % eingestellt";
        // An account of its own is taken with neither problem nor warning.
        QTest::newRow("eigenes Konto") << "8401"
                                       << ""
                                       << "";
    }
    void revenueAccountsAreChecked()
    {
        QFETCH(QString, account);
        QFETCH(QString, problem);
        QFETCH(QString, warning);
        DatevExport::Settings s = settings();
        s.revenue[1900] = account;
        const QStringList problems = DatevExport::problems(s);
        // A wrong account gives exactly one problem; the write is only tried when there is none.
        QCOMPARE(problems.size(), problem.isEmpty() ? 0 : 1);
        if (!problem.isEmpty()) {
            QVERIFY2(problems[0].contains(problem), qPrintable(problems[0]));
            return;
        }
        const DatevExport::Result r = DatevExport::write(TBook(m_book), m_from, m_to, s, target(), m_now);
        QCOMPARE(r.warnings.size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QVERIFY2(r.warnings[0].contains(warning), qPrintable(r.warnings[0]));
    }

    // Each chart keeps its own accounts; an account set to nothing is gone.
    void settingsAreKeptPerChart()
    {
        // The settings file lives in the shared temporary directory, beside the book folders.
        const QString ini = m_dir.filePath(QStringLiteral("einstellungen.ini"));
        DatevExport::Settings s = settings();
        // A 5.5 % account and a fiscal year starting in July; both must survive save and load.
        s.revenue[550] = QStringLiteral("8310");
        s.fiscalStartDay = 1;
        s.fiscalStartMonth = 7;
        DatevExport::save(s, ini);
        // Loading without a chart gives back the chart that was saved, here SKR03.
        const DatevExport::Settings back = DatevExport::load(ini);
        QCOMPARE(back.advisor, s.advisor);
        QCOMPARE(back.client, s.client);
        QCOMPARE(back.fiscalStartMonth, 7);
        QCOMPARE(back.revenue, s.revenue);
        // SKR04 was never saved, so it comes with its own defaults and without the 5.5 % account
        // of SKR03.
        const DatevExport::Settings other = DatevExport::load(ini, DatevExport::Chart::SKR04);
        QCOMPARE(other.cash, QStringLiteral("1600"));
        QCOMPARE(other.revenue.value(1900), QStringLiteral("4400"));
        QVERIFY(!other.revenue.contains(550));
    }

    // More bookings than one file takes go on into a second; a short
    // period of a large book is read through the date index.
    void aLargePeriodGoesIntoSeveralFiles()
    {
        {
            Sqlite::Connection c;
            c.open(QDir(m_book).filePath(QStringLiteral("rendalix.db")), SQLITE_OPEN_READWRITE, 1000);
            // One transaction for all inserts; without it each insert would be committed on its
            // own.
            Sqlite::execute(c.db(), QStringLiteral("BEGIN"));
            // One prepared statement, bound and reset for each row; only Nr changes, every row is
            // 1,19 at 19 %.
            Sqlite::Statement s(c.db(), QStringLiteral("INSERT INTO rendalix (Nr, Brutto, MwSt, Datum, Name) "
                                                       "VALUES (?1, 1.19, 19, '2026-02-02', 'Viele')"));
            // Numbers from 100 upward don't collide with receipts 1 to 8. With the five of the
            // book the period holds MaxBookings + 5 receipts.
            for (qint64 nr = 100; nr < 100 + DatevExport::MaxBookings; ++nr) {
                s.bindInt64(1, nr);
                s.exec();
                s.reset();
            }
            Sqlite::execute(c.db(), QStringLiteral("COMMIT"));
        }
        const DatevExport::Result r =
            DatevExport::write(TBook(m_book), m_from, m_to, settings(), target(), m_now);
        // MaxBookings plus the five from init, read back from the book rather than assumed.
        const qint64 total = qint64(bookReceipts().size());
        QCOMPARE(r.bookings, total);
        // MaxBookings bookings fill the first file; the five left go into a second one with "_2"
        // before the extension.
        QCOMPARE(r.files.size(), 2);
        QVERIFY(r.files[1].endsWith(QStringLiteral("_20261231_2.csv")));
        // Each file's header names its part.
        QCOMPARE(fields(lines(r.files[0], "Windows-1252").value(0)).value(16),
                 QStringLiteral("Teil 1 von 2: 01.01.-31.12.26"));
        QCOMPARE(fields(lines(r.files[1], "Windows-1252").value(0)).value(16),
                 QStringLiteral("Teil 2 von 2: 01.01.-31.12.26"));
        // Each file has a header and a column line, hence the "- 2"; the first is full and the
        // second holds the rest.
        QCOMPARE(qint64(lines(r.files[0], "Windows-1252").size() - 2), DatevExport::MaxBookings);
        QCOMPARE(qint64(lines(r.files[1], "Windows-1252").size() - 2), total - DatevExport::MaxBookings);

        // A month of that book comes through the date index: only its receipt.
        const QString march = QDir(m_out).filePath(QStringLiteral("maerz.csv"));
        // Receipt 3 is the only one dated in March; the generated rows all lie in February.
        const DatevExport::Result m = DatevExport::write(TBook(m_book), QDate(2026, 3, 1), QDate(2026, 3, 31),
                                                         settings(), march, m_now);
        QCOMPARE(m.bookings, qint64(1));
        // Row 2 is the first booking; its field 10 is the receipt number.
        QCOMPARE(fields(lines(march, "Windows-1252").value(2)).value(10), QStringLiteral("3"));
    }

    // The audit folder: index.xml valid against the DTD beside it, each
    // file read with the columns index.xml describes and compared with the
    // book; every journal entry checks against its hash.
    void theAuditFolderReadsBack()
    {
        // The audit folder is created by write inside the output folder.
        const QString folder = QDir(m_out).filePath(QStringLiteral("GDPdU 2026"));
        const GdpduExport::Result r = GdpduExport::write(TBook(m_book), m_from, m_to, folder, m_now);
        QVERIFY(!r.stopped);
        QStringList names = filesIn(folder);
        names.sort();
        // Exactly five files: three tables, index.xml and the DTD it is validated against.
        QCOMPARE(names, (QStringList{"aussteller.csv", "gdpdu-01-08-2002.dtd", "index.xml", "protokoll.csv",
                                     "quittungen.csv"}));

        // xmllint must be on the path; without it the test fails rather than skipping the
        // validation.
        const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
        QVERIFY2(!xmllint.isEmpty(), "xmllint (libxml2-utils) is needed");
        QProcess lint;
        // Run in the folder so that the DTD is found by its bare file name, as index.xml refers to
        // it.
        lint.setWorkingDirectory(folder);
        lint.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--dtdvalid"),
                             QStringLiteral("gdpdu-01-08-2002.dtd"), QStringLiteral("index.xml")});
        QVERIFY(lint.waitForFinished(30000));
        // On failure the validation errors from xmllint become the test's message.
        QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());

        // index.xml: per table its file and columns.
        QFile index(QDir(folder).filePath(QStringLiteral("index.xml")));
        QVERIFY(index.open(QIODevice::ReadOnly));
        // A flat reader: element keeps the name of the last start element, and character data is
        // attributed to it.
        QXmlStreamReader xml(&index);
        struct Table {
            QString url;
            QStringList columns, types;
        };
        // One entry per Table element of index.xml, in document order: receipts, issuer, journal.
        QList<Table> tables;
        QString comment, supplier, element;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                element = xml.name().toString();
                // A Table start opens a new entry; every type element after it is added to that
                // entry.
                if (element == QLatin1String("Table"))
                    tables.append(Table{});
                if (!tables.isEmpty() &&
                    (element == QLatin1String("Numeric") || element == QLatin1String("Date") ||
                     element == QLatin1String("AlphaNumeric")))
                    tables.last().types << element;
            } else if (xml.isCharacters() && !xml.isWhitespace()) {
                const QString text = xml.text().toString();
                if (element == QLatin1String("Comment"))
                    comment = text;
                else if (element == QLatin1String("Name") && tables.isEmpty() && supplier.isEmpty())
                    supplier = text;
                else if (element == QLatin1String("URL"))
                    tables.last().url = text;
                else if (element == QLatin1String("Name") && !tables.isEmpty() &&
                         !tables.last().url.isEmpty() && xml.tokenType() == QXmlStreamReader::Characters)
                    tables.last().columns << text;
            }
        }
        QVERIFY(!xml.hasError());
        QCOMPARE(tables.size(), 3);
        QCOMPARE(supplier, QStringLiteral("Müller & Söhne; \"Bau\""));
        // The comment of index.xml names the newest journal hash in hex; 32 bytes is the size of a
        // SHA-256 hash.
        QVERIFY(comment.contains(QString::fromLatin1(r.journalHash.toHex())));
        QCOMPARE(r.journalHash.size(), 32);

        // The receipts: the period's, every field, the amounts to the cent.
        const Table& receiptsTable = tables[0];
        QCOMPARE(receiptsTable.url, QStringLiteral("quittungen.csv"));
        // The table's own name first, then its columns.
        QCOMPARE(receiptsTable.columns.size(), 1 + receipts().fields.size());
        const auto book = bookReceipts();
        // The audit files are UTF-8, not Windows-1252.
        const QStringList rows = lines(QDir(folder).filePath(QStringLiteral("quittungen.csv")), "UTF-8");
        // One line per period receipt; quittungen.csv has no header line.
        QCOMPARE(qint64(rows.size()), qint64(book.size()));
        int gross = -1, date = -1, name = -1;
        // Column names in field order; Brutto, Datum and Name are found by name, not by position.
        for (int i = 0; i < receipts().fields.size(); ++i) {
            QCOMPARE(receiptsTable.columns[i + 1], receipts().fields[i].name);
            if (receipts().fields[i].name == QLatin1String("Brutto"))
                gross = i;
            if (receipts().fields[i].name == QLatin1String("Datum"))
                date = i;
            if (receipts().fields[i].name == QLatin1String("Name"))
                name = i;
        }
        // Field 0 is the receipt number, which ties each line to its book row.
        for (const QString& line : rows) {
            const QStringList f = fields(line);
            QCOMPARE(f.size(), receipts().fields.size());
            const qint64 nr = f[0].toLongLong();
            QVERIFY2(book.count(nr) == 1, qPrintable(line));
            // Dates are written as dd.MM.yyyy in the audit folder.
            QCOMPARE(QDate::fromString(f[date], QStringLiteral("dd.MM.yyyy")), book.at(nr).first);
            QCOMPARE(cents(f[gross]), book.at(nr).second);
            // In UTF-8 the letters the batch had to replace stay as entered.
            if (nr == 3)
                QCOMPARE(f[name], QStringLiteral("Łódź"));
        }

        // The issuer.
        QCOMPARE(lines(QDir(folder).filePath(QStringLiteral("aussteller.csv")), "UTF-8"),
                 QStringList{QStringLiteral("\"Müller & Söhne; \"\"Bau\"\"\";\"Köln\"")});

        // The journal, whole from the first entry of the period's receipts
        // (receipt 2's) up to the newest, so receipt 7's too, not 1's; each
        // hash is SHA-256 of the hash before it and the entry's bytes, and the
        // last is the newest hash index.xml names.
        const QStringList entries = lines(QDir(folder).filePath(QStringLiteral("protokoll.csv")), "UTF-8");
        // The journal's line count matches the number of entries the result reports.
        QCOMPARE(qint64(entries.size()), r.entries);
        std::map<qint64, int> perReceipt;
        QByteArray last;
        for (const QString& line : entries) {
            const QStringList f = fields(line);
            // Each entry has the journal table's columns; index.xml lists the table's name before
            // them, hence the "- 1".
            QCOMPARE(f.size(), tables[2].columns.size() - 1);
            // Field 4 is the receipt an entry belongs to.
            ++perReceipt[f[4].toLongLong()];
            QCryptographicHash h(QCryptographicHash::Sha256);
            // Field 10 is the previous hash and field 8 the entry's bytes, both in hex; their
            // SHA-256 must equal field 9.
            h.addData(QByteArray::fromHex(f[10].toLatin1()));
            h.addData(QByteArray::fromHex(f[8].toLatin1()));
            QCOMPARE(h.result().toHex(), f[9].toLatin1());
            // From the second entry on, each previous hash must be the hash of the line before it.
            if (!last.isEmpty())
                QCOMPARE(f[10].toLatin1(), last);
            last = f[9].toLatin1();
        }
        QCOMPARE(last, r.journalHash.toHex());
        // Seven inserts, receipt 2's change and receipt 6's deletion, then the Storno as receipt
        // 8: ten entries over receipts 2 to 8, none for receipt 1.
        const std::map<qint64, int> expected{{2, 2}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 1}, {8, 1}};
        QCOMPARE(perReceipt, expected);
    }

    // A book of many receipts is formatted in batches beside the reading:
    // the files still hold every receipt once, in number order, and the
    // journal as one unbroken chain up to the newest hash.
    void aLargeBookComesOutInItsOrder()
    {
        // Adds more than 10000 receipts to the book through DemoReceipts.
        DemoReceipts::add(QDir(m_book).filePath(QStringLiteral("rendalix.db")), 10000, 3);
        const QString folder = QDir(m_out).filePath(QStringLiteral("Alles"));
        // A period wide enough to take in every receipt of the book.
        const GdpduExport::Result r =
            GdpduExport::write(TBook(m_book), QDate(1900, 1, 1), QDate(2100, 12, 31), folder, m_now);
        {
            Sqlite::Connection c;
            c.open(QDir(m_book).filePath(QStringLiteral("rendalix.db")), SQLITE_OPEN_READONLY, 1000);
            Sqlite::Statement count(c.db(), QStringLiteral("SELECT count(*) FROM rendalix"));
            QVERIFY(count.step());
            // Every row of the table is exported, so the result's count equals SQLite's count.
            QCOMPARE(r.receipts, count.int64(0));
            QVERIFY(r.receipts > 10000);
        }
        // Receipt numbers start at 1, so 0 is below the first; each line must have a number above
        // the last one.
        qint64 previous = 0;
        const QStringList rows = lines(QDir(folder).filePath(QStringLiteral("quittungen.csv")), "UTF-8");
        QCOMPARE(qint64(rows.size()), r.receipts);
        for (const QString& line : rows) {
            // Only field 0 is needed here, so section avoids parsing the whole line.
            const qint64 nr = line.section(QLatin1Char(';'), 0, 0).toLongLong();
            QVERIFY2(nr > previous, qPrintable(line));
            previous = nr;
        }
        const QStringList entries = lines(QDir(folder).filePath(QStringLiteral("protokoll.csv")), "UTF-8");
        QCOMPARE(qint64(entries.size()), r.entries);
        // The export covers the whole journal, so it holds as many entries as the journal has.
        QCOMPARE(r.entries, r.journalCount);
        QByteArray last;
        // Entry numbers run 1, 2, 3 with no gap, since the export starts at the journal's first
        // entry.
        qint64 entry = 0;
        for (const QString& line : entries) {
            const QStringList f = fields(line);
            QCOMPARE(f[0].toLongLong(), ++entry);
            // last starts empty, so the first entry's previous hash has to be empty too: the chain
            // has no predecessor.
            QCOMPARE(f[10].toLatin1(), last);
            last = f[9].toLatin1();
        }
        QCOMPARE(last, r.journalHash.toHex());
    }

    // A reader of its own checks a one-year audit export of a three-year
    // book: every link from the first exported entry to the newest hash
    // index.xml names; every receipt that was in the year at any time
    // (one dated out of it since, one deleted) has its history there; texts
    // fit the lengths index.xml declares; line breaks and bytes that are no
    // UTF-8 are replaced and named.
    void aOneYearAuditOfAThreeYearBookChecksAllTheWay()
    {
        // A second book beside the one init made, so its receipt numbers start at 1.
        const QString bookFolder = m_book + QStringLiteral(" drei Jahre");
        QVERIFY(TestSupport::makeBook(bookFolder));
        qint64 moved = 0, deleted = 0;
        {
            TTableFile file;
            file.open(QDir(bookFolder).filePath(QStringLiteral("rendalix.db")));
            // Twelve receipts a year over three years: receipt numbers 1 to 12, 13 to 24 and 25 to
            // 36.
            for (int year = 2024; year <= 2026; ++year)
                for (int month = 1; month <= 12; ++month)
                    file.insertRow(
                        receipt(QStringLiteral("%1-%2-15").arg(year).arg(month, 2, 10, QLatin1Char('0')),
                                10 + month, 19, QStringLiteral("Kunde %1").arg(month)));
            // A name of 63 characters, for the MaxLength check against index.xml.
            const QString longName(63, QLatin1Char('N'));
            // The moved receipt is first dated in the exported year, then moved out of it; the
            // deleted one is in it and then deleted.
            moved = file.insertRow(receipt(QStringLiteral("2025-06-01"), 50, 19, longName));
            deleted = file.insertRow(receipt(QStringLiteral("2025-07-01"), 60, 19, QStringLiteral("Weg")));
            file.updateRow(moved, receipt(QStringLiteral("2026-02-01"), 50, 19, longName));
            file.deleteRow(deleted);
            // Five more receipts after the year, so the journal goes on past it up to the newest
            // entry.
            for (int i = 0; i < 5; ++i)
                file.insertRow(
                    receipt(QStringLiteral("2026-11-0%1").arg(i + 1), 5, 19, QStringLiteral("Später")));
        }
        {
            Sqlite::Connection c;
            c.open(QDir(bookFolder).filePath(QStringLiteral("rendalix.db")), SQLITE_OPEN_READWRITE, 1000);
            // Written by another program, as the check would say.
            Sqlite::execute(c.db(),
                            QStringLiteral("UPDATE rendalix SET Zweck = 'Zeile 1' || char(10) || 'Zeile 2', "
                                           "Ort = CAST(X'4BF66C6E' AS TEXT) WHERE Nr = 14"));
        }
        const QString folder = QDir(m_out).filePath(QStringLiteral("GDPdU 2025"));
        // The exported year holds receipts 13 to 24; the moved one now lies in the next year and
        // the deleted one is gone, so twelve rows.
        const GdpduExport::Result r =
            GdpduExport::write(TBook(bookFolder), QDate(2025, 1, 1), QDate(2025, 12, 31), folder, m_now);
        QCOMPARE(r.receipts, 12);
        QVERIFY2(r.replaced.contains(QStringLiteral("Quittung Nr. 14")), qPrintable(r.replaced.join(", ")));

        // index.xml: the declared lengths, in column order, per table.
        QFile index(QDir(folder).filePath(QStringLiteral("index.xml")));
        QVERIFY(index.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&index);
        // Per table, the MaxLength declared for each column by position; columns without one don't
        // appear.
        QList<std::map<int, int>> maxLengths; // column → MaxLength, per table
        int column = -1;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("Table")) {
                // column restarts at -1 for each table, so its first column gets index 0.
                maxLengths.append(std::map<int, int>());
                column = -1;
            } else if (xml.name() == QLatin1String("VariableColumn") ||
                       xml.name() == QLatin1String("VariablePrimaryKey")) {
                ++column;
            } else if (xml.name() == QLatin1String("MaxLength")) {
                // A MaxLength belongs to the column started most recently.
                maxLengths.last()[column] = xml.readElementText().toInt();
            }
        }
        QVERIFY(!xml.hasError());
        QCOMPARE(maxLengths.size(), 3);

        // The receipts: quoted texts one record a line, no longer than declared.
        const QStringList rows = lines(QDir(folder).filePath(QStringLiteral("quittungen.csv")), "UTF-8");
        QCOMPARE(rows.size(), 12);
        for (const QString& line : rows) {
            const QStringList f = fields(line);
            QCOMPARE(f.size(), receipts().fields.size());
            // Every declared length is checked against the field at that position; the
            // 63-character name must have been cut or declared long enough.
            for (const auto& [c, length] : maxLengths[0])
                QVERIFY2(f[c].size() <= length, qPrintable(line));
            // Receipt 14: the line break became a space in field 13, and the bytes that weren't
            // UTF-8 became U+FFFD in field 11.
            if (f[0] == QLatin1String("14"))
                QVERIFY2(f[13] == QStringLiteral("Zeile 1 Zeile 2") && f[11] == QStringLiteral("K\uFFFDln"),
                         qPrintable(line));
        }

        // The journal: one unbroken chain up to the newest hash, which
        // index.xml names; every receipt of the year at any time in it.
        const QStringList entries = lines(QDir(folder).filePath(QStringLiteral("protokoll.csv")), "UTF-8");
        // The chain starts where the year's first entry is, not at entry 1, so the link check
        // begins with the second line.
        QByteArray previous;
        qint64 number = 0;
        std::set<qint64> nrs;
        for (const QString& line : entries) {
            const QStringList f = fields(line);
            for (const auto& [c, length] : maxLengths[2])
                QVERIFY2(f[c].size() <= length, qPrintable(line));
            // From the second line on, entry numbers go up by one and each previous hash is the
            // hash of the line before.
            if (number > 0) {
                QCOMPARE(f[0].toLongLong(), number + 1);
                QCOMPARE(f[10].toLatin1(), previous);
            }
            // The hash check also runs on the first line, whose previous hash belongs to an entry
            // before the export.
            QCryptographicHash h(QCryptographicHash::Sha256);
            h.addData(QByteArray::fromHex(f[10].toLatin1()));
            h.addData(QByteArray::fromHex(f[8].toLatin1()));
            QCOMPARE(h.result().toHex(), f[9].toLatin1());
            number = f[0].toLongLong();
            previous = f[9].toLatin1();
            nrs.insert(f[4].toLongLong());
        }
        // The last entry exported is the journal's newest, so its number is the journal count.
        QCOMPARE(number, r.journalCount);
        QCOMPARE(previous, r.journalHash.toHex());
        // Every receipt of the year has history in the export, the moved and deleted ones
        // included; receipt 1 lies before the year's first entry and is left out.
        for (qint64 nr = 13; nr <= 24; ++nr)
            QVERIFY(nrs.count(nr));
        QVERIFY(nrs.count(moved) && nrs.count(deleted));
        QVERIFY(!nrs.count(1)); // before the year's first entry
    }

    // An export into the folder of an earlier one replaces it as a whole;
    // a folder with anything else in it is refused and stays as it was.
    void anEarlierExportIsReplacedAsAWhole()
    {
        // Both exports go into the same folder; the second, with a later start and a later now,
        // must replace the first as a whole.
        const QString folder = QDir(m_out).filePath(QStringLiteral("GDPdU"));
        GdpduExport::write(TBook(m_book), m_from, m_to, folder, m_now);
        const QDateTime later = m_now.addSecs(60);
        GdpduExport::write(TBook(m_book), QDate(2026, 6, 1), m_to, folder, later);
        QFile index(QDir(folder).filePath(QStringLiteral("index.xml")));
        QVERIFY(index.open(QIODevice::ReadOnly));
        // The period start in index.xml comes from the second export, not the first.
        QVERIFY(index.readAll().contains("<From>01.06.2026</From>"));
        // Nothing is left in the output folder but the audit folder: no backup and no temporary
        // folder beside it.
        QCOMPARE(filesIn(m_out), QStringList());
        QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("GDPdU")});

        // An empty file of another name in the audit folder, which the next export must refuse to
        // replace.
        QFile mine(QDir(folder).filePath(QStringLiteral("meine Notizen.txt")));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.close();
        try {
            GdpduExport::write(TBook(m_book), m_from, m_to, folder, m_now);
            QFAIL("replaced");
        } catch (const EFileError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("andere Dateien")), qPrintable(e.message()));
        }
        // The refused export leaves the foreign file and the earlier export in place.
        QVERIFY(mine.exists());
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("index.xml"))));
        QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("GDPdU")});
    }

    // A value its column cannot hold stops the audit export, named; nothing
    // is written, and the folder made for it goes again.
    void theAuditExportRefusesMisfits_data()
    {
        // Each case: SQL that makes one value unfit for its column, and the receipt and column the
        // message has to name.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("named");
        QTest::newRow("date that is no day") << "UPDATE rendalix SET Datum = '2026-02-30' WHERE Nr = 5"
                                             << "Nr. 5 (Datum)";
        QTest::newRow("amount that is no number") << "UPDATE rendalix SET Brutto = 'viel' WHERE Nr = 3"
                                                  << "Nr. 3 (Brutto)";
    }
    void theAuditExportRefusesMisfits()
    {
        QFETCH(QString, sql);
        QFETCH(QString, named);
        {
            Sqlite::Connection c;
            c.open(QDir(m_book).filePath(QStringLiteral("rendalix.db")), SQLITE_OPEN_READWRITE, 1000);
            Sqlite::execute(c.db(), sql);
        }
        const QString folder = QDir(m_out).filePath(QStringLiteral("GDPdU"));
        // The misfit is found before anything is kept; write throws EExportError.
        try {
            GdpduExport::write(TBook(m_book), m_from, m_to, folder, m_now);
            QFAIL("exported");
        } catch (const EExportError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("Werte, die ihre Spalte nicht aufnehmen kann")) &&
                         e.message().contains(named),
                     qPrintable(e.message()));
        }
        // The folder write made for this export is removed again.
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A link where the audit folder should be is refused: nothing is
    // written where it points.
    void theAuditFolderIsNoLink()
    {
        // A real folder elsewhere, and a symbolic link to it where the audit folder should go.
        const QString elsewhere = QDir(m_out).filePath(QStringLiteral("anderswo"));
        Folders::ensure(elsewhere);
        const QString folder = QDir(m_out).filePath(QStringLiteral("GDPdU"));
        // Fails on systems where no link can be made, which leaves the rest of the test without
        // its premise.
        QVERIFY(QFile::link(elsewhere, folder));
        try {
            GdpduExport::write(TBook(m_book), m_from, m_to, folder, m_now);
            QFAIL("exported");
        } catch (const EFileError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("symbolische Verknüpfung")),
                     qPrintable(e.message()));
        }
        // Nothing lands in the folder the link points to, and the link itself stays.
        QVERIFY(filesIn(elsewhere).isEmpty());
        QVERIFY(QFileInfo(folder).isSymLink());
    }

    // The command line: settings from the file, options over them; a
    // refusal leaves nothing and exits with 1.
    void theCommandLineExports()
    {
        // The program's path comes from the build through this macro.
        const QString program = QStringLiteral(RENDALIX_EXPORT_PROGRAM);
        QProcess p;
        // No advisor or client option and no settings file with them, so the settings check
        // refuses the export.
        p.start(program, {QStringLiteral("datev"), QStringLiteral("--von"), QStringLiteral("01.01.2026"),
                          QStringLiteral("--bis"), QStringLiteral("31.12.2026"), QStringLiteral("--ziel"),
                          m_out, QStringLiteral("--buch"), m_book});
        QVERIFY(p.waitForFinished(60000));
        // Exit code 1 for a refusal, with the problem on standard error and no file written.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("Beraternummer")));
        QVERIFY(filesIn(m_out).isEmpty());

        // The options supply advisor, client, chart and the 0 % account, over whatever the
        // settings file gives.
        p.start(program,
                {QStringLiteral("datev"), QStringLiteral("--von"), QStringLiteral("01.01.2026"),
                 QStringLiteral("--bis"), QStringLiteral("31.12.2026"), QStringLiteral("--ziel"), m_out,
                 QStringLiteral("--buch"), m_book, QStringLiteral("--berater"), QStringLiteral("29098"),
                 QStringLiteral("--mandant"), QStringLiteral("55003"), QStringLiteral("--kontenrahmen"),
                 QStringLiteral("SKR04"), QStringLiteral("--erloeskonto"), QStringLiteral("0=4200")});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == 0, qPrintable(out + QString::fromUtf8(p.readAllStandardError())));
        // The period holds five receipts: 2, 3, 4, 5 and 8.
        QVERIFY(out.contains(QStringLiteral("5 Buchungen")));
        // Entry 10 is the newest journal entry of init's book: seven inserts, one change, one
        // deletion and the Storno.
        QVERIFY2(out.contains(QStringLiteral("Prüfsumme des Änderungsprotokolls: Eintrag 10 vom ")),
                 qPrintable(out));
        // SKR04's 19 % account: the Storno's 119,50 in debit, and 119,50 + 238,05 = 357,55 in
        // credit.
        QVERIFY(out.contains(QStringLiteral("Konto 4400: Soll 119,50, Haben 357,55")));
        // Field 26 of the header carries the chart, "04" for SKR04.
        QCOMPARE(fields(lines(target(), "Windows-1252").value(0)).value(26), QStringLiteral("04"));
    }

    // An export of a book changed behind the program's back is written, but
    // says so, from the command line as in its result.
    void anExportOfABookThatFailsTheCheckWarns()
    {
        // The raw connection changes receipt 8 without a journal entry, so the book's check finds
        // it.
        Sqlite::Connection c;
        c.open(QDir(m_book).filePath(QStringLiteral("rendalix.db")), SQLITE_OPEN_READWRITE, 1000);
        Sqlite::execute(c.db(), QStringLiteral("UPDATE rendalix SET Brutto = 1 WHERE Nr = 8"));
        // The export is still written, but its findings name the changed receipt.
        const GdpduExport::Result r =
            GdpduExport::write(TBook(m_book), m_from, m_to, m_out + "/gdpdu", m_now);
        QVERIFY2(!r.findings.isEmpty() && r.findings.join('\n').contains("Quittung Nr. 8"),
                 qPrintable(r.findings.join('\n')));
        QProcess p;
        // Writes into another folder than the first export, so the program doesn't meet the
        // earlier audit folder.
        p.start(QStringLiteral(RENDALIX_EXPORT_PROGRAM),
                {QStringLiteral("gdpdu"), QStringLiteral("--von"), QStringLiteral("01.01.2026"),
                 QStringLiteral("--bis"), QStringLiteral("31.12.2026"), QStringLiteral("--ziel"),
                 m_out + "/cli", QStringLiteral("--buch"), m_book});
        QVERIFY(p.waitForFinished(60000));
        // A failed check warns on standard error but doesn't turn the run into a refusal: the exit
        // code stays 0.
        QCOMPARE(p.exitCode(), 0);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains("Achtung: Das Quittungsbuch besteht die schnelle Prüfung nicht") &&
                     err.contains("Quittung Nr. 8"),
                 qPrintable(err));
    }
};

// Runs every private slot as a test, with init before each, in a process that needs no GUI; the
// moc file supplies the slot table.
QTEST_GUILESS_MAIN(TestTaxExports)
#include "tst_taxexports.moc"

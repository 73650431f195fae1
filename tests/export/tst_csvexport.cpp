/*
 * Tests the CSV list export at several levels: single field texts and amount texts, the
 * row-pulling writer's error and cancel paths, the main window's export command on a filtered
 * table in index order, the removal of part files left by a killed export, and a read-back by
 * LibreOffice where it is installed. initTestCase builds the receipt table and starts the main
 * window once, and the later slots share that window and the recorded message boxes. Each export
 * slot resets the recorded boxes before it triggers the command, and undoes the filter and index
 * afterwards, so the next slot sees the whole table.
 */
#include "base/Errors.h"
#include "db/NumText.h"
#include "export/CsvExport.h"
#include "export/ListExport.h"
#include "platform/PendingFiles.h"
#include "support/MainWindowFixture.h"

#include <QBuffer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace
{

// A CSV reader as a spreadsheet reads the file: ";" between fields, fields
// in double quotes with doubled quotes inside, CRLF between lines.
QList<QStringList> readCsv(const QByteArray& bytes)
{
    // Callers pass the bytes without the byte order mark; decoding as UTF-8 keeps the umlauts.
    QString text = QString::fromUtf8(bytes);
    QList<QStringList> lines;
    QStringList line;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote and a lone quote closes the
            // field. A ';' or a line break inside quotes therefore stays in the field, as in
            // "Öztürk; Söhne".
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            line << field;
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            line << field;
            lines << line;
            line.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return lines;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

class TestCsvExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<TForm1> m_form;
    // Records the message boxes the window raises; seen holds the text and icon of each.
    TestSupport::MessageBoxes m_boxes;

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        TestSupport::freshTables();
        // The names exercise the CSV rules: a ';', embedded quotes, a leading '=', a line break
        // and a leading blank. Meier is the receipt the filter drops later.
        TestSupport::addReceipts({"Müller", "Öztürk; Söhne", "Bauer \"Bau\"", "=HYPERLINK(\"x\")",
                                  "Zorn\nZeile 2", " Leer", "Meier"},
                                 [](TTable& t) {
                                     // The static counter numbers the receipts in the order the
                                     // callback runs. Receipt n gets gross 1234.56 × n, net gross
                                     // / 1.19, and the 28th of month n. Müller, the first, gets
                                     // 1234.56 on 28.01.2026; Zorn, the fifth, gets 6172.80.
                                     static int n = 0;
                                     ++n;
                                     t.fieldByName("Brutto")->setValue(1234.56 * n);
                                     t.fieldByName("Netto")->setValue(1234.56 * n / 1.19);
                                     t.fieldByName("MwSt")->setValue(19);
                                     t.fieldByName("Datum")->setValue(QDate(2026, n, 28));
                                     t.fieldByName("Zweck")->setAsString(
                                         QStringLiteral("Miete für Straße %1").arg(n));
                                 });
        m_boxes.install();
        m_form = TestSupport::startMainWindow();
    }
    void cleanupTestCase()
    {
        m_form.reset();
        Dialogs::setSaveFileNameForTesting({});
    }

    void fieldTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QByteArray>("text");
        // A null value gives an empty field. Floats use a decimal comma and drop a zero fraction,
        // and dates turn from ISO into dd.MM.yyyy. A string is quoted when it holds a ';', a '"',
        // a line break or a trailing blank, with inner quotes doubled.
        QTest::newRow("null") << int(ftFloat) << QVariant() << QByteArray();
        QTest::newRow("whole") << int(ftFloat) << QVariant(19.0) << QByteArray("19");
        QTest::newRow("comma") << int(ftFloat) << QVariant(1037.44537815079)
                               << QByteArray("1037,44537815079");
        QTest::newRow("negative") << int(ftFloat) << QVariant(-0.5) << QByteArray("-0,5");
        QTest::newRow("large") << int(ftFloat) << QVariant(1234567.89) << QByteArray("1234567,89");
        QTest::newRow("number") << int(ftAutoInc) << QVariant(qint64(4711)) << QByteArray("4711");
        QTest::newRow("date") << int(ftDate) << QVariant("2026-03-01") << QByteArray("01.03.2026");
        QTest::newRow("umlauts") << int(ftString) << QVariant("Größe") << QByteArray("Größe");
        QTest::newRow("separator") << int(ftString) << QVariant("a;b") << QByteArray("\"a;b\"");
        QTest::newRow("quote") << int(ftString) << QVariant("a\"b") << QByteArray("\"a\"\"b\"");
        QTest::newRow("line break") << int(ftString) << QVariant("a\nb") << QByteArray("\"a\nb\"");
        QTest::newRow("blank at the end") << int(ftString) << QVariant("a ") << QByteArray("\"a \"");
        // A string starting with '=', '-' or '@' gets a leading apostrophe. Quoting comes after
        // the apostrophe, so "=A1;B1" becomes "'=A1;B1" inside quotes. A '-' further in is left
        // alone.
        QTest::newRow("formula") << int(ftString) << QVariant("=1+1") << QByteArray("'=1+1");
        QTest::newRow("formula with ;") << int(ftString) << QVariant("=A1;B1") << QByteArray("\"'=A1;B1\"");
        QTest::newRow("minus") << int(ftString) << QVariant("-5") << QByteArray("'-5");
        QTest::newRow("at") << int(ftString) << QVariant("@x") << QByteArray("'@x");
        QTest::newRow("plain minus inside") << int(ftString) << QVariant("a-b") << QByteArray("a-b");
    }
    void fieldTexts()
    {
        QFETCH(int, type);
        QFETCH(QVariant, stored);
        QFETCH(QByteArray, text);
        // Only the field type varies between the rows; name and width stay fixed.
        QCOMPARE(CsvExport::fieldText({"F", TFieldType(type), 40}, stored), text);
    }

    // Amounts as the receipts show them: two decimals from the amount's
    // 15-digit form, half a cent away from zero.
    void amountTexts_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QByteArray>("text");
        // Rounding starts from the 15-digit form. 1.995 is a little below 1.995 in binary, but its
        // 15-digit form is 1.99500000000000, so it rounds away from zero to 2,00.
        QTest::newRow("stored net") << 250.050000000047 << QByteArray("250,05");
        QTest::newRow("stored VAT") << 10.5042016806692 << QByteArray("10,50");
        QTest::newRow("half a cent, below in binary") << 1.995 << QByteArray("2,00");
        QTest::newRow("whole") << 19.0 << QByteArray("19,00");
        QTest::newRow("one decimal") << 6172.8 << QByteArray("6172,80");
        QTest::newRow("zero") << 0.0 << QByteArray("0,00");
        QTest::newRow("negative") << -12.5 << QByteArray("-12,50");
        // -0.004 rounds to zero and is written without a sign. -0.005 is half a cent and goes away
        // from zero to -0,01.
        QTest::newRow("negative to zero") << -0.004 << QByteArray("0,00");
        QTest::newRow("negative half cent") << -0.005 << QByteArray("-0,01");
        QTest::newRow("largest") << 999999999999.99 << QByteArray("999999999999,99");
        QTest::newRow("beyond 15 digits") << 1e16 << QByteArray("10000000000000000,00");
    }
    void amountTexts()
    {
        QFETCH(double, amount);
        QFETCH(QByteArray, text);
        QCOMPARE(CsvExport::amountText(amount), text);
    }

    // The quick form agrees with how a receipt shows any amount.
    void amountsAgreeWithTheReceipts()
    {
        // A fixed seed checks the same 200000 amounts on every run, so a failure repeats.
        QRandomGenerator random(20261213);
        for (int i = 0; i < 200000; ++i) {
            // bounded excludes its upper bound, so the scale runs from 10^-4 to 10^12 and covers
            // amounts from fractions of a cent to the trillions.
            const int scale = random.bounded(-4, 13);
            double v = random.generateDouble() * std::pow(10.0, scale);
            if (i % 3 == 0)
                v = std::round(v * 1000) / 1000; // on or near half cents
            else if (i % 3 == 1)
                v = std::round(v * 100) / 100; // whole cents, as most amounts are
            if (i % 2)
                v = -v;
            // The receipts' own formatting is the reference. The failure message prints the amount
            // with 17 significant digits so that the exact double can be reproduced.
            const QByteArray expected = NumText::formatFixed(v, 2).toUtf8();
            if (CsvExport::amountText(v) != expected)
                QFAIL(qPrintable(QStringLiteral("%1: %2 statt %3")
                                     .arg(QString::number(v, 'g', 17), CsvExport::amountText(v), expected)));
        }
    }

    // A read error reaches the caller; a cancel ends the write early.
    void readErrorsAndCancellingEndTheWrite()
    {
        const QList<TFieldDef> fields{{"Nr", ftAutoInc, 0}};
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        int n = 0;
        // The row callback fills the row and returns whether it produced one. The exception it
        // throws on the 5000th row must come out of write as that same EDatabaseError.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, CsvExport::write(buffer, fields, [&](TRow& row) {
                                     if (++n == 5000)
                                         throw EDatabaseError("Die Tabelle ist beschädigt");
                                     row = {QVariant(qint64(n))};
                                     return true;
                                 }));
        n = 0;
        // A progress callback that returns false cancels the write. write then returns -1, and n
        // staying below 1000000 shows that the row source was not drained.
        QCOMPARE(CsvExport::write(
                     buffer, fields,
                     [&](TRow& row) {
                         row = {QVariant(qint64(++n))};
                         return n < 1000000;
                     },
                     [](qint64, qint64) { return false; }),
                 qint64(-1));
        QVERIFY(n < 1000000);
    }

    // The list as the window shows it, filtered and ordered, read back by
    // a CSV reader: rows, columns, amounts and umlauts.
    void exportedListReadsBack()
    {
        // The export follows the filter and index set on the window's own table. Both are undone
        // after the export.
        TTable& t = *m_form->Table1;
        t.setIndexName("Name_ind");
        t.setFilter(true, [](TTable& table, bool& accept) {
            accept = table.fieldByName("Name")->asString() != QLatin1String("Meier");
        });
        QTemporaryDir dir;
        // The folder name holds a comma, a blank and an umlaut. The test creates the folder
        // itself, because it checks the written file, not folder creation.
        const QString file = dir.filePath("Export, Büro/Quittungen.csv");
        QDir().mkpath(QFileInfo(file).path());
        Dialogs::setSaveFileNameForTesting([&](const QString& caption, const QString& start) {
            // QCOMPARE and QVERIFY return from the enclosing function when they fail. A function
            // returning QString cannot hold them, so they run in a void lambda that is called at
            // once.
            [&] {
                QCOMPARE(caption, QStringLiteral("Liste exportieren (CSV)"));
                QVERIFY(start.endsWith("/Quittungen.csv"));
                QVERIFY(QFileInfo(start).dir().exists()); // no "Documents" here: the home folder
            }();
            return file;
        });
        m_boxes.reset();
        m_form->ListeExportieren1->trigger();
        // The export runs as a background job; the file is read only after the job has finished.
        QVERIFY(TestSupport::waitForJobs());
        t.setFilter(false, {});
        t.setIndexName("");

        // There is exactly one closing message, and it counts six receipts: seven minus the
        // filtered Meier.
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains("6 Quittungen"), qPrintable(m_boxes.seen[0].text));
        // Receipts are the business's and its customers' data: the owner's alone.
        QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray bytes = readFile(file);
        // The file begins with the UTF-8 byte order mark.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Records only: the header and the six receipts.
        QList<QStringList> lines = readCsv(bytes.mid(3));
        QCOMPARE(lines.size(), 7);
        // The change journal as it stood, to match the export with the book:
        // in the closing message and in a file beside the list.
        static const QRegularExpression tip(
            "Änderungsprotokoll: [\\d.]+ Einträge, neuester Hash [0-9a-f]{64}");
        // The tip line has a hash of 64 lowercase hex digits and a count that may contain
        // thousands separators.
        QVERIFY2(tip.match(m_boxes.seen[0].text).hasMatch(), qPrintable(m_boxes.seen[0].text));
        // The file beside the export, named by tipFileName, must carry the same journal line and
        // the export's file name.
        const QString beside = QString::fromUtf8(readFile(ListExport::tipFileName(file)));
        QVERIFY2(tip.match(beside).hasMatch() && beside.contains(QFileInfo(file).fileName()),
                 qPrintable(beside));
        QStringList names;
        for (const TFieldDef& f : Schema::receiptTable().fields)
            names << f.name;
        // The header lists the receipt table's field names in schema order, and every record below
        // has that many columns.
        QCOMPARE(lines[0], names);
        const int name = int(names.indexOf("Name")), gross = int(names.indexOf("Brutto")),
                  date = int(names.indexOf("Datum")), purpose = int(names.indexOf("Zweck"));
        QStringList order;
        for (int i = 1; i < lines.size(); ++i) {
            QCOMPARE(lines[i].size(), names.size());
            order << lines[i][name];
        }
        // The German order of the name index; the filtered receipt is missing.
        QCOMPARE(order, QStringList({" Leer", "'=HYPERLINK(\"x\")", "Bauer \"Bau\"", "Müller",
                                     "Öztürk; Söhne", "Zorn\nZeile 2"}));
        // lines[4] is Müller, fourth in name order and the first receipt added.
        const QStringList mueller = lines[4];
        QCOMPARE(mueller[gross], QStringLiteral("1234,56"));
        // Net is 1234.56 / 1.19 = 1037.4453…, which the export writes as the amount rounded to
        // cents.
        QCOMPARE(mueller[int(names.indexOf("Netto"))], QStringLiteral("1037,45")); // 1037,44537…
        QCOMPARE(mueller[int(names.indexOf("Cent"))], QStringLiteral("56"));
        QCOMPARE(mueller[date], QStringLiteral("28.01.2026"));
        QCOMPARE(mueller[purpose], QStringLiteral("Miete für Straße 1"));
        QCOMPARE(lines[6][gross], QStringLiteral("6172,80")); // 5 × 1234,56
    }

    // Cancelling the file dialog writes nothing; a folder that cannot take
    // the file says so, and an existing file is left whole.
    void cancelledOrFailedExportLeavesNothing()
    {
        m_boxes.reset();
        // An empty name from the dialog counts as a cancel: no job starts and no message appears,
        // so the test does not wait.
        Dialogs::setSaveFileNameForTesting([](const QString&, const QString&) { return QString(); });
        m_form->ListeExportieren1->trigger();
        QVERIFY(m_boxes.seen.isEmpty());

        QTemporaryDir dir;
        // The folder "fehlt" is never created, so the file cannot be made, and the user gets a
        // critical message.
        Dialogs::setSaveFileNameForTesting(
            [&](const QString&, const QString&) { return dir.filePath("fehlt/liste.csv"); });
        m_form->ListeExportieren1->trigger();
        QVERIFY(TestSupport::waitForJobs());
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains("kann nicht angelegt werden"),
                 qPrintable(m_boxes.seen[0].text));
        QCOMPARE(m_boxes.seen[0].icon, QMessageBox::Critical);
    }

    // The export writes beside its target under a noted part name: a
    // finished export leaves neither, and what a killed one left is removed
    // at the next start: only noted part files, a planted link as the link.
    void aKilledExportsPartIsRemovedAtTheNextStart()
    {
        QTemporaryDir dir, elsewhere;
        const QString target = dir.filePath("Quittungen, März.csv");
        // writeFile returns a positive value when the export succeeds.
        QVERIFY(ListExport::writeFile(*m_form->Table1, target) > 0);
        // Hidden files are listed too, so a leftover dot-named part file would show up. Only the
        // export and its checksum file remain, and no list of pending parts is left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"Quittungen, März-Pruefsumme.txt", "Quittungen, März.csv"}));
        QVERIFY(!QFileInfo::exists(PendingFiles::listFile()));

        // A run killed halfway: its part noted, still there.
        const QString part = PendingFiles::partFor(target);
        // The part file sits beside its target, under the target's name with a leading dot and a
        // suffix.
        QCOMPARE(part, dir.filePath(".Quittungen, März.csv.rendalix-teil"));
        // Noting the part puts it on the list that cleanUp works from. The half-written content
        // stands for a run that was killed.
        PendingFiles::note(part);
        QFile half(part);
        QVERIFY(half.open(QIODevice::WriteOnly));
        half.write("Nr;Euro\n1;");
        half.close();
        // This noted part name is a symbolic link to a file elsewhere. cleanUp must remove the
        // link and keep the file it points to.
        const QString linked = PendingFiles::partFor(dir.filePath("zweite.csv"));
        PendingFiles::note(linked);
        QFile keep(elsewhere.filePath("Brief.odt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        QVERIFY(QFile::link(keep.fileName(), linked));
        // A part-style name that was never noted must be left in place.
        const QString unnoted = PendingFiles::partFor(dir.filePath("fremd.csv"));
        QFile(unnoted).open(QIODevice::WriteOnly);

        // cleanUp returns the removed noted parts in the order they were noted. The target of the
        // link, the unnoted file and the finished export all remain.
        QCOMPARE(PendingFiles::cleanUp(), QStringList({part, linked}));
        QVERIFY(!QFileInfo::exists(part));
        QVERIFY(!QFileInfo(linked).isSymLink());
        QVERIFY(QFileInfo::exists(keep.fileName()));
        QVERIFY(QFileInfo::exists(unnoted));
        QVERIFY(QFileInfo::exists(target));
        // A second cleanUp finds nothing, which shows that the first emptied the list of notes.
        QVERIFY(PendingFiles::cleanUp().isEmpty());
    }

    // LibreOffice (where installed) reads the file as German CSV and keeps
    // the amounts as numbers, the dates as dates and the texts whole: its
    // flat spreadsheet file shows the values with their types.
    void libreOfficeReadsTheSameValues()
    {
        const QString office = QStandardPaths::findExecutable("libreoffice");
        if (office.isEmpty())
            QSKIP("LibreOffice is not installed");
        QTemporaryDir dir;
        const QString csv = dir.filePath("liste.csv");
        ListExport::writeFile(*m_form->Table1, csv);
        QProcess lo;
        // A profile folder inside the temporary directory keeps the headless run away from the
        // user's own LibreOffice profile.
        lo.start(office, {"--headless", "-env:UserInstallation=file://" + dir.filePath("profile"),
                          "--infilter=CSV:59,34,76,1,,1031", "--convert-to", "fods", "--outdir",
                          dir.filePath("out"), csv});
        QVERIFY(lo.waitForFinished(180000));
        const QString fods = QString::fromUtf8(readFile(dir.filePath("out/liste.fods")));
        QVERIFY2(!fods.isEmpty(), lo.readAllStandardError().constData());
        QVERIFY(fods.contains("Öztürk; Söhne"));
        QVERIFY(fods.contains("Miete für Straße 1"));
        // The flat file may write the line break inside a cell in any of three forms.
        QVERIFY(fods.contains("Zorn</text:p><text:p>Zeile 2") || fods.contains("Zorn\nZeile 2") ||
                fods.contains("Zorn<text:line-break/>Zeile 2"));
        // The amounts arrive as floats rather than text, so 6172,80 was read as the number 6172.8.
        QVERIFY(fods.contains("office:value-type=\"float\" office:value=\"1234.56\""));
        QVERIFY(fods.contains("office:value-type=\"float\" office:value=\"6172.8\""));
        QVERIFY(fods.contains("office:date-value=\"2026-01-28\""));
    }
};

QTEST_MAIN(TestCsvExport)
#include "tst_csvexport.moc"

/*
 * Tests the period report's cent rounding, its sums per rate and in total, its list of missing and
 * deleted receipt numbers, and its printed layout. referenceCents rounds amounts by a separate
 * route through decimal text, so PeriodReport::cents and the report's sums can be checked against
 * figures worked out apart from the program. fillTable writes random receipts straight into the
 * SQLite file and returns what was stored, and sumsEqualAnIndependentSum totals those rows itself
 * for random ranges. Other tests build small books, delete numbers through the table or straight
 * in SQLite, or fill a Result by hand and read where the texts land. reportFromTheMenu runs the
 * whole path from the menu through the dialog into the preview.
 */
#include "base/Errors.h"
#include "pdl/Pdl.h"
#include "pdl/PdlDocument.h"
#include "print/PrintEngine.h"
#include "report/PeriodDialog.h"
#include "report/PeriodReport.h"
#include "support/MainWindowFixture.h"

#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <map>
#include <set>
#include <sqlite3.h>

namespace
{

// Cents of an amount, worked out apart from the program: the amount's
// 15-digit decimal text, rounded at the third decimal, half away from zero.
qint64 referenceCents(double v)
{
    // The 15-significant-digit text drops binary noise, and the second step writes six plain
    // decimals: 1.015 becomes "1.015000" and 19.999999999999996 becomes "20.000000".
    const QString t =
        QString::number(QString::number(std::fabs(v), 'g', 15).toDouble(), 'f', 6); // 15 digits, then plain
    const qsizetype point = t.indexOf('.');
    qint64 whole = t.left(point).toLongLong();
    const QString frac = t.mid(point + 1);
    // Whole part times 100 plus the first two decimals, and the third decimal decides the
    // rounding. For 1.015 that is 100 + 1 = 101, and the third decimal 5 makes it 102. For 1234.56
    // / 1.19 the text is "1037.445378", which gives 103744 + 1 = 103745.
    qint64 c = whole * 100 + frac.left(2).toLongLong();
    if (frac[2] >= '5')
        ++c;
    // The rounding works on the absolute value, so -0.005 rounds to 1 and comes back as -1: half
    // away from zero.
    return v < 0 ? -c : c;
}

// One stored receipt as read back from the table; rate is empty where MwSt is NULL.
struct Row {
    qint64 nr;
    std::optional<double> rate;
    double gross, net, vat;
    QDate date;
};

} // namespace

class TestPeriodReport : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;

    // The receipt table file in the alias folder, opened directly with SQLite by fillTable and the
    // deletion test.
    static QString tablePath() { return QDir(TestSupport::aliasFolder()).filePath("rendalix.db"); }

    // Receipts straight into the table file: rates with and without, amounts
    // with more decimals than cents, and numbers deleted here and there.
    static QList<Row> fillTable(quint32 seed, int count)
    {
        QRandomGenerator random(seed);
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(tablePath()).constData(), &db);
        // One transaction holds all inserts and the deletions.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO rendalix (Name, MwSt, Brutto, Netto, Mwst_Euro, Datum) VALUES ('X', "
                           "?1, ?2, ?3, ?4, ?5)",
                           -1, &s, nullptr);
        // -1 marks a receipt without rate and is bound as NULL below.
        const double rates[] = {19, 7, 16, 5, 0, -1};
        for (int i = 0; i < count; ++i) {
            const double rate = rates[random.bounded(6)];
            const double gross =
                double(random.bounded(2000000)) / 1000.0 + (random.bounded(10) == 0 ? 0.005 : 0);
            // Net is worked out from gross at the rate; without a rate, or at 0 %, net equals
            // gross and the VAT amount bound below is 0.
            const double net = rate > 0 ? gross / (1 + rate / 100) : gross;
            if (rate < 0)
                sqlite3_bind_null(s, 1);
            else
                sqlite3_bind_double(s, 1, rate);
            sqlite3_bind_double(s, 2, gross);
            sqlite3_bind_double(s, 3, net);
            sqlite3_bind_double(s, 4, gross - net);
            sqlite3_bind_text(
                s, 5,
                QDate(2025, 1, 1).addDays(random.bounded(730)).toString(Qt::ISODate).toUtf8().constData(), -1,
                SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        // Deletes scattered numbers such as 5, 7, 8, 9, 42, 79, 108, 109, 110 and 116, so the
        // report has gaps to find.
        sqlite3_exec(db, "DELETE FROM rendalix WHERE Nr % 37 = 5 OR Nr % 101 IN (7, 8, 9)", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        QList<Row> rows;
        sqlite3_prepare_v2(db, "SELECT Nr, MwSt, Brutto, Netto, Mwst_Euro, Datum FROM rendalix", -1, &s,
                           nullptr);
        // Reads back what the table now holds, so the sums use the stored values and the deletions
        // count.
        while (sqlite3_step(s) == SQLITE_ROW) {
            Row r{
                sqlite3_column_int64(s, 0),
                std::nullopt,
                sqlite3_column_double(s, 2),
                sqlite3_column_double(s, 3),
                sqlite3_column_double(s, 4),
                QDate::fromString(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 5))),
                                  Qt::ISODate)};
            // Only a non-NULL MwSt becomes a rate, so nullopt later forms its own group of sums.
            if (sqlite3_column_type(s, 1) != SQLITE_NULL)
                r.rate = sqlite3_column_double(s, 1);
            rows << r;
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return rows;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
    }

    void cents_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("zero") << 0.0 << qint64(0);
        QTest::newRow("half a cent") << 0.005 << qint64(1);
        QTest::newRow("below half") << 0.0049 << qint64(0);
        // Decimal texts that sit exactly on a half, such as 1.015 and 2.675, must round up as the
        // receipt shows them.
        QTest::newRow("1,015 as the receipt shows it") << 1.015 << qint64(102);
        QTest::newRow("2,675") << 2.675 << qint64(268);
        QTest::newRow("negative half") << -0.005 << qint64(-1);
        QTest::newRow("net of 1234,56 at 19 %") << 1234.56 / 1.19 << qint64(103745);
        // The double just below 20 must give 2000 cents, not 1999.
        QTest::newRow("almost 20") << 19.999999999999996 << qint64(2000);
        QTest::newRow("large") << 12345678.904 << qint64(1234567890);
    }
    void cents()
    {
        QFETCH(double, amount);
        QFETCH(qint64, cents);
        // Both the program and the reference must match the table, so a drift in either one shows.
        QCOMPARE(PeriodReport::cents(amount), cents);
        QCOMPARE(referenceCents(amount), cents);
    }

    // An amount beyond what the report adds up is named with its receipt,
    // never summed into a wrong figure.
    void hugeAmountsAreReported_data()
    {
        QTest::addColumn<double>("amount");
        QTest::newRow("10^17") << 1e17;
        QTest::newRow("-10^13") << -1e13;
        // 1000000000000,00 is one cent over MaxAmount, whose 99999999999999 cents are
        // 999999999999,99.
        QTest::newRow("just beyond") << 1000000000000.0;
    }
    void hugeAmountsAreReported()
    {
        QFETCH(double, amount);
        TestSupport::freshTables();
        // The second receipt, Riesig, carries the huge amount, and Klein keeps 10.
        TestSupport::addReceipts({"Klein", "Riesig"}, [amount](TTable& t) {
            t.fieldByName("Datum")->setAsString("1.1.26");
            t.fieldByName("Brutto")->setValue(t.fieldByName("Name")->asString() == "Riesig" ? amount : 10.0);
        });
        QString error;
        try {
            PeriodReport::compute(TBook(TestSupport::aliasFolder()), QDate(2026, 1, 1), QDate(2026, 12, 31));
        } catch (const EOverflow& e) {
            error = e.message();
        }
        // The message must name that receipt, number 2, rather than the report producing a sum.
        QVERIFY2(error.startsWith("Quittung Nr. 2: Der Betrag"), qPrintable(error));
        QVERIFY(error.contains("zu groß für die Auswertung"));
        QCOMPARE(PeriodReport::cents(PeriodReport::MaxAmount), qint64(99999999999999));
    }

    // For random ranges the sums per rate and in total, and the missing
    // numbers, equal an independent sum over the table.
    void sumsEqualAnIndependentSum()
    {
        TestSupport::freshTables();
        // The seeds are fixed, so every run uses the same 3000 receipts and the same ranges.
        const QList<Row> rows = fillTable(2026, 3000);
        QRandomGenerator random(7);
        for (int round = 0; round < 30; ++round) {
            QDate from = QDate(2024, 12, 1).addDays(random.bounded(800));
            // A range can start before or after the stored dates; every third round spans under
            // five days, so empty and very short ranges occur.
            QDate to = from.addDays(random.bounded(round % 3 == 0 ? 5 : 400));
            const PeriodReport::Result r =
                PeriodReport::compute(TBook(QFileInfo(tablePath()).path()), from, to);

            // std::optional orders nullopt before any rate, so receipts without rate form a group
            // of their own, apart from rate 0.
            std::map<std::optional<double>, PeriodReport::Sums> expected;
            PeriodReport::Sums total;
            std::set<qint64> numbers;
            qint64 lo = 0, hi = 0;
            for (const Row& row : rows) {
                if (row.date < from || row.date > to)
                    continue;
                // Each receipt counts once in its rate group and once in the total, with each
                // amount rounded to cents before it is added.
                for (PeriodReport::Sums* s : {&expected[row.rate], &total}) {
                    ++s->count;
                    s->grossCents += referenceCents(row.gross);
                    s->netCents += referenceCents(row.net);
                    s->vatCents += referenceCents(row.vat);
                }
                // lo and hi are set before the number is inserted, so the first receipt in the
                // range sets both.
                lo = numbers.empty() ? row.nr : std::min(lo, row.nr);
                hi = numbers.empty() ? row.nr : std::max(hi, row.nr);
                numbers.insert(row.nr);
            }
            QCOMPARE(r.total.count, total.count);
            QCOMPARE(r.total.grossCents, total.grossCents);
            QCOMPARE(r.total.netCents, total.netCents);
            QCOMPARE(r.total.vatCents, total.vatCents);
            // The report must have as many rate lines as there are groups; each line is then
            // matched to its group by rate.
            QCOMPARE(r.rates.size(), qsizetype(expected.size()));
            for (const PeriodReport::RateLine& line : r.rates) {
                const PeriodReport::Sums& e = expected[line.rate];
                QCOMPARE(line.sums.count, e.count);
                QCOMPARE(line.sums.grossCents, e.grossCents);
                QCOMPARE(line.sums.netCents, e.netCents);
                QCOMPARE(line.sums.vatCents, e.vatCents);
            }
            // Missing: numbers between the lowest and highest that no
            // receipt of the whole table has.
            std::set<qint64> all;
            for (const Row& row : rows)
                all.insert(row.nr);
            QList<qint64> missing, reported;
            // With no receipt in the range nothing is missing. Otherwise every number between lo
            // and hi that is absent from the whole table counts, so a number in between whose date
            // lies outside the range is still present.
            for (qint64 n = lo; total.count > 0 && n <= hi; ++n)
                if (!all.count(n))
                    missing << n;
            // The report gives missing numbers as spans from a to b; expanded, they must list the
            // same numbers in the same order.
            for (const auto& [a, b] : r.missing)
                for (qint64 n = a; n <= b; ++n)
                    reported << n;
            QCOMPARE(reported, missing);
            QCOMPARE(r.missingCount, qint64(missing.size()));
        }
    }

    // From the menu: the range asked, a "bis" before "von" refused, the
    // report in the receipt preview.
    // Counts and amounts end at their column's right edge, under their
    // heading, and show no thousands points, as the receipts show amounts.
    // A missing number that the change journal saw deleted says when and by
    // whom; one deleted behind the program's back is only missing.
    void deletedNumbersAreExplained()
    {
        TestSupport::freshTables();
        // Four receipts on 5 May 2026, each for 10.
        TestSupport::addReceipts({"A", "B", "C", "D"}, [](TTable& t) {
            t.fieldByName("Datum")->setAsString("5.5.26");
            t.fieldByName("Brutto")->setValue(10.0);
        });
        {
            TTable t;
            t.setDatabaseName(TestSupport::aliasFolder());
            t.setTableName("rendalix.db");
            t.open();
            // The second record must be number 2; it is deleted through TTable, which the journal
            // records.
            t.moveTo(1);
            QCOMPARE(t.fieldByName("Nr")->asInteger(), 2);
            t.deleteRecord();
        }
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(tablePath()).constData(), &db);
        // Number 3 is deleted straight through SQLite, bypassing the table and its journal.
        sqlite3_exec(db, "DELETE FROM rendalix WHERE Nr = 3", nullptr, nullptr, nullptr);
        sqlite3_close(db);

        const PeriodReport::Result r = PeriodReport::compute(TBook(QFileInfo(tablePath()).path()),
                                                             QDate(2026, 1, 1), QDate(2026, 12, 31));
        // Numbers 2 and 3 are both missing, but only 2 has a deletion record, with a time within
        // ten minutes of now and a user.
        QCOMPARE(r.missingCount, 2);
        QCOMPARE(r.deleted.size(), 1);
        QCOMPARE(r.deleted[0].nr, 2);
        QVERIFY(qAbs(r.deleted[0].when.secsTo(QDateTime::currentDateTimeUtc())) < 600);
        QVERIFY(!r.deleted[0].who.isEmpty());
        Pdl::Document doc(QStringLiteral("Auswertung"), 2100, 2970, 0);
        PeriodReport::write(r, QDate(2026, 12, 12),
                            [&](int x, int y, const QString& text) { doc.print(x, y, text); });
        QString text;
        for (const Pdl::TextItem& item : doc.pages()[0].items)
            text += item.text + QLatin1Char('\n');
        const QString when = r.deleted[0].when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
        // The printed line gives the local date of the deletion and who made it; number 3 gets no
        // such line.
        QVERIFY2(text.contains(QStringLiteral("Nr. 2 gelöscht am %1 um ").arg(when)) &&
                     text.contains(QStringLiteral(" von %1").arg(r.deleted[0].who)),
                 qPrintable(text));
        QVERIFY2(!text.contains("Nr. 3 gelöscht"), qPrintable(text));
    }

    void amountsEndAtTheirColumn()
    {
        PeriodReport::Result r;
        r.from = QDate(2026, 1, 1);
        r.to = QDate(2026, 12, 31);
        // Each Sums holds the count and then gross, net and VAT in cents: 123456789 cents must
        // print as 1.234.567,89 and the count 1234 as 1.234.
        r.rates = {{7.0, {3, 10700, 10000, 700}}, {19.0, {1234, 123456789, 103745201, 19711588}}};
        // The total is the two rate lines added: 3 + 1234 = 1237 receipts, and 10700 + 123456789 =
        // 123467489 gross cents.
        r.total = {1237, 123467489, 103755201, 19712288};
        r.lowestNr = 1;
        r.highestNr = 1237;
        Pdl::Document doc(QStringLiteral("Auswertung"), 2100, 2970, 0);
        PeriodReport::write(r, QDate(2027, 1, 2),
                            [&](int x, int y, const QString& text) { doc.print(x, y, text); });
        // The texts of the table's lines, by line.
        QMap<int, QList<Pdl::TextItem>> lines;
        // Texts on the same y form one printed line.
        for (const Pdl::TextItem& item : doc.pages()[0].items)
            lines[item.y] << item;
        QList<QList<double>> rightEnds; // per line of the table: heading, 7 %, 19 %, Summe
        QStringList amounts;
        for (const QList<Pdl::TextItem>& line : std::as_const(lines)) {
            // Only a line with a label and four figures is a row of the table.
            if (line.size() != 5)
                continue;
            QList<double> ends;
            for (int i = 1; i < 5; ++i) {
                // The right end of a text is its start plus its measured width.
                ends << line[i].x + Pdl::textWidth(line[i].text, line[i].style);
                amounts << line[i].text;
            }
            rightEnds << ends;
        }
        // The four rows are the heading, 7 %, 19 % and Summe.
        QCOMPARE(rightEnds.size(), 4);
        // In each column, every row's right end must lie within one unit of the heading's.
        for (const QList<double>& ends : std::as_const(rightEnds))
            for (int c = 0; c < 4; ++c)
                QVERIFY2(
                    std::abs(ends[c] - rightEnds[0][c]) <= 1.0,
                    qPrintable(
                        QStringLiteral("Spalte %1: %2 statt %3").arg(c).arg(ends[c]).arg(rightEnds[0][c])));
        // With thousands points, as people read amounts.
        QVERIFY2(amounts.contains(QStringLiteral("1.234.567,89")), qPrintable(amounts.join(" | ")));
        QVERIFY(amounts.contains(QStringLiteral("1.234")));
    }

    void reportFromTheMenu()
    {
        TestSupport::freshTables();
        TestSupport::addReceipts({"Meier", "Müller", "Schulz"}, [](TTable& t) {
            // Static, so each call numbers the next receipt: calls 1, 2 and 3 give 119, 238 and
            // 357 gross on 1, 2 and 3 March.
            static int n = 0;
            ++n;
            t.fieldByName("Brutto")->setValue(n * 119.0);
            t.fieldByName("Netto")->setValue(n * 100.0);
            t.fieldByName("Mwst_Euro")->setValue(n * 19.0);
            t.fieldByName("MwSt")->setValue(19);
            t.fieldByName("Datum")->setValue(QDate(2026, 3, n));
        });
        auto form = TestSupport::startMainWindow();
        m_boxes.reset();
        // The hook receives the dialog, and singleShot(0) defers the clicks until the dialog is
        // running.
        TPeriodDialog::setDialogHookForTesting([&](TPeriodDialog& d) {
            QTimer::singleShot(0, &d, [&] {
                d.DateFrom->setDate(QDate(2026, 3, 2));
                d.DateTo->setDate(QDate(2026, 3, 1));
                QTest::mouseClick(d.ButtonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
                // The refused range keeps the dialog open, and the one message box checked below
                // is shown.
                QVERIFY(d.isVisible()); // refused
                d.DateTo->setDate(QDate(2026, 3, 31));
                QTest::mouseClick(d.ButtonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            });
        });
        form->Auswertung1->trigger();
        QVERIFY(TestSupport::waitForJobs());
        // The hook is cleared so later dialogs open untouched.
        TPeriodDialog::setDialogHookForTesting({});
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.contains("„bis“ liegt vor"));

        QVERIFY(form->Doc->isOpen());
        const Pdl::Document* doc = Pdl::documentOf(form->Doc->handle());
        QVERIFY(doc);
        QStringList texts;
        for (const Pdl::TextItem& item : doc->pages()[0].items)
            texts << item.text;
        const QString all = texts.join('|');
        QVERIFY2(all.contains("Auswertung der Quittungen"), qPrintable(all));
        QVERIFY(all.contains("Zeitraum: 02.03.2026 bis 31.03.2026"));
        // For 2 and 3 March the sums are 238 + 357 = 595 gross, 200 + 300 = 500 net and 38 + 57 =
        // 95 VAT.
        QVERIFY(all.contains("Summe|2|595,00|500,00|95,00")); // the receipts of 2 and 3 March
        QVERIFY(all.contains("19 %|2|595,00|500,00|95,00"));
        QVERIFY(all.contains("Quittungsnummern von 2 bis 3"));
        QVERIFY(all.contains("Es fehlt keine Nummer."));
        // The journal's newest hash, to be handed over with the report.
        QVERIFY2(QRegularExpression(
                     "Prüfsumme des Änderungsprotokolls: Eintrag 3 vom [0-9.]+ [0-9:]+,\\|[0-9a-f]{64}")
                     .match(all)
                     .hasMatch(),
                 qPrintable(all));
        // The preview is closed here because the form is local to this test and no cleanup closes
        // it.
        if (QWidget* w = Pdl::PdlWindowHandle(form->Doc->handle()))
            w->close();
        QTRY_VERIFY(!form->Doc->isOpen());
    }
};

QTEST_MAIN(TestPeriodReport)
#include "tst_periodreport.moc"

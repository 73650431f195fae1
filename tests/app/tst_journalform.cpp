/*
 * Tests the change-journal window through the real main window. openWindow starts a TForm1,
 * triggers the menu action and returns the window the form reports. The form is kept in m_form
 * until cleanup, so the returned reference stays usable for the whole test. Before each test, init
 * rebuilds the tables and makes the same five journal entries through a TTable. The save-file hook
 * installed once in initTestCase sends every CSV export to a scratch file. cell and column read
 * back what the view's model displays.
 */
#include "app/JournalForm.h"
#include "db/Table.h"
#include "pdl/PdlDocument.h"
#include "print/PrintEngine.h"
#include "support/MainWindowFixture.h"

#include <QFile>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

// "Extras – Änderungsprotokoll" on the real main window: a window beside it
// that filters, orders and opens the entries, follows the book, and keeps
// its filter while what it shows is printed or exported as CSV.
class TestJournalForm : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    // The scratch directory lives for the whole run and receives Protokoll.csv.
    QTemporaryDir m_scratch;
    // Keeping the main window here keeps the reference from openWindow valid until cleanup resets
    // it.
    std::unique_ptr<TForm1> m_form;

    TJournalForm& openWindow()
    {
        m_form = TestSupport::startMainWindow();
        m_form->Aenderungsprotokoll1->trigger();
        TJournalForm* w = m_form->journalWindow();
        Q_ASSERT(w);
        return *w;
    }
    // data() without a role returns Qt::DisplayRole, so this reads the text as shown.
    static QString cell(const TJournalForm& w, int row, int column)
    {
        return w.EntryView->model()->index(row, column).data().toString();
    }
    // Rows come back in the model's current filter and sort order.
    static QStringList column(const TJournalForm& w, int c)
    {
        QStringList out;
        for (int r = 0; r < w.EntryView->model()->rowCount(); ++r)
            out << cell(w, r, c);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
        QVERIFY(m_scratch.isValid());
        // The hook ignores both arguments and always answers with the same scratch path, so no
        // dialog opens.
        Dialogs::setSaveFileNameForTesting(
            [this](const QString&, const QString&) { return m_scratch.filePath("Protokoll.csv"); });
    }

    // Meier (1) gets a purpose and a street, Zorn (2) is deleted, Meier is
    // cancelled by 3: five entries.
    void init()
    {
        TestSupport::freshTables();
        // The two new receipts become entries 1 and 2.
        TestSupport::addReceipts({"Meier", "Zorn"});
        TTable t;
        t.setDatabaseName(TestSupport::aliasFolder());
        t.setTableName("rendalix.db");
        t.setIndexName("Name_ind");
        t.open();
        // By Name_ind Meier comes first; this edit becomes entry 3.
        t.first();
        t.edit();
        t.fieldByName("Zweck")->setAsString("Beratung");
        t.fieldByName("Stasse")->setAsString("Hauptstraße 1");
        t.post();
        // Zorn is last by Name_ind; deleting it becomes entry 4.
        t.last();
        t.deleteRecord();
        // The Storno of receipt 1 becomes entry 5 and is stored as receipt 3. Its Brutto of 0.0
        // later appears as "Gesamtbetrag 0,00".
        t.insert();
        t.fieldByName("Name")->setAsString("Meier");
        t.fieldByName("Datum")->setAsString("4.3.26");
        t.fieldByName("Brutto")->setValue(0.0);
        t.setInsertCancels(1);
        t.post();
        // Boxes raised while building the book are cleared, so tests count only their own.
        m_boxes.reset();
    }
    void cleanup() { m_form.reset(); }

    // Newest first, the fields named as the receipt names them; a number
    // that is none is refused, a receipt's number shows its Storno too.
    void listsAndNamesTheFieldsAsTheReceiptDoes()
    {
        TJournalForm& w = openWindow();
        QVERIFY(w.isVisible());
        QVERIFY(!w.isModal());
        QCOMPARE(w.CountLabel->text(), QStringLiteral("5 Einträge"));
        // Newest first means entry 5 is at row 0 and entry 4 (the deletion) at row 1.
        QCOMPARE(column(w, TJournalModel::Entry), QStringList({"5", "4", "3", "2", "1"}));
        QCOMPARE(cell(w, 1, TJournalModel::Kind), QStringLiteral("gelöscht"));
        // Row 2 is entry 3. Its field Stasse must be shown as "Straße", and the raw name must not
        // appear.
        const QString change = cell(w, 2, TJournalModel::Changes);
        QVERIFY2(change.contains("Straße (leer) → Hauptstraße 1") && !change.contains("Stasse"),
                 qPrintable(change));
        QVERIFY2(cell(w, 0, TJournalModel::Changes).contains("Gesamtbetrag 0,00"),
                 qPrintable(cell(w, 0, TJournalModel::Changes)));

        // A non-number is refused with a box and is not applied as a filter.
        w.NrEdit->setText("x");
        QTest::mouseClick(w.ShowButton, Qt::LeftButton);
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("„x“ ist keine Quittungsnummer."));
    }

    void filters_data()
    {
        QTest::addColumn<QString>("nr");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        // Judging by the rows, index 1 is new receipts, 2 changes and 3 deletions.
        QTest::addColumn<int>("kind"); // index in the box; 0: all
        QTest::addColumn<QStringList>("entries");
        // All five entries are made today in init. A null QDate leaves that end of the range open,
        // as the rows with only one bound show.
        const QDate today = QDate::currentDate();
        QTest::newRow("a receipt with its Storno")
            << "1" << QDate() << QDate() << 0 << QStringList{"5", "3", "1"};
        QTest::newRow("a Storno with its receipt")
            << "3" << QDate() << QDate() << 0 << QStringList{"5", "3", "1"};
        QTest::newRow("a deleted receipt") << "2" << QDate() << QDate() << 0 << QStringList{"4", "2"};
        QTest::newRow("deleted ones") << "" << QDate() << QDate() << 3 << QStringList{"4"};
        QTest::newRow("changes of one receipt") << "1" << QDate() << QDate() << 2 << QStringList{"3"};
        QTest::newRow("today") << "" << today << today << 0 << QStringList{"5", "4", "3", "2", "1"};
        QTest::newRow("until yesterday") << "" << QDate() << today.addDays(-1) << 0 << QStringList{};
        QTest::newRow("from tomorrow") << "" << today.addDays(1) << QDate() << 0 << QStringList{};
    }
    void filters()
    {
        QFETCH(QString, nr);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, kind);
        QFETCH(QStringList, entries);
        TJournalForm& w = openWindow();
        w.NrEdit->setText(nr);
        w.DateFrom->setDate(from);
        w.DateTo->setDate(to);
        w.KindCombo->setCurrentIndex(kind);
        QTest::mouseClick(w.ShowButton, Qt::LeftButton);
        // A valid filter raises no box, and "all" brings back the five rows afterwards.
        QCOMPARE(m_boxes.seen.size(), 0);
        QCOMPARE(column(w, TJournalModel::Entry), entries);
        QTest::mouseClick(w.AllButton, Qt::LeftButton);
        QCOMPARE(w.EntryView->model()->rowCount(), 5);
    }

    // A click on a column's head orders by it, the next the other way round;
    // the changes are no order.
    void ordersByAClickOnAColumn()
    {
        TJournalForm& w = openWindow();
        QHeaderView* header = w.EntryView->horizontalHeader();
        // Each click lands 5 pixels into the section of column c, halfway down the header.
        const auto click = [&](int c) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(c) + 5, header->height() / 2));
        };
        // The window opens newest first, so the first click on Entry gives ascending order.
        click(TJournalModel::Entry);
        QCOMPARE(column(w, TJournalModel::Entry), QStringList({"1", "2", "3", "4", "5"}));
        // Kind is ordered by a receipt's life (new, changed, deleted, Storno), not alphabetically.
        click(TJournalModel::Kind); // in the order of a receipt's life
        QCOMPARE(column(w, TJournalModel::Kind),
                 QStringList({"neu", "neu", "geändert", "gelöscht", "Storno"}));
        click(TJournalModel::Kind);
        QCOMPARE(column(w, TJournalModel::Kind).first(), QStringLiteral("Storno"));
        click(TJournalModel::Nr);
        QCOMPARE(column(w, TJournalModel::Nr), QStringList({"1", "1", "2", "2", "3"}));
        // A click on Changes must leave both the order and the sort indicator on Nr.
        click(TJournalModel::Changes);
        QCOMPARE(column(w, TJournalModel::Nr), QStringList({"1", "1", "2", "2", "3"}));
        QCOMPARE(header->sortIndicatorSection(), int(TJournalModel::Nr));
    }

    // Double click or Return: every field before and after, with the hashes.
    void opensAnEntryWhole()
    {
        TJournalForm& w = openWindow();
        w.EntryView->setFocus();
        // Row 2 is entry 3, the change to receipt 1.
        w.EntryView->setCurrentIndex(w.EntryView->model()->index(2, 0)); // entry 3, the change
        QTest::keyClick(w.EntryView, Qt::Key_Return);
        auto* entry = w.findChild<QDialog*>("TJournalEntryDialog");
        QVERIFY(entry);
        QVERIFY(w.isVisible());
        // FieldTable has columns for field name, value before and value after, with "(leer)" for
        // an empty value.
        auto* table = entry->findChild<QTableWidget*>("FieldTable");
        QStringList rows;
        for (int r = 0; r < table->rowCount(); ++r)
            rows << QStringLiteral("%1|%2|%3")
                        .arg(table->item(r, 0)->text(), table->item(r, 1)->text(), table->item(r, 2)->text());
        QVERIFY2(rows.contains("Straße|(leer)|Hauptstraße 1"), qPrintable(rows.join('\n')));
        QVERIFY2(rows.contains("Name|Meier|Meier"), qPrintable(rows.join('\n')));
        QVERIFY2(rows.contains("MwSt EUR|(leer)|(leer)"), qPrintable(rows.join('\n')));
        const QString hashes = entry->findChild<QLabel*>("HashLabel")->text();
        // Two hashes of 64 lowercase hex digits are expected: this entry's and the previous
        // entry's.
        QVERIFY2(hashes.contains(
                     QRegularExpression("Hash: [0-9a-f]{64}\nHash des vorigen Eintrags: [0-9a-f]{64}")),
                 qPrintable(hashes));
    }

    // Printing and the CSV export leave the window open with its filter.
    void printsAndExportsWhatItShows()
    {
        TJournalForm& w = openWindow();
        w.NrEdit->setText("1");
        QTest::mouseClick(w.ShowButton, Qt::LeftButton);
        // Filtering by receipt 1 leaves entries 5, 3 and 1, so the deletion of receipt 2 must not
        // be printed.
        QCOMPARE(w.CountLabel->text(), QStringLiteral("3 Einträge zu Quittung Nr. 1"));
        QTest::mouseClick(w.PrintButton, Qt::LeftButton);
        // The printed document is read back from the form's Doc handle, and only the text of page
        // 0 is checked.
        const Pdl::Document* doc = Pdl::documentOf(m_form->Doc->handle());
        QVERIFY(doc);
        QCOMPARE(doc->name(), QStringLiteral("Änderungsprotokoll Quittung Nr. 1"));
        QString text;
        for (const Pdl::TextItem& item : doc->pages()[0].items)
            text += item.text + '\n';
        QVERIFY2(text.contains("Storno") && text.contains("Straße (leer) → Hauptstraße 1") &&
                     !text.contains("gelöscht"),
                 qPrintable(text));
        QVERIFY(w.isVisible());

        QTest::mouseClick(w.CsvButton, Qt::LeftButton);
        // The export's result box arrives only after TestSupport::waitForJobs() returns true.
        QVERIFY(TestSupport::waitForJobs());
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.startsWith("3 Einträge wurden"), qPrintable(m_boxes.seen[0].text));
        QVERIFY(w.isVisible());
        QCOMPARE(w.CountLabel->text(), QStringLiteral("3 Einträge zu Quittung Nr. 1"));
        QFile file(m_scratch.filePath("Protokoll.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF")); // spreadsheets then read UTF-8
        // After the three bytes of the byte-order mark, the file is split on CRLF line ends: one
        // header and the three filtered entries.
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Eintrag;Zeit;Benutzer;Art;Nr;Änderungen;Hash"));
        // The first data row is the newest entry, 5, and its last field is the 64-character hash.
        QVERIFY(lines[1].startsWith("5;"));
        QCOMPARE(lines[1].split(';').last().size(), 64);
    }

    // New entries appear while the window is open, the filter kept.
    void followsTheBook()
    {
        TJournalForm& w = openWindow();
        w.KindCombo->setCurrentIndex(1); // new receipts
        QTest::mouseClick(w.ShowButton, Qt::LeftButton);
        // Kind 1 shows only the two new receipts, entries 2 and 1, and row 0 (entry 2) is made
        // current.
        QCOMPARE(w.EntryView->model()->rowCount(), 2);
        w.EntryView->setCurrentIndex(w.EntryView->model()->index(0, 0));
        TestSupport::addReceipts({"Adler"});
        // Adler is written as a new receipt, entry 6. follow() refreshes the list under the kept
        // filter, so it is listed first.
        w.follow();
        QCOMPARE(column(w, TJournalModel::Entry), QStringList({"6", "2", "1"}));
        QCOMPARE(w.EntryView->currentIndex().row(), 1); // the entry that was current stays current
    }
};

// Because TestJournalForm is a Q_OBJECT declared in this .cpp, the generated moc file has to be
// included.
QTEST_MAIN(TestJournalForm)
#include "tst_journalform.moc"

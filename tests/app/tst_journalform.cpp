#include "app/JournalForm.h"
#include "db/Table.h"
#include "pdl/PdlDocument.h"
#include "print/PrintEngine.h"
#include "support/MainWindowFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// "Extras – Änderungsprotokoll" on the real main window: the entries newest
// first with what they changed, narrowed to one receipt, printed through
// the receipt preview and exported as CSV.
class TestJournalForm : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    QTemporaryDir m_scratch;

    // Opens the window from the menu and lets `use` work in it once shown.
    static void openWindow(TForm1& form, std::function<void(TJournalForm&)> use)
    {
        TJournalForm::setDialogHookForTesting(
            [use](TJournalForm& f) { QTimer::singleShot(0, &f, [&f, use] { use(f); }); });
        form.Aenderungsprotokoll1->trigger();
        TJournalForm::setDialogHookForTesting({});
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
        QVERIFY(m_scratch.isValid());
        Dialogs::setSaveFileNameForTesting(
            [this](const QString&, const QString&) { return m_scratch.filePath("Protokoll.csv"); });
    }

    // Meier (1) gets a purpose, Zorn (2) is deleted: four entries.
    void init()
    {
        TestSupport::freshTables();
        TestSupport::addReceipts({"Meier", "Zorn"});
        TTable t;
        t.setDatabaseName(TestSupport::aliasFolder());
        t.setTableName("rendalix.db");
        t.setIndexName("Name_ind");
        t.open();
        t.first();
        t.edit();
        t.fieldByName("Zweck")->setAsString("Beratung");
        t.post();
        t.last();
        t.deleteRecord();
        m_boxes.reset();
    }

    void listsNarrowsAndPrints()
    {
        auto form = TestSupport::startMainWindow();
        QStringList counts, firstRow, changes;
        openWindow(*form, [&](TJournalForm& f) {
            counts << f.CountLabel->text();
            QAbstractItemModel* m = f.EntryView->model();
            for (int c = 0; c < m->columnCount(); ++c)
                firstRow << m->index(0, c).data().toString();
            changes << m->index(1, 5).data().toString();
            f.NrEdit->setText("x");
            QTest::mouseClick(f.ShowButton, Qt::LeftButton);
            f.NrEdit->setText("1");
            QTest::mouseClick(f.ShowButton, Qt::LeftButton);
            counts << f.CountLabel->text();
            QTest::mouseClick(f.PrintButton, Qt::LeftButton);
        });
        QCOMPARE(counts, QStringList({"4 Einträge", "2 Einträge zu Quittung Nr. 1"}));
        QCOMPARE(firstRow[0], QStringLiteral("4"));
        QCOMPARE(firstRow[3], QStringLiteral("gelöscht"));
        QCOMPARE(firstRow[4], QStringLiteral("2"));
        QVERIFY2(firstRow[5].contains("Name Zorn"), qPrintable(firstRow[5]));
        QVERIFY2(changes[0].contains("Zweck (leer) → Beratung"), qPrintable(changes[0]));
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.contains("'x' ist keine Quittungsnummer"));

        const Pdl::Document* doc = Pdl::documentOf(form->Doc->handle());
        QVERIFY(doc);
        QCOMPARE(doc->name(), QStringLiteral("Änderungsprotokoll Quittung Nr. 1"));
        QString text;
        for (const Pdl::TextItem& item : doc->pages()[0].items)
            text += item.text + '\n';
        QVERIFY2(text.contains("geändert") && text.contains("neu") && !text.contains("gelöscht"),
                 qPrintable(text));
        QVERIFY2(text.contains("Zweck (leer) → Beratung"), qPrintable(text));
    }

    void exportsAsCsv()
    {
        auto form = TestSupport::startMainWindow();
        openWindow(*form, [](TJournalForm& f) { QTest::mouseClick(f.CsvButton, Qt::LeftButton); });
        QVERIFY(TestSupport::waitForJobs());
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.startsWith("4 Einträge wurden"), qPrintable(m_boxes.seen[0].text));
        QFile file(m_scratch.filePath("Protokoll.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF")); // spreadsheets then read UTF-8
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("Eintrag;Zeit;Benutzer;Art;Nr;Änderungen;Hash"));
        const QStringList newest = lines[1].split(';');
        QCOMPARE(newest[0], QStringLiteral("4"));
        QCOMPARE(newest[3], QStringLiteral("gelöscht"));
        QCOMPARE(newest.last().size(), 64);
        QVERIFY(lines[4].startsWith("1;"));
    }
};

QTEST_MAIN(TestJournalForm)
#include "tst_journalform.moc"

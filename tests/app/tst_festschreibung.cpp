#include "app/DBActionBar.h"
#include "app/FixDialog.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "db/Table.h"
#include "support/MainWindowFixture.h"

#include <QDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Festgeschriebene receipts in the real main window: every command that
// would change one, or save a receipt dated in the final period, is refused
// with its message, keeps what was typed, and leaves the file as it was.
class TestFestschreibung : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    std::unique_ptr<TForm1> m_form;

    static QString file() { return QDir(TestSupport::aliasFolder()).filePath("rendalix.db"); }
    static QByteArray contents()
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
    }

    void init()
    {
        TestSupport::freshTables();
        TestSupport::addReceipts({"Meier"}, [](TTable& t) {
            t.fieldByName("Euro")->setAsString("10");
            t.fieldByName("Datum")->setAsString("3.3.26");
        });
        m_boxes.reset();
    }

    void cleanup() { m_form.reset(); }

    // The menu's dialog proposes the end of last month and asks before it
    // fixes anything; the day is then in the journal.
    void theMenuFixesAfterItsQuestion()
    {
        m_form = TestSupport::startMainWindow();
        QDate proposed;
        TFixDialog::setDialogHookForTesting([&proposed](TFixDialog& d) {
            QTimer::singleShot(0, &d, [&d, &proposed] {
                proposed = d.DateUntil->date();
                d.accept();
            });
        });
        m_boxes.answer = QMessageBox::No;
        m_form->Festschreiben1->trigger();
        QCOMPARE(proposed, QDate(2026, 11, 30));
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.contains("nicht rückgängig"));
        QVERIFY(!m_form->Table1->fixedUntil().isValid());

        m_boxes.reset();
        m_boxes.answer = QMessageBox::Yes;
        m_form->Festschreiben1->trigger();
        TFixDialog::setDialogHookForTesting({});
        QCOMPARE(m_form->Table1->fixedUntil(), QDate(2026, 11, 30));
        QCOMPARE(m_boxes.seen.size(), 2);
        QVERIFY(m_boxes.seen[1].text.contains("bis zum 30.11.2026 festgeschrieben"));
    }

    void everyChangeOfAFinalReceiptIsRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        const QString final = "Die Quittung Nr. 1 vom 03.03.2026 ist festgeschrieben und kann nicht mehr "
                              "geändert werden. Stornieren Sie sie stattdessen.";
        const QString period = "Das Buch ist bis zum 30.11.2026 festgeschrieben. Eine Quittung vom ";
        QTest::newRow("Ändern") << "edit" << final;
        QTest::newRow("Tippen") << "type" << final;
        QTest::newRow("- Löschen") << "delete" << final;
        QTest::newRow("+Neu im Zeitraum, Speichern") << "new" << period + "01.11.2026";
        QTest::newRow("Kopieren, Speichern") << "copy" << period + "03.03.2026";
    }
    void everyChangeOfAFinalReceiptIsRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, message);
        {
            TTable t;
            t.setDatabaseName(TestSupport::aliasFolder());
            t.setTableName("rendalix.db");
            t.open();
            t.fixUntil(QDate(2026, 11, 30));
        }
        const QByteArray before = contents();
        m_form = TestSupport::startMainWindow();
        TForm1& f = *m_form;
        m_boxes.answer = QMessageBox::Ok;
        if (command == "edit") {
            click(f.HoverButton2);
        } else if (command == "type") {
            f.FlatDataEdit8->setFocus();
            TestSupport::typeKeys(f.FlatDataEdit8, "x");
            QCOMPARE(f.FlatDataEdit8->text(), QStringLiteral("Meier"));
        } else if (command == "delete") {
            click(f.HoverButton5);
        } else if (command == "new") {
            click(f.HoverButton1);
            TestSupport::typeKeys(f.FlatDataMemo1, "5");
            f.FlatDataEditDate1->setFocus();
            TestSupport::typeKeys(f.FlatDataEditDate1, "01.11.26");
            click(f.HoverButton3);
        } else if (command == "copy") {
            click(f.DBActionBar1->button(sbCopy));
            click(f.HoverButton3);
        }
        QVERIFY(!m_boxes.seen.isEmpty());
        QVERIFY2(m_boxes.seen.last().text.contains(message), qPrintable(m_boxes.seen.last().text));
        QCOMPARE(f.Table1->recordCount(), 1);
        if (command == "new" || command == "copy") // what was typed stays, to be dated anew
            QCOMPARE(f.Table1->state(), TDataSetState::dsInsert);
        else
            QCOMPARE(f.Table1->state(), TDataSetState::dsBrowse);
        QCOMPARE(contents(), before);
    }
};

QTEST_MAIN(TestFestschreibung)
#include "tst_festschreibung.moc"

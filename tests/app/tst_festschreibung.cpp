/*
 * Tests fixing the book up to a day (Festschreibung) through the real main window. Each test gets
 * fresh tables with one receipt. It then either fixes the book through the menu's dialog, or
 * directly through a TTable on the same file before the window starts. Refusals are checked
 * through the captured message boxes, whose answer field decides the Yes/No questions, and through
 * the database file's bytes before and after. The Storno, the way a final receipt is cancelled, is
 * followed down to the period report and the book audit.
 */
#include "app/DBActionBar.h"
#include "app/FixDialog.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "db/BookAudit.h"
#include "db/Table.h"
#include "report/PeriodReport.h"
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

    // This is the same file that the window and the tests' own TTable open.
    static QString file() { return QDir(TestSupport::aliasFolder()).filePath("rendalix.db"); }
    // Returns the file's raw bytes, or empty ones if it cannot be opened. Equal bytes before and
    // after show that nothing was written.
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
        // Fresh tables are made per test because fixing cannot be undone, as the question says,
        // and several tests fix the book.
        TestSupport::freshTables();
        TestSupport::addReceipts({"Meier"}, TestSupport::fillAdviceReceipt);
        m_boxes.reset();
    }

    void cleanup() { m_form.reset(); }

    // The menu's dialog proposes the end of last month and asks before it
    // fixes anything; the day is then in the journal.
    void theMenuFixesAfterItsQuestion()
    {
        m_form = TestSupport::startMainWindow();
        QDate proposed;
        // The hook reads the proposed day once the dialog runs and then accepts. The question that
        // follows is answered by m_boxes.answer.
        TFixDialog::setDialogHookForTesting([&proposed](TFixDialog& d) {
            QTimer::singleShot(0, &d, [&d, &proposed] {
                proposed = d.DateUntil->date();
                d.accept();
            });
        });
        // With No as the answer, the dialog is accepted but nothing is fixed, so fixedUntil stays
        // invalid.
        m_boxes.answer = QMessageBox::No;
        m_form->Festschreiben1->trigger();
        QCOMPARE(proposed, QDate(2026, 11, 30));
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.contains("nicht rückgängig"));
        // The question counts the receipts that would become final, here the one added in init().
        QVERIFY2(m_boxes.seen[0].text.contains("zusammen 1 Quittung, die bisher"),
                 qPrintable(m_boxes.seen[0].text));
        QVERIFY(!m_form->Table1->fixedUntil().isValid());

        m_boxes.reset();
        m_boxes.answer = QMessageBox::Yes;
        m_form->Festschreiben1->trigger();
        // The hook is removed so that later tests get the dialog unhooked.
        TFixDialog::setDialogHookForTesting({});
        QCOMPARE(m_form->Table1->fixedUntil(), QDate(2026, 11, 30));
        // Two messages come: the question and the confirmation.
        QCOMPARE(m_boxes.seen.size(), 2);
        QVERIFY(m_boxes.seen[1].text.contains("bis zum 30.11.2026 festgeschrieben"));
        // Every receipt recorded so far is final now, whatever its date.
        QCOMPARE(m_form->Table1->changeableCount(), 0);
    }

    // A final receipt is cancelled by a Storno: a new receipt with the
    // amounts negated, dated today, linked in the journal; once only, and a
    // Storno is not cancelled. The report counts both.
    void aFinalReceiptIsCancelledByAStorno()
    {
        {
            // The book is fixed through a table of its own, closed at the end of this block,
            // before the window opens the file.
            TTable t;
            t.setDatabaseName(TestSupport::aliasFolder());
            t.setTableName("rendalix.db");
            t.open();
            t.fixUntil(QDate(2026, 11, 30));
        }
        m_form = TestSupport::startMainWindow();
        TForm1& f = *m_form;
        TTable& t = *f.Table1;
        // The receipt area and the list mark the final receipt, with a lock
        // and its reason.
        const auto listMark = [&f](int row, int role) {
            return f.ListGrid1->model()->index(row, 0).data(role);
        };
        // The window opens on the single receipt, which is final.
        QCOMPARE(f.LabelStorno->text(), QStringLiteral("festgeschrieben bis 30.11.2026"));
        QVERIFY(f.LabelMarkIcon->isVisible() && !f.LabelMarkIcon->pixmap().isNull());
        QCOMPARE(listMark(0, Qt::ToolTipRole).toString(), QStringLiteral("festgeschrieben bis 30.11.2026"));
        QVERIFY(!listMark(0, Qt::DecorationRole).value<QIcon>().isNull());
        m_boxes.answer = QMessageBox::Yes;
        // Yes answers the question. The window then stands on the new Storno, receipt 2.
        f.QuittungStornieren1->trigger();
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.contains("Quittung Nr. 1 stornieren?"));
        QCOMPARE(t.recordCount(), 2);
        QCOMPARE(t.fieldByName("Nr")->asInteger(), 2);
        QCOMPARE(t.fieldByName("Name")->asString(), QStringLiteral("Meier"));
        QCOMPARE(t.fieldByName("Zweck")->asString(), QStringLiteral("Storno zu Quittung Nr. 1"));
        // Every amount is negated, so 119 gross, 100 net and 19 VAT become -119, -100 and -19. The
        // rate stays at a positive 19.
        QCOMPARE(t.fieldByName("Brutto")->asFloat(), -119.0);
        QCOMPARE(t.fieldByName("Netto")->asFloat(), -100.0);
        QCOMPARE(t.fieldByName("Mwst_Euro")->asFloat(), -19.0);
        QCOMPARE(t.fieldByName("MwSt")->asFloat(), 19.0);
        // The Storno carries the fixture's today, which lies after the fixed period.
        QCOMPARE(t.fieldByName("Datum")->asDate(), QDate(2026, 12, 12));
        QCOMPARE(t.fieldByName("Worte")->asString(), QStringLiteral("minus einhundertneunzehn"));
        // The mark shows whole, not cut to the width of a label sized empty.
        const auto shownWhole = [&f] {
            return f.LabelStorno->contentsRect().width() >=
                   f.LabelStorno->fontMetrics().horizontalAdvance(f.LabelStorno->text());
        };
        QCOMPARE(f.LabelStorno->text(), QStringLiteral("Storno zu Nr. 1"));
        QVERIFY(f.LabelStorno->isVisible());
        QVERIFY(shownWhole());
        // Both are Meier's: the original comes first in the name order.
        t.first();
        QCOMPARE(t.fieldByName("Nr")->asInteger(), 1);
        // The original's mark now names its Storno instead of the fixed period.
        QCOMPARE(f.LabelStorno->text(), QStringLiteral("storniert durch Nr. 2"));
        QVERIFY(shownWhole());
        QCOMPARE(listMark(0, Qt::ToolTipRole).toString(), QStringLiteral("storniert durch Nr. 2"));
        QCOMPARE(listMark(1, Qt::ToolTipRole).toString(), QStringLiteral("Storno zu Nr. 1"));

        // Once only; a Storno itself is not cancelled.
        m_boxes.reset();
        f.QuittungStornieren1->trigger();
        QCOMPARE(m_boxes.seen.size(), 1);
        // A second Storno of receipt 1 is refused, and the message names the Storno that already
        // exists.
        QVERIFY2(m_boxes.seen[0].text.contains("bereits durch Quittung Nr. 2 storniert"),
                 qPrintable(m_boxes.seen[0].text));
        // On the Storno itself the command is refused as well, and the record count stays at 2.
        t.last();
        m_boxes.reset();
        f.QuittungStornieren1->trigger();
        QVERIFY2(m_boxes.seen.size() == 1 && m_boxes.seen[0].text.contains("selbst ein Storno"),
                 qPrintable(m_boxes.seen.value(0).text));
        QCOMPARE(t.recordCount(), 2);

        // The report reads the book from the same folder. It finds two receipts whose gross, 11900
        // and -11900 cents, sums to 0.
        const PeriodReport::Result report =
            PeriodReport::compute(TBook(QFileInfo(file()).path()), QDate(2026, 1, 1), QDate(2026, 12, 31));
        QCOMPARE(report.total.count, 2);
        QCOMPARE(report.total.grossCents, 0);
        const BookAudit::Report audit = BookAudit::run(TestSupport::aliasFolder());
        // The audit must find no deviation in a book that holds a Storno.
        QVERIFY2(audit.deviations == 0, qPrintable(audit.lines.join('\n')));
    }

    void everyChangeOfAFinalReceiptIsRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        // The message names the receipt's number and date. For deleting, the same text is used
        // with gelöscht.
        const QString final = "Die Quittung Nr. 1 vom 03.03.2026 ist festgeschrieben und kann nicht mehr "
                              "geändert werden. Stornieren Sie sie stattdessen.";
        // For saving, the message names the end of the fixed period and the date of the receipt
        // being saved; each row appends that date.
        const QString period = "Das Buch ist bis zum 30.11.2026 festgeschrieben. Eine Quittung vom ";
        QTest::newRow("Ändern") << "edit" << final;
        QTest::newRow("Tippen") << "type" << final;
        QTest::newRow("- Löschen") << "delete" << QString(final).replace("geändert", "gelöscht");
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
            // HoverButton2 starts editing, which must be refused.
            click(f.HoverButton2);
        } else if (command == "type") {
            f.FlatDataEdit8->setFocus();
            TestSupport::typeKeys(f.FlatDataEdit8, "x");
            // Typing into a final receipt's field is refused, and the name stays as stored.
            QCOMPARE(f.FlatDataEdit8->text(), QStringLiteral("Meier"));
        } else if (command == "delete") {
            click(f.HoverButton5);
        } else if (command == "new") {
            click(f.HoverButton1);
            TestSupport::typeKeys(f.FlatDataMemo1, "5");
            f.FlatDataEditDate1->setFocus();
            // The new receipt is dated inside the fixed period, then saved.
            TestSupport::typeKeys(f.FlatDataEditDate1, "01.11.26");
            click(f.HoverButton3);
        } else if (command == "copy") {
            // The copy takes over the current receipt's date, which lies inside the fixed period,
            // so saving it is refused.
            click(f.DBActionBar1->button(sbCopy));
            click(f.HoverButton3);
        }
        QVERIFY(!m_boxes.seen.isEmpty());
        QVERIFY2(m_boxes.seen.last().text.contains(message), qPrintable(m_boxes.seen.last().text));
        if (command == "delete") // refused before the question
            QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(f.Table1->recordCount(), 1);
        if (command == "new" || command == "copy") // what was typed stays, to be dated anew
            QCOMPARE(f.Table1->state(), TDataSetState::dsInsert);
        else
            QCOMPARE(f.Table1->state(), TDataSetState::dsBrowse);
        // The whole file is compared byte by byte: no refused command may write to it.
        QCOMPARE(contents(), before);
    }
};

QTEST_MAIN(TestFestschreibung)
#include "tst_festschreibung.moc"

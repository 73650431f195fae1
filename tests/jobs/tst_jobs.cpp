#include "app/DBSortCombo.h"
#include "base/Errors.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "jobs/JobWindow.h"
#include "listprint/GridListPrint.h"
#include "support/MainWindowFixture.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <atomic>

// Long-running work as jobs: what they tell arrives in the window's thread,
// how they end is told once, and while one runs the window goes on working
// but starts no second pass over the book.
class TestJobs : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;

    // Work that runs until it is released or stopped.
    struct Gate {
        std::atomic<bool> open{false};
        TJob::Work work()
        {
            return [this](TJob& job) {
                qint64 step = 0;
                while (!open && !job.stopRequested()) {
                    job.report(++step % 100, 100);
                    QThread::msleep(1);
                }
            };
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
        TestSupport::freshTables();
        TestSupport::addReceipts({QStringLiteral("Meier"), QStringLiteral("Bauer")});
    }

    void init() { m_boxes.reset(); }

    void progressAndEndArriveInTheWindowsThread()
    {
        QSignalSpy busy(&TBusy::instance(), &TBusy::changed);
        TJob job(QStringLiteral("Zählen"));
        QList<qint64> seen;
        bool foreign = false;
        connect(&job, &TJob::progress, this, [&](qint64 done, qint64) {
            foreign = foreign || QThread::currentThread() != thread();
            seen << done;
        });
        QSignalSpy finished(&job, &TJob::finished);
        job.start([](TJob& j) {
            for (qint64 i = 1; i <= 1000; ++i)
                j.report(i, 1000);
            j.setResult(42);
        });
        QVERIFY(TBusy::instance().active());
        QCOMPARE(TBusy::instance().what(), QStringLiteral("Zählen"));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(job.outcome(), TJob::Outcome::Done);
        QCOMPARE(job.result().toInt(), 42);
        QVERIFY(!foreign);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), 1000); // the last report always arrives
        QVERIFY(!TBusy::instance().active());
        QCOMPARE(busy.size(), 2);
        job.wait(); // delivered already: nothing more
        QCOMPARE(finished.size(), 1);
    }

    // How a job of the window ends: a failure shows its message once, a
    // stopped job says nothing, and a finished one runs what follows.
    void endsAsTheWindowTellsIt_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<bool>("followed");
        QTest::newRow("fertig") << 0 << 0 << true;
        QTest::newRow("gescheitert") << 1 << 1 << false;
        QTest::newRow("abgebrochen") << 2 << 0 << false;
    }
    void endsAsTheWindowTellsIt()
    {
        QFETCH(int, ending);
        QFETCH(int, boxes);
        QFETCH(bool, followed);
        QWidget window;
        bool done = false;
        std::atomic<bool> started{false};
        TJob* job = JobWindow::start(
            &window, QStringLiteral("Probe"), QStringLiteral("Probe läuft …"),
            [ending, &started](TJob& j) {
                started = true;
                if (ending == 1)
                    throw EDatabaseError(QStringLiteral("Die Datei 'x' kann nicht geschrieben werden"));
                while (ending == 2 && !j.stopRequested())
                    QThread::msleep(1);
            },
            [&](TJob&) { done = true; });
        QPointer<TJob> alive(job);
        if (ending == 2) {
            QTRY_VERIFY(started.load());
            window.findChild<QProgressDialog*>()->findChild<QPushButton*>()->click(); // "Abbrechen"
        }
        QVERIFY(TestSupport::waitForJobs());
        QCOMPARE(m_boxes.seen.size(), boxes);
        if (boxes)
            QCOMPARE(m_boxes.seen[0].text, QStringLiteral("Die Datei 'x' kann nicht geschrieben werden."));
        QCOMPARE(done, followed);
        QTRY_VERIFY(!alive); // the job and its window go
        QTRY_VERIFY(!window.findChild<QProgressDialog*>());
    }

    // While work runs, typing and "Speichern" go on; what would start a
    // second pass over the book is disabled, and refused when reached
    // another way. Afterwards all is as before.
    // The line under a job's label, as file managers word it.
    void progressTexts_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("at the start")
            << 0ll << 100000ll << 300ll << "0 von 100.000 Quittungen · 0:00 vergangen";
        QTest::newRow("under way") << 12345ll << 100000ll << 12000ll
                                   << "12.345 von 100.000 Quittungen · 0:12 vergangen · noch etwa 1:25";
        QTest::newRow("too early to tell")
            << 500ll << 100000ll << 1500ll << "500 von 100.000 Quittungen · 0:01 vergangen";
        QTest::newRow("long") << 1ll << 4ll << 1200000ll
                              << "1 von 4 Quittungen · 20:00 vergangen · noch etwa 1:00:00";
        QTest::newRow("nothing to count") << 0ll << 0ll << 65000ll << "1:05 vergangen";
    }
    void progressTexts()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(progressText(done, total, ms, QStringLiteral("Quittungen")), text);
    }

    void theWindowGoesOnWhileWorkRuns()
    {
        auto form = TestSupport::startMainWindow();
        const QString order = form->DBSortCombo1->currentText();
        QVERIFY(!order.isEmpty());
        Gate gate;
        JobWindow::start(form.get(), QStringLiteral("Liste exportieren (CSV)"), QStringLiteral("…"),
                         gate.work());
        QVERIFY(!form->ListeDrucken1->isEnabled());
        QVERIFY(!form->ListeExportieren1->isEnabled());
        QVERIFY(!form->Auswertung1->isEnabled());
        QVERIFY(!form->SchlieenSichern1->isEnabled());
        QVERIFY(!form->HoverButton6->isEnabled());
        QVERIFY(!form->DBSortCombo1->isEnabled());
        QCOMPARE(form->DBSortCombo1->currentText(), order); // the order stays in view
        auto* progress = form->findChild<QProgressDialog*>(QStringLiteral("JobProgress"));
        QVERIFY(progress);
        QTRY_VERIFY2(progress->labelText().contains(QStringLiteral(" von 100 Quittungen · ")),
                     qPrintable(progress->labelText()));

        form->HoverButton1Click(); // "+Neu"
        TestSupport::typeKeys(form->FlatDataEdit8, QStringLiteral("Zwischendurch"));
        TestSupport::typeKeys(form->FlatDataMemo1, QStringLiteral("12"));
        TestSupport::typeKeys(form->FlatDataEditDate1, QStringLiteral("1.12.26"));
        form->HoverButton3Click(); // "Speichern"
        QCOMPARE(form->Table1->state(), TDataSetState::dsBrowse);
        QCOMPARE(form->Table1->fieldByName(QStringLiteral("Name"))->asString(),
                 QStringLiteral("Zwischendurch"));
        QCOMPARE(form->DBSortCombo1->currentText(), order);

        QVERIFY(m_boxes.seen.isEmpty());
        Dialogs::guarded(form.get(), [&] { form->HoverButton6Click(); });
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text,
                 QStringLiteral("„Liste exportieren (CSV)“ läuft noch. Bitte warten Sie, bis es fertig ist, "
                                "oder brechen Sie es ab."));
        QVERIFY(!QApplication::activeModalWidget()); // the filter window did not open
        QVERIFY_THROWS_EXCEPTION(EBusy, form->GridListPrint1->Preview());

        gate.open = true;
        QVERIFY(TestSupport::waitForJobs());
        QVERIFY(form->ListeDrucken1->isEnabled());
        QVERIFY(form->HoverButton6->isEnabled());
        QVERIFY(form->DBSortCombo1->isEnabled());
    }

    // Closing the window while work runs asks; "Nein" lets it go on, "Ja"
    // stops it and closes.
    void closingAsksAndStopsTheWork()
    {
        auto form = TestSupport::startMainWindow();
        Gate gate;
        QPointer<TJob> job =
            JobWindow::start(form.get(), QStringLiteral("Auswertung"), QStringLiteral("…"), gate.work());
        m_boxes.answer = QMessageBox::No;
        QVERIFY(!form->close());
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text,
                 QStringLiteral("„Auswertung“ läuft noch. Abbrechen und Rendalix beenden?"));
        QVERIFY(form->isVisible());
        QVERIFY(TBusy::instance().active());

        m_boxes.answer = QMessageBox::Yes;
        QVERIFY(form->close());
        QVERIFY(!TBusy::instance().active());
        QVERIFY(!gate.open);
    }

    // A window that goes with work running stops it first and hears no
    // more of it.
    void aWindowGoingStopsItsWork()
    {
        auto form = TestSupport::startMainWindow();
        Gate gate;
        JobWindow::start(form.get(), QStringLiteral("Auswertung"), QStringLiteral("…"), gate.work());
        QVERIFY(TBusy::instance().active());
        form.reset();
        QVERIFY(!TBusy::instance().active());
        QVERIFY(m_boxes.seen.isEmpty());
    }
};

QTEST_MAIN(TestJobs)
#include "tst_jobs.moc"

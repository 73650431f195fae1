/*
 * Tests the booking-batch export and the audit-folder export started from the main window, and the
 * period controls of TDatevDialog. Some tests build the dialog directly with given settings and
 * dates. Others start a main window and trigger its menu action; there the hook passes the dialog
 * the window opens to m_fill, which fills it and accepts it through a zero-delay timer. The
 * save-file stub sends the batch file into m_out under its suggested name and answers every other
 * prompt with m_out itself. Two receipts are added once for the whole run, and m_form is released
 * after each test so that each window starts afresh.
 */
#include "controls/CalendarPopup.h"
#include "controls/PeriodPresets.h"
#include "db/Table.h"
#include "export/DatevDialog.h"
#include "export/GdpduExport.h"
#include "report/PeriodDialog.h"
#include "support/MainWindowFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The two exports from the main window's menu: the DATEV dialog shows and
// keeps its settings, refuses wrong ones with a message and stays open;
// the command writes its files as a job and says what it wrote.
class TestExportCommands : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    QTemporaryDir m_out;
    std::unique_ptr<TForm1> m_form;
    // The hook checks it before calling it, so while it is empty the dialog is left unchanged for
    // the test's own code.
    std::function<void(TDatevDialog&)> m_fill;

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
        TDatevDialog::setDialogHookForTesting([this](TDatevDialog& d) {
            if (m_fill)
                m_fill(d);
        });
        // The period dialog is answered with the whole year. The audit folder's name checked at
        // the end carries this period's first and last day.
        TPeriodDialog::setDialogHookForTesting([](TPeriodDialog& d) {
            d.DateFrom->setDate(QDate(2026, 1, 1));
            d.DateTo->setDate(QDate(2026, 12, 31));
            QTimer::singleShot(0, &d, [&d] { d.accept(); });
        });
        // Prompts are told apart by their caption. Only the batch export keeps its suggested file
        // name; every other prompt gets the folder itself, which is where the audit folder is
        // made.
        Dialogs::setSaveFileNameForTesting([this](const QString& caption, const QString& start) {
            return caption == QLatin1String("DATEV-Export") ? m_out.filePath(QFileInfo(start).fileName())
                                                            : m_out.path();
        });
        TestSupport::freshTables();
        // These two receipts serve every test. The second name has a letter outside Latin-1, and
        // the batch summary later shows it rewritten.
        TestSupport::addReceipts({"Meier", "Łukasz"}, TestSupport::fillAdviceReceipt);
    }

    void init() { m_boxes.reset(); }
    // Releasing the window after each test lets each test that needs one start its own.
    void cleanup() { m_form.reset(); }

    // Wrong settings: a message, the dialog stays; right ones are saved for
    // the next time, each chart of accounts with its own accounts.
    void theDialogKeepsItsSettings()
    {
        // The settings loaded here are expected to be the defaults: cash account 1000, rate 7 in
        // row 0 and account 8400 in row 1. No earlier test may have saved settings.
        TDatevDialog dialog(DatevExport::load(DatevExport::settingsFile()), QDate(2026, 1, 1),
                            QDate(2026, 1, 31));
        QCOMPARE(dialog.EditCash->text(), QStringLiteral("1000"));
        QCOMPARE(dialog.TableRevenue->item(0, 0)->text(), QStringLiteral("7"));
        QCOMPARE(dialog.TableRevenue->item(1, 1)->text(), QStringLiteral("8400"));
        dialog.show();
        // Accepting without an advisor number is refused with one message naming Beraternummer,
        // and the dialog stays visible.
        dialog.accept();
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.contains(QStringLiteral("Beraternummer")));
        QVERIFY(dialog.isVisible());

        dialog.EditAdvisor->setText(QStringLiteral("29098"));
        dialog.EditClient->setText(QStringLiteral("55003"));
        // Row 2 gets a rate typed with a decimal comma. After saving it is found under key 550, so
        // the rate is kept in hundredths of a percent: 5,5 becomes 550.
        dialog.TableRevenue->setItem(2, 0, new QTableWidgetItem(QStringLiteral("5,5")));
        dialog.TableRevenue->setItem(2, 1, new QTableWidgetItem(QStringLiteral("8310")));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const DatevExport::Settings saved = DatevExport::load(DatevExport::settingsFile());
        QCOMPARE(saved.advisor, qint64(29098));
        QCOMPARE(saved.revenue.value(550), QStringLiteral("8310"));

        // The other chart shows its own accounts, and back again ours.
        dialog.ComboChart->setCurrentIndex(1);
        QCOMPARE(dialog.EditCash->text(), QStringLiteral("1600"));
        QCOMPARE(dialog.TableRevenue->item(1, 1)->text(), QStringLiteral("4400"));
        // Switching back shows the saved rows instead of the defaults, and the new 5,5 row now
        // stands in row 0, ahead of 7.
        dialog.ComboChart->setCurrentIndex(0);
        QCOMPARE(dialog.TableRevenue->item(0, 0)->text(), QStringLiteral("5,5"));
        QCOMPARE(dialog.TableRevenue->item(0, 1)->text(), QStringLiteral("8310"));
    }

    // A date typed whole is taken whole, whatever the day proposed before
    // it; a text that is no day is refused with a message, as typed.
    void aDateTypedWholeIsTakenWhole_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("taken");
        QTest::addColumn<QString>("message");
        // The field starts on the end of a 30-day month. A whole typed date with day 31 must not
        // be clipped or refused because of the day shown before.
        QTest::newRow("31 over a November") << "31.12.2026" << QDate(2026, 12, 31) << QString();
        // A two-digit year is expanded to the four-digit year of the expected date.
        QTest::newRow("short year") << "31.12.26" << QDate(2026, 12, 31) << QString();
        QTest::newRow("short day and month") << "1.2.2026" << QDate(2026, 2, 1) << QString();
        // A day that does not exist in its month and an empty field each give their own message.
        QTest::newRow("no such day") << "31.11.2026" << QDate()
                                     << QStringLiteral("„31.11.2026“ ist kein gültiges Datum.");
        QTest::newRow("no date") << "" << QDate()
                                 << QStringLiteral("Bitte geben Sie ein Datum ein (TT.MM.JJJJ).");
    }
    void aDateTypedWholeIsTakenWhole()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, taken);
        QFETCH(QString, message);
        DatevExport::Settings s = DatevExport::defaults(DatevExport::Chart::SKR03);
        s.advisor = 29098;
        s.client = 55003;
        TDatevDialog dialog(s, QDate(2026, 1, 1), QDate(2026, 11, 30));
        dialog.show();
        // Selecting all and pressing Backspace empties the field first, so the typed text replaces
        // the old one instead of adding to it.
        dialog.DateTo->setFocus();
        dialog.DateTo->selectAll();
        QTest::keyClick(dialog.DateTo, Qt::Key_Backspace);
        QTest::keyClicks(dialog.DateTo, typed);
        dialog.EditAdvisor->setFocus(); // leaving the field
        dialog.accept();
        if (message.isEmpty()) {
            QCOMPARE(m_boxes.seen.size(), 0);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.DateTo->date(), taken);
            // A valid date is shown again with two-digit day and month, so a typed 1.2 comes back
            // as 01.02.
            QCOMPARE(dialog.DateTo->text(), taken.toString(QStringLiteral("dd.MM.yyyy")));
        } else {
            QCOMPARE(m_boxes.seen.size(), 1);
            QCOMPARE(m_boxes.seen[0].text, message);
            QVERIFY(dialog.isVisible());
            // When the date is refused, the field keeps the text exactly as typed.
            QCOMPARE(dialog.DateTo->text(), typed);
        }
    }

    // The calendar behind the field's button puts the day picked there.
    void aDayIsPickedFromTheCalendar()
    {
        TDatevDialog dialog(DatevExport::defaults(DatevExport::Chart::SKR03), QDate(2026, 11, 1),
                            QDate(2026, 11, 30));
        dialog.show();
        // openCalendar creates the popup that calendar() returns. The popup first shows the month
        // of the field's date.
        dialog.DateFrom->openCalendar();
        QVERIFY(dialog.DateFrom->calendar());
        QCOMPARE(dialog.DateFrom->calendar()->shownMonth(), QDate(2026, 11, 1));
        // The signal is emitted directly, as a click on a day would emit it. The field takes that
        // day even though it lies outside the month shown.
        Q_EMIT dialog.DateFrom->calendar()->datePicked(QDate(2026, 10, 15));
        QCOMPARE(dialog.DateFrom->date(), QDate(2026, 10, 15));
    }

    // The menu command: its dialog, its file, its job, its summary.
    void theMenuWritesTheBatch()
    {
        m_fill = [](TDatevDialog& d) {
            d.DateFrom->setDate(QDate(2026, 1, 1));
            d.DateTo->setDate(QDate(2026, 12, 31));
            d.EditAdvisor->setText(QStringLiteral("29098"));
            d.EditClient->setText(QStringLiteral("55003"));
            // The accept is run from the event loop after the hook returns, once the dialog is
            // running.
            QTimer::singleShot(0, &d, [&d] { d.accept(); });
        };
        m_form = TestSupport::startMainWindow();
        m_form->DatevExport1->trigger();
        QVERIFY(TestSupport::waitForJobs());
        // The file name carries the first and last day that m_fill set.
        const QString file = m_out.filePath(QStringLiteral("EXTF_Buchungsstapel_20260101_20261231.csv"));
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(m_boxes.seen.size(), 1);
        const QString said = m_boxes.seen[0].text;
        // 238,00 € is the gross of the two receipts together, credited to 8400. The summary also
        // lists how the name with a letter outside Latin-1 was rewritten.
        QVERIFY2(said.contains(QStringLiteral("2 Buchungen")) &&
                     said.contains(QStringLiteral("Konto 8400: Soll 0,00 €, Haben 238,00 €")) &&
                     said.contains(QStringLiteral("Łukasz → Beratung, Lukasz")),
                 qPrintable(said));
    }

    // The presets of a period, seen from a day in December and from one at
    // the turn of the year, when last year is proposed.
    void periodPresets_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("preset");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        // One day in mid-December and one in mid-January. Seen from January, the previous month
        // and the previous quarter lie in the year before.
        const QDate december(2026, 12, 12), january(2027, 1, 15);
        QTest::newRow("Vormonat") << december << 0 << QDate(2026, 11, 1) << QDate(2026, 11, 30);
        QTest::newRow("Voriges Quartal") << december << 1 << QDate(2026, 7, 1) << QDate(2026, 9, 30);
        QTest::newRow("Voriges Jahr") << december << 2 << QDate(2025, 1, 1) << QDate(2025, 12, 31);
        QTest::newRow("Dieses Jahr") << december << 3 << QDate(2026, 1, 1) << QDate(2026, 12, 31);
        QTest::newRow("Vormonat im Januar") << january << 0 << QDate(2026, 12, 1) << QDate(2026, 12, 31);
        QTest::newRow("Voriges Quartal im Januar")
            << january << 1 << QDate(2026, 10, 1) << QDate(2026, 12, 31);
        // Preset -1 asks for the proposed period: from December it is the previous month, from
        // January the whole previous year.
        QTest::newRow("proposed in December") << december << -1 << QDate(2026, 11, 1) << QDate(2026, 11, 30);
        QTest::newRow("proposed in January") << january << -1 << QDate(2026, 1, 1) << QDate(2026, 12, 31);
    }
    void periodPresets()
    {
        QFETCH(QDate, today);
        QFETCH(int, preset);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        const QList<PeriodPresets::Preset> all = PeriodPresets::presets(today);
        const PeriodPresets::Preset p =
            preset >= 0 ? all.at(preset) : PeriodPresets::proposed(today, all.first());
        QCOMPARE(p.from, from);
        QCOMPARE(p.to, to);
    }

    // Picking a preset fills the fields; days typed that make a preset show it.
    void thePresetBoxAndTheFieldsFollowEachOther()
    {
        TDatevDialog dialog(DatevExport::defaults(DatevExport::Chart::SKR03), QDate(2026, 11, 1),
                            QDate(2026, 11, 30));
        // The dates passed in match the Vormonat preset, so the box starts on it.
        QCOMPARE(dialog.ComboPreset->currentText(), QStringLiteral("Vormonat"));
        // Index 2 is the previous year, as in the preset table above.
        dialog.ComboPreset->setCurrentIndex(2);
        QCOMPARE(dialog.DateFrom->date(), QDate(2025, 1, 1));
        QCOMPARE(dialog.DateTo->date(), QDate(2025, 12, 31));
        // A period that matches no preset switches the box to Eigener Zeitraum. Once both ends
        // match this year, the box shows Dieses Jahr again without being picked.
        dialog.DateTo->setText(QStringLiteral("30.06.2025"));
        QCOMPARE(dialog.ComboPreset->currentText(), QStringLiteral("Eigener Zeitraum"));
        dialog.DateFrom->setText(QStringLiteral("01.01.2026"));
        dialog.DateTo->setText(QStringLiteral("31.12.2026"));
        QCOMPARE(dialog.ComboPreset->currentText(), QStringLiteral("Dieses Jahr"));
    }

    // Before anything is written the dialog counts the period's receipts
    // and names one that would stop the export, which the main window then
    // shows.
    void theDialogCountsAndNamesWhatStopsTheExport()
    {
        m_form = TestSupport::startMainWindow();
        // Record 2 is made current first, so the check at the end shows that the show button moved
        // the window to receipt 1.
        QVERIFY(m_form->Table1->moveToNumber(2));
        QString counted, obstacles;
        m_fill = [&](TDatevDialog& d) {
            d.ComboPreset->setCurrentIndex(3); // this year
            // No account for 19 %: both receipts would stop the export.
            for (int row = 0; row < d.TableRevenue->rowCount(); ++row)
                if (d.TableRevenue->item(row, 0) && d.TableRevenue->item(row, 0)->text() == "19")
                    d.TableRevenue->item(row, 1)->setText(QString());
            // The checks wait in the event loop up to 30 s for the count to finish. If the show
            // button never appears, the dialog is rejected so that trigger() still returns and the
            // comparisons below fail with their own messages.
            QTimer::singleShot(0, &d, [&] {
                // The count of the period chosen, then the receipt in the way shown.
                (void)QTest::qWaitFor([&] { return d.ButtonShow->isVisible(); }, 30000);
                counted = d.LabelCount->text();
                obstacles = d.LabelObstacles->text();
                if (d.ButtonShow->isVisible())
                    QTest::mouseClick(d.ButtonShow, Qt::LeftButton);
                else
                    d.reject();
            });
        };
        m_form->DatevExport1->trigger();
        // Cleared so that the hook does nothing in later tests.
        m_fill = {};
        QCOMPARE(counted, QStringLiteral("Im Zeitraum liegen 2 Quittungen."));
        QVERIFY2(obstacles.contains(QStringLiteral(
                     "Für den Satz 19 % ist kein Erlöskonto eingestellt: Quittungen Nr. 1, 2")),
                 qPrintable(obstacles));
        // The show button closes the dialog without exporting: the window stands on the first
        // receipt in the way, and no message came.
        QCOMPARE(m_form->Table1->fieldByName("Nr")->asInteger(), 1);
        QVERIFY(m_boxes.seen.isEmpty());
    }

    void theMenuWritesTheAuditFolder()
    {
        m_form = TestSupport::startMainWindow();
        m_form->GdpduExport1->trigger();
        QVERIFY(TestSupport::waitForJobs());
        // The folder is named after the whole-year period that the period dialog hook returns.
        const QDir folder(m_out.filePath(QStringLiteral("GDPdU_20260101_20261231")));
        QVERIFY(folder.exists(QString::fromLatin1(GdpduExport::IndexName)));
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains(QStringLiteral("2 Quittungen")),
                 qPrintable(m_boxes.seen[0].text));
    }
};

QTEST_MAIN(TestExportCommands)
#include "tst_exportcommands.moc"

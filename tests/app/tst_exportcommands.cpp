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
        TPeriodDialog::setDialogHookForTesting([](TPeriodDialog& d) {
            d.DateFrom->setDate(QDate(2026, 1, 1));
            d.DateTo->setDate(QDate(2026, 12, 31));
            QTimer::singleShot(0, &d, [&d] { d.accept(); });
        });
        Dialogs::setSaveFileNameForTesting([this](const QString& caption, const QString& start) {
            return caption == QLatin1String("DATEV-Export") ? m_out.filePath(QFileInfo(start).fileName())
                                                            : m_out.path();
        });
        TestSupport::freshTables();
        TestSupport::addReceipts({"Meier", "Łukasz"}, TestSupport::fillAdviceReceipt);
    }

    void init() { m_boxes.reset(); }
    void cleanup() { m_form.reset(); }

    // Wrong settings: a message, the dialog stays; right ones are saved for
    // the next time, each chart of accounts with its own accounts.
    void theDialogKeepsItsSettings()
    {
        TDatevDialog dialog(DatevExport::load(DatevExport::settingsFile()), QDate(2026, 1, 1),
                            QDate(2026, 1, 31));
        QCOMPARE(dialog.EditCash->text(), QStringLiteral("1000"));
        QCOMPARE(dialog.TableRevenue->item(0, 0)->text(), QStringLiteral("7"));
        QCOMPARE(dialog.TableRevenue->item(1, 1)->text(), QStringLiteral("8400"));
        dialog.show();
        dialog.accept();
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.contains(QStringLiteral("Beraternummer")));
        QVERIFY(dialog.isVisible());

        dialog.EditAdvisor->setText(QStringLiteral("29098"));
        dialog.EditClient->setText(QStringLiteral("55003"));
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
        dialog.ComboChart->setCurrentIndex(0);
        QCOMPARE(dialog.TableRevenue->item(0, 0)->text(), QStringLiteral("5,5"));
        QCOMPARE(dialog.TableRevenue->item(0, 1)->text(), QStringLiteral("8310"));
    }

    // The menu command: its dialog, its file, its job, its summary.
    void theMenuWritesTheBatch()
    {
        m_fill = [](TDatevDialog& d) {
            d.DateFrom->setDate(QDate(2026, 1, 1));
            d.DateTo->setDate(QDate(2026, 12, 31));
            d.EditAdvisor->setText(QStringLiteral("29098"));
            d.EditClient->setText(QStringLiteral("55003"));
            QTimer::singleShot(0, &d, [&d] { d.accept(); });
        };
        m_form = TestSupport::startMainWindow();
        m_form->DatevExport1->trigger();
        QVERIFY(TestSupport::waitForJobs());
        const QString file = m_out.filePath(QStringLiteral("EXTF_Buchungsstapel_20260101_20261231.csv"));
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(m_boxes.seen.size(), 1);
        const QString said = m_boxes.seen[0].text;
        QVERIFY2(said.contains(QStringLiteral("2 Buchungen")) &&
                     said.contains(QStringLiteral("Konto 8400: Soll 0,00 €, Haben 238,00 €")) &&
                     said.contains(QStringLiteral("Łukasz → Beratung, Lukasz")),
                 qPrintable(said));
    }

    void theMenuWritesTheAuditFolder()
    {
        m_form = TestSupport::startMainWindow();
        m_form->GdpduExport1->trigger();
        QVERIFY(TestSupport::waitForJobs());
        const QDir folder(m_out.filePath(QStringLiteral("GDPdU_20260101_20261231")));
        QVERIFY(folder.exists(QString::fromLatin1(GdpduExport::IndexName)));
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains(QStringLiteral("2 Quittungen")),
                 qPrintable(m_boxes.seen[0].text));
    }
};

QTEST_MAIN(TestExportCommands)
#include "tst_exportcommands.moc"

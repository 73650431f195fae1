/*
 * Drives the real main window TForm1 through its button bar, search field, issuer panel, menu
 * actions and keyboard shortcuts, then checks the receipts table's state, record count and field
 * values. Most tests call start(), which seeds the receipts table through TestSupport and only
 * then opens the window; init() gives fresh tables and clears the recorded boxes and help topics,
 * and cleanup() destroys the window. m_boxes is installed once in initTestCase, records each
 * message box shown and returns the answer set in m_boxes.answer. Help requests are captured into
 * m_helpTopics. The backup tests point PATH at a script in a temporary folder, or at nothing, and
 * put it back at their end.
 */
#include "app/DBSpeedButton.h"
#include "app/ExeSpeedButton.h"
#include "app/RestoreDialog.h"
#include "controls/DataNavigator.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "db/Alias.h"
#include "db/Backup.h"
#include "db/Setup.h"
#include "db/Table.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"
#include "support/MainWindowFixture.h"

#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// The button bar, the name search, the issuer panel and the menu commands on
// the real main window.
class TestRecordCommands : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    // Topics handed to the help handler installed in initTestCase, in call order; init() empties
    // the list before each test.
    QList<int> m_helpTopics;
    // Null until start() runs and reset by cleanup(), so form(), receipts() and name() are only
    // usable after start().
    std::unique_ptr<TForm1> m_form;
    TForm1& form() { return *m_form; }
    TTable& receipts() { return *m_form->Table1; }
    // Read from the table, not from the edit, so it shows where the cursor moved or what was
    // posted.
    QString name() { return receipts().fieldByName("Name")->asString(); }

    // Every seeded receipt gets 10 euros, 0 cents, 19 % VAT and day 1.12.26, so tests differ only
    // by names; the window is opened after the rows exist, so it starts on them.
    void start(const QStringList& names)
    {
        TestSupport::addReceipts(names, [](TTable& t) {
            t.fieldByName("Euro")->setAsString("10");
            t.fieldByName("Cent")->setAsString("0");
            t.fieldByName("MwSt")->setAsString("19");
            t.fieldByName("Datum")->setAsString("1.12.26");
        });
        m_form = TestSupport::startMainWindow();
    }

    void click(THoverButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    // Unlike the helper in the save-sequence tests, this one does not move the focus; the control
    // must already have it.
    static void type(QWidget* control, const QString& text) { TestSupport::typeKeys(control, text); }

private Q_SLOTS:
    // Runs once, so the application setup, the box recorder and the help handler stay in place for
    // every test.
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
        // Help requests land in m_helpTopics instead of opening the help window;
        // escapeClosesTheHelp lifts this handler briefly to get the real window.
        Help::setHandlerForTesting([this](int topic) { m_helpTopics << topic; });
    }

    // Runs before each test, so counts such as m_boxes.seen.size() and m_helpTopics start empty
    // and tables hold no earlier receipts.
    void init()
    {
        TestSupport::freshTables();
        m_boxes.reset();
        m_helpTopics.clear();
    }

    // Destroying the window after each test keeps one test's focus, panels and table state away
    // from the next.
    void cleanup() { m_form.reset(); }

    // "+Neu" starts an insert: the focus goes to the euros, the name edit is blank, and while
    // inserting only saving, not a second new record, is enabled.
    void newPutsTheFocusIntoTheEuros()
    {
        start({"Meier"});
        click(form().HoverButton1);
        QCOMPARE(receipts().state(), TDataSetState::dsInsert);
        QCOMPARE(QApplication::focusWidget(), form().FlatDataMemo1);
        QVERIFY(form().FlatDataEdit8->text().isEmpty());
        QVERIFY(form().dbSBtnSave->isEnabled());
        QVERIFY(!form().dbSBtnNew->isEnabled());
    }

    // With no record to change, the change started from the bar turns into an insert.
    void changeOnAnEmptyTableBeginsANewRecord()
    {
        start({});
        QVERIFY(!form().dbSBtnEdit->isEnabled()); // empty: the button itself is off ...
        click(form().HoverButton2);               // ... but the bar's button always runs it
        QCOMPARE(receipts().state(), TDataSetState::dsInsert);
    }

    void deleteAsksFirst()
    {
        start({"Adler", "Meier"});
        // The recorder answers Cancel, so the first delete must leave both records.
        m_boxes.answer = QMessageBox::Cancel;
        click(form().HoverButton5);
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("Datensatz löschen?"));
        QCOMPARE(receipts().recordCount(), 2);
        m_boxes.answer = QMessageBox::Ok;
        click(form().HoverButton5);
        // OK deletes one record and leaves Adler as the current and only one.
        QCOMPARE(receipts().recordCount(), 1);
        QCOMPARE(name(), QStringLiteral("Adler"));
        // While a new record is being inserted, OK only drops the new record.
        click(form().HoverButton1);
        // One typed digit marks the new record as changed before the delete is asked for.
        type(form().FlatDataMemo1, "5");
        click(form().HoverButton5);
        // Back in browse with one record: Adler, the stored record, was not deleted along with the
        // new one.
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        QCOMPARE(receipts().recordCount(), 1);
    }

    // Cancel in browse neither changes the state nor asks anything; after typing over the name, it
    // restores both the edit's text and the stored name.
    void cancelDropsChangesAndDoesNothingWhileBrowsing()
    {
        start({"Meier"});
        click(form().HoverButton4);
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        QVERIFY(m_boxes.seen.isEmpty());
        form().FlatDataEdit8->setFocus();
        form().FlatDataEdit8->selectAll();
        type(form().FlatDataEdit8, "Zorn");
        click(form().HoverButton4);
        QCOMPARE(form().FlatDataEdit8->text(), QStringLiteral("Meier"));
        QCOMPARE(name(), QStringLiteral("Meier"));
    }

    // The lowercase "mü" still finds "Müller", so case does not block a match; text sorting after
    // every name lands on the last one, Zorn.
    void searchMovesToTheNearestName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found");
        QTest::newRow("M") << "M"
                           << "Meier";
        QTest::newRow("mü") << "mü"
                            << "Müller";
        QTest::newRow("after all") << "Zz"
                                   << "Zorn";
    }
    // The names are seeded out of order; the search follows the name order, so "M" meets Meier
    // before Müller.
    void searchMovesToTheNearestName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, found);
        start({"Zorn", "Meier", "Adler", "Müller", "Bauer"});
        form().FlatEdit3->setFocus();
        type(form().FlatEdit3, typed);
        // The table cursor and the bound name edit both follow the search.
        QCOMPARE(name(), found);
        QCOMPARE(form().FlatDataEdit8->text(), found);
        form().FlatEdit3->clear(); // clearing moves to the first record
        QCOMPARE(name(), QStringLiteral("Adler"));
    }

    // With the index on Nr, the search text is read as a record number: a letter brings the
    // integer conversion message, and "2" finds Meier, the second receipt added.
    void searchByNumberNeedsANumber()
    {
        start({"Zorn", "Meier"});
        receipts().setIndexFieldNames("Nr");
        // setText alone starts the search; no key presses are needed.
        form().FlatEdit3->setText("x");
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("'x' ist kein gültiger Integerwert für Feld 'Nr'"));
        form().FlatEdit3->setText("2");
        QCOMPARE(name(), QStringLiteral("Meier"));
    }

    // 119 euros at 19 % gives 119 / 1.19 = 100 net, and the words spell the whole euros; the
    // search moving the cursor posts the edit without any box.
    void leavingAChangedReceiptComputesItsAmounts()
    {
        start({"Meier", "Zorn"});
        form().FlatDataMemo1->setFocus();
        form().FlatDataMemo1->selectAll();
        type(form().FlatDataMemo1, "119");
        form().FlatEdit3->setFocus(); // leaving the euros writes them
        type(form().FlatEdit3, "M");
        QVERIFY(m_boxes.seen.isEmpty());
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        QCOMPARE(name(), QStringLiteral("Meier"));
        receipts().findNearest({"Zorn"}); // the receipt that was changed
        QCOMPARE(receipts().fieldByName("Brutto")->asFloat(), 119.0);
        QCOMPARE(receipts().fieldByName("Netto")->asFloat(), 100.0);
        QCOMPARE(receipts().fieldByName("Worte")->asString(), QStringLiteral("einhundertneunzehn"));
    }

    // The message quotes "12,5,0", the euros, a comma and the 0 cents joined; after the failure
    // the record stays in edit with the typed text, and no new record is added.
    void failingAmountsKeepTheReceiptInEdit()
    {
        start({"Meier", "Zorn"});
        form().FlatDataMemo1->setFocus();
        form().FlatDataMemo1->selectAll();
        type(form().FlatDataMemo1, "12,5"); // a valid number, but no whole euros
        click(form().HoverButton1);         // "+Neu" ends the edit first
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("'12,5,0' ist kein gültiger Fließkommawert."));
        QCOMPARE(receipts().state(), TDataSetState::dsEdit);
        QCOMPARE(form().FlatDataMemo1->text(), QStringLiteral("12,5"));
        QCOMPARE(receipts().recordCount(), 2);
    }

    // The menu entry shows Panel3 with its own navigator, whose captions and tips are German; an
    // issuer posted there into Table2 appears in FlatDataEdit4 and FlatDataEdit6 after
    // HoverButton9.
    void issuerPanelKeepsNameAndPlace()
    {
        start({"Meier"});
        form().Nameeintragen1->trigger();
        QVERIFY(form().Panel3->isVisible());
        QVERIFY(form().Panel2->isVisible()); // from the menu the bar stays
        TFlatDataNavigator* nav = form().FlatDataNavigator2;
        QCOMPARE(nav->button(nbInsert)->text(), QStringLiteral("neu"));
        QCOMPARE(nav->button(nbCancel)->toolTip(), QStringLiteral("rückg."));
        nav->button(nbInsert)->click();
        form().FlatDataEdit16->setFocus();
        type(form().FlatDataEdit16, "Fa. Gärtner");
        form().FlatDataEdit17->setFocus();
        type(form().FlatDataEdit17, "Köln");
        nav->button(nbPost)->click();
        QCOMPARE(form().Table2->recordCount(), 1);
        click(form().HoverButton9);
        QCOMPARE(form().FlatDataEdit4->text(), QStringLiteral("Fa. Gärtner"));
        QCOMPARE(form().FlatDataEdit6->text(), QStringLiteral("Köln"));
    }

    // The bar's help button, the menu entry and F1 in a field each ask for topic 100, giving three
    // entries in this order.
    void helpShowsTopic100()
    {
        start({});
        click(form().HoverButton10);
        form().Hilfeanzeigen1->trigger();
        QTest::keyClick(form().FlatDataEdit8, Qt::Key_F1);
        QCOMPARE(m_helpTopics, QList<int>({100, 100, 100}));
    }

    // A script named like the backup program touches a marker file when run; the window must find
    // that script, close without a box, and the marker must appear.
    void closeAndBackUp()
    {
        QTemporaryDir bin;
        const QString marker = bin.filePath("started");
        QFile script(bin.filePath("Rendalix_Sichern"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        script.close();
        // Owner execute permission lets the script be run.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        // Prepending puts the script ahead of any installed program of the same name.
        qputenv("PATH", bin.path().toUtf8() + ":" + path);

        start({"Meier"});
        QCOMPARE(form().ExeSpeedButton1->resolvedProgram(), script.fileName());
        form().SchlieenSichern1->trigger();
        QVERIFY(!form().isVisible());
        QVERIFY(m_boxes.seen.isEmpty());
        // QTRY_VERIFY polls, because the script runs as its own process and may touch the marker
        // only after the window has closed.
        QTRY_VERIFY(QFile::exists(marker));
        qputenv("PATH", path);
    }

    // "Datei – Sicherung zurückspielen…": the backups newest first; what would
    // be lost is named and asked about; then the backup program is started
    // to put the backup in place once this program has ended, and to start
    // it again, and this program ends.
    void restoreFromTheMenu()
    {
        // The script does nothing, as the start itself is caught by setRestoreStartForTesting; it
        // only has to be found in PATH.
        QTemporaryDir bin;
        QFile fake(bin.filePath("Rendalix_Sichern"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\n");
        fake.close();
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ":" + path);
        // Backups are taken between the receipts: older holds Nr. 1, newer holds Nr. 1 and 2, and
        // the table ends with 3, so restoring older loses Nr. 2 to 3.
        const QString folder = TestSupport::aliasFolder();
        TestSupport::addReceipts({"Meier"});
        const QString older = Backup::save(folder).folder;
        TestSupport::addReceipts({"Zorn"});
        const QString newer = Backup::save(folder).folder;
        TestSupport::addReceipts({"Adler"});
        // Adds no receipt, so the window sees the three added above.
        start({});

        int rows = 0;
        QString proposed;
        // The hook reads the dialog as shown, picks the second row and accepts through a zero
        // timer, so the accept runs from the dialog's event loop.
        TRestoreDialog::setDialogHookForTesting([&](TRestoreDialog& d) {
            rows = d.BackupTable->rowCount();
            proposed = d.chosen();
            d.BackupTable->selectRow(1); // the older one
            QTimer::singleShot(0, &d, &QDialog::accept);
        });
        QString program;
        QStringList arguments;
        TForm1::setRestoreStartForTesting([&](const QString& p, const QStringList& a) {
            program = p;
            arguments = a;
            return true;
        });
        // First pass: No to the loss question must leave the window open and start nothing.
        m_boxes.answer = QMessageBox::No;
        form().SicherungZurueckspielen1->trigger();
        QCOMPARE(rows, 2);
        QCOMPARE(proposed, newer);
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains("Nr. 2 bis 3") &&
                     m_boxes.seen[0].text.contains("gehen verloren"),
                 qPrintable(m_boxes.seen[0].text));
        // Empty because the start hook was never called.
        QVERIFY(program.isEmpty());
        QVERIFY(form().isVisible());

        // Second pass: Yes starts the backup program with the older folder and closes the window;
        // both hooks are cleared so later tests get the real dialog and start.
        m_boxes.answer = QMessageBox::Yes;
        form().SicherungZurueckspielen1->trigger();
        TRestoreDialog::setDialogHookForTesting({});
        TForm1::setRestoreStartForTesting({});
        qputenv("PATH", path);
        QCOMPARE(program, fake.fileName());
        QCOMPARE(arguments, QStringList({"--restore", older, "--ja", "--warten", "--danach-starten",
                                         QCoreApplication::applicationFilePath(), "--fenster", folder}));
        QVERIFY(!form().isVisible());
    }

    // Closing with a changed receipt asks first: "Ja" saves, "Nein" drops,
    // "Abbrechen" keeps the window and the receipt as they are.
    void closingAChangedReceiptAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("records");
        QTest::newRow("Ja") << int(QMessageBox::Yes) << false << 2;
        QTest::newRow("Nein") << int(QMessageBox::No) << false << 1;
        QTest::newRow("Abbrechen") << int(QMessageBox::Cancel) << true << 1;
    }
    // A new receipt with euros, day and a name still in its edit; Yes saves it with that name and
    // the words "zehn", No drops it, Cancel keeps the insert and the typed name.
    void closingAChangedReceiptAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, open);
        QFETCH(int, records);
        start({"Meier"});
        click(form().HoverButton1);
        type(form().FlatDataMemo1, "10");
        form().FlatDataEditDate1->setFocus();
        type(form().FlatDataEditDate1, "1.12.26");
        form().FlatDataEdit8->setFocus();
        type(form().FlatDataEdit8, "Zorn"); // still in its field, not yet written
        m_boxes.answer = QMessageBox::StandardButton(answer);
        form().Schlieen1->trigger();
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("Änderungen an der Quittung speichern?"));
        QCOMPARE(m_boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(form().isVisible(), open);
        QCOMPARE(receipts().recordCount(), records);
        if (open) {
            QCOMPARE(receipts().state(), TDataSetState::dsInsert);
            QCOMPARE(form().FlatDataEdit8->text(), QStringLiteral("Zorn"));
        } else if (records == 2) {
            QCOMPARE(name(), QStringLiteral("Zorn"));
            QCOMPARE(receipts().fieldByName("Worte")->asString(), QStringLiteral("zehn"));
        }
    }

    // The first box is the save question, the second the conversion error for "1E,0"; the failed
    // save keeps the window open in insert with the euros as typed.
    void aFailedSaveOnClosingKeepsTheWindow()
    {
        start({"Meier"});
        click(form().HoverButton1);
        type(form().FlatDataMemo1, "1E");
        m_boxes.answer = QMessageBox::Yes;
        form().Schlieen1->trigger();
        QCOMPARE(m_boxes.seen.size(), 2);
        QCOMPARE(m_boxes.seen[1].text, QStringLiteral("'1E,0' ist kein gültiger Fließkommawert."));
        QVERIFY(form().isVisible());
        QCOMPARE(receipts().state(), TDataSetState::dsInsert);
        QCOMPARE(form().FlatDataMemo1->text(), QStringLiteral("1E"));
    }

    // A new record with nothing typed counts as unchanged, so closing neither asks nor stays open.
    void anUntouchedNewReceiptClosesWithoutAsking()
    {
        start({"Meier"});
        click(form().HoverButton1);
        form().Schlieen1->trigger();
        QVERIFY(m_boxes.seen.isEmpty());
        QVERIFY(!form().isVisible());
    }

    void closeAndBackUpCancelledStartsNoBackup()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent"); // a started backup would be reported
        start({"Meier"});
        click(form().HoverButton2);
        type(form().FlatDataEdit8, "x");
        m_boxes.answer = QMessageBox::Cancel;
        // The single box seen is the save question: the Cancel ends the command before any backup
        // start is tried.
        form().SchlieenSichern1->trigger();
        qputenv("PATH", path);
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(form().isVisible());
        QCOMPARE(receipts().state(), TDataSetState::dsEdit);
    }

    // The message loop ends with the main window, also while the receipt
    // preview and another window are open; they close with it.
    void closingEndsTheProgramWithOtherWindowsOpen()
    {
        // Drucken1Click opens the receipt preview; with the extra top-level widget at least two
        // other windows are visible.
        start({"Meier"});
        form().Drucken1Click();
        QWidget other;
        other.setWindowTitle("Rendalix – Hilfe");
        other.show();
        QList<QWidget*> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != m_form.get())
                open << w;
        QVERIFY(open.size() >= 2);
        // The close is queued so it runs inside exec(); the 5-second timer exits with 1 if the
        // loop does not end by itself, which fails the comparison with 0 instead of hanging.
        QTimer::singleShot(0, m_form.get(), [this] { form().close(); });
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 0);
        // After the loop ends, every top-level widget must be hidden, the extra one included.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }

    // Receipts are entered without the mouse: the keys of the buttons, as
    // their tips say, and the menus by their letters.
    void keyboardReachesTheEntryCommands()
    {
        start({"Meier"});
        // The tips name the shortcuts that the key clicks below then use.
        QCOMPARE(form().HoverButton1->toolTip(), QStringLiteral("+Neu (Strg+N)"));
        QCOMPARE(form().HoverButton3->toolTip(), QStringLiteral("Speichern (Strg+S)"));
        QCOMPARE(form().HoverButton2->toolTip(), QStringLiteral("Ändern (F2)"));
        QCOMPARE(form().HoverButton6->toolTip(), QStringLiteral("Filtern (Strg+F)"));
        QCOMPARE(form().HoverButton7->toolTip(), QStringLiteral("Drucken (Strg+P)"));
        form().FlatDataEdit8->setFocus();
        // Sent to whatever widget has the focus, as a real key press would be.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(receipts().state(), TDataSetState::dsInsert);
        QCOMPARE(QApplication::focusWidget(), form().FlatDataMemo1);
        type(form().FlatDataMemo1, "12");
        form().FlatDataEditDate1->setFocus();
        type(form().FlatDataEditDate1, "1.12.26");
        form().FlatDataEdit8->setFocus();
        type(form().FlatDataEdit8, QStringLiteral("Tastatur"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        QCOMPARE(name(), QStringLiteral("Tastatur"));
        QCOMPARE(receipts().recordCount(), 2);
        // F2 starts the edit; cancel() returns to browse directly, so printing starts from a
        // record at rest.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QCOMPARE(receipts().state(), TDataSetState::dsEdit);
        receipts().cancel();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(form().Panel4->isVisible());
        form().HoverButton14Click();
        QString opened;
        // The filter window is modal, so the key click below blocks inside it; this zero timer
        // runs from that loop, waits for the modal widget, records its class and rejects it.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            opened = QString::fromLatin1(QApplication::activeModalWidget()->metaObject()->className());
            qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject();
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(opened, QStringLiteral("TfmFilter")); // the filter window
        QVERIFY(m_boxes.seen.isEmpty());

        // The menu bar only reacts to Alt+D in the active window; the Datei menu must then open,
        // and close on Escape.
        QApplication::setActiveWindow(&form());
        QVERIFY(QTest::qWaitForWindowActive(&form()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(form().Datei1->isVisible());
        QTest::keyClick(form().Datei1, Qt::Key_Escape);
        QTRY_VERIFY(!form().Datei1->isVisible());
    }

    // Esc closes the help window, as it closes the previews and dialogs.
    void escapeClosesTheHelp()
    {
        // Without a handler, showTopic opens the real help window; the capturing handler comes
        // back before any check can end the test early.
        Help::setHandlerForTesting({});
        Help::showTopic(nullptr, 100);
        Help::setHandlerForTesting([this](int topic) { m_helpTopics << topic; });
        QWidget* help = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("HelpWindow") && w->isVisible())
                help = w;
        QVERIFY(help);
        QPointer<QWidget> alive(help);
        QVERIFY(QTest::qWaitForWindowActive(help));
        // Esc goes to the help window's focus widget if it has one, where a real key would go.
        QTest::keyClick(help->focusWidget() ? help->focusWidget() : help, Qt::Key_Escape);
        // The QPointer turns null if the window is deleted on closing, so a hidden and a deleted
        // window both pass.
        QTRY_VERIFY(!alive || !alive->isVisible());
    }

    // With no backup program found, the window still closes, and the one box names the program in
    // quotes without a .exe suffix.
    void backupThatCannotStartIsReported()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        start({"Meier"});
        form().SchlieenSichern1->trigger();
        qputenv("PATH", path);
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.contains("„Rendalix_Sichern“"));
        QVERIFY(!m_boxes.seen[0].text.contains(".exe"));
        QVERIFY(!form().isVisible());
    }
};

QTEST_MAIN(TestRecordCommands)
#include "tst_recordcommands.moc"

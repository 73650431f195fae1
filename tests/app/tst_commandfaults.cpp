// Mouse events take the way a real press takes: through the window, which
// gives the focus before the widget hears of the press.
#define QTEST_QPA_MOUSE_HANDLING
#include "app/DBActionBar.h"
#include "app/DBSortCombo.h"
#include "app/DemoReceipts.h"
#include "controls/DataNavigator.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "controls/ListGrid.h"
#include "db/Table.h"
#include "export/DatevDialog.h"
#include "listprint/GridListPrint.h"
#include "listprint/ListPreviewForm.h"
#include "platform/Help.h"
#include "platform/Shell.h"
#include "report/PeriodDialog.h"
#include "support/DamagedTable.h"
#include "support/MainWindowFixture.h"

#include <QDialog>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <sqlite3.h>

// Every command of the main window, tried with the receipt being typed and
// a fault around it: a text that is no value, the table locked by another
// program, a damaged page of records. The program must stay up, say one
// thing in German and keep what was typed.
class TestCommandFaults : public QObject
{
    Q_OBJECT

    enum Fault { InvalidEuro, InvalidDate, InvalidCent, LockedTable, DamagedPage, LockedIdle, DamagedIdle };
    // One entry of commands(): the label used in the row name and how the command is triggered on
    // the form.
    struct Command {
        const char* name;
        std::function<void(TForm1&)> run;
        bool dropsReceipt = false; // "Abbrechen" and "- Löschen" let the new receipt go
        bool rejectDialog = false; // the modal window it opens is left with "Abbruch"
    };

    // Records every message box the program raises, so each case can read what was said in its
    // seen list.
    TestSupport::MessageBoxes m_boxes;
    QTemporaryDir m_scratch;
    QString m_book; // the receipts every case starts from
    std::unique_ptr<TForm1> m_form;
    // A second connection to the book that holds an exclusive transaction while a locked fault is
    // in force; null otherwise.
    sqlite3* m_locker = nullptr;

    static QString typedName() { return QStringLiteral("Zwölfer-Test"); }

    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    // The data rows store only indices into this list, and the test slot builds it again, so both
    // calls must yield the same entries in the same order.
    static QList<Command> commands()
    {
        // Builds one command for each navigator button, so the four navigation entries differ only
        // in the button they click.
        const auto nav = [](TNavigateBtn b) {
            return [b](TForm1& f) { click(f.FlatDataNavigator1->button(b)); };
        };
        return {
            {"+Neu", [](TForm1& f) { click(f.HoverButton1); }},
            {"Ändern", [](TForm1& f) { click(f.HoverButton2); }},
            {"Speichern", [](TForm1& f) { click(f.HoverButton3); }},
            {"Abbrechen", [](TForm1& f) { click(f.HoverButton4); }, true},
            {"- Löschen", [](TForm1& f) { click(f.HoverButton5); }, true},
            {"Filtern OK", [](TForm1& f) { click(f.HoverButton6); }},
            {"Filtern Abbruch", [](TForm1& f) { click(f.HoverButton6); }, false, true},
            {"Drucken-Leiste", [](TForm1& f) { click(f.HoverButton7); }},
            {"Quittung drucken", [](TForm1& f) { click(f.HoverButton7), click(f.HoverButton11); }},
            {"Quittung mit Kopie", [](TForm1& f) { click(f.HoverButton7), click(f.HoverButton12); }},
            {"Liste drucken", [](TForm1& f) { click(f.HoverButton7), click(f.HoverButton13); }},
            {"Hilfe", [](TForm1& f) { click(f.HoverButton10); }},
            {"Datei - Drucken", [](TForm1& f) { f.Drucken1->trigger(); }},
            {"Datei - Drucken mit Kopie", [](TForm1& f) { f.DruckenmitKopie1->trigger(); }},
            {"Datei - Liste Drucken", [](TForm1& f) { f.ListeDrucken1->trigger(); }},
            {"Datei - Liste exportieren", [](TForm1& f) { f.ListeExportieren1->trigger(); }},
            {"Datei - Auswertung", [](TForm1& f) { f.Auswertung1->trigger(); }},
            {"Datei - Festschreiben", [](TForm1& f) { f.Festschreiben1->trigger(); }},
            {"Datei - DATEV-Export", [](TForm1& f) { f.DatevExport1->trigger(); }},
            {"Datei - Betriebsprüfung", [](TForm1& f) { f.GdpduExport1->trigger(); }},
            {"Datei - Quittung als E-Rechnung", [](TForm1& f) { f.ERechnung1->trigger(); }, false, true},
            {"Datei - E-Rechnungen eines Zeitraums", [](TForm1& f) { f.ERechnungenZeitraum1->trigger(); },
             false, true},
            {"Datei - Schließen", [](TForm1& f) { f.Schlieen1->trigger(); }},
            {"Name eintragen", [](TForm1& f) { f.Nameeintragen1->trigger(); }},
            {"Stammdaten", [](TForm1& f) { f.Stammdaten1->trigger(); }, false, true},
            {"Geschäftskunde", [](TForm1& f) { click(f.FlatDataCheck1); }},
            {"Taschenrechner", [](TForm1& f) { f.Taschenrechner1->trigger(); }},
            {"Buch prüfen", [](TForm1& f) { f.BuchPruefen1->trigger(); }},
            {"Quittung stornieren", [](TForm1& f) { f.QuittungStornieren1->trigger(); }},
            {"Änderungsprotokoll", [](TForm1& f) { f.Aenderungsprotokoll1->trigger(); }},
            {"Info", [](TForm1& f) { f.Info1->trigger(); }},
            {"Erster", nav(nbFirst)},
            {"Voriger", nav(nbPrior)},
            {"Nächster", nav(nbNext)},
            {"Letzter", nav(nbLast)},
            {"Kopie", [](TForm1& f) { click(f.DBActionBar1->button(sbCopy)); }},
            {"Sortierung",
             [](TForm1& f) {
                 // Steps to the next sort order and wraps at the end: with three entries, index 2
                 // becomes 0.
                 const int next = (f.DBSortCombo1->currentIndex() + 1) % f.DBSortCombo1->count();
                 f.DBSortCombo1->setCurrentIndex(next);
                 // setCurrentIndex does not emit activated, which Qt sends only for user choices,
                 // so it is emitted here to reach the form's handler.
                 Q_EMIT f.DBSortCombo1->activated(next);
             }},
            {"Suche", [](TForm1& f) { TestSupport::typeKeys(f.FlatEdit3, QStringLiteral("K")); }},
            {"Liste anklicken",
             [](TForm1& f) {
                 // QTest clicks the centre of the viewport, which may or may not fall on a row.
                 QWidget* port = f.ListGrid1->viewport();
                 click(port);
             }},
        };
    }

    // Types the receipt of the case: a new one with a name, and for the
    // conversion faults a text that is no value.
    void typeReceipt(Fault fault)
    {
        TForm1& f = *m_form;
        // Calls the handler of "+Neu" directly, so the receipt starts in insert without going
        // through a mouse click.
        f.HoverButton1Click();
        f.FlatDataEdit8->setFocus();
        TestSupport::typeKeys(f.FlatDataEdit8, typedName());
        if (fault != InvalidDate) { // a receipt is saved only with its day
            f.FlatDataEditDate1->setFocus();
            TestSupport::typeKeys(f.FlatDataEditDate1, QStringLiteral("1.12.26"));
        }
        // InvalidDate goes to the date field, InvalidCent to FlatDataEdit1, and every other fault,
        // the locked and damaged ones included, to the euro field.
        QWidget* faulty = fault == InvalidDate   ? static_cast<QWidget*>(f.FlatDataEditDate1)
                          : fault == InvalidCent ? static_cast<QWidget*>(f.FlatDataEdit1)
                                                 : static_cast<QWidget*>(f.FlatDataMemo1);
        faulty->setFocus();
        TestSupport::typeKeys(faulty, faultyText(fault));
    }

    // The default "12" is a valid amount, so the locked and damaged cases type a receipt that
    // could be stored.
    static QString faultyText(Fault fault)
    {
        switch (fault) {
        case InvalidEuro:
            return QStringLiteral("12,50");
        case InvalidDate:
            return QStringLiteral("31.13.21");
        case InvalidCent:
            return QStringLiteral("E9");
        default:
            return QStringLiteral("12");
        }
    }

    // Opens its own connection to the program's file and takes an exclusive lock, so the program's
    // own reads and writes on that file fail until unlockTable.
    void lockTable()
    {
        const QByteArray path = QFile::encodeName(m_form->Table1->filePath());
        QCOMPARE(sqlite3_open(path.constData(), &m_locker), SQLITE_OK);
        QCOMPARE(sqlite3_exec(m_locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    // May be called twice: the test calls it before checking, and cleanup calls it again after a
    // failed check.
    void unlockTable()
    {
        if (m_locker) {
            sqlite3_exec(m_locker, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_locker);
            m_locker = nullptr;
        }
    }

    // The name of the newest stored receipt, read past the program (and
    // past a damaged page in the middle of the file).
    QString newestName()
    {
        // Returns an empty string when the table has no row to read.
        QString name;
        sqlite3* db = nullptr;
        const QByteArray path = QFile::encodeName(m_form->Table1->filePath());
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT Name FROM rendalix WHERE rowid = (SELECT max(rowid) FROM rendalix)",
                           -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW)
            name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return name;
    }

private Q_SLOTS:
    // Help, the shell opener, the beep and the save dialog are replaced so that no command leaves
    // the test process or waits for a user.
    void initTestCase()
    {
        TestSupport::configureApplication();
        m_boxes.install();
        Help::setHandlerForTesting([](int) {});
        Shell::setOpenerForTesting([](const QString&) { return true; });
        Dialogs::setBeepForTesting([] {});
        QVERIFY(m_scratch.isValid());
        // Every file the program wants to save lands in the scratch folder.
        Dialogs::setSaveFileNameForTesting([this](const QString& caption, const QString&) {
            // The audit export asks for a folder.
            return caption.startsWith(QStringLiteral("Export für"))
                       ? m_scratch.path()
                       : m_scratch.filePath(QStringLiteral("Liste.csv"));
        });
        // The DATEV export with the numbers it needs and an account for
        // each rate of the demonstration receipts.
        TDatevDialog::setDialogHookForTesting([](TDatevDialog& d) {
            d.DateFrom->setDate(QDate(2026, 1, 1));
            d.DateTo->setDate(QDate(2026, 12, 31));
            d.EditAdvisor->setText(QStringLiteral("29098"));
            d.EditClient->setText(QStringLiteral("55003"));
            d.TableRevenue->setItem(2, 0, new QTableWidgetItem(QStringLiteral("0")));
            d.TableRevenue->setItem(2, 1, new QTableWidgetItem(QStringLiteral("8200")));
        });
        TPeriodDialog::setDialogHookForTesting([](TPeriodDialog&) {});
        // The demonstration book is built once and copied to m_book; each case starts from a copy
        // of it.
        TestSupport::freshTables();
        const QString table = TestSupport::aliasFolder() + QStringLiteral("/rendalix.db");
        DemoReceipts::add(table, 600, 17);
        m_book = m_scratch.filePath(QStringLiteral("rendalix.db"));
        QVERIFY(QFile::copy(table, m_book));
    }

    // Puts back the untouched book, since a case may have stored, deleted or damaged records.
    void init()
    {
        const QString table = TestSupport::aliasFolder() + QStringLiteral("/rendalix.db");
        QFile::remove(table);
        QVERIFY(QFile::copy(m_book, table));
        // Makes the copy writable for its owner, whatever permissions the copy carried over.
        QFile(table).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // Clears the boxes of the last case, as seen is checked for this case alone.
        m_boxes.reset();
    }

    // Runs after every case, even one whose check failed, so a lock or an open preview never
    // reaches the next case.
    void cleanup()
    {
        unlockTable();
        if (TListPreviewForm* preview = TGridListPrint::previewForm(false))
            preview->close();
        // Destroying the window makes the next case start a fresh one.
        m_form.reset();
    }

    // One row for each command under each of the seven faults, named for instance "Hilfe,
    // gesperrt".
    void everyCommandUnderEveryFault_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("fault");
        const QList<Command> all = commands();
        const std::pair<Fault, const char*> faults[] = {{InvalidEuro, "Euro 12,50"},
                                                        {InvalidDate, "Datum 31.13.21"},
                                                        {InvalidCent, "Cent E9"},
                                                        {LockedTable, "gesperrt"},
                                                        {DamagedPage, "beschädigt"},
                                                        {LockedIdle, "gesperrt, nichts in Arbeit"},
                                                        {DamagedIdle, "beschädigt, nichts in Arbeit"}};
        for (int c = 0; c < all.size(); ++c)
            for (const auto& [fault, name] : faults)
                QTest::addRow("%s, %s", all[c].name, name) << c << int(fault);
    }

    // The receipt is typed before the lock or the damage is applied, so the fault meets the
    // command and not the typing.
    void everyCommandUnderEveryFault()
    {
        QFETCH(int, command);
        QFETCH(int, fault);
        const Command cmd = commands().at(command);
        const Fault f = Fault(fault);
        m_form = TestSupport::startMainWindow();
        const bool idle = f == LockedIdle || f == DamagedIdle;
        if (!idle)
            typeReceipt(f);
        if (f == LockedTable || f == LockedIdle)
            lockTable();
        if (f == DamagedPage || f == DamagedIdle)
            QVERIFY(!TestSupport::damageOneRecordPage(m_form->Table1->filePath()).isEmpty());

        // A modal window the command opens is confirmed, or left with
        // "Abbruch" where the case says so.
        QTimer closer;
        // The command may block in a modal window's own event loop; this timer still fires there
        // every 20 ms and closes the window, so run returns.
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, this, [&cmd] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                cmd.rejectDialog ? dialog->reject() : dialog->accept();
        });
        closer.start();
        cmd.run(*m_form);
        QVERIFY(TestSupport::waitForJobs());
        closer.stop();
        QTest::qWait(50); // what a command queued runs too

        // Only critical and warning boxes count; information and questions are not faults.
        QList<Dialogs::Request> errors;
        for (const Dialogs::Request& r : m_boxes.seen)
            if (r.icon == QMessageBox::Critical || r.icon == QMessageBox::Warning)
                errors << r;
        QStringList said;
        for (const Dialogs::Request& r : errors)
            said << r.text;
        // At most one error box may appear; a failure lists every text that was shown.
        QVERIFY2(errors.size() <= 1, qPrintable(said.join(QStringLiteral(" | "))));
        // An error text must not show the engine's English words or exception names, only the
        // program's German message.
        static const QRegularExpression foreign(
            QStringLiteral("database|locked|malformed|disk image|bad_alloc|std::|exception|TPrintEngine"),
            QRegularExpression::CaseInsensitiveOption);
        for (const Dialogs::Request& r : errors)
            QVERIFY2(!r.text.contains(foreign), qPrintable(r.text));

        // The exclusive lock is dropped first, since newestName would otherwise be refused by it.
        unlockTable();
        // Commands that discard the receipt, and idle cases with nothing typed, leave nothing to
        // check.
        if (cmd.dropsReceipt || idle)
            return;
        TTable& t = *m_form->Table1;
        // Still in insert or edit, with the typed name still in the payer's field.
        const bool inEdit =
            t.state() != TDataSetState::dsBrowse && m_form->FlatDataEdit8->text() == typedName();
        // Under a lock or a damaged page the receipt is kept if it is either still being edited or
        // stored as the newest record.
        if (f == LockedTable || f == DamagedPage) {
            QVERIFY2(inEdit || newestName() == typedName(), "the typed receipt is lost");
        } else {
            // A receipt whose text is no value can be neither stored nor lost.
            QVERIFY2(inEdit, "the typed receipt is no longer in edit");
            const QString shown = f == InvalidDate   ? m_form->FlatDataEditDate1->text()
                                  : f == InvalidCent ? m_form->FlatDataEdit1->text()
                                                     : m_form->FlatDataMemo1->text();
            // Leaving the euro field by mouse shows its number as the field
            // formats it ("12,5"): the same value, still kept.
            const QLocale german(QLocale::German);
            // Typed "12,50" may show as "12,5"; both read as 12.5 in German, so the value counts
            // as kept.
            if (f == InvalidEuro && shown != faultyText(f))
                QCOMPARE(german.toDouble(shown), german.toDouble(faultyText(f)));
            else
                QCOMPARE(shown, faultyText(f));
        }
    }
};

// QTEST_MAIN provides main and the application object; everything set up beyond that is done in
// initTestCase.
QTEST_MAIN(TestCommandFaults)
#include "tst_commandfaults.moc"

// The main window on a book on the test server, with another seat beside
// it: what either saves the other sees, a receipt the other has in edit is
// only read, and a lost connection keeps the typed receipt until the server
// takes it.
#define QTEST_QPA_MOUSE_HANDLING
#include "app/FixDialog.h"
#include "app/JournalForm.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "controls/ListGrid.h"
#include "db/Alias.h"
#include "db/Table.h"
#include "db/pg/Pg.h"
#include "db/pg/ServerSetup.h"
#include "support/MainWindowFixture.h"
#include "support/TestServer.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestServerWindow : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    std::unique_ptr<TForm1> m_form;
    QString m_admin; // the test server, as its owner
    QString m_book;  // the book, as the owner reaches it

    TForm1& form() { return *m_form; }
    TTable& receipts() { return *m_form->Table1; }
    QString seat(const char* user) const { return m_book + QStringLiteral(" user=") + QLatin1String(user); }

    // Another seat of the book: bert's, through the table engine.
    std::unique_ptr<TTable> otherSeat()
    {
        auto t = std::make_unique<TTable>();
        t->setDatabaseName(QStringLiteral("Bert"));
        t->setTableName(QStringLiteral("rendalix.db"));
        t->setIndexName(QStringLiteral("Name_ind"));
        t->open();
        return t;
    }

    static void add(TTable& t, const QString& name)
    {
        t.insert();
        t.fieldByName(QStringLiteral("Name"))->setAsString(name);
        TestSupport::fillAdviceReceipt(t);
        t.post();
    }

    // "+Neu", an amount and a payer typed into the window.
    void typeReceipt(const QString& name)
    {
        form().HoverButton1Click();
        QTest::keyClicks(form().FlatDataMemo1, QStringLiteral("50"));
        QTest::keyClick(form().FlatDataMemo1, Qt::Key_Tab);
        QTest::keyClicks(form().FlatDataEdit1, QStringLiteral("0"));
        QTest::keyClick(form().FlatDataEdit1, Qt::Key_Tab);
        QTest::keyClicks(form().FlatDataEdit15, QStringLiteral("19"));
        form().FlatDataEditDate1->setFocus();
        TestSupport::typeKeys(form().FlatDataEditDate1, QStringLiteral("1.12.26"));
        form().FlatDataEdit8->setFocus();
        TestSupport::typeKeys(form().FlatDataEdit8, name);
    }

    void save() { QTest::mouseClick(form().HoverButton3, Qt::LeftButton); }

    static QString messageOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const ERendalixError& e) {
            return e.message();
        }
        return {};
    }

    QStringList journalUsers()
    {
        const Pg::Result r = Pg::Connection(m_book).exec(
            QStringLiteral("SELECT \"Benutzer\" FROM rendalix.protokoll ORDER BY \"Eintrag\""));
        QStringList out;
        for (int i = 0; i < r.rows(); ++i)
            out << r.text(i, 0);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_admin = TestSupport::testServer();
        if (m_admin.isEmpty())
            QSKIP("no test server (tests/pg/pg-server.sh)");
        TestSupport::configureApplication();
        m_boxes.install();
    }

    void init()
    {
        m_book = TestSupport::freshDatabase(m_admin, QStringLiteral("fenster"));
        ServerSetup::create(m_book);
        ServerSetup::addSeat(m_book, QStringLiteral("anna"));
        ServerSetup::addSeat(m_book, QStringLiteral("bert"));
        QDir().mkpath(QFileInfo(Alias::aliasFile()).path());
        QFile file(Alias::aliasFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Verbindungen]\nZe-Rendalix=" + seat("anna").toUtf8() +
                   "\nBert=" + seat("bert").toUtf8() + "\n");
        file.close();
        m_boxes.reset();
        m_form = TestSupport::startMainWindow();
    }

    void cleanup()
    {
        m_form.reset();
        QFile::remove(Alias::aliasFile());
    }

    // The window opens the server's book and saves into it under its
    // seat's name; nothing is made in a folder.
    void windowSavesIntoTheServerBook()
    {
        QVERIFY(receipts().onServer());
        QVERIFY(receipts().canModify());
        typeReceipt(QStringLiteral("Müller"));
        save();
        QVERIFY2(m_boxes.seen.isEmpty(), m_boxes.seen.isEmpty() ? "" : qPrintable(m_boxes.seen[0].text));
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        QCOMPARE(receipts().fieldByName("Nr")->asInteger(), 1);
        QCOMPARE(receipts().fieldByName("Brutto")->asFloat(), 50.0);
        QCOMPARE(journalUsers(), QStringList({"anna"}));
        QVERIFY(!QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                   "/Rendalix/Ze-Rendalix"));
    }

    // What the other seat saves appears in the window's list within a
    // second, the window staying on its receipt.
    void theOtherSeatsSaveAppears()
    {
        typeReceipt(QStringLiteral("Meier"));
        save();
        const auto bert = otherSeat();
        add(*bert, QStringLiteral("Adler"));
        QTRY_COMPARE_WITH_TIMEOUT(receipts().recordCount(), 2, 2000);
        QCOMPARE(form().ListGrid1->model()->index(0, 1).data().toString(), QStringLiteral("Adler"));
        QCOMPARE(receipts().fieldByName("Name")->asString(), QStringLiteral("Meier"));
        QCOMPARE(journalUsers(), QStringList({"anna", "bert"}));
    }

    // A receipt the other seat has in edit is shown, and only shown.
    void aReceiptInEditElsewhereIsOnlyRead()
    {
        const auto bert = otherSeat();
        add(*bert, QStringLiteral("Adler"));
        QTRY_COMPARE_WITH_TIMEOUT(receipts().recordCount(), 1, 2000);
        bert->edit();
        QTest::mouseClick(form().HoverButton2, Qt::LeftButton); // "Ändern"
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.startsWith(QStringLiteral("Quittung Nr. 1 wird gerade von bert auf ")),
                 qPrintable(m_boxes.seen[0].text));
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        bert->cancel();
        QTest::mouseClick(form().HoverButton2, Qt::LeftButton);
        QCOMPARE(receipts().state(), TDataSetState::dsEdit);
    }

    // Festschreibung and Storno from the window, seen by the other seat;
    // the journal window lists the entries with the seats' names.
    void fixingCancellingAndTheJournal()
    {
        const auto bert = otherSeat();
        add(*bert, QStringLiteral("Meier"));
        QTRY_COMPARE_WITH_TIMEOUT(receipts().recordCount(), 1, 2000);
        TFixDialog::setDialogHookForTesting(
            [](TFixDialog& d) { QTimer::singleShot(0, &d, [&d] { d.accept(); }); });
        m_boxes.answer = QMessageBox::Yes;
        form().Festschreiben1->trigger();
        TFixDialog::setDialogHookForTesting({});
        QCOMPARE(receipts().fixedUntil(), QDate(2026, 11, 30));
        form().QuittungStornieren1->trigger();
        QCOMPARE(receipts().recordCount(), 2);
        QCOMPARE(receipts().fieldByName("Brutto")->asFloat(), -119.0);
        QCOMPARE(form().LabelStorno->text(), QStringLiteral("Storno zu Nr. 1"));
        QVERIFY2(m_boxes.seen.size() == 3, qPrintable(m_boxes.seen.last().text));

        QTRY_COMPARE_WITH_TIMEOUT(bert->recordCount(), 2, 2000);
        bert->first();
        QTRY_VERIFY_WITH_TIMEOUT(bert->rowMark(0).text == QStringLiteral("storniert durch Nr. 2"), 3000);
        QCOMPARE(messageOf([&] { bert->edit(); }),
                 QStringLiteral(
                     "Die Quittung Nr. 1 ist durch Quittung Nr. 2 storniert und kann nicht mehr geändert "
                     "werden."));

        form().Aenderungsprotokoll1->trigger();
        QVERIFY(form().journalWindow());
        const TJournalList& journal = form().journalWindow()->list();
        QCOMPARE(journal.count(), 3);
        QCOMPARE(journal.row(0).kind, ChangeJournal::kindName(ChangeJournal::Kind::Storno)); // newest first
        QCOMPARE(journal.row(0).user, QStringLiteral("anna"));
        QCOMPARE(journal.row(2).user, QStringLiteral("bert"));
        QVERIFY(journal.whole(0).has_value());
        QCOMPARE(journalUsers(), QStringList({"bert", "anna", "anna"}));
        // The open window takes in the other seat's entries.
        bert->insert();
        bert->fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Adler"));
        bert->fieldByName(QStringLiteral("Datum"))->setAsString(QStringLiteral("1.12.26"));
        bert->post();
        QTRY_COMPARE_WITH_TIMEOUT(form().journalWindow()->list().count(), 4, 3000);
        QCOMPARE(form().journalWindow()->list().row(0).user, QStringLiteral("bert"));
    }

    // The list exported as a job, read on its thread through a connection
    // of its own, in the window's order.
    void theListIsExportedFromTheServer()
    {
        const auto bert = otherSeat();
        for (const char* n : {"Zorn", "Adler", "Müller"})
            add(*bert, QString::fromUtf8(n));
        QTRY_COMPARE_WITH_TIMEOUT(receipts().recordCount(), 3, 2000);
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("Liste.csv"));
        Dialogs::setSaveFileNameForTesting([&file](const QString&, const QString&) { return file; });
        form().ListeExportieren1->trigger();
        QVERIFY(TestSupport::waitForJobs());
        Dialogs::setSaveFileNameForTesting({});
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(csv.readAll());
        QVERIFY2(text.indexOf(QStringLiteral("Adler")) < text.indexOf(QStringLiteral("Müller")) &&
                     text.indexOf(QStringLiteral("Müller")) < text.indexOf(QStringLiteral("Zorn")) &&
                     text.indexOf(QStringLiteral("Adler")) > 0,
                 qPrintable(text.left(400)));
    }

    // A seat that signs in with a password ~/.pgpass does not hold: it is
    // asked once, in a window, for all the tables the window opens.
    void aPasswordIsAskedOnce()
    {
        m_form.reset();
        {
            Pg::Connection admin(m_admin);
            if (admin.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = 'kennwort'")).rows() == 0)
                admin.exec(QStringLiteral("CREATE ROLE kennwort LOGIN"));
            admin.exec(QStringLiteral("ALTER ROLE kennwort PASSWORD 'ge:heim\\'"));
        }
        ServerSetup::addSeat(m_book, QStringLiteral("kennwort"));
        QFile file(Alias::aliasFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Verbindungen]\nZe-Rendalix=" + seat("kennwort").toUtf8() + "\n");
        file.close();
        QStringList asked;
        Dialogs::setPasswordForTesting([&asked](const QString& target) {
            asked << target;
            return QStringLiteral("ge:heim\\");
        });
        m_form = TestSupport::startMainWindow();
        Dialogs::setPasswordForTesting({});
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("(kennwort)")), qPrintable(asked[0]));
        typeReceipt(QStringLiteral("Müller"));
        save();
        QVERIFY2(m_boxes.seen.isEmpty(), m_boxes.seen.isEmpty() ? "" : qPrintable(m_boxes.seen[0].text));
        QCOMPARE(journalUsers(), QStringList({"kennwort"}));
    }

    // The server refuses the seat for a while (its connection was cut):
    // saving says so once, the typed receipt stays; saved again once the
    // server takes the seat back, it is there exactly once.
    void aLostConnectionKeepsTheTypedReceipt()
    {
        typeReceipt(QStringLiteral("Zander"));
        {
            Pg::Connection admin(m_book);
            admin.exec(QStringLiteral("REVOKE CONNECT ON DATABASE fenster FROM PUBLIC, %1")
                           .arg(ServerSetup::seatRole(QStringLiteral("fenster"))));
            admin.exec(
                QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = "
                               "'anna'"));
        }
        save();
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.startsWith(QStringLiteral("Keine Verbindung zum Quittungsbuch")) &&
                     m_boxes.seen[0].text.contains(QStringLiteral("Es wurde nichts gespeichert")),
                 qPrintable(m_boxes.seen[0].text));
        QCOMPARE(receipts().state(), TDataSetState::dsInsert);
        QCOMPARE(form().FlatDataEdit8->text(), QStringLiteral("Zander"));
        QTest::qWait(1200); // the window keeps asking for the other seats' writes meanwhile
        Pg::Connection(m_book).exec(QStringLiteral("GRANT CONNECT ON DATABASE fenster TO %1")
                                        .arg(ServerSetup::seatRole(QStringLiteral("fenster"))));
        save();
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(receipts().state(), TDataSetState::dsBrowse);
        QCOMPARE(receipts().fieldByName("Name")->asString(), QStringLiteral("Zander"));
        QCOMPARE(journalUsers(), QStringList({"anna"}));
    }
};

QTEST_MAIN(TestServerWindow)
#include "tst_serverwindow.moc"

#include "base/Errors.h"
#include "controls/FlatDataEdit.h"
#include "controls/HoverButton.h"
#include "db/Alias.h"
#include "db/Table.h"
#include "platform/BookLock.h"
#include "support/MainWindowFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sqlite3.h>
#include <unistd.h>

// A receipt book on read-only media or in a folder the user may not write
// to: it opens for viewing, searching and printing; every change is refused
// with the engine's read-only message, and the files stay as they are.
// Runs as an ordinary user (ctest drops root for it), since root may write
// anywhere.
class TestReadOnly : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;

    static QString folder() { return TestSupport::aliasFolder(); }

    static QByteArray folderHash()
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QFileInfo& f : QDir(folder()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            QFile file(f.filePath());
            file.open(QIODevice::ReadOnly);
            hash.addData(f.fileName().toUtf8());
            hash.addData(file.readAll());
        }
        return hash.result();
    }

    static void makeReadOnly()
    {
        for (const QFileInfo& f : QDir(folder()).entryInfoList(QDir::Files))
            QFile::setPermissions(f.filePath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(folder(),
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    }

    // Opens the receipt table, which must open for reading only.
    static void openReadOnly(TTable& t)
    {
        t.setDatabaseName(folder());
        t.setTableName("rendalix.db");
        t.setIndexName("Name_ind");
        t.open();
        QVERIFY(!t.canModify());
        QCOMPARE(t.recordCount(), 3);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() == 0)
            QSKIP("root writes anywhere; ctest runs this test as an ordinary user");
        TestSupport::configureApplication();
        m_boxes.install();
    }

    void init()
    {
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TestSupport::freshTables();
        TestSupport::addReceipts({"Adler", "Meier", "Zorn"});
        m_boxes.reset();
    }

    void cleanup()
    {
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void tableOpensForReadingOnly()
    {
        makeReadOnly();
        const QByteArray before = folderHash();
        TTable t;
        openReadOnly(t);
        t.findNearest({QStringLiteral("m")});
        QCOMPARE(t.fieldByName("Name")->asString(), QStringLiteral("Meier"));
        for (const auto& change : std::initializer_list<std::function<void()>>{
                 [&] { t.insert(); }, [&] { t.edit(); }, [&] { t.deleteRecord(); }}) {
            QString message;
            try {
                change();
            } catch (const ERendalixError& e) {
                message = e.message();
            }
            QCOMPARE(message, QStringLiteral("Die Datenmenge kann nicht geändert werden"));
        }
        t.close();
        QCOMPARE(folderHash(), before);
    }

    // A book written by the first version kept a write-ahead log, which
    // SQLite reads from a read-only folder only as an unchanging file.
    void aWriteAheadBookInAReadOnlyFolderOpens()
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(folder() + "/rendalix.db").constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        makeReadOnly();
        TTable t;
        openReadOnly(t);
        t.last();
        QCOMPARE(t.fieldByName("Name")->asString(), QStringLiteral("Zorn"));
    }

    // The main window on such a book: it shows the receipts and prints
    // them; "+Neu" and typing report or change nothing.
    void mainWindowShowsTheBookAndRefusesChanges()
    {
        makeReadOnly();
        const QByteArray before = folderHash();
        auto form = TestSupport::startMainWindow();
        QCOMPARE(form->FlatDataEdit8->text(), QStringLiteral("Zorn"));
        QTest::mouseClick(form->HoverButton1, Qt::LeftButton);
        QCOMPARE(m_boxes.seen.size(), 1);
        QCOMPARE(m_boxes.seen[0].text, QStringLiteral("Die Datenmenge kann nicht geändert werden."));
        form->FlatDataEdit8->setFocus();
        TestSupport::typeKeys(form->FlatDataEdit8, "x");
        QCOMPARE(form->FlatDataEdit8->text(), QStringLiteral("Zorn"));
        QCOMPARE(form->Table1->state(), TDataSetState::dsBrowse);
        form->FlatEdit3->setText("ad");
        QCOMPARE(form->FlatDataEdit8->text(), QStringLiteral("Adler"));
        form->Drucken1Click(); // printing needs no write
        QCOMPARE(m_boxes.seen.size(), 1);
        form.reset();
        QCOMPARE(folderHash(), before);
    }

    // Another Rendalix holds the book (a colleague on the shared drive):
    // this one says who, shows the receipts and changes nothing; once the
    // other has ended, the book is editable again.
    void aBookHeldByAnotherProgramOpensForReading()
    {
        const auto tablesHash = [] {
            QFile f(folder() + "/rendalix.db");
            f.open(QIODevice::ReadOnly);
            return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        };
        auto other = std::make_unique<TBookLock>();
        QCOMPARE(other->acquire(folder(), "rendalix.db"), TBookLock::State::Ours);
        const QByteArray before = tablesHash();
        auto form = TestSupport::startMainWindow(); // with FormCreate, which says it
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains("in einem anderen Rendalix bearbeitet (von "),
                 qPrintable(m_boxes.seen[0].text));
        QVERIFY(m_boxes.seen[0].text.contains("nur zum Lesen"));
        QVERIFY(!form->Table1->canModify());
        QCOMPARE(form->FlatDataEdit8->text(), QStringLiteral("Zorn"));
        QTest::mouseClick(form->HoverButton1, Qt::LeftButton);
        QCOMPARE(form->Table1->state(), TDataSetState::dsBrowse);
        form.reset();
        QCOMPARE(tablesHash(), before);

        other.reset();
        m_boxes.reset();
        form = TestSupport::startMainWindow();
        QVERIFY(m_boxes.seen.isEmpty());
        QVERIFY(form->Table1->canModify());
        // And now this one holds the book against the next.
        TBookLock next;
        QCOMPARE(next.acquire(folder(), "rendalix.db"), TBookLock::State::HeldByOther);
        QVERIFY(!next.holder().isEmpty());
    }

    // A book from before the change journal is taken over only after a
    // question that says what happens; without a yes it reads only.
    void aBookFromBeforeTheJournalIsTakenOverWhenTheUserAgrees_data()
    {
        QTest::addColumn<bool>("agreed");
        QTest::newRow("übernehmen") << true;
        QTest::newRow("nicht übernehmen") << false;
    }
    void aBookFromBeforeTheJournalIsTakenOverWhenTheUserAgrees()
    {
        QFETCH(bool, agreed);
        const QByteArray file = QFile::encodeName(folder() + "/rendalix.db");
        const auto journaled = [&file] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            const bool present =
                sqlite3_exec(db, "SELECT 1 FROM protokoll", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(db);
            return present;
        };
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(file.constData(), &db), SQLITE_OK);
            QCOMPARE(
                sqlite3_exec(db, "DROP TABLE protokoll; PRAGMA user_version = 2", nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(db);
        }
        m_boxes.answer = agreed ? QMessageBox::Yes : QMessageBox::No;
        auto form = TestSupport::startMainWindow();
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains("ohne Änderungsprotokoll") &&
                     m_boxes.seen[0].text.contains("jede der 3 Quittungen"),
                 qPrintable(m_boxes.seen[0].text));
        QCOMPARE(form->Table1->canModify(), agreed);
        QCOMPARE(form->Table1->recordCount(), 3);
        form.reset();
        QCOMPARE(journaled(), agreed);
    }

    // The lock fails closed: whatever leaves it in doubt opens the book for
    // reading and says why, and a lock file deleted under its holder lets
    // no second writer in.
    void aLockInDoubtReadsOnly_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        QTest::newRow("Verknüpfung ins Leere") << "link"
                                               << "eine symbolische Verknüpfung";
        QTest::newRow("Ordner") << "folder"
                                << "ein Ordner";
        QTest::newRow("gelöscht, während ein anderes sie hält") << "deleted"
                                                                << "in einem anderen Rendalix";
    }
    void aLockInDoubtReadsOnly()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        const QString lockFile = QDir(folder()).filePath(TBookLock::fileName());
        QFile::remove(lockFile);
        auto other = std::make_unique<TBookLock>();
        if (fault == "link")
            QVERIFY(QFile::link(folder() + "/nirgends", lockFile));
        else if (fault == "folder")
            QVERIFY(QDir().mkdir(lockFile));
        else {
            QCOMPARE(other->acquire(folder(), "rendalix.db"), TBookLock::State::Ours);
            QVERIFY(QFile::remove(lockFile));
        }
        const QByteArray before = folderHash();
        auto form = TestSupport::startMainWindow();
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains(said), qPrintable(m_boxes.seen[0].text));
        QVERIFY2(m_boxes.seen[0].text.contains("nur zum Lesen"), qPrintable(m_boxes.seen[0].text));
        QVERIFY(!form->Table1->canModify());
        QVERIFY(!form->Table2->canModify());
        form.reset();
        other.reset();
        if (fault != "deleted")
            QCOMPARE(folderHash(), before);
        QFile::remove(lockFile);
        QDir().rmdir(lockFile);
    }
};

QTEST_MAIN(TestReadOnly)
#include "tst_readonly.moc"

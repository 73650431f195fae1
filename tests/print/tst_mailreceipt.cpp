#include "pdl/Pdl.h"
#include "pdl/PdlPreview.h"
#include "print/PrintEngine.h"
#include "support/MainWindowFixture.h"
#include "support/PdfInfo.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// "Per E-Mail senden" in the receipt preview, with a stand-in "xdg-email"
// on the PATH that notes its arguments and answers as told.
class TestMailReceipt : public QObject
{
    Q_OBJECT

    TestSupport::MessageBoxes m_boxes;
    std::unique_ptr<TForm1> m_form;
    QTemporaryDir m_bin;
    QByteArray m_path;

    QString argsFile() const { return m_bin.filePath("args"); }

    // The stand-in ends with `exitCode`; none at all when `present` is off.
    void standIn(bool present, int exitCode = 0)
    {
        QFile::remove(m_bin.filePath("xdg-email"));
        QFile::remove(argsFile());
        if (!present)
            return;
        QFile script(m_bin.filePath("xdg-email"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\nexit %2\n")
                .arg(argsFile())
                .arg(exitCode)
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    Pdl::PreviewWindow* preview()
    {
        return qobject_cast<Pdl::PreviewWindow*>(Pdl::PdlWindowHandle(m_form->Doc->handle()));
    }

    void closePreview()
    {
        if (QWidget* w = Pdl::PdlWindowHandle(m_form->Doc->handle()))
            w->close();
        QTRY_VERIFY(!m_form->Doc->isOpen());
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        TestSupport::freshTables();
        TestSupport::addReceipts({"Müller", "Meier"});
        m_boxes.install();
        m_path = qgetenv("PATH");
        // The stand-in alone: a machine with the desktop's own xdg-email
        // must not answer in its place.
        qputenv("PATH", m_bin.path().toUtf8());
        m_form = TestSupport::startMainWindow();
    }
    void cleanupTestCase()
    {
        m_form.reset();
        qputenv("PATH", m_path);
        Dialogs::setSaveFileNameForTesting({});
    }
    void init() { m_boxes.reset(); }
    void cleanup() { closePreview(); }

    // The PDF of the receipt goes to the mail program, with the receipt's
    // number in the subject.
    void mailProgramGetsThePdf()
    {
        standIn(true);
        m_form->Table1->last();
        const QString nr = m_form->Table1->fieldByName("Nr")->asString();
        m_form->Drucken1->trigger();
        QVERIFY(preview());
        preview()->mailAction()->trigger();
        QTRY_VERIFY(QFileInfo(argsFile()).size() > 0);
        QFile f(argsFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList args = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(args.size(), 4);
        QCOMPARE(args[0], QStringLiteral("--subject"));
        QCOMPARE(args[1], QStringLiteral("Quittung Nr. ") + nr);
        QCOMPARE(args[2], QStringLiteral("--attach"));
        QVERIFY(args[3].endsWith(QStringLiteral("/Quittung Nr. ") + nr + ".pdf"));
        // The PDF lies in a folder of the user's own and is the user's alone.
        QCOMPARE(QFile::permissions(QFileInfo(args[3]).path()) & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(args[3]) & 0x0077, QFileDevice::Permissions());
        QVERIFY(!args[3].startsWith(QDir::tempPath()));
        QFile pdf(args[3]);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
        QCOMPARE(TestSupport::pdfTitle(args[3]), QStringLiteral("Quittung Nr. ") + nr);
        QTest::qWait(50);
        QVERIFY(m_boxes.seen.isEmpty());
    }

    // The receipt's PDF is proposed and titled with the receipt's number,
    // as its print job is named; the window keeps its hint as caption.
    void savedPdfIsNamedAfterTheReceipt()
    {
        m_form->Table1->last();
        const QString nr = m_form->Table1->fieldByName("Nr")->asString();
        m_form->Drucken1->trigger();
        QVERIFY(preview());
        QTemporaryDir dir;
        QString proposed;
        Dialogs::setSaveFileNameForTesting([&](const QString&, const QString& start) {
            proposed = start;
            return dir.filePath(QFileInfo(start).fileName());
        });
        preview()->pdfAction()->trigger();
        Dialogs::setSaveFileNameForTesting({});
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Quittung Nr. %1.pdf").arg(nr));
        QCOMPARE(TestSupport::pdfTitle(dir.filePath(QFileInfo(proposed).fileName())),
                 QStringLiteral("Quittung Nr. ") + nr);
        QVERIFY(preview()->windowTitle().startsWith(QStringLiteral("Klicken Sie auf das Druckersymbol")));
        // Esc closes the preview.
        QApplication::setActiveWindow(preview());
        QVERIFY(QTest::qWaitForWindowActive(preview()));
        QTest::keyClick(preview(), Qt::Key_Escape);
        QTRY_VERIFY(!m_form->Doc->isOpen());
    }

    // A link planted where the attachments go is refused: nothing is
    // written where it points.
    void plantedLinkIsRefused()
    {
        standIn(true);
        const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                   .filePath(QStringLiteral("E-Mail"));
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), folder));
        m_form->Drucken1->trigger();
        preview()->mailAction()->trigger();
        QCOMPARE(m_boxes.seen.size(), 1);
        QVERIFY2(m_boxes.seen[0].text.contains(QStringLiteral("symbolische Verknüpfung")),
                 qPrintable(m_boxes.seen[0].text));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
        QVERIFY(!QFileInfo::exists(argsFile()));
        QFile::remove(folder);
    }

    // No mail program: the user is told and may save the PDF instead.
    void noMailProgramOffersToSave_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("save");
        QTest::newRow("no xdg-email, saved") << false << 0 << true;
        QTest::newRow("no mail program (3), saved") << true << 3 << true;
        QTest::newRow("failed (4), not saved") << true << 4 << false;
    }
    void noMailProgramOffersToSave()
    {
        QFETCH(bool, present);
        QFETCH(int, exitCode);
        QFETCH(bool, save);
        standIn(present, exitCode);
        QTemporaryDir out;
        const QString target = out.filePath("Quittung.pdf");
        Dialogs::setSaveFileNameForTesting([&](const QString&, const QString&) { return target; });
        m_boxes.answer = save ? QMessageBox::Yes : QMessageBox::No;
        m_form->Drucken1->trigger();
        preview()->mailAction()->trigger();
        QTRY_COMPARE(m_boxes.seen.size(), 1);
        QVERIFY(m_boxes.seen[0].text.contains("kein E-Mail-Programm"));
        QCOMPARE(m_boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(QFileInfo::exists(target), save);
    }
};

QTEST_MAIN(TestMailReceipt)
#include "tst_mailreceipt.moc"

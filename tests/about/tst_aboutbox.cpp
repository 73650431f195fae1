/*
 * Drives the about box through the main window's Info menu action and checks its layout, colours,
 * link labels and cursor handling. initTestCase replaces Shell's opener with a lambda that records
 * each target in m_opened and answers m_openSucceeds, and installs m_boxes to capture message
 * boxes, so neither a desktop program nor a real message box comes up. run() queues a zero-delay
 * timer before triggering the action, because the modal exec blocks: the timer fires inside the
 * box's own event loop, runs the test's steps, and closes the box if it is still open. init()
 * clears the recorded targets and boxes before each test.
 */
#include "about/AboutBox.h"
#include "about/LinkLabels.h"
#include "platform/Shell.h"
#include "support/MainWindowFixture.h"

#include <QEnterEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace
{
// Scans every pixel and stops at the first exact match; used where a colour must appear somewhere
// in a grab, whatever its position.
bool hasPixel(const QImage& image, const QColor& color)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                return true;
    return false;
}

void enter(QWidget* w)
{
    // QEnterEvent takes the local, window and global positions; all three give the same point (3,
    // 3) inside w, so the label gets a hover without moving the real mouse.
    QEnterEvent e(QPointF(3, 3), w->mapTo(w->window(), QPointF(3, 3)), w->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    // A plain Leave event is enough to end the hover that enter() began.
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// A double click as the desktop delivers it: a whole click, then the second
// press as a double click and its release.
void doubleClick(QWidget* w)
{
    // The plain click first lets a label that acts on a single click see the double click's first
    // press as an ordinary click.
    QTest::mouseClick(w, Qt::LeftButton);
    QTest::mouseDClick(w, Qt::LeftButton);
}

Qt::CursorShape overrideShape()
{
    const QCursor* c = QApplication::overrideCursor();
    return c ? c->shape() : Qt::BitmapCursor; // BitmapCursor: none set
}
} // namespace

// The about box as "Hilfe – Info" shows it, with the desktop's programs
// replaced by a list of the addresses handed to them.
class TestAboutBox : public QObject
{
    Q_OBJECT

    std::unique_ptr<TForm1> m_form;
    TestSupport::MessageBoxes m_boxes;
    QStringList m_opened;
    bool m_openSucceeds = true;

    // Opens the box from the menu; `act` works on it while it is shown.
    void run(const std::function<void(TAboutBox5&)>& act)
    {
        bool ran = false;
        // Queued before trigger(): the modal box's event loop runs it once the box is up. The
        // captured references stay valid because trigger() does not return until that loop ends.
        QTimer::singleShot(0, m_form.get(), [&] {
            auto* box = qobject_cast<TAboutBox5*>(QApplication::activeModalWidget());
            // A failing check returns only from this lambda; ran then stays false, and the check
            // after trigger() reports it.
            QVERIFY(box);
            QVERIFY(QTest::qWaitForWindowExposed(box));
            ran = true;
            act(*box);
            // Closing the box here ends exec(), so trigger() returns even when act left the box
            // open.
            if (box->isVisible())
                box->reject();
        });
        m_form->Info1->trigger();
        QVERIFY(ran);
        // After the box closes, the main window holds no about box among its children.
        QVERIFY(m_form->findChildren<TAboutBox5*>().isEmpty()); // freed when closed
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestSupport::configureApplication();
        TestSupport::freshTables();
        m_boxes.install();
        // Installed before the main window starts, so every open in every test lands in m_opened.
        Shell::setOpenerForTesting([this](const QString& target) {
            m_opened << target;
            return m_openSucceeds;
        });
        m_form = TestSupport::startMainWindow();
    }
    void cleanupTestCase() { m_form.reset(); }
    void init()
    {
        m_opened.clear();
        m_boxes.reset();
        // Each test starts with opening succeeding; failedOpenNamesTheAddress is the one that
        // turns it off.
        m_openSucceeds = true;
    }

    void layoutAndColours()
    {
        run([](TAboutBox5& box) {
            QVERIFY(box.isModal());
            QCOMPARE(box.windowTitle(), QStringLiteral("Info"));
            QCOMPARE(box.size(), QSize(390, 292));
            // Equal minimum and maximum sizes mean the user cannot resize the box.
            QCOMPARE(box.minimumSize(), box.maximumSize());
            const QRect screen = box.screen()->availableGeometry();
            // The box sits centred on the available screen to within 40 pixels, counted as the
            // Manhattan distance.
            QVERIFY((box.frameGeometry().center() - screen.center()).manhattanLength() <= 40);

            QCOMPARE(box.Panel1->geometry(), QRect(26, 10, 337, 239));
            QCOMPARE(box.Panel1->frameShadow(), QFrame::Sunken);
            QCOMPARE(box.Image1->pos(), QPoint(24, 24));
            QCOMPARE(box.ProductName->pos(), QPoint(74, 19));
            QCOMPARE(box.ProductName->text(), QStringLiteral("Rendalix"));
            QCOMPARE(box.Version->pos(), QPoint(74, 48));
            QCOMPARE(box.Version->text(), QStringLiteral("Version " RENDALIX_TEST_PROJECT_VERSION));
            QCOMPARE(box.Memo1->geometry(), QRect(16, 88, 249, 105));
            QCOMPARE(box.Memo1->toPlainText().split(QLatin1Char('\n')).size(), 6);
            QVERIFY(box.Memo1->isReadOnly());
            QCOMPARE(box.MailLabel1->pos(), QPoint(16, 192));
            QCOMPARE(box.WebLabel1->pos(), QPoint(16, 216));
            QVERIFY(!box.WebLabel1->secureHttp());
            QVERIFY(box.MailLabel1->text().endsWith(QLatin1String(".example")));
            QVERIFY(box.WebLabel1->text().endsWith(QLatin1String(".example")));
            QCOMPARE(box.HoverButton1->geometry(), QRect(280, 256, 86, 22));
            QCOMPARE(box.HoverButton1->caption(), QStringLiteral("Schließen"));
            QVERIFY(!box.HoverButton1->glyph().isNull());
            // A label never cuts its text.
            for (QLabel* l : {(QLabel*)box.ProductName, (QLabel*)box.Version, (QLabel*)box.MailLabel1,
                              (QLabel*)box.WebLabel1})
                QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->objectName()));

            const QColor face(223, 154, 79);
            const QImage shot = box.grab().toImage();
            // The face colour shows at the corner, inside the panel and inside the memo, so the
            // memo is painted in the face colour.
            QCOMPARE(shot.pixelColor(5, 5), face);
            QCOMPARE(shot.pixelColor(26 + 300, 10 + 30), face);  // inside the panel
            QCOMPARE(shot.pixelColor(16 + 240, 88 + 100), face); // the memo
            // Each link label draws its text in its own colour, found somewhere in its grab.
            QVERIFY(hasPixel(box.MailLabel1->grab().toImage(), QColor(0, 0, 255)));
            QVERIFY(hasPixel(box.WebLabel1->grab().toImage(), QColor(128, 0, 128)));
            const QImage icon = box.Image1->grab().toImage();
            QVERIFY(hasPixel(icon, QColor(0xe0, 0, 0)));    // the signature
            QVERIFY(hasPixel(icon, QColor(0, 0x30, 0xc0))); // the pen
        });
    }

    void closeButtonClosesTheBox()
    {
        QPointer<TAboutBox5> shown;
        run([&](TAboutBox5& box) {
            // The QPointer becomes null once the box is deleted, which the check after run() uses.
            shown = &box;
            QTest::mouseClick(box.HoverButton1, Qt::LeftButton);
            QVERIFY(!box.isVisible());
            // The Close button accepts the box rather than rejecting it.
            QCOMPARE(box.result(), int(QDialog::Accepted));
        });
        QVERIFY(shown.isNull());
    }

    void webLabelOpensItsAddress_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("target");
        QTest::newRow("no scheme") << "www.rendalix.example" << false << "Http://www.rendalix.example";
        QTest::newRow("no scheme, secure")
            << "www.rendalix.example" << true << "Https://www.rendalix.example";
        QTest::newRow("HTTP://") << "HTTP://a.example" << true << "HTTP://a.example";
        QTest::newRow("hTtP://") << "hTtP://a.example" << true << "hTtP://a.example";
        QTest::newRow("https://") << "https://a.example/x" << false << "https://a.example/x";
        QTest::newRow("HtTpS://") << "HtTpS://a.example" << false << "HtTpS://a.example";
        QTest::newRow("http: without slashes") << "http:a.example" << false << "Http://http:a.example";
        QTest::newRow("httpsite") << "httpsite.example" << true << "Https://httpsite.example";
    }
    void webLabelOpensItsAddress()
    {
        QFETCH(QString, caption);
        QFETCH(bool, secure);
        QFETCH(QString, target);
        run([&](TAboutBox5& box) {
            box.WebLabel1->setText(caption);
            box.WebLabel1->setSecureHttp(secure);
            QTest::mouseClick(box.WebLabel1, Qt::LeftButton);
            QCOMPARE(m_opened, QStringList{target});
            // A double click opens it once more, for its first click only.
            doubleClick(box.WebLabel1);
            QCOMPARE(m_opened, (QStringList{target, target}));
        });
        // An open that succeeds shows no message box.
        QVERIFY(m_boxes.seen.isEmpty());
    }

    void mailLabelOpensOnDoubleClickOnly()
    {
        run([&](TAboutBox5& box) {
            // Single left and right clicks do nothing on the mail label; only a double click opens
            // it, with "Mailto:" put in front of the label's text.
            QTest::mouseClick(box.MailLabel1, Qt::LeftButton);
            QTest::mouseClick(box.MailLabel1, Qt::RightButton);
            QVERIFY(m_opened.isEmpty());
            doubleClick(box.MailLabel1);
            QCOMPARE(m_opened, QStringList{QLatin1String("Mailto:") + box.MailLabel1->text()});
        });
    }

    // When the desktop has no program for the address, the user is told
    // which address it was, in a box whose text can be copied.
    void failedOpenNamesTheAddress()
    {
        // Every open fails from here on, so each click brings up the message box in place of a
        // program.
        m_openSucceeds = false;
        run([&](TAboutBox5& box) {
            QTest::mouseClick(box.WebLabel1, Qt::LeftButton);
            QCOMPARE(m_boxes.seen.size(), 1);
            QCOMPARE(m_boxes.seen[0].icon, QMessageBox::Information);
            QVERIFY(m_boxes.seen[0].selectable);
            QVERIFY(m_boxes.seen[0].text.contains(QLatin1String("Browser")));
            QVERIFY(m_boxes.seen[0].text.contains(QLatin1String("Http://") + box.WebLabel1->text()));
            QVERIFY(m_boxes.seen[0].text.endsWith(
                QStringLiteral("Sie können die Adresse hier markieren und kopieren.")));

            doubleClick(box.MailLabel1);
            QCOMPARE(m_boxes.seen.size(), 2);
            QVERIFY(m_boxes.seen[1].text.contains(QLatin1String("E-Mail-Programm")));
            QVERIFY(m_boxes.seen[1].text.contains(box.MailLabel1->text()));
            // A failed open leaves the about box shown.
            QVERIFY(box.isVisible());
        });
    }

    void hoverComesAndGoes_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("cursorBefore");
        QTest::newRow("web") << "WebLabel1" << false;
        QTest::newRow("mail") << "MailLabel1" << false;
        QTest::newRow("web, under a wait cursor") << "WebLabel1" << true;
        QTest::newRow("mail, under a wait cursor") << "MailLabel1" << true;
    }
    void hoverComesAndGoes()
    {
        QFETCH(QString, label);
        QFETCH(bool, cursorBefore);
        run([&](TAboutBox5& box) {
            auto* l = box.findChild<TLinkLabel*>(label);
            QVERIFY(l);
            // With a wait cursor already set, the label must push and pop only its own cursor, so
            // after leave() the wait cursor is back.
            if (cursorBefore)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            // BitmapCursor when no override cursor is set.
            const Qt::CursorShape before = overrideShape();
            const QFont fontBefore = l->font();
            const QImage plain = l->grab().toImage();

            enter(l);
            QCOMPARE(overrideShape(), Qt::PointingHandCursor);
            QVERIFY(l->font().underline());
            QVERIFY(l->font().bold());
            // Only the underline changes the picture, so the grab differs from the plain one.
            QVERIFY(l->grab().toImage() != plain); // the underline is drawn

            leave(l);
            QCOMPARE(overrideShape(), before);
            QCOMPARE(l->font(), fontBefore);
            // Leaving restores the exact font and the exact picture, not merely a similar one.
            QCOMPARE(l->grab().toImage(), plain);
            if (cursorBefore)
                QApplication::restoreOverrideCursor();
        });
        // Nothing remains on the override-cursor stack afterwards, so the label popped exactly
        // what it pushed.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Closed by the keyboard with the mouse still over a link: the hand
    // does not outlive the box.
    void closingUnderTheMouseRestoresTheCursor()
    {
        run([](TAboutBox5& box) {
            enter(box.WebLabel1);
            QCOMPARE(overrideShape(), Qt::PointingHandCursor);
            // Escape closes the box while the hand cursor set by enter() is still up.
            QTest::keyClick(&box, Qt::Key_Escape);
            QVERIFY(!box.isVisible());
            QCOMPARE(QApplication::overrideCursor(), nullptr);
        });
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }
};

// QTEST_MAIN makes a full QApplication, which the widgets, grabs and cursors need.
QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"

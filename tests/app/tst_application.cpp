/*
 * Checks three things TApplication sets up for the whole run: an exception that escapes an event
 * handler becomes one critical message box and the event loop keeps running, the help opens the
 * manual at a given topic, and the locale, the standard button texts and the font substitution are
 * German. main builds the TApplication before QTest runs the slots, so every test runs under its
 * settings.
 */
#include "app/Application.h"
#include "base/Errors.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

namespace
{
class Throwing : public QObject
{
public:
    bool event(QEvent* e) override
    {
        // Only the posted User event throws; every other event goes to QObject as usual.
        if (e->type() == QEvent::User)
            throw EDatabaseError(QStringLiteral("Die Tabelle ist von einem anderen Programm gesperrt"));
        return QObject::event(e);
    }
};
} // namespace

class TestApplication : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void uncaughtErrorShowsTheCommonBoxAndTheLoopGoesOn()
    {
        QList<Dialogs::Request> boxes;
        // Records each box instead of showing it and answers Ok, so processEvents returns without
        // waiting for a user.
        Dialogs::setHandlerForTesting([&boxes](const Dialogs::Request& r) {
            boxes << r;
            return QMessageBox::Ok;
        });
        Throwing target;
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QStringLiteral("Rendalix"));
        // The expected text ends with a period the thrown message lacks, so the common box must
        // add it.
        QCOMPARE(boxes[0].text, QStringLiteral("Die Tabelle ist von einem anderen Programm gesperrt."));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        // An empty handler hands the boxes back to the normal dialogs for the following tests.
        Dialogs::setHandlerForTesting({});
    }

    void helpOpensTheManualAtTopic100()
    {
        Help::showTopic(nullptr, 100);
        QWidget* window = nullptr;
        // The last visible top-level widget named HelpWindow is taken as the window just opened.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "HelpWindow" && w->isVisible())
                window = w;
        QVERIFY(window);
        auto* browser = window->findChild<QTextBrowser*>("HelpBrowser");
        QVERIFY(browser);
        QCOMPARE(browser->source().fragment(), QStringLiteral("100"));
        QVERIFY(browser->toPlainText().contains("Eine Quittung erfassen"));
        QVERIFY(browser->toPlainText().contains("Cent richtig eingeben"));
        window->close();
    }

    void germanForTheWholeRun()
    {
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
        // A request for Arial must resolve to Liberation Sans.
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Arial"))).family(), QStringLiteral("Liberation Sans"));
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"

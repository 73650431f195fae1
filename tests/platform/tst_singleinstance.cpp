#include "platform/SingleInstance.h"

#include <QTest>
#include <QWidget>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondInstanceSeesTheFirst()
    {
        auto first = std::make_unique<TOneInstance>();
        QVERIFY(!first->anotherInstanceRuns());
        TOneInstance second;
        QVERIFY(second.anotherInstanceRuns());
        first.reset(); // the first instance ends normally
        TOneInstance third;
        QVERIFY(!third.anotherInstanceRuns());
    }

    void lockOfAKilledInstanceIsFree()
    {
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            TOneInstance instance;
            const char answer = instance.anotherInstanceRuns() ? 'n' : 'y';
            (void)::write(ready[1], &answer, 1);
            ::pause();
            ::_exit(0);
        }
        char answer = 0;
        QCOMPARE(::read(ready[0], &answer, 1), ssize_t(1));
        QCOMPARE(answer, 'y');
        {
            TOneInstance whileRunning;
            QVERIFY(whileRunning.anotherInstanceRuns());
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        TOneInstance afterKill;
        QVERIFY(!afterKill.anotherInstanceRuns());
    }

    void secondStartBringsTheWindowForward()
    {
        QWidget window;
        window.setWindowTitle("Rendalix");
        window.showMinimized();
        TOneInstance running;
        running.setMainWindow(&window);
        QVERIFY(!running.anotherInstanceRuns());

        TOneInstance second;
        bool asked = false;
        second.showMessage = true;
        second.onShowMessage = [&asked](TOneInstance*, bool&) { asked = true; };
        QVERIFY(second.anotherInstanceRuns());
        QVERIFY(second.handleAnotherInstance());
        QVERIFY(asked);
        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"

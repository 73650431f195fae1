#include "platform/InstanceLock.h"
#include "platform/SingleInstance.h"

#include <QDir>

#include <QFile>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

    // Without a usable runtime folder the locks and the socket go to a
    // private folder in the user's cache, never to the shared temporary
    // folder, where another user could take the names first.
    void noRuntimeFolderMeansAPrivateOneNotTheSharedTemp()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        // The temporary folder's runtime fallback, taken by another user.
        const QString taken =
            QDir::tempPath() + QStringLiteral("/runtime-") + qEnvironmentVariable("USER", "root");
        QDir().mkpath(taken);
        const bool blocked =
            ::geteuid() == 0 && ::chown(QFile::encodeName(taken).constData(), 65534, 65534) == 0;
        const QString folder = InstanceLock::folder();
        qputenv("XDG_RUNTIME_DIR", runtime);
        QVERIFY(!folder.isEmpty());
        QVERIFY2(!folder.startsWith(QDir::tempPath()), qPrintable(folder));
        if (blocked)
            QVERIFY(folder.endsWith(QStringLiteral("Rendalix/Sperren")));
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(st.st_mode & 0077, mode_t(0));
        QDir(taken).removeRecursively();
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

    // What a crash between creating and writing a lock file, or a full
    // disk, leaves behind stops nothing: a lock lives in its process.
    void emptyLockFilesDoNotStopTheStart()
    {
        TOneInstance probe;
        for (const char* suffix : {"Default", "CriticalSection"}) {
            QFile f(probe.lockPath(suffix));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        TOneInstance start;
        QVERIFY(!start.anotherInstanceRuns());
    }

    // A process that holds the instance lock but does not answer (hung, or
    // its window gone) is not given way to.
    void anInstanceThatDoesNotAnswerIsNotGivenWay()
    {
        TOneInstance probe;
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd =
                ::open(QFile::encodeName(probe.lockPath("Default")).constData(), O_RDWR | O_CREAT, 0600);
            ::flock(fd, LOCK_EX);
            (void)::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        char x = 0;
        QCOMPARE(::read(ready[0], &x, 1), ssize_t(1));
        TOneInstance second;
        second.timeoutMs = 300;
        QVERIFY(second.anotherInstanceRuns());
        QVERIFY(!second.handleAnotherInstance());
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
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

#include "SingleInstance.h"

#include "InstanceLock.h"

#include "Dialogs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
const QByteArray Answer = "ok\n";
} // namespace

TOneInstance::TOneInstance(QObject* parent) : QObject(parent) {}

TOneInstance::~TOneInstance()
{
    m_server.reset();
    if (m_instanceLock >= 0)
        ::close(m_instanceLock); // releases the instance lock
}

QString TOneInstance::lockPath(const QString& suffix) const
{
    return InstanceLock::path(m_title, suffix);
}

bool TOneInstance::anotherInstanceRuns()
{
    // 1. The check lock. Another start holds it for a moment only, so this
    //    one waits its turn; a lock that cannot be had at all counts as
    //    another instance running.
    const int check = InstanceLock::open(lockPath(QStringLiteral("CriticalSection")));
    if (check < 0)
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    bool checking = InstanceLock::tryLock(check);
    while (!checking && !deadline.hasExpired()) {
        QThread::msleep(10);
        checking = InstanceLock::tryLock(check);
    }
    if (!checking) {
        ::close(check);
        return true;
    }
    // 2./3. The instance lock, taken without waiting and kept for life.
    const int instance = InstanceLock::open(lockPath(QStringLiteral("Default")));
    const bool taken = instance >= 0 && InstanceLock::tryLock(instance);
    if (taken) {
        m_instanceLock = instance;
        serve();
    } else if (instance >= 0) {
        ::close(instance);
    }
    // 4. Closing the check lock's file releases it.
    ::close(check);
    return !taken;
}

// Answers later starts: "activate" brings the window forward, "ping" only
// asks whether this instance is there. The answer says that it is.
void TOneInstance::serve()
{
    const QString serverName = lockPath(QStringLiteral("Socket"));
    QLocalServer::removeServer(serverName); // left behind by a killed instance
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(serverName))
        return;
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, s, [this, s] {
                if (!s->canReadLine())
                    return;
                const QByteArray request = s->readLine().trimmed();
                if (!m_window || !m_window->isVisible()) {
                    s->disconnectFromServer(); // nothing here to give way to
                    return;
                }
                if (request == "activate")
                    activate();
                s->write(Answer);
                s->flush();
                s->disconnectFromServer();
            });
        }
    });
}

bool TOneInstance::handleAnotherInstance()
{
    bool terminate = true;
    if (showMessage) {
        if (onShowMessage) {
            onShowMessage(this, terminate);
        } else {
            const QString text = message.isEmpty()
                                     ? QStringLiteral("Application \"%1\" is already running.").arg(m_title)
                                     : message;
            Dialogs::show(nullptr, {m_title, text, QMessageBox::Warning, QMessageBox::Ok});
        }
    }
    // An instance that holds the lock but does not answer (hung, or without
    // a window) is no reason to stay away from the receipt book.
    const bool answered = ask(activatePrevInstance ? QByteArray("activate\n") : QByteArray("ping\n"));
    return terminate && answered;
}

// Sends a request to the running instance and waits for its answer, keeping
// this thread's events going (the answer may come from this very process).
bool TOneInstance::ask(const QByteArray& request)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    QEventLoop loop;
    QTimer retry;
    retry.setSingleShot(true);
    QByteArray reply;
    connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(request); });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        reply += socket.readAll();
        if (reply.contains('\n'))
            loop.quit();
    });
    connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    // The other instance may be a moment away from listening.
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] {
        if (socket.state() == QLocalSocket::UnconnectedState && reply.isEmpty())
            retry.start(50);
    });
    connect(&retry, &QTimer::timeout, &loop,
            [&] { socket.connectToServer(lockPath(QStringLiteral("Socket"))); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(int(std::max<qint64>(deadline.remainingTime(), 0)));
    socket.connectToServer(lockPath(QStringLiteral("Socket")));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (socket.bytesAvailable())
        reply += socket.readAll();
    return reply == Answer;
}

void TOneInstance::activate()
{
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

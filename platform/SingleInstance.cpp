#include "SingleInstance.h"

#include "Dialogs.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

TOneInstance::TOneInstance(QObject* parent) : QObject(parent) {}

TOneInstance::~TOneInstance() = default;

QString TOneInstance::lockPath(const QString& suffix) const
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(m_title + QStringLiteral(".OneInstance.") + suffix);
}

bool TOneInstance::anotherInstanceRuns()
{
    // 1. The check lock, owned at once; any failure means another instance.
    QLockFile check(lockPath(QStringLiteral("CriticalSection")));
    check.setStaleLockTime(0); // stale only when its owner has died
    if (!check.tryLock(0))
        return true;
    // 2./3. The instance lock, taken without waiting and kept for life.
    auto instance = std::make_unique<QLockFile>(lockPath(QStringLiteral("Default")));
    instance->setStaleLockTime(0);
    const bool taken = instance->tryLock(0);
    if (taken) {
        m_instanceLock = std::move(instance);
        const QString serverName = lockPath(QStringLiteral("Socket"));
        QLocalServer::removeServer(serverName); // left behind by a killed instance
        m_server = std::make_unique<QLocalServer>();
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (m_server->listen(serverName)) {
            connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
                while (QLocalSocket* s = m_server->nextPendingConnection()) {
                    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                    activate();
                }
            });
        }
    }
    // 4. The check lock is released as it leaves scope.
    return !taken;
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
    if (activatePrevInstance) {
        QLocalSocket socket;
        socket.connectToServer(lockPath(QStringLiteral("Socket")));
        if (socket.waitForConnected(1000)) {
            socket.write("activate\n");
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
    }
    return terminate;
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

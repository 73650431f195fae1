#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>
#include <memory>

class QWidget;

// Lets one instance of the program run at a time. Two lock files in the
// user's runtime folder stand for the named locks: the check lock, held only
// while checking, and the instance lock, held by the running instance for its
// whole life. The locks are advisory locks on open files, so a lock dies
// with its process whatever the files contain (a crash or a full disk may
// leave them empty). A second start asks the running instance, through a
// local socket beside the locks, to bring its window forward, and gives way
// only when that instance answers.
class TOneInstance : public QObject
{
    Q_OBJECT
public:
    explicit TOneInstance(QObject* parent = nullptr);
    ~TOneInstance() override;

    bool activatePrevInstance = true;
    bool showMessage = false;
    QString message;
    std::function<void(TOneInstance* sender, bool& terminate)> onShowMessage;

    // The title the lock names derive from ("Rendalix").
    void setTitle(const QString& title) { m_title = title; }
    // The window to bring forward when a later start asks for it.
    void setMainWindow(QWidget* window) { m_window = window; }

    // Runs the check; true when another instance holds the instance lock.
    bool anotherInstanceRuns();
    // After a positive check: tells the user if asked to, asks the other
    // instance to bring its window forward; returns whether this instance
    // should end, which it only does when the other one answered.
    bool handleAnotherInstance();

    QString lockPath(const QString& suffix) const;
    // How long a start waits for the check lock and for the other instance's
    // answer.
    int timeoutMs = 5000;

private:
    void serve();
    bool ask(const QByteArray& request);
    void activate();

    QString m_title = QStringLiteral("Rendalix");
    QWidget* m_window = nullptr;
    int m_instanceLock = -1; // descriptor holding the instance lock
    std::unique_ptr<QLocalServer> m_server;
};

#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <functional>
#include <memory>

class QWidget;

// Lets one instance of the program run at a time. Two lock files in the
// user's runtime folder stand for the named locks: the check lock, held only
// while checking, and the instance lock, held by the running instance for its
// whole life. A lock whose owner process has died counts as free. A second
// start asks the running instance, through a local socket beside the locks,
// to bring its window forward, and ends.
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

    // Runs the check; true when another instance runs.
    bool anotherInstanceRuns();
    // After a positive check: tells the user if asked to, brings the other
    // window forward; returns whether this instance should end.
    bool handleAnotherInstance();

    QString lockPath(const QString& suffix) const;

private:
    void activate();

    QString m_title = QStringLiteral("Rendalix");
    QWidget* m_window = nullptr;
    std::unique_ptr<QLockFile> m_instanceLock;
    std::unique_ptr<QLocalServer> m_server;
};

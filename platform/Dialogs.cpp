/*
 * Message boxes, file and folder choosers, a password prompt and the beep, each of which a test
 * can replace with a function held in a static. An event filter on the application counts the
 * user's actions, and show() marks while a box is open so that presses inside a box do not count.
 * showError() uses that count to skip the same text a second time within one action. guarded()
 * runs an action and routes thrown errors into the common error box. The save and folder choosers
 * start in the folder last chosen for a kind, which is read from and written to an INI file in the
 * generic config location.
 */
#include "Dialogs.h"

#include "base/Errors.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QInputEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

namespace Dialogs
{

namespace
{
Handler& handler()
{
    static Handler h;
    return h;
}
std::function<void()>& beeper()
{
    static std::function<void()> b;
    return b;
}
std::function<QString(const QString&, const QString&)>& fileAnswer()
{
    static std::function<QString(const QString&, const QString&)> a;
    return a;
}

// Counts what the user does (a key or button pressed outside our boxes), so
// that one action reports one error: leaving a field with a text that is no
// value reports it, and the command that moved the focus would report the
// same text a second time.
class ActionCounter : public QObject
{
public:
    quint64 serial = 0;
    int boxes = 0; // message boxes open now; what happens in them is no new action
    quint64 lastStamp = 0;

    // Returns false, so every event still reaches its target; the filter only counts. A press with
    // the same timestamp as the last one is the same press reaching the widget after its window. A
    // zero timestamp cannot be told apart, so it always counts.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A press reaches the window first and then its widget, with
            // the focus given in between: it counts once, at the window.
            if (const auto* input = static_cast<const QInputEvent*>(event);
                boxes == 0 && (input->timestamp() != lastStamp || input->timestamp() == 0)) {
                ++serial;
                lastStamp = input->timestamp();
            }
            break;
        default:
            break;
        }
        return false;
    }
};

// Created on the first call once an application exists, and parented to it so it goes with it; the
// QPointer then reads null, and a later call would create a new one.
ActionCounter* actions()
{
    static QPointer<ActionCounter> counter;
    if (!counter && QCoreApplication::instance()) {
        counter = new ActionCounter;
        counter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(counter);
    }
    return counter;
}

struct LastError {
    quint64 serial = 0;
    QString text;
    bool shown = false;
};
LastError& lastError()
{
    static LastError e;
    return e;
}
} // namespace

void countUserActions()
{
    actions();
}

QMessageBox::StandardButton show(QWidget* parent, const Request& request)
{
    ActionCounter* counter = actions();
    // Keeps the count of open boxes right on every return path, including the test handler's. The
    // QPointer avoids touching a counter deleted meanwhile.
    struct InBox {
        QPointer<ActionCounter> c;
        explicit InBox(ActionCounter* counter) : c(counter)
        {
            if (c)
                ++c->boxes;
        }
        ~InBox()
        {
            if (c)
                --c->boxes;
        }
    } inBox(counter);
    // A test handler answers without any box being built.
    if (handler())
        return handler()(request);
    QMessageBox box(request.icon, request.caption, request.text, request.buttons, parent);
    if (request.selectable)
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return QMessageBox::StandardButton(box.exec());
}

QString errorText(const QString& message)
{
    QString text = message;
    // Appends a full stop only when the last character sorts after '.': "Fehler" becomes
    // "Fehler.", while "Fehler." and "Fehler!" stay as they are, since '!' sorts before '.'.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    return text;
}

void showError(QWidget* parent, const QString& message)
{
    const QString text = errorText(message);
    const ActionCounter* counter = actions();
    // Without a counter every error has serial 0, so an identical text is skipped until a
    // different text has been shown.
    const quint64 serial = counter ? counter->serial : 0;
    LastError& last = lastError();
    if (last.shown && last.serial == serial && last.text == text)
        return; // said already for this action
    // Recorded before the box opens, so an identical error raised while it is open is skipped too.
    last = {serial, text, true};
    // Captioned with the display name, or with the application name when no display name is set.
    show(parent, {QApplication::applicationDisplayName().isEmpty() ? QApplication::applicationName()
                                                                   : QApplication::applicationDisplayName(),
                  text, QMessageBox::Critical, QMessageBox::Ok});
}

void showInformation(QWidget* parent, const QString& caption, const QString& text, bool selectable)
{
    show(parent, {caption, text, QMessageBox::Information, QMessageBox::Ok, selectable});
}

bool confirm(QWidget* parent, const QString& caption, const QString& text)
{
    return show(parent, {caption, text, QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel}) ==
           QMessageBox::Ok;
}

void beep()
{
    if (beeper())
        beeper()();
    else
        QApplication::beep();
}

namespace
{

// The folders last chosen, by kind of file, in the program's settings file.
QSettings lastFolders()
{
    return QSettings(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                         .filePath(QStringLiteral("Rendalix/rendalix.ini")),
                     QSettings::IniFormat);
}

// Empty when there is no kind or when the remembered path is no longer a folder, so callers fall
// back to their own start.
QString lastFolder(const QString& kind)
{
    if (kind.isEmpty())
        return {};
    const QString folder = lastFolders().value(QStringLiteral("Ordner/") + kind).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void rememberFolder(const QString& kind, const QString& folder)
{
    if (kind.isEmpty() || folder.isEmpty())
        return;
    QSettings s = lastFolders();
    s.setValue(QStringLiteral("Ordner/") + kind, folder);
}

} // namespace

QString saveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                     const QString& kind)
{
    // A start in a folder that does not exist (no "Dokumente" on many
    // desktops) would open in the program's working folder: the home
    // folder instead.
    QString at = start;
    const QFileInfo info(start);
    // Only the suggested file name is kept: a start of "~/Dokumente/a.pdf" with "/srv/x"
    // remembered gives "/srv/x/a.pdf".
    if (const QString last = lastFolder(kind); !last.isEmpty())
        at = QDir(last).filePath(info.fileName());
    else if (!info.dir().exists())
        at = QDir::home().filePath(info.fileName());
    const QString chosen =
        fileAnswer() ? fileAnswer()(caption, at) : QFileDialog::getSaveFileName(parent, caption, at, filter);
    if (!chosen.isEmpty())
        rememberFolder(kind, QFileInfo(chosen).absolutePath());
    return chosen;
}

QString folderName(QWidget* parent, const QString& caption, const QString& start, const QString& kind)
{
    // A start that is not an existing folder falls back to home; a remembered folder overrides
    // both.
    QString at = QFileInfo(start).isDir() ? start : QDir::homePath();
    if (const QString last = lastFolder(kind); !last.isEmpty())
        at = last;
    const QString chosen =
        fileAnswer() ? fileAnswer()(caption, at) : QFileDialog::getExistingDirectory(parent, caption, at);
    // For the folder chooser, the chosen path itself is what is remembered.
    if (!chosen.isEmpty())
        rememberFolder(kind, QFileInfo(chosen).absoluteFilePath());
    return chosen;
}

namespace
{
std::function<QString(const QString&)>& passwordAnswer()
{
    static std::function<QString(const QString&)> answer;
    return answer;
}
} // namespace

QString password(QWidget* parent, const QString& target)
{
    if (passwordAnswer())
        return passwordAnswer()(target);
    bool ok = false;
    const QString given = QInputDialog::getText(
        parent, QStringLiteral("Kennwort"), QStringLiteral("Kennwort für das Quittungsbuch %1:").arg(target),
        QLineEdit::Password, QString(), &ok);
    // Cancel gives an empty string, and so does OK on an empty field, so the caller cannot tell
    // the two apart.
    return ok ? given : QString();
}

void setPasswordForTesting(std::function<QString(const QString&)> answer)
{
    passwordAnswer() = std::move(answer);
}

void setSaveFileNameForTesting(std::function<QString(const QString&, const QString&)> answer)
{
    fileAnswer() = std::move(answer);
}

void setHandlerForTesting(Handler h)
{
    handler() = std::move(h);
}

void setBeepForTesting(std::function<void()> b)
{
    beeper() = std::move(b);
}

// True only when the action finishes. EAbort ends quietly with false; an ERendalixError or any
// other std::exception shows the error box and also gives false. Exceptions of other types pass
// through.
bool guarded(QWidget* parent, const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const ERendalixError& e) {
        showError(parent, e.message());
    } catch (const std::exception& e) {
        showError(parent, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace Dialogs

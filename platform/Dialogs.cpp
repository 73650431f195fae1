#include "Dialogs.h"

#include "db/Errors.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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
} // namespace

QMessageBox::StandardButton show(QWidget* parent, const Request& request)
{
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
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    return text;
}

void showError(QWidget* parent, const QString& message)
{
    show(parent, {QApplication::applicationDisplayName().isEmpty() ? QApplication::applicationName()
                                                                   : QApplication::applicationDisplayName(),
                  errorText(message), QMessageBox::Critical, QMessageBox::Ok});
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

QString saveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    // A start in a folder that does not exist (no "Dokumente" on many
    // desktops) would open in the program's working folder: the home
    // folder instead.
    QString at = start;
    const QFileInfo info(start);
    if (!info.dir().exists())
        at = QDir::home().filePath(info.fileName());
    if (fileAnswer())
        return fileAnswer()(caption, at);
    return QFileDialog::getSaveFileName(parent, caption, at, filter);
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

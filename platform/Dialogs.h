#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// Message boxes, the system beep and the common error box, behind a seam that
// tests answer instead of a person.
namespace Dialogs
{

struct Request {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // The text can be selected and copied (an address to paste elsewhere).
    bool selectable = false;
};

using Handler = std::function<QMessageBox::StandardButton(const Request&)>;

// Shows a modal message box (or asks the test's handler) and returns the
// button that closed it.
QMessageBox::StandardButton show(QWidget* parent, const Request& request);

// The common error box: captioned with the application title, stop icon, OK;
// a full stop is appended when the message's last character sorts after ".".
void showError(QWidget* parent, const QString& message);
QString errorText(const QString& message);

// Information box with an information icon and OK.
void showInformation(QWidget* parent, const QString& caption, const QString& text, bool selectable = false);

// OK/Cancel question; true for OK.
bool confirm(QWidget* parent, const QString& caption, const QString& text);

void beep();

// Asks for the name of a file to write, starting at `start`; empty when the
// user cancels. With a `kind` see folderName().
QString saveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                     const QString& kind = {});

// Asks for a folder to write into, starting at `start`; empty when the
// user cancels. Tests answer it as they answer the file dialog.
// With a `kind` ("DATEV", "PDF") both start in the folder last chosen for
// that kind of file, kept in the settings file, where it still is.
QString folderName(QWidget* parent, const QString& caption, const QString& start, const QString& kind = {});

// Asks for the password of a book on a server, shown as dots; empty when
// the user cancels. `target` names the server and role, never a password.
QString password(QWidget* parent, const QString& target);
void setPasswordForTesting(std::function<QString(const QString& target)> answer);

// Tests: answer boxes and count beeps without showing anything.
void setHandlerForTesting(Handler handler);
void setBeepForTesting(std::function<void()> beep);
// Tests: answer the file dialog with a name (told the caption and start).
void setSaveFileNameForTesting(std::function<QString(const QString& caption, const QString& start)> answer);

// Starts counting the user's actions (a key or button pressed), so that
// one action reports one error however many steps of it fail alike. The
// application calls it once at start.
void countUserActions();

// Runs an action; an exception it throws ends in the common error box.
bool guarded(QWidget* parent, const std::function<void()>& action);

} // namespace Dialogs

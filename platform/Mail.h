#pragma once

#include <QString>
#include <functional>

class QObject;

// Opens the user's mail program with a new message carrying a file, through
// the desktop's "xdg-email". The answer comes later: `done(true)` once the
// mail program took the message, `done(false)` when none could be started
// (no xdg-email, or it found no mail program).
namespace Mail
{

void composeWithAttachment(const QString& subject, const QString& attachment, QObject* context,
                           std::function<void(bool started)> done);

} // namespace Mail

#include "Mail.h"

#include <QPointer>
#include <QProcess>

namespace Mail
{

void composeWithAttachment(const QString& subject, const QString& attachment, QObject* context,
                           std::function<void(bool)> done)
{
    // Not parented: xdg-email may become the mail program itself (it execs
    // it on some desktops), and a QProcess destroyed with the window or the
    // program would end the user's message. It deletes itself once it ends.
    auto* process = new QProcess;
    QPointer<QObject> guard(context);
    auto answered = std::make_shared<bool>(false);
    const auto answer = [guard, done, answered](bool ok) {
        if (*answered)
            return;
        *answered = true;
        if (guard && done)
            done(ok);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            answer(false);
            process->deleteLater();
        }
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer](int code, QProcess::ExitStatus status) {
                         answer(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    process->start(QStringLiteral("xdg-email"),
                   {QStringLiteral("--subject"), subject, QStringLiteral("--attach"), attachment});
}

} // namespace Mail

/*
 * Shows a topic of the HTML manual in a single help window that is reused across calls, or hands
 * the topic number to a test handler instead. The window is built on demand and deletes itself
 * when it is closed, which Escape also does. The topic number becomes both the URL fragment and
 * the anchor scrolled to. An installed manual file is preferred over the one built into the
 * resources.
 */
#include "Help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QShortcut>

#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace Help
{

namespace
{

std::function<void(int)>& handler()
{
    static std::function<void(int)> h;
    return h;
}

class THelpWindow : public QWidget
{
public:
    THelpWindow() : QWidget(nullptr, Qt::Window)
    {
        setObjectName(QStringLiteral("HelpWindow"));
        setWindowTitle(QStringLiteral("Rendalix – Hilfe"));
        setAttribute(Qt::WA_DeleteOnClose);
        resize(640, 560);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        browser = new QTextBrowser(this);
        browser->setObjectName(QStringLiteral("HelpBrowser"));
        browser->setOpenExternalLinks(true);
        layout->addWidget(browser);
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(escape, &QShortcut::activated, this, &QWidget::close);
    }
    QTextBrowser* browser;
};

} // namespace

void showTopic(QWidget* parent, int topic)
{
    if (handler()) {
        handler()(topic);
        return;
    }
    // The QPointer turns null once WA_DeleteOnClose has deleted a closed window, so the next call
    // builds a new one.
    static QPointer<THelpWindow> window;
    if (!window)
        window = new THelpWindow;
    Q_UNUSED(parent);
    // An installed help file (share/rendalix/help beside bin) comes before
    // the one built into the program.
    const QString installed =
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("../share/rendalix/help/") + QLatin1String(FileName));
    // canonicalFilePath() resolves the "../" in the path; without an installed file the copy
    // compiled into the resources is used.
    QUrl url = QFileInfo::exists(installed) ? QUrl::fromLocalFile(QFileInfo(installed).canonicalFilePath())
                                            : QUrl(QStringLiteral("qrc:/help/") + QLatin1String(FileName));
    // Topic 100 gives the URL fragment "100" and the anchor "100".
    url.setFragment(QString::number(topic));
    window->browser->setSource(url);
    window->browser->scrollToAnchor(QString::number(topic));
    // Together these bring an already open window to the front as well as showing a new one.
    window->show();
    window->raise();
    window->activateWindow();
}

void setHandlerForTesting(std::function<void(int)> h)
{
    handler() = std::move(h);
}

} // namespace Help

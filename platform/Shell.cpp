/*
 * Opens a target through QDesktopServices, or through the test opener when one is set; a target
 * that parses to no valid URL gives false.
 */
#include "Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace Shell
{

namespace
{
std::function<bool(const QString&)>& opener()
{
    static std::function<bool(const QString&)> o;
    return o;
}
} // namespace

bool open(const QString& target)
{
    if (opener())
        return opener()(target);
    const QUrl url(target, QUrl::TolerantMode);
    return url.isValid() && QDesktopServices::openUrl(url);
}

void setOpenerForTesting(std::function<bool(const QString&)> o)
{
    opener() = std::move(o);
}

} // namespace Shell

#pragma once

#include <QString>
#include <functional>

// Hands web and mail addresses to the desktop: its browser or mail program.
namespace Shell
{

// Opens the target ("Http://…", "Mailto:…") with the desktop's program for
// its scheme; false when none could be started.
bool open(const QString& target);

// Tests: receive the targets instead of the desktop.
void setOpenerForTesting(std::function<bool(const QString& target)> opener);

} // namespace Shell

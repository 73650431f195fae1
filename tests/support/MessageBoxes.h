#pragma once

#include "platform/Dialogs.h"

#include <QList>

namespace TestSupport
{

// Message boxes answered without a person, and kept for checking.
struct MessageBoxes {
    QList<Dialogs::Request> seen;
    QMessageBox::StandardButton answer = QMessageBox::Ok;

    void install()
    {
        Dialogs::setHandlerForTesting([this](const Dialogs::Request& r) {
            seen << r;
            return answer;
        });
    }
    void reset()
    {
        seen.clear();
        answer = QMessageBox::Ok;
    }
};

} // namespace TestSupport

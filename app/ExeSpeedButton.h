#pragma once

#include <QToolButton>

// A speed button that starts another program: ExeName with Parameter as its
// arguments, found beside this program or on the PATH, with or without the
// ".exe" ending.
class TExeSpeedButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TExeSpeedButton(QWidget* parent = nullptr);

    QString exeName;
    QString parameter;

    // The program's name as it is called here: without ".exe".
    QString programName() const;
    // Where the program was found; empty when nowhere.
    QString resolvedProgram() const;
    // Starts the program without waiting for it; false when it could not be
    // started.
    bool Click();
};

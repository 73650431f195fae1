#pragma once

#include <QApplication>

// The program's application object: German for the whole run, and the last
// catcher of errors that no handler caught.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Title, locale, font substitutions and Qt's German texts.
    static void configure(QApplication& app);
};

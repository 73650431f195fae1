#pragma once

#include <QObject>
#include <QString>
#include <functional>

// The pocket calculator component: shows the calculator dialog modally and
// keeps the accepted value and the memory between runs.
class TPocketCalculator : public QObject
{
    Q_OBJECT
public:
    explicit TPocketCalculator(QObject* parent = nullptr);

    bool BeepOnError = true;
    bool Ctl3D = true;
    int HelpContext = 0;
    int Precision = 15;
    QString Title = QStringLiteral("Calculator");
    double Value = 0;
    std::function<void(QObject* sender, QChar& key)> OnCalcKey;
    std::function<void(QObject* sender)> OnChange;
    std::function<void(QObject* sender)> OnDisplayChange;

    double memory() const { return m_memory; }

    // Shows the dialog modally; true when it was closed with OK.
    bool RunDialog();
    // Tests: told the dialog once it is made, before it is shown.
    static void setDialogHookForTesting(std::function<void(class TPocketCalculatorForm&)> hook);

private:
    double m_memory = 0;
};

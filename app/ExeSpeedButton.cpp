/*
 * A tool button that, when clicked, starts an external program named by exeName, with arguments
 * split from parameter. resolvedProgram tries the name with and without ".exe", first beside the
 * application and then on the search path. Click starts the program detached and reports whether
 * that worked.
 */
#include "ExeSpeedButton.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

TExeSpeedButton::TExeSpeedButton(QWidget* parent) : QToolButton(parent)
{
    connect(this, &QToolButton::clicked, this, [this] { Click(); });
}

QString TExeSpeedButton::programName() const
{
    // Strips the suffix in any letter case, e.g. "Tool.EXE" gives "Tool".
    return exeName.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) ? exeName.chopped(4) : exeName;
}

QString TExeSpeedButton::resolvedProgram() const
{
    if (exeName.isEmpty())
        return {};
    // Both spellings are tried, e.g. "calc" and "calc.exe", so one name can match a file with or
    // without the suffix.
    QStringList names{exeName};
    if (exeName.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        names << exeName.chopped(4);
    else
        names << exeName + QStringLiteral(".exe");
    for (const QString& name : names) {
        const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(name));
        if (beside.isFile() && beside.isExecutable())
            return beside.absoluteFilePath();
    }
    for (const QString& name : names) {
        const QString onPath = QStandardPaths::findExecutable(name);
        if (!onPath.isEmpty())
            return onPath;
    }
    return {};
}

bool TExeSpeedButton::Click()
{
    const QString program = resolvedProgram();
    if (program.isEmpty())
        return false;
    // An empty working directory lets the child inherit the caller's current one; false comes back
    // when no program was found or the start failed.
    return QProcess::startDetached(program, QProcess::splitCommand(parameter), QString());
}

#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>

namespace TestSupport
{

// The title a PDF file names itself with, as poppler's pdfinfo reads it;
// empty when pdfinfo is missing or cannot read the file.
inline QString pdfTitle(const QString& file)
{
    // Some tests narrow the PATH to stand-ins of their own.
    QString program = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(
            QStringLiteral("pdfinfo"), {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")});
    QProcess info;
    info.start(program, {file});
    if (!info.waitForFinished(30000))
        return {};
    static const QRegularExpression title(QStringLiteral("^Title:\\s*(.*)$"),
                                          QRegularExpression::MultilineOption);
    return title.match(QString::fromUtf8(info.readAllStandardOutput())).captured(1).trimmed();
}

} // namespace TestSupport

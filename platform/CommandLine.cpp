/*
 * Puts Qt's command-line parser into German by replacing its fixed English phrases, and reads a
 * password from the terminal with echo off. process() parses the application's arguments and may
 * end the process: exit status 1 after a German error with a pointer to --help, exit status 0
 * after printing the German help. addHelpOption() and process() share one static option object, so
 * process() only notices -h if that option was added.
 */
#include "CommandLine.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace CommandLine
{

namespace
{

// A function-local static, so the option added to the parser and the one process() tests with
// isSet() are the same object.
const QCommandLineOption& helpOption()
{
    static const QCommandLineOption option({QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("Zeigt diese Hilfe."));
    return option;
}

} // namespace

void addHelpOption(QCommandLineParser& parser)
{
    parser.addOption(helpOption());
}

// Only Qt's fixed headings are replaced; the option descriptions stay exactly as the program wrote
// them.
QString germanHelp(const QString& helpText)
{
    QString text = helpText;
    text.replace(QStringLiteral("Usage: "), QStringLiteral("Aufruf: "));
    text.replace(QStringLiteral("[options]"), QStringLiteral("[Optionen]"));
    text.replace(QStringLiteral("\nOptions:\n"), QStringLiteral("\nOptionen:\n"));
    text.replace(QStringLiteral("\nArguments:\n"), QStringLiteral("\nArgumente:\n"));
    return text;
}

QString germanError(const QString& errorText)
{
    // Each pattern must match the whole error text. The template's literal "\1" is replaced by the
    // first capture, so "Unknown option 'x'." becomes "Unbekannte Option 'x'.". A text that
    // matches no pattern is returned in English.
    static const struct {
        QRegularExpression english;
        QString german;
    } known[] = {
        {QRegularExpression(QStringLiteral("^Unknown option '(.*)'\\.$")),
         QStringLiteral("Unbekannte Option '\\1'.")},
        {QRegularExpression(QStringLiteral("^Unknown options: (.*)\\.$")),
         QStringLiteral("Unbekannte Optionen: \\1.")},
        {QRegularExpression(QStringLiteral("^Missing value after '(.*)'\\.$")),
         QStringLiteral("Nach '\\1' fehlt ein Wert.")},
        {QRegularExpression(QStringLiteral("^Unexpected value after '(.*)'\\.$")),
         QStringLiteral("'\\1' nimmt keinen Wert.")},
    };
    for (const auto& k : known) {
        const QRegularExpressionMatch m = k.english.match(errorText);
        if (m.hasMatch()) {
            QString german = k.german;
            return german.replace(QStringLiteral("\\1"), m.captured(1));
        }
    }
    return errorText;
}

QString askPassword(const QString& prompt)
{
    // With no terminal on standard input nothing is read, and the caller gets an empty string, the
    // same as an empty entry.
    if (!isatty(STDIN_FILENO))
        return {};
    QTextStream(stderr) << prompt << Qt::flush;
    termios before{};
    // If the terminal settings cannot be read, the password is still read but echoed; quiet also
    // decides whether settings are restored afterwards.
    const bool quiet = tcgetattr(STDIN_FILENO, &before) == 0;
    if (quiet) {
        termios hidden = before;
        hidden.c_lflag &= tcflag_t(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    QByteArray typed;
    // Reads bytes up to a newline or end of input; the newline is not kept.
    for (int c; (c = std::getchar()) != EOF && c != '\n';)
        typed += char(c);
    if (quiet)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    // With echo off, the user's Enter printed no newline, so one is written here to move later
    // output off the prompt line.
    QTextStream(stderr) << QLatin1Char('\n') << Qt::flush;
    const QString password = QString::fromUtf8(typed);
    typed.fill('\0');
    return password;
}

void process(QCommandLineParser& parser, const QCoreApplication& app)
{
    const QString name = QCoreApplication::applicationName();
    // parse() rather than QCommandLineParser::process(), so the error text can be translated
    // before it is printed.
    if (!parser.parse(app.arguments())) {
        QTextStream(stderr) << name << QStringLiteral(": ") << germanError(parser.errorText()) << '\n'
                            << QStringLiteral("Hilfe: ") << name << QStringLiteral(" --help") << Qt::endl;
        std::exit(1);
    }
    if (parser.isSet(helpOption())) {
        QTextStream(stdout) << germanHelp(parser.helpText()) << Qt::flush;
        std::exit(0);
    }
}

} // namespace CommandLine

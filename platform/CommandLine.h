#pragma once

#include <QCommandLineParser>

class QCoreApplication;

// The command-line programs speak German: their help ("Aufruf:",
// "Optionen:", "-h, --help") and the parser's errors ("Unbekannte Option
// 'x'."), which Qt writes in English.
namespace CommandLine
{

// Adds the German help option; call it instead of addHelpOption().
void addHelpOption(QCommandLineParser& parser);

// Parses the arguments as QCommandLineParser::process() does: the help and
// exit status 0 for -h, a German error and exit status 1 for a wrong call.
void process(QCommandLineParser& parser, const QCoreApplication& app);

// Asks for a password on the terminal without showing what is typed;
// empty when there is no terminal or nothing was typed.
QString askPassword(const QString& prompt);

// The parser's help and error texts in German.
QString germanHelp(const QString& helpText);
QString germanError(const QString& errorText);

} // namespace CommandLine

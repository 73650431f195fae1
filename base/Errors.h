#pragma once

#include <QString>
#include <exception>

// The one exception hierarchy of the program. Every failure that reaches the
// user carries its German message; the application's event dispatch shows it
// in the common error box and carries on.
class ERendalixError : public std::exception
{
public:
    explicit ERendalixError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Failures of the table engine: files, states, posting. `code` is SQLite's
// result code when SQLite reported the failure, else 0.
class EDatabaseError : public ERendalixError
{
public:
    explicit EDatabaseError(QString message, int code = 0) : ERendalixError(std::move(message)), m_code(code)
    {
    }
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// A text that does not convert to a number or a date.
class EConvertError : public ERendalixError
{
public:
    using ERendalixError::ERendalixError;
};

// Arithmetic overflow of the amount calculation.
class EOverflow : public ERendalixError
{
public:
    using ERendalixError::ERendalixError;
};

// The silent stop of an operation the user ended (a list print stopped in
// its preview). It unwinds like any failure but is never shown.
class EAbort : public ERendalixError
{
public:
    EAbort() : ERendalixError(QStringLiteral("Operation abgebrochen")) {}
};

// Failures of the list print: a refused mapping, a rich text line that
// cannot be inserted.
class EListPrintError : public ERendalixError
{
public:
    using ERendalixError::ERendalixError;
};

// A command refused while long-running work (a list, an export) is under
// way; the message says what runs.
class EBusy : public ERendalixError
{
public:
    using ERendalixError::ERendalixError;
};

// An export that cannot be made as asked: a period that is none, receipts
// that stop it, settings that are wrong. Nothing was written.
class EExportError : public ERendalixError
{
public:
    using ERendalixError::ERendalixError;
};

// A file or folder that cannot be created, written or put in place, or a
// target that is refused (a link, a folder of other files). What was
// there before stays as it was.
class EFileError : public ERendalixError
{
public:
    using ERendalixError::ERendalixError;
};

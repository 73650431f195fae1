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

// Failures of the table engine: files, states, posting.
class EDatabaseError : public ERendalixError
{
public:
    using ERendalixError::ERendalixError;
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

#pragma once

#include "PlatformExport.h"

#include <QString>
#include <stdexcept>

// An error a handler can raise; its text is what the standard error report shows.
class KX_PLATFORM_EXPORT Exception : public std::runtime_error
{
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), m_text(message)
    {
    }
    const QString& Message() const { return m_text; }

private:
    QString m_text;
};

// A text that is not a number.
class KX_PLATFORM_EXPORT EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// A cast of an object to a class it is not.
class KX_PLATFORM_EXPORT EInvalidCast : public Exception
{
public:
    EInvalidCast() : Exception(QStringLiteral("Invalid class typecast")) {}
};

// A system resource (such as a timer) that could not be had.
class KX_PLATFORM_EXPORT EOutOfResources : public Exception
{
public:
    using Exception::Exception;
};

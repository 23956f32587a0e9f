// The error types every layer throws: a user-facing sentence, a decoding failure, and quiet cancellation.
#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace tandro {

// A failure a user can meet. The message is a complete sentence, ready to show as it stands.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &sentence)
        : std::runtime_error(sentence.toStdString())
    {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A value from outside (a row, a reply, a file) that does not have the shape its record requires. `key` names the
// field that failed when there is one.
class DecodeError : public AppError
{
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    DecodeError(Kind kind, const QString &key, const QString &sentence)
        : AppError(sentence)
        , m_kind(kind)
        , m_key(key)
    {}
    explicit DecodeError(const QString &sentence)
        : DecodeError(Kind::dataCorrupted, QString(), sentence)
    {}

    Kind kind() const { return m_kind; }
    QString key() const { return m_key; }

private:
    Kind m_kind;
    QString m_key;
};

// Work stopped because its owner cancelled it. Deliberately not an AppError: handlers that show errors catch this
// first and stop quietly.
class CancelledError final : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled"; }
};

} // namespace tandro

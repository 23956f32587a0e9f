// A refused REST request or procedure call: PostgreSQL's or PostgREST's error code, the HTTP status it maps to,
// and the message, details and hint of the answer body.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <stdexcept>

namespace tandro::service {

// Carries a refusal as an exception, so nested code can stop at any depth with one throw. The
// builders in namespace rest fix the status, code and text of common cases and return the error by
// value; the caller writes the throw. body() turns the fields into the JSON answer, while status
// stays outside it for the HTTP response.
class RestError : public std::runtime_error
{
public:
    // The base is built before the members, so what() holds its own UTF-8 copy before message is
    // moved from.
    RestError(int status, QString code, QString message, QJsonValue details = QJsonValue::Null,
              QJsonValue hint = QJsonValue::Null)
        : std::runtime_error(message.toStdString())
        , status(status)
        , code(std::move(code))
        , message(std::move(message))
        , details(std::move(details))
        , hint(std::move(hint))
    {}

    // Unset details and hint appear as JSON null, so each error has the same four keys.
    QJsonObject body() const
    {
        return QJsonObject{{QStringLiteral("code"), code},
                           {QStringLiteral("message"), message},
                           {QStringLiteral("details"), details},
                           {QStringLiteral("hint"), hint}};
    }

    int status;
    QString code;
    QString message;
    QJsonValue details;
    QJsonValue hint;
};

namespace rest {

// The usual refusals, with PostgreSQL's texts.
inline RestError unknownColumn(const QString &table, const QString &column)
{
    return RestError(400, QStringLiteral("42703"), QStringLiteral("column %1.%2 does not exist").arg(table, column));
}

inline RestError invalidInput(const QString &type, const QString &value)
{
    // The prefix test also covers longer names such as "timestamp with time zone"; a type like
    // "uuid" gets 22P02.
    const bool dateLike = type.startsWith(u"timestamp") || type == u"date";
    return RestError(400, dateLike ? QStringLiteral("22007") : QStringLiteral("22P02"),
                     QStringLiteral("invalid input syntax for type %1: \"%2\"").arg(type, value));
}

inline RestError notNull(const QString &table, const QString &column)
{
    return RestError(400, QStringLiteral("23502"),
                     QStringLiteral("null value in column \"%1\" of relation \"%2\" violates not-null constraint")
                         .arg(column, table));
}

inline RestError checkViolation(const QString &table, const QString &constraint, const QString &details)
{
    return RestError(
        400, QStringLiteral("23514"),
        QStringLiteral("new row for relation \"%1\" violates check constraint \"%2\"").arg(table, constraint), details);
}

inline RestError rowSecurity(const QString &table, bool anonymous)
{
    // 401 asks for credentials, so it goes to anonymous callers; a known caller gets 403 with the
    // same code.
    return RestError(anonymous ? 401 : 403, QStringLiteral("42501"),
                     QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(table));
}

inline RestError permissionDenied(const QString &table, bool anonymous)
{
    return RestError(anonymous ? 401 : 403, QStringLiteral("42501"),
                     QStringLiteral("permission denied for table %1").arg(table));
}

inline RestError duplicate(const QString &constraint, const QString &details)
{
    return RestError(409, QStringLiteral("23505"),
                     QStringLiteral("duplicate key value violates unique constraint \"%1\"").arg(constraint), details);
}

inline RestError parse(const QString &message, const QString &details = QString())
{
    // Empty details become JSON null here, whereas checkViolation and duplicate pass them on as an
    // empty string.
    return RestError(400, QStringLiteral("PGRST100"), message,
                     details.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(details));
}

} // namespace rest
} // namespace tandro::service

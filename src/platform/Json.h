// Readers of JSON object fields that tell a missing key, an explicit null and a value of the wrong type apart.
//
// Strict readers throw DecodeError naming the key: `required*` on missing, null or wrong type; `optional*` give
// nothing for missing or null and throw on a wrong type. Lenient readers (`lenient*`) never throw: anything but a
// value of the right type gives the fallback (or nothing).
#pragma once

#include "platform/EnumWords.h"
#include "platform/Errors.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro::json {

enum class Presence { missing, null, present };

Presence presence(const QJsonObject &object, QLatin1StringView key);
// Present and not null.
bool hasValue(const QJsonObject &object, QLatin1StringView key);

// The sentences of the strict readers' failures.
DecodeError keyNotFound(QLatin1StringView key);
DecodeError valueNotFound(QLatin1StringView key);
DecodeError typeMismatch(QLatin1StringView key, QLatin1StringView expected);
DecodeError dataCorrupted(QLatin1StringView key, const QString &sentence);
// Data-corrupted failures of a text that is no UUID, and of a word outside its enumeration's table.
DecodeError invalidUuid(QLatin1StringView key);
DecodeError invalidWord(QLatin1StringView key, const QString &word);

// The value of a key that must be present and not null.
QJsonValue requiredValue(const QJsonObject &object, QLatin1StringView key);

QString requiredString(const QJsonObject &object, QLatin1StringView key);
std::optional<QString> optionalString(const QJsonObject &object, QLatin1StringView key);
bool requiredBool(const QJsonObject &object, QLatin1StringView key);
std::optional<bool> optionalBool(const QJsonObject &object, QLatin1StringView key);
double requiredDouble(const QJsonObject &object, QLatin1StringView key);
std::optional<double> optionalDouble(const QJsonObject &object, QLatin1StringView key);
// Integers must be whole JSON numbers within 64 bits ("3.5" or "3" as text are type mismatches).
qint64 requiredInt(const QJsonObject &object, QLatin1StringView key);
std::optional<qint64> optionalInt(const QJsonObject &object, QLatin1StringView key);
// UUIDs in 36-character text of either case; any other text is a data-corrupted failure.
QUuid requiredUuid(const QJsonObject &object, QLatin1StringView key);
std::optional<QUuid> optionalUuid(const QJsonObject &object, QLatin1StringView key);
QJsonObject requiredObject(const QJsonObject &object, QLatin1StringView key);
std::optional<QJsonObject> optionalObject(const QJsonObject &object, QLatin1StringView key);
QJsonArray requiredArray(const QJsonObject &object, QLatin1StringView key);
std::optional<QJsonArray> optionalArray(const QJsonObject &object, QLatin1StringView key);

// A word of an enumeration's table: read as a required or optional string, then a word outside the table fails with
// invalidWord.
template <typename Enum, std::size_t Count>
Enum requiredWord(const QJsonObject &object, QLatin1StringView key, const EnumWords<Enum, Count> &words)
{
    const QString word = requiredString(object, key);
    if (const std::optional<Enum> value = words.fromWord(word)) {
        return *value;
    }
    throw invalidWord(key, word);
}

template <typename Enum, std::size_t Count>
std::optional<Enum> optionalWord(const QJsonObject &object, QLatin1StringView key, const EnumWords<Enum, Count> &words)
{
    const std::optional<QString> word = optionalString(object, key);
    if (!word) {
        return std::nullopt;
    }
    if (const std::optional<Enum> value = words.fromWord(*word)) {
        return value;
    }
    throw invalidWord(key, *word);
}

// A word read leniently inside a list-side row: missing, null or a text outside the table give nothing; a value
// that is not text still fails (type mismatch).
template <typename Enum, std::size_t Count>
std::optional<Enum> lenientWord(const QJsonObject &object, QLatin1StringView key, const EnumWords<Enum, Count> &words)
{
    const std::optional<QString> word = optionalString(object, key);
    return word ? words.fromWord(*word) : std::nullopt;
}

std::optional<QString> lenientString(const QJsonObject &object, QLatin1StringView key);
QString lenientString(const QJsonObject &object, QLatin1StringView key, const QString &fallback);
std::optional<bool> lenientBool(const QJsonObject &object, QLatin1StringView key);
bool lenientBool(const QJsonObject &object, QLatin1StringView key, bool fallback);
std::optional<double> lenientDouble(const QJsonObject &object, QLatin1StringView key);
std::optional<qint64> lenientInt(const QJsonObject &object, QLatin1StringView key);
qint64 lenientInt(const QJsonObject &object, QLatin1StringView key, qint64 fallback);
std::optional<QUuid> lenientUuid(const QJsonObject &object, QLatin1StringView key);
std::optional<QJsonObject> lenientObject(const QJsonObject &object, QLatin1StringView key);
std::optional<QJsonArray> lenientArray(const QJsonObject &object, QLatin1StringView key);
// The elements of an array that are objects, when every element is one; nothing otherwise.
std::optional<QList<QJsonObject>> lenientObjectList(const QJsonObject &object, QLatin1StringView key);

// Writing: a value, or an explicit null when there is none (for partial updates that must clear a column).
QJsonValue valueOrNull(const std::optional<QString> &value);
QJsonValue valueOrNull(const std::optional<double> &value);
QJsonValue valueOrNull(const std::optional<qint64> &value);
QJsonValue valueOrNull(const std::optional<bool> &value);
QJsonValue valueOrNull(const std::optional<QUuid> &value); // as uuidText (upper case)
// Sets the key only when the value is present (absent optional values are left out).
void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<QString> &value);
void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<double> &value);
void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<qint64> &value);
void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<bool> &value);
void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<QUuid> &value);

// Parses a whole JSON document that must be an object; throws DecodeError with `what` naming the document.
QJsonObject parseObject(const QByteArray &bytes);
QJsonArray parseArray(const QByteArray &bytes);
// Compact UTF-8 text of an object or array.
QByteArray compact(const QJsonObject &object);
QByteArray compact(const QJsonArray &array);

} // namespace tandro::json

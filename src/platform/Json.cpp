// Strict and lenient JSON field readers.
#include "platform/Json.h"

#include "platform/Text.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace tandro::json {
namespace {

// Reads typed fields out of JSON objects, builds the errors for bad ones, writes optional values
// back and converts whole documents to and from bytes. The strict and lenient readers share one
// set of converters (asString, asInt and so on), which answer nothing for a wrong type: the strict
// templates turn that into a thrown type mismatch, the lenient one passes it on. UUIDs are read as
// strings first and parsed after that. Nothing is kept between calls.
QString keyText(QLatin1StringView key)
{
    return QString(key);
}

// 2^63 is the first double outside qint64; integral doubles below it convert exactly.
constexpr double Int64Limit = 9223372036854775808.0;

// Takes a number only when it is whole: 3.0 reads as 3, while 3.5 gives nothing instead of being
// rounded.
std::optional<qint64> asInt(const QJsonValue &value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The range has to be checked before the cast, because casting a double outside qint64 is
    // undefined. The limits are uneven on purpose: -2^63 is a valid qint64, 2^63 is not.
    if (!std::isfinite(number) || std::floor(number) != number || number >= Int64Limit || number < -Int64Limit) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

// The converter must return std::optional<T>, with nothing meaning a wrong type. Callers name T
// themselves, as it cannot be deduced from the arguments.
template <typename T, typename Convert>
std::optional<T> strictOptional(const QJsonObject &object, QLatin1StringView key, QLatin1StringView expected,
                                Convert convert)
{
    const auto it = object.constFind(key);
    // Missing and null end here, before the conversion, so an empty result further down can only
    // mean a wrong type.
    if (it == object.constEnd() || it->isNull()) {
        return std::nullopt;
    }
    std::optional<T> converted = convert(*it);
    if (!converted) {
        throw typeMismatch(key, expected);
    }
    return converted;
}

// requiredValue throws for a missing key or a null, which leaves the wrong type as the one failure
// to report here.
template <typename T, typename Convert>
T strictRequired(const QJsonObject &object, QLatin1StringView key, QLatin1StringView expected, Convert convert)
{
    const QJsonValue value = requiredValue(object, key);
    std::optional<T> converted = convert(value);
    if (!converted) {
        throw typeMismatch(key, expected);
    }
    return *converted;
}

// Null needs no test of its own: it is none of the types the converters accept, so it ends as
// nothing, like a wrong type.
template <typename T, typename Convert>
std::optional<T> lenient(const QJsonObject &object, QLatin1StringView key, Convert convert)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        return std::nullopt;
    }
    return convert(*it);
}

// The type is tested first because toString() gives an empty string for other types, which would
// look like a real value. Nothing is coerced: the number 3 does not become "3". The converters
// below follow the same pattern.
std::optional<QString> asString(const QJsonValue &value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}
std::optional<bool> asBool(const QJsonValue &value)
{
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}
std::optional<double> asDouble(const QJsonValue &value)
{
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}
std::optional<QJsonObject> asObject(const QJsonValue &value)
{
    return value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt;
}
std::optional<QJsonArray> asArray(const QJsonValue &value)
{
    return value.isArray() ? std::optional<QJsonArray>(value.toArray()) : std::nullopt;
}

// Shared by the required and optional readers, so both report a malformed UUID with the same
// error.
QUuid uuidOrThrow(QLatin1StringView key, const QString &text)
{
    const std::optional<QUuid> uuid = parseUuid(text);
    if (!uuid) {
        throw invalidUuid(key);
    }
    return *uuid;
}

} // namespace

Presence presence(const QJsonObject &object, QLatin1StringView key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        return Presence::missing;
    }
    return it->isNull() ? Presence::null : Presence::present;
}

// An empty string, 0, false or an empty array counts as a value; only a missing key or a null does
// not.
bool hasValue(const QJsonObject &object, QLatin1StringView key)
{
    return presence(object, key) == Presence::present;
}

// This and the builders below only return the error; the caller throws it. The key is stored in
// the error as well as in the sentence, so a handler can read it without parsing text.
DecodeError keyNotFound(QLatin1StringView key)
{
    return DecodeError(DecodeError::Kind::keyNotFound, keyText(key),
                       QStringLiteral("No value associated with key \"%1\".").arg(keyText(key)));
}

DecodeError valueNotFound(QLatin1StringView key)
{
    return DecodeError(DecodeError::Kind::valueNotFound, keyText(key),
                       QStringLiteral("Expected a value for key \"%1\" but found null.").arg(keyText(key)));
}

DecodeError typeMismatch(QLatin1StringView key, QLatin1StringView expected)
{
    return DecodeError(DecodeError::Kind::typeMismatch, keyText(key),
                       QStringLiteral("Expected %1 for key \"%2\".").arg(QString(expected), keyText(key)));
}

// For values of the right JSON type whose content is unusable. The sentence is taken as given, so
// the key reaches a handler through key() unless the caller also writes it into the text.
DecodeError dataCorrupted(QLatin1StringView key, const QString &sentence)
{
    return DecodeError(DecodeError::Kind::dataCorrupted, keyText(key), sentence);
}

DecodeError invalidUuid(QLatin1StringView key)
{
    return dataCorrupted(key, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
}

// The rejected word is quoted in the sentence, unlike the text of a bad UUID.
DecodeError invalidWord(QLatin1StringView key, const QString &word)
{
    return dataCorrupted(key, QStringLiteral("Cannot initialize from invalid value %1.").arg(word));
}

QJsonValue requiredValue(const QJsonObject &object, QLatin1StringView key)
{
    const auto it = object.constFind(key);
    // The end test must come first, since an end iterator may not be dereferenced.
    if (it == object.constEnd()) {
        throw keyNotFound(key);
    }
    if (it->isNull()) {
        throw valueNotFound(key);
    }
    return *it;
}

QString requiredString(const QJsonObject &object, QLatin1StringView key)
{
    // The expected type is worded to fit the sentence of typeMismatch: for the key "name" it
    // reads: Expected a string for key "name".
    return strictRequired<QString>(object, key, QLatin1StringView("a string"), asString);
}

std::optional<QString> optionalString(const QJsonObject &object, QLatin1StringView key)
{
    return strictOptional<QString>(object, key, QLatin1StringView("a string"), asString);
}

bool requiredBool(const QJsonObject &object, QLatin1StringView key)
{
    return strictRequired<bool>(object, key, QLatin1StringView("a boolean"), asBool);
}

// Only true and false pass; 0, 1 or the text "true" throw, and do not count as absent.
std::optional<bool> optionalBool(const QJsonObject &object, QLatin1StringView key)
{
    return strictOptional<bool>(object, key, QLatin1StringView("a boolean"), asBool);
}

// Whole numbers pass too, because JSON has a single number type.
double requiredDouble(const QJsonObject &object, QLatin1StringView key)
{
    return strictRequired<double>(object, key, QLatin1StringView("a number"), asDouble);
}

std::optional<double> optionalDouble(const QJsonObject &object, QLatin1StringView key)
{
    return strictOptional<double>(object, key, QLatin1StringView("a number"), asDouble);
}

// A number with a fraction or beyond 64 bits is reported as a type mismatch, the same as a string
// would be.
qint64 requiredInt(const QJsonObject &object, QLatin1StringView key)
{
    return strictRequired<qint64>(object, key, QLatin1StringView("a whole number"), asInt);
}

std::optional<qint64> optionalInt(const QJsonObject &object, QLatin1StringView key)
{
    return strictOptional<qint64>(object, key, QLatin1StringView("a whole number"), asInt);
}

// Fails in two ways: a value that is no string is a type mismatch from requiredString, a string
// that is no UUID is data-corrupted.
QUuid requiredUuid(const QJsonObject &object, QLatin1StringView key)
{
    return uuidOrThrow(key, requiredString(object, key));
}

// Optional covers only a missing key or a null. Text that is present but malformed still throws;
// lenientUuid is the reader that ignores it.
std::optional<QUuid> optionalUuid(const QJsonObject &object, QLatin1StringView key)
{
    const std::optional<QString> text = optionalString(object, key);
    if (!text) {
        return std::nullopt;
    }
    return uuidOrThrow(key, *text);
}

QJsonObject requiredObject(const QJsonObject &object, QLatin1StringView key)
{
    return strictRequired<QJsonObject>(object, key, QLatin1StringView("an object"), asObject);
}

std::optional<QJsonObject> optionalObject(const QJsonObject &object, QLatin1StringView key)
{
    return strictOptional<QJsonObject>(object, key, QLatin1StringView("an object"), asObject);
}

QJsonArray requiredArray(const QJsonObject &object, QLatin1StringView key)
{
    return strictRequired<QJsonArray>(object, key, QLatin1StringView("an array"), asArray);
}

// An empty array comes back as an empty array, so callers can tell it from a missing one.
std::optional<QJsonArray> optionalArray(const QJsonObject &object, QLatin1StringView key)
{
    return strictOptional<QJsonArray>(object, key, QLatin1StringView("an array"), asArray);
}

std::optional<QString> lenientString(const QJsonObject &object, QLatin1StringView key)
{
    return lenient<QString>(object, key, asString);
}

// The fallback also replaces a null and a value of another type, but an empty string in the object
// is kept.
QString lenientString(const QJsonObject &object, QLatin1StringView key, const QString &fallback)
{
    return lenientString(object, key).value_or(fallback);
}

std::optional<bool> lenientBool(const QJsonObject &object, QLatin1StringView key)
{
    return lenient<bool>(object, key, asBool);
}

bool lenientBool(const QJsonObject &object, QLatin1StringView key, bool fallback)
{
    return lenientBool(object, key).value_or(fallback);
}

std::optional<double> lenientDouble(const QJsonObject &object, QLatin1StringView key)
{
    return lenient<double>(object, key, asDouble);
}

// Uses the same whole-number test as the strict reader, so 3.5 gives nothing, or the fallback in
// the overload below, and is not truncated.
std::optional<qint64> lenientInt(const QJsonObject &object, QLatin1StringView key)
{
    return lenient<qint64>(object, key, asInt);
}

qint64 lenientInt(const QJsonObject &object, QLatin1StringView key, qint64 fallback)
{
    return lenientInt(object, key).value_or(fallback);
}

// A missing key, a value that is no string and a malformed UUID all give the same empty result; a
// caller who must tell them apart needs optionalUuid.
std::optional<QUuid> lenientUuid(const QJsonObject &object, QLatin1StringView key)
{
    const std::optional<QString> text = lenientString(object, key);
    return text ? parseUuid(*text) : std::nullopt;
}

std::optional<QJsonObject> lenientObject(const QJsonObject &object, QLatin1StringView key)
{
    return lenient<QJsonObject>(object, key, asObject);
}

std::optional<QJsonArray> lenientArray(const QJsonObject &object, QLatin1StringView key)
{
    return lenient<QJsonArray>(object, key, asArray);
}

// An empty array gives an empty list, which is different from the nothing returned for a missing
// key or a value that is no array.
std::optional<QList<QJsonObject>> lenientObjectList(const QJsonObject &object, QLatin1StringView key)
{
    const std::optional<QJsonArray> array = lenientArray(object, key);
    if (!array) {
        return std::nullopt;
    }
    QList<QJsonObject> result;
    result.reserve(array->size());
    for (const QJsonValue &value : *array) {
        // One element of another type discards the whole list, including objects already
        // collected: [{}, 1] gives nothing, not a list of one.
        if (!value.isObject()) {
            return std::nullopt;
        }
        result.append(value.toObject());
    }
    return result;
}

// Only absence becomes null; an empty string is written as "". A bare std::nullopt does not
// compile here, since it fits all the overloads equally, so pass a typed optional.
QJsonValue valueOrNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue valueOrNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue valueOrNull(const std::optional<qint64> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue valueOrNull(const std::optional<bool> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// JSON has no UUID type, so the value travels as text, in the form that uuidText gives.
QJsonValue valueOrNull(const std::optional<QUuid> &value)
{
    return value ? QJsonValue(uuidText(*value)) : QJsonValue(QJsonValue::Null);
}

// An absent value leaves the object as it was: a key set earlier keeps its old value and is not
// removed. A present value overwrites it. Use valueOrNull where the receiver must see an explicit
// null.
void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<QString> &value)
{
    if (value) {
        object.insert(key, *value);
    }
}

void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<double> &value)
{
    if (value) {
        object.insert(key, *value);
    }
}

void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<qint64> &value)
{
    if (value) {
        object.insert(key, *value);
    }
}

void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<bool> &value)
{
    if (value) {
        object.insert(key, *value);
    }
}

void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<QUuid> &value)
{
    if (value) {
        object.insert(key, uuidText(*value));
    }
}

namespace {

QJsonDocument parseDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // fromJson reports failure through the error argument and returns a null document. Testing the
    // error first keeps broken JSON apart from valid JSON with the wrong root, which the callers
    // report.
    if (error.error != QJsonParseError::NoError) {
        throw DecodeError(QStringLiteral("The data isn't valid JSON: %1.").arg(error.errorString()));
    }
    return document;
}

} // namespace

// Both failures here are data-corrupted errors with an empty key, since they concern the document
// and not a field.
QJsonObject parseObject(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isObject()) {
        throw DecodeError(QStringLiteral("Expected a JSON object."));
    }
    return document.object();
}

QJsonArray parseArray(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isArray()) {
        throw DecodeError(QStringLiteral("Expected a JSON array."));
    }
    return document.array();
}

// QJsonObject keeps its keys sorted, so they are written in that order and not in the order of
// insertion.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace tandro::json

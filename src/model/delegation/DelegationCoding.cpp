// Shared coding helpers of the delegation records.
#include "model/delegation/DelegationCoding.h"

#include "platform/Text.h"

#include <QJsonArray>
#include <QJsonValue>

namespace tandro::coding {
namespace {

// Trims horizontal white space and converts parameter maps and text lists between JSON and Qt
// types. Each reader fills a local container and returns it only when every value is a text. The
// strict readers throw at the first other value, while lenientParams gives up with an empty map.
// Reading does not trim names or values.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    // Stops at begin, so a text of blanks only, such as three spaces, has begin and end both at 3
    // and gives an empty result.
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin).toString();
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

ParamMap requiredParams(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonObject params = json::requiredObject(object, key);
    ParamMap result;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        if (!it.value().isString()) {
            throw json::typeMismatch(key, QLatin1StringView("an object of strings"));
        }
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

ParamMap lenientParams(const QJsonObject &object, QLatin1StringView key)
{
    const std::optional<QJsonObject> params = json::lenientObject(object, key);
    if (!params) {
        return {};
    }
    ParamMap result;
    for (auto it = params->constBegin(); it != params->constEnd(); ++it) {
        // One bad value drops the whole map rather than its pair: {"a": "1", "b": 2} gives an
        // empty map, not a = 1.
        if (!it.value().isString()) {
            return {};
        }
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

QJsonObject paramsToJson(const ParamMap &params)
{
    QJsonObject object;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

QList<QString> requiredStringList(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonArray array = json::requiredArray(object, key);
    QList<QString> result;
    result.reserve(array.size());
    for (const QJsonValue &value : array) {
        // QJsonValue::toString gives an empty text for other types, so without this check a number
        // would silently become "".
        if (!value.isString()) {
            throw json::typeMismatch(key, QLatin1StringView("an array of strings"));
        }
        result.append(value.toString());
    }
    return result;
}

} // namespace tandro::coding

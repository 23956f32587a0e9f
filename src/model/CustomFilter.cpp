// Custom filters: JSON form and hashing.
#include "model/CustomFilter.h"

#include "model/BackendDates.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QHashFunctions>

namespace tandro {
namespace {

// Converts a saved filter between its JSON row and its struct, and hashes it in agreement with
// operator==. Decoding and encoding use the same seven keys, with the query nested as an object of
// its own, so what toJson writes is what fromJson asks for. The patch writes just the three
// editable values and leaves id, owner and timestamps out.
constexpr QLatin1StringView KeyQuery("query");

} // namespace

CustomFilter CustomFilter::fromJson(const QJsonObject &json)
{
    CustomFilter filter;
    filter.id = json::requiredUuid(json, KeyId);
    filter.name = json::requiredString(json, KeyName);
    // The query must be present as an object, even though its own decoder tolerates missing keys
    // inside it.
    filter.query = TaskQuery::fromJson(json::requiredObject(json, KeyQuery));
    filter.position = json::requiredDouble(json, KeyPosition);
    filter.userId = json::requiredUuid(json, KeyUserId);
    filter.createdAt = requiredTimestamp(json, KeyCreatedAt);
    filter.updatedAt = requiredTimestamp(json, KeyUpdatedAt);
    return filter;
}

QJsonObject CustomFilter::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyName, name);
    json.insert(KeyQuery, query.toJson());
    json.insert(KeyPosition, position);
    json.insert(KeyUserId, uuidText(userId));
    json.insert(KeyCreatedAt, encodeBackendDate(createdAt));
    json.insert(KeyUpdatedAt, encodeBackendDate(updatedAt));
    return json;
}

size_t qHash(const CustomFilter &filter, size_t seed)
{
    // +0 and -0 compare equal, so they must hash alike.
    const double position = filter.position == 0 ? 0.0 : filter.position;
    // Timestamps are hashed as milliseconds since the epoch because QDateTime compares moments:
    // one moment expressed in two zones is equal and must hash alike.
    return qHashMulti(seed, filter.id, filter.userId, filter.name, filter.query, position,
                      filter.createdAt.toMSecsSinceEpoch(), filter.updatedAt.toMSecsSinceEpoch());
}

QJsonObject CustomFilterPatch::toJson() const
{
    QJsonObject json;
    json.insert(KeyName, name);
    json.insert(KeyQuery, query.toJson());
    json.insert(KeyPosition, position);
    return json;
}

} // namespace tandro

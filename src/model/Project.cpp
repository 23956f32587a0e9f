// Projects: JSON form, equality and display colour.
#include "model/Project.h"

#include "model/BackendDates.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QHashFunctions>

namespace tandro {
namespace {

// Carries a project between its JSON row and its struct, hashes it and picks the colour it is
// drawn in. The colour stays the row's own text through decoding and encoding; displayColor alone
// interprets it, on each call, so an unfamiliar colour name does not stop a row from loading.
// ProjectPatch leaves out the id, owner and timestamps.
constexpr QLatin1StringView KeyColor("color");

} // namespace

ProjectColor Project::displayColor() const
{
    // "teal" gives teal, while "Teal" finds no word and is drawn gray; the stored text is not
    // changed.
    return projectColorFromWord(color).value_or(ProjectColor::gray);
}

Project Project::fromJson(const QJsonObject &json)
{
    Project project;
    project.id = json::requiredUuid(json, KeyId);
    project.name = json::requiredString(json, KeyName);
    project.color = json::requiredString(json, KeyColor);
    project.position = json::requiredDouble(json, KeyPosition);
    project.userId = json::requiredUuid(json, KeyUserId);
    project.createdAt = requiredTimestamp(json, KeyCreatedAt);
    project.updatedAt = requiredTimestamp(json, KeyUpdatedAt);
    return project;
}

QJsonObject Project::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyName, name);
    json.insert(KeyColor, color);
    json.insert(KeyPosition, position);
    json.insert(KeyUserId, uuidText(userId));
    json.insert(KeyCreatedAt, encodeBackendDate(createdAt));
    json.insert(KeyUpdatedAt, encodeBackendDate(updatedAt));
    return json;
}

size_t qHash(const Project &project, size_t seed)
{
    // +0 and -0 compare equal, so they must hash alike.
    const double position = project.position == 0 ? 0.0 : project.position;
    // The colour is hashed as text, as operator== compares it: "gray" and "Gray" look the same on
    // screen but are different projects. Timestamps go in as milliseconds because QDateTime
    // equality compares moments, whatever zone they are expressed in.
    return qHashMulti(seed, project.id, project.userId, project.name, project.color, position,
                      project.createdAt.toMSecsSinceEpoch(), project.updatedAt.toMSecsSinceEpoch());
}

QJsonObject ProjectPatch::toJson() const
{
    QJsonObject json;
    json.insert(KeyName, name);
    json.insert(KeyColor, color);
    json.insert(KeyPosition, position);
    return json;
}

} // namespace tandro

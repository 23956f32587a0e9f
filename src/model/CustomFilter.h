// A list the user saved under a name: a row of the backend table "custom_filters", and the patch that edits one.
#pragma once

#include "model/TaskQuery.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace tandro {

// Decoding requires all seven keys; "query" is read by the query's own decoder (lenient about missing keys, strict
// about present values). Any failure throws DecodeError for the whole filter. Encoding writes all seven keys.
struct CustomFilter
{
    QUuid id;
    QUuid userId;
    QString name;
    TaskQuery query;
    double position = 0;
    QDateTime createdAt;
    QDateTime updatedAt;

    // `position` compares as a number: a NaN equals nothing.
    bool operator==(const CustomFilter &) const = default;

    static CustomFilter fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

size_t qHash(const CustomFilter &filter, size_t seed = 0);

// The editable part of a custom filter; always writes "name", "query" and "position". Never decoded.
struct CustomFilterPatch
{
    QString name;
    TaskQuery query;
    double position = 0;

    bool operator==(const CustomFilterPatch &) const = default;

    QJsonObject toJson() const;
};

} // namespace tandro

// A project: a row of the backend table "projects", the patch that edits one, and the ten colour names a project
// can carry.
#pragma once

#include "platform/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

enum class ProjectColor { gray, red, orange, yellow, green, teal, blue, indigo, purple, pink };

inline constexpr EnumWords<ProjectColor, 10> ProjectColorWords{{{
    {ProjectColor::gray, QLatin1StringView("gray")},
    {ProjectColor::red, QLatin1StringView("red")},
    {ProjectColor::orange, QLatin1StringView("orange")},
    {ProjectColor::yellow, QLatin1StringView("yellow")},
    {ProjectColor::green, QLatin1StringView("green")},
    {ProjectColor::teal, QLatin1StringView("teal")},
    {ProjectColor::blue, QLatin1StringView("blue")},
    {ProjectColor::indigo, QLatin1StringView("indigo")},
    {ProjectColor::purple, QLatin1StringView("purple")},
    {ProjectColor::pink, QLatin1StringView("pink")},
}}};

inline QString toWire(ProjectColor value)
{
    return ProjectColorWords.text(value);
}

// The colour a word names, matched exactly (lower case); nothing for any other text.
inline std::optional<ProjectColor> projectColorFromWord(QStringView word)
{
    return ProjectColorWords.fromWord(word);
}

// A project row. Decoding is strict: all seven keys are required, and a missing or null key, a wrong type, a
// malformed UUID or timestamp throws DecodeError; unknown keys are ignored. `color` is kept as plain text, so a word
// outside the ten survives a round trip.
struct Project
{
    QUuid id;
    QUuid userId;
    QString name;
    QString color;
    double position = 0;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const Project &) const = default;

    // The colour the project is drawn in: its word's colour, gray for an empty, capitalised or unknown word.
    ProjectColor displayColor() const;

    static Project fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

size_t qHash(const Project &project, size_t seed = 0);

// The body of an edit of one project row: always all three values, so an edit of one writes the other two
// unchanged. Never decoded.
struct ProjectPatch
{
    QString name;
    QString color;
    double position = 0;

    bool operator==(const ProjectPatch &) const = default;

    QJsonObject toJson() const;
};

} // namespace tandro

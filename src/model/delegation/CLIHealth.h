// What an agent CLI says about itself on one Mac: installed or not, version, sign-in, the models it offers and how
// much of its account's usage limits is spent; with the texts the usage views show.
#pragma once

#include "platform/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

namespace tandro {

// Decoding of these records is strict: a missing required key, a null where a value is required, a wrong type, or
// an enumeration word outside its list throws DecodeError; one undecodable model or limit fails its whole list and
// the enclosing record. Unknown keys are ignored. Encoding leaves absent optionals out and always writes lists.

// One model a CLI offers.
struct CLIModel
{
    QString id;
    QString name;
    std::optional<QString> detail;
    QList<QString> efforts; // in the CLI's order; empty when it names none
    std::optional<QString> defaultEffort;
    bool isDefault = false;

    bool operator==(const CLIModel &) const = default;

    static CLIModel fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

// One usage limit of a CLI account, as the CLI reports it.
struct UsageLimit
{
    QString id;
    QString title;
    double percent = 0; // 0 to 100 as reported; views clamp it
    std::optional<QDateTime> resetsAt;
    std::optional<qint64> windowMinutes;

    bool operator==(const UsageLimit &) const = default;

    static UsageLimit fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

// The plan and limits of one CLI's account. A usage without limits but with a problem still counts as usage.
struct CLIUsage
{
    std::optional<QString> plan;
    QList<UsageLimit> limits;
    QDateTime checkedAt;
    std::optional<QString> problem;

    bool operator==(const CLIUsage &) const = default;

    static CLIUsage fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

// The state of one CLI on one Mac.
struct CLIHealth
{
    enum class Auth { signedIn, signedOut, unknown };
    enum class Discovery { native, unavailable };

    bool installed = false;
    std::optional<QString> path;
    std::optional<QString> version;
    Auth auth = Auth::unknown;
    std::optional<QString> authDetail;
    QList<CLIModel> models; // in the CLI's order
    Discovery discovery = Discovery::unavailable;
    std::optional<QString> problem; // one sentence for the user
    std::optional<CLIUsage> usage;

    bool operator==(const CLIHealth &) const = default;

    static CLIHealth fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // With an id: the first model whose id equals it exactly, else nothing (the default model is no fallback).
    // Without one: the first model marked default, else nothing.
    std::optional<CLIModel> resolveModel(const std::optional<QString> &modelId) const;
};

inline constexpr EnumWords<CLIHealth::Auth, 3> CLIHealthAuthWords{{{
    {CLIHealth::Auth::signedIn, QLatin1StringView("signed_in")},
    {CLIHealth::Auth::signedOut, QLatin1StringView("signed_out")},
    {CLIHealth::Auth::unknown, QLatin1StringView("unknown")},
}}};
inline constexpr EnumWords<CLIHealth::Discovery, 2> CLIHealthDiscoveryWords{{{
    {CLIHealth::Discovery::native, QLatin1StringView("native")},
    {CLIHealth::Discovery::unavailable, QLatin1StringView("unavailable")},
}}};

inline QString toWire(CLIHealth::Auth value)
{
    return CLIHealthAuthWords.text(value);
}
inline QString toWire(CLIHealth::Discovery value)
{
    return CLIHealthDiscoveryWords.text(value);
}

// The health of a CLI that is not on this Mac: not installed, sign-in unknown, no models, discovery unavailable,
// problem "Not found on this Mac.". One shared value, made on first use.
const CLIHealth &notFoundHealth();

// When a limit resets, relative to `now`: nothing without a reset time; "Reset" once it has passed; minutes under
// an hour, hours and minutes under a day; else the weekday and time in the user's locale and zone.
std::optional<QString> resetText(const UsageLimit &limit, const QDateTime &now);

// The plan's display name: known plan words by a fixed table, any other word with "_" as spaces and each word
// capitalised; nothing without a plan or for a blank one.
std::optional<QString> planDisplayName(const CLIUsage &usage);

std::size_t qHash(const CLIModel &model, std::size_t seed = 0);
std::size_t qHash(const UsageLimit &limit, std::size_t seed = 0);
std::size_t qHash(const CLIUsage &usage, std::size_t seed = 0);
std::size_t qHash(const CLIHealth &health, std::size_t seed = 0);

} // namespace tandro

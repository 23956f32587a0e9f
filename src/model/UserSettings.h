// The user's one settings row of the backend table "user_settings", and the partial update that writes only the
// fields that changed.
#pragma once

#include "model/RolloverRule.h"
#include "platform/EnumWords.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tandro {

// The fields of UserSettings, in declaration order; each stands for its JSON key.
enum class UserSettingsKey {
    userId,
    filterOrder,
    hiddenFilters,
    showChains,
    deleteDoneFiles,
    scheduleDelegate,
    completionNotes,
    timeZone,
    rollover,
    rolloverRules
};

inline constexpr EnumWords<UserSettingsKey, 10> UserSettingsKeyWords{{{
    {UserSettingsKey::userId, QLatin1StringView("user_id")},
    {UserSettingsKey::filterOrder, QLatin1StringView("filter_order")},
    {UserSettingsKey::hiddenFilters, QLatin1StringView("hidden_filters")},
    {UserSettingsKey::showChains, QLatin1StringView("show_chains")},
    {UserSettingsKey::deleteDoneFiles, QLatin1StringView("delete_done_files")},
    {UserSettingsKey::scheduleDelegate, QLatin1StringView("schedule_delegate")},
    {UserSettingsKey::completionNotes, QLatin1StringView("completion_notes")},
    {UserSettingsKey::timeZone, QLatin1StringView("time_zone")},
    {UserSettingsKey::rollover, QLatin1StringView("rollover")},
    {UserSettingsKey::rolloverRules, QLatin1StringView("rollover_rules")},
}}};

inline size_t qHash(UserSettingsKey key, size_t seed = 0)
{
    return QT_PREPEND_NAMESPACE(qHash)(static_cast<int>(key), seed);
}

// Decoding: "user_id" must be a UUID text; every other key may be missing or null and then takes its default, but a
// present value that does not decode throws DecodeError for the whole row. Encoding writes every key, "time_zone"
// only when set.
struct UserSettings
{
    QUuid userId;
    QStringList filterOrder;   // sidebar filter ids in the user's order
    QStringList hiddenFilters; // sidebar filter ids the user hid
    bool showChains = true;
    bool deleteDoneFiles = true;
    bool scheduleDelegate = true;
    bool completionNotes = true;
    std::optional<QString> timeZone; // stored only; lists and rollover use the current calendar
    bool rollover = false;
    QList<RolloverRule> rolloverRules;

    bool operator==(const UserSettings &) const = default;

    // What a user without a settings row has; a row holding only "user_id" decodes to the same.
    static UserSettings defaults(const QUuid &userId);

    static UserSettings fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

size_t qHash(const UserSettings &settings, size_t seed = 0);

// `base` with the values of `fields` taken from `top` (the owner, `userId`, stays the base's).
UserSettings withSettingsFields(UserSettings base, const UserSettings &top, const QSet<UserSettingsKey> &fields);

// The write of changed settings: the full new settings and the fields to write. Never decoded.
struct UserSettingsPatch
{
    UserSettings settings;
    QSet<UserSettingsKey> fields; // empty: nothing changed, nothing to write

    bool operator==(const UserSettingsPatch &) const = default;

    // The fields of `changed` that differ from `previous` (never `userId`).
    static UserSettingsPatch fromChanges(const UserSettings &changed, const UserSettings &previous);

    // "user_id" always, then each field of `fields` with its new value; a cleared time zone as an explicit null.
    QJsonObject toJson() const;
};

} // namespace tandro

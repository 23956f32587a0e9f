// User settings: JSON form, defaults and the patch of changed fields.
#include "model/UserSettings.h"

#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/Text.h"

#include <QJsonArray>

namespace tandro {
namespace {

// Translates the settings row to and from JSON and works out which of its fields changed.
// UserSettingsKey ties the parts together: keyOf names a field in JSON, differs compares it,
// valueOf encodes it. An edit goes through fromChanges, which collects the differing keys, and the
// patch's toJson, which writes just those; withSettingsFields lays such a set of fields over
// another copy of the settings. A new field needs its place in fromJson, differs, valueOf,
// withSettingsFields and qHash, or it will be lost in one of these steps.
QLatin1StringView keyOf(UserSettingsKey key)
{
    return UserSettingsKeyWords.word(key);
}

QStringList decodeTexts(const QJsonObject &json, UserSettingsKey key)
{
    QStringList texts;
    const std::optional<QJsonArray> array = json::optionalArray(json, keyOf(key));
    if (!array) {
        return texts;
    }
    texts.reserve(array->size());
    for (const QJsonValue &element : *array) {
        // An element that is not a string, null included, throws instead of being skipped, so the
        // list is decoded whole or not at all.
        if (!element.isString()) {
            throw json::typeMismatch(keyOf(key), QLatin1StringView("an array of strings"));
        }
        texts.append(element.toString());
    }
    return texts;
}

QList<RolloverRule> decodeRules(const QJsonObject &json)
{
    QList<RolloverRule> rules;
    const std::optional<QJsonArray> array = json::optionalArray(json, keyOf(UserSettingsKey::rolloverRules));
    if (!array) {
        return rules;
    }
    rules.reserve(array->size());
    for (const QJsonValue &element : *array) {
        if (!element.isObject()) {
            throw json::typeMismatch(keyOf(UserSettingsKey::rolloverRules), QLatin1StringView("an array of objects"));
        }
        // An exception from the rule's own decoding is not caught here and ends the decoding of
        // the row.
        rules.append(RolloverRule::fromJson(element.toObject()));
    }
    return rules;
}

QJsonArray encodeRules(const QList<RolloverRule> &rules)
{
    QJsonArray array;
    for (const RolloverRule &rule : rules) {
        array.append(rule.toJson());
    }
    return array;
}

bool differs(UserSettingsKey key, const UserSettings &a, const UserSettings &b)
{
    // Lists are compared element by element, so the same filters in another order count as a
    // change.
    switch (key) {
    case UserSettingsKey::userId:
        // The owner is the row's conflict column, never a change to write.
        return false;
    case UserSettingsKey::filterOrder:
        return a.filterOrder != b.filterOrder;
    case UserSettingsKey::hiddenFilters:
        return a.hiddenFilters != b.hiddenFilters;
    case UserSettingsKey::showChains:
        return a.showChains != b.showChains;
    case UserSettingsKey::deleteDoneFiles:
        return a.deleteDoneFiles != b.deleteDoneFiles;
    case UserSettingsKey::scheduleDelegate:
        return a.scheduleDelegate != b.scheduleDelegate;
    case UserSettingsKey::completionNotes:
        return a.completionNotes != b.completionNotes;
    case UserSettingsKey::timeZone:
        return a.timeZone != b.timeZone;
    case UserSettingsKey::rollover:
        return a.rollover != b.rollover;
    case UserSettingsKey::rolloverRules:
        return a.rolloverRules != b.rolloverRules;
    }
    // Reached only by a value that no case names; it then counts as unchanged.
    return false;
}

// The JSON value of one field; a time zone that is none is an explicit null so the column is cleared.
QJsonValue valueOf(UserSettingsKey key, const UserSettings &settings)
{
    switch (key) {
    case UserSettingsKey::userId:
        return uuidText(settings.userId);
    case UserSettingsKey::filterOrder:
        return QJsonArray::fromStringList(settings.filterOrder);
    case UserSettingsKey::hiddenFilters:
        return QJsonArray::fromStringList(settings.hiddenFilters);
    case UserSettingsKey::showChains:
        return settings.showChains;
    case UserSettingsKey::deleteDoneFiles:
        return settings.deleteDoneFiles;
    case UserSettingsKey::scheduleDelegate:
        return settings.scheduleDelegate;
    case UserSettingsKey::completionNotes:
        return settings.completionNotes;
    case UserSettingsKey::timeZone:
        // The null matters for the patch: leaving the key out would say nothing about the column.
        // UserSettings::toJson leaves a missing zone out before it gets here.
        return json::valueOrNull(settings.timeZone);
    case UserSettingsKey::rollover:
        return settings.rollover;
    case UserSettingsKey::rolloverRules:
        return encodeRules(settings.rolloverRules);
    }
    return QJsonValue();
}

} // namespace

UserSettings UserSettings::defaults(const QUuid &userId)
{
    // The other fields keep the initial values given in the struct, the one place where a new
    // user's settings are defined.
    UserSettings settings;
    settings.userId = userId;
    return settings;
}

UserSettings UserSettings::fromJson(const QJsonObject &json)
{
    UserSettings settings = defaults(json::requiredUuid(json, keyOf(UserSettingsKey::userId)));
    settings.filterOrder = decodeTexts(json, UserSettingsKey::filterOrder);
    settings.hiddenFilters = decodeTexts(json, UserSettingsKey::hiddenFilters);
    // These fallbacks repeat the struct's initial values and must be changed together with them;
    // otherwise a row holding only "user_id" would no longer decode to what defaults() returns.
    settings.showChains = json::optionalBool(json, keyOf(UserSettingsKey::showChains)).value_or(true);
    settings.deleteDoneFiles = json::optionalBool(json, keyOf(UserSettingsKey::deleteDoneFiles)).value_or(true);
    settings.scheduleDelegate = json::optionalBool(json, keyOf(UserSettingsKey::scheduleDelegate)).value_or(true);
    settings.completionNotes = json::optionalBool(json, keyOf(UserSettingsKey::completionNotes)).value_or(true);
    settings.timeZone = json::optionalString(json, keyOf(UserSettingsKey::timeZone));
    settings.rollover = json::optionalBool(json, keyOf(UserSettingsKey::rollover)).value_or(false);
    settings.rolloverRules = decodeRules(json);
    return settings;
}

QJsonObject UserSettings::toJson() const
{
    QJsonObject json;
    for (const UserSettingsKey key : UserSettingsKeyWords.all()) {
        // The skip sits here and not in valueOf because the patch needs the null that valueOf
        // gives for a cleared zone. Decoding reads the missing key back as no zone.
        if (key == UserSettingsKey::timeZone && !timeZone) {
            continue;
        }
        json.insert(keyOf(key), valueOf(key, *this));
    }
    return json;
}

size_t qHash(const UserSettings &settings, size_t seed)
{
    // May use only what operator== compares, so that equal settings hash alike.
    return qHashMulti(seed, settings.userId, settings.filterOrder, settings.hiddenFilters, settings.showChains,
                      settings.deleteDoneFiles, settings.scheduleDelegate, settings.completionNotes,
                      hashOptional(settings.timeZone), settings.rollover, settings.rolloverRules);
}

// `base` is a copy, so the caller's settings stay as they are; an empty set returns them
// unchanged. With `fields` holding just rollover, a differing showChains in `top` is ignored. Each
// key writes its own member, so the set's unspecified order has no effect.
UserSettings withSettingsFields(UserSettings base, const UserSettings &top, const QSet<UserSettingsKey> &fields)
{
    for (const UserSettingsKey key : fields) {
        switch (key) {
        case UserSettingsKey::userId:
            break;
        case UserSettingsKey::filterOrder:
            base.filterOrder = top.filterOrder;
            break;
        case UserSettingsKey::hiddenFilters:
            base.hiddenFilters = top.hiddenFilters;
            break;
        case UserSettingsKey::showChains:
            base.showChains = top.showChains;
            break;
        case UserSettingsKey::deleteDoneFiles:
            base.deleteDoneFiles = top.deleteDoneFiles;
            break;
        case UserSettingsKey::scheduleDelegate:
            base.scheduleDelegate = top.scheduleDelegate;
            break;
        case UserSettingsKey::completionNotes:
            base.completionNotes = top.completionNotes;
            break;
        case UserSettingsKey::timeZone:
            base.timeZone = top.timeZone;
            break;
        case UserSettingsKey::rollover:
            base.rollover = top.rollover;
            break;
        case UserSettingsKey::rolloverRules:
            base.rolloverRules = top.rolloverRules;
            break;
        }
    }
    return base;
}

UserSettingsPatch UserSettingsPatch::fromChanges(const UserSettings &changed, const UserSettings &previous)
{
    UserSettingsPatch patch;
    // The patch carries the complete new settings, while `fields` alone says what is to be
    // written. Equal settings leave `fields` empty.
    patch.settings = changed;
    for (const UserSettingsKey key : UserSettingsKeyWords.all()) {
        if (differs(key, changed, previous)) {
            patch.fields.insert(key);
        }
    }
    return patch;
}

QJsonObject UserSettingsPatch::toJson() const
{
    QJsonObject json;
    // Written apart from the loop because fromChanges does not put the owner into `fields`. A
    // patch without changes therefore still gives an object with "user_id"; test `fields` to see
    // whether there is anything to write.
    json.insert(keyOf(UserSettingsKey::userId), uuidText(settings.userId));
    for (const UserSettingsKey key : fields) {
        // If the zone was set before and is none now, differs reports the key and this line writes
        // "time_zone" as null.
        json.insert(keyOf(key), valueOf(key, settings));
    }
    return json;
}

} // namespace tandro

// CLI health, model and usage records; model lookup, reset texts and plan names.
#include "model/delegation/CLIHealth.h"

#include "model/BackendDates.h"
#include "model/delegation/DelegationCoding.h"
#include "platform/DateFormat.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <utility>

namespace tandro {
namespace {

// Reads and writes the health record of an agent CLI, with its models and usage limits, and
// derives the texts shown for them. Decoding runs from the outside in: the health record decodes
// its model list and its optional usage, which in turn decodes its limits, and a failure at the
// bottom fails the whole record. Encoding mirrors this and leaves out optional values that are
// unset. The lookups and texts further down work on decoded records and change nothing in them.
constexpr QLatin1StringView KeyInstalled("installed"), KeyAuth("auth"), KeyDiscovery("discovery"),
    KeyProblem("problem"), KeyUsage("usage"), KeyAuthDetail("auth_detail");
constexpr QLatin1StringView KeyModelId("id"), KeyModelName("name"), KeyDetail("detail"), KeyEfforts("efforts"),
    KeyDefaultEffort("default_effort"), KeyIsDefault("is_default");
constexpr QLatin1StringView KeyPlan("plan");
constexpr QLatin1StringView KeyLimitId("id"), KeyResetsAt("resets_at"), KeyWindowMinutes("window_minutes");

// Decodes the array in order through Record::fromJson. One bad element fails the whole list
// instead of being skipped; an empty array gives an empty list.
template <typename Record>
QList<Record> requiredRecords(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonArray array = json::requiredArray(object, key);
    QList<Record> records;
    records.reserve(array.size());
    for (const QJsonValue &value : array) {
        // toObject() turns other JSON types into an empty object, so without this check a wrong
        // element would reach Record::fromJson as an object with no keys instead of being reported
        // under this array's key.
        if (!value.isObject()) {
            throw json::typeMismatch(key, QLatin1StringView("an array of objects"));
        }
        records.append(Record::fromJson(value.toObject()));
    }
    return records;
}

template <typename Record>
QJsonArray recordsToJson(const QList<Record> &records)
{
    QJsonArray array;
    for (const Record &record : records) {
        array.append(record.toJson());
    }
    return array;
}

// The left words must be lower case, because planDisplayName lowers the plan before comparing.
// Whole words are compared, so "prolite" and "pro" cannot be mixed up and the order of the rows
// does not matter.
constexpr std::array<std::pair<QLatin1StringView, QLatin1StringView>, 9> PlanNames{{
    {QLatin1StringView("prolite"), QLatin1StringView("Pro Lite")},
    {QLatin1StringView("plus"), QLatin1StringView("Plus")},
    {QLatin1StringView("pro"), QLatin1StringView("Pro")},
    {QLatin1StringView("max"), QLatin1StringView("Max")},
    {QLatin1StringView("team"), QLatin1StringView("Team")},
    {QLatin1StringView("enterprise"), QLatin1StringView("Enterprise")},
    {QLatin1StringView("business"), QLatin1StringView("Business")},
    {QLatin1StringView("edu"), QLatin1StringView("Edu")},
    {QLatin1StringView("free"), QLatin1StringView("Free")},
}};

// The abbreviated weekday, then the locale's own short time (hour, minutes and, where it uses one, the day-period
// marker); never a date or seconds.
QString weekdayAndTimeFormat(const QLocale &locale)
{
    // In Qt's date formats "ddd" is the short weekday name. With a 24-hour pattern such as "HH:mm"
    // the result reads like "Mon 14:30".
    return QStringLiteral("ddd ") + localizedShortTimePattern(locale);
}

} // namespace

// The detail and the default effort may be absent; the other fields are required, including the
// effort list. The default effort is not checked against that list.
CLIModel CLIModel::fromJson(const QJsonObject &json)
{
    CLIModel model;
    model.id = json::requiredString(json, KeyModelId);
    model.name = json::requiredString(json, KeyModelName);
    model.detail = json::optionalString(json, KeyDetail);
    model.efforts = coding::requiredStringList(json, KeyEfforts);
    model.defaultEffort = json::optionalString(json, KeyDefaultEffort);
    model.isDefault = json::requiredBool(json, KeyIsDefault);
    return model;
}

QJsonObject CLIModel::toJson() const
{
    QJsonObject json;
    json.insert(KeyModelId, id);
    json.insert(KeyModelName, name);
    json::insertIfPresent(json, KeyDetail, detail);
    json.insert(KeyEfforts, QJsonArray::fromStringList(efforts));
    json::insertIfPresent(json, KeyDefaultEffort, defaultEffort);
    json.insert(KeyIsDefault, isDefault);
    return json;
}

// The percentage is taken as it comes, with no range check, so callers must not rely on 0 to 100.
// Without a reset time the limit is still valid, and resetText then gives nothing.
UsageLimit UsageLimit::fromJson(const QJsonObject &json)
{
    UsageLimit limit;
    limit.id = json::requiredString(json, KeyLimitId);
    limit.title = json::requiredString(json, KeyTitle);
    limit.percent = json::requiredDouble(json, KeyPercent);
    limit.resetsAt = optionalTimestamp(json, KeyResetsAt);
    limit.windowMinutes = json::optionalInt(json, KeyWindowMinutes);
    return limit;
}

QJsonObject UsageLimit::toJson() const
{
    QJsonObject json;
    json.insert(KeyLimitId, id);
    json.insert(KeyTitle, title);
    json.insert(KeyPercent, percent);
    insertTimestampIfPresent(json, KeyResetsAt, resetsAt);
    json::insertIfPresent(json, KeyWindowMinutes, windowMinutes);
    return json;
}

// A usage record can carry a problem, but the limits array and the check time are required even
// then.
CLIUsage CLIUsage::fromJson(const QJsonObject &json)
{
    CLIUsage usage;
    usage.plan = json::optionalString(json, KeyPlan);
    usage.limits = requiredRecords<UsageLimit>(json, KeyLimits);
    usage.problem = json::optionalString(json, KeyProblem);
    usage.checkedAt = requiredTimestamp(json, KeyCheckedAt);
    return usage;
}

QJsonObject CLIUsage::toJson() const
{
    QJsonObject json;
    json::insertIfPresent(json, KeyPlan, plan);
    json.insert(KeyLimits, recordsToJson(limits));
    json::insertIfPresent(json, KeyProblem, problem);
    json.insert(KeyCheckedAt, encodeBackendDate(checkedAt));
    return json;
}

CLIHealth CLIHealth::fromJson(const QJsonObject &json)
{
    CLIHealth health;
    health.installed = json::requiredBool(json, KeyInstalled);
    health.path = json::optionalString(json, KeyPath);
    health.version = json::optionalString(json, KeyVersion);
    health.auth = json::requiredWord(json, KeyAuth, CLIHealthAuthWords);
    health.models = requiredRecords<CLIModel>(json, KeyModels);
    health.discovery = json::requiredWord(json, KeyDiscovery, CLIHealthDiscoveryWords);
    health.problem = json::optionalString(json, KeyProblem);
    // Absent usage leaves the field unset. Usage that is present must decode completely, since an
    // error in it is not caught here and rejects the whole health record.
    if (const std::optional<QJsonObject> usage = json::optionalObject(json, KeyUsage)) {
        health.usage = CLIUsage::fromJson(*usage);
    }
    health.authDetail = json::optionalString(json, KeyAuthDetail);
    return health;
}

QJsonObject CLIHealth::toJson() const
{
    QJsonObject json;
    json.insert(KeyInstalled, installed);
    json::insertIfPresent(json, KeyPath, path);
    json::insertIfPresent(json, KeyVersion, version);
    json.insert(KeyAuth, toWire(auth));
    json.insert(KeyModels, recordsToJson(models));
    json.insert(KeyDiscovery, toWire(discovery));
    json::insertIfPresent(json, KeyProblem, problem);
    // Written only when set, so that a record without usage reads back without it rather than with
    // an empty one.
    if (usage) {
        json.insert(KeyUsage, usage->toJson());
    }
    json::insertIfPresent(json, KeyAuthDetail, authDetail);
    return json;
}

// With an id, looks for that exact id; without one, for the model marked as default. An unknown id
// gives nothing and does not fall back to the default, so the caller can tell that the model is
// gone. If several models fit, the first in the list wins. The result is a copy and stays valid
// when the health record changes.
std::optional<CLIModel> CLIHealth::resolveModel(const std::optional<QString> &modelId) const
{
    const auto found = std::find_if(models.cbegin(), models.cend(), [&modelId](const CLIModel &model) {
        return modelId ? model.id == *modelId : model.isDefault;
    });
    if (found == models.cend()) {
        return std::nullopt;
    }
    return *found;
}

// Built on the first call and shared from then on. Initialising a function-local static is
// thread-safe in C++, and the reference stays valid until the program shuts down.
const CLIHealth &notFoundHealth()
{
    static const CLIHealth health = [] {
        CLIHealth value;
        value.installed = false;
        value.auth = CLIHealth::Auth::unknown;
        value.discovery = CLIHealth::Discovery::unavailable;
        value.problem = QStringLiteral("Not found on this Mac.");
        return value;
    }();
    return health;
}

std::optional<QString> resetText(const UsageLimit &limit, const QDateTime &now)
{
    if (!limit.resetsAt) {
        return std::nullopt;
    }
    constexpr qint64 MinuteMs = 60 * 1000;
    constexpr qint64 HourMs = 60 * MinuteMs;
    constexpr qint64 DayMs = 24 * HourMs;
    // Both times are compared as instants, so they may be in different time zones. The result is
    // negative once the reset has passed.
    const qint64 untilReset = now.msecsTo(*limit.resetsAt);
    if (untilReset <= 0) {
        return QStringLiteral("Reset");
    }
    if (untilReset < HourMs) {
        // Division rounds down, so 59 min 59 s shows as 59 min. The lower bound of 1 keeps the
        // last 59 seconds from reading "0 min".
        return QStringLiteral("Resets in %1 min").arg(std::max<qint64>(1, untilReset / MinuteMs));
    }
    if (untilReset < DayMs) {
        // For 7,500,000 ms the hours are 2 and the remainder of 300,000 ms makes 5 minutes:
        // "Resets in 2 h 5 min". Seconds are dropped, so 2 h 0 min 40 s takes the shorter form
        // below.
        const qint64 hours = untilReset / HourMs;
        const qint64 minutes = (untilReset % HourMs) / MinuteMs;
        if (minutes == 0) {
            return QStringLiteral("Resets in %1 h").arg(hours);
        }
        return QStringLiteral("Resets in %1 h %2 min").arg(hours).arg(minutes);
    }
    // From 24 hours on, a weekday and clock time replace the countdown. The reset time is
    // converted to local time first, as both the hour and the weekday can differ between zones.
    const QLocale locale = TimeContext::locale();
    return QStringLiteral("Resets ") +
           locale.toString(TimeContext::toLocal(*limit.resetsAt), weekdayAndTimeFormat(locale));
}

std::optional<QString> planDisplayName(const CLIUsage &usage)
{
    if (!usage.plan) {
        return std::nullopt;
    }
    // Trimmed before the empty check, so a plan of blanks counts as no plan and " Plus " still
    // finds its table entry.
    const QString plan = coding::trimBlanks(*usage.plan);
    if (plan.isEmpty()) {
        return std::nullopt;
    }
    const QString lowered = plan.toLower();
    for (const auto &[word, name] : PlanNames) {
        if (lowered == word) {
            return QString(name);
        }
    }
    // An unlisted plan keeps its own spelling rather than the lowered copy, which serves the
    // lookup alone. "team_plus" goes to capitalizedWords as "team plus".
    QString spaced = plan;
    spaced.replace(u'_', u' ');
    return capitalizedWords(spaced);
}

// Equal models must hash alike, so keep these fields in step with the equality of CLIModel when
// one is added or removed. The same holds for the overloads below.
std::size_t qHash(const CLIModel &model, std::size_t seed)
{
    return qHashMulti(seed, model.id, model.name, hashOptional(model.detail), model.efforts,
                      hashOptional(model.defaultEffort), model.isDefault);
}

std::size_t qHash(const UsageLimit &limit, std::size_t seed)
{
    return qHashMulti(seed, limit.id, limit.title, limit.percent, hashOptional(limit.resetsAt),
                      hashOptional(limit.windowMinutes));
}

std::size_t qHash(const CLIUsage &usage, std::size_t seed)
{
    return qHashMulti(seed, hashOptional(usage.plan), usage.limits, usage.checkedAt, hashOptional(usage.problem));
}

std::size_t qHash(const CLIHealth &health, std::size_t seed)
{
    // The two states are hashed through their stored words, and the model list through the
    // CLIModel overload above, so a change there also changes this hash.
    return qHashMulti(seed, health.installed, hashOptional(health.path), hashOptional(health.version),
                      CLIHealthAuthWords.word(health.auth), hashOptional(health.authDetail), health.models,
                      CLIHealthDiscoveryWords.word(health.discovery), hashOptional(health.problem),
                      hashOptional(health.usage));
}

} // namespace tandro

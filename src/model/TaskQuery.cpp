// Task queries: the status set, the project rule and the JSON form of a saved query.
#include "model/TaskQuery.h"

#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QHashFunctions>
#include <QJsonArray>

#include <bit>

namespace tandro {
namespace {

// Turns a saved task query into JSON and back, and holds the status set and hash functions that
// queries rely on. Decoding starts at TaskQuery::fromJson, which hands the status array, the
// project rule and the rule words to separate decoders. A decoder that meets a bad value throws,
// and the exception passes straight through, so a half-filled query never reaches the caller.
// Encoding mirrors this with the same keys and word tables, so a key or word changed on one side
// only breaks the round trip.
constexpr QLatin1StringView KeyStatuses("statuses");
constexpr QLatin1StringView KeyDue("due");
constexpr QLatin1StringView KeyBlocking("blocking");
constexpr QLatin1StringView KeySort("sort");
constexpr QLatin1StringView KeyGrouped("grouped");
constexpr QLatin1StringView KeyHideDependencyChains("hide_dependency_chains");

constexpr QLatin1StringView KeyAny("any");
constexpr QLatin1StringView KeyNone("none");
constexpr QLatin1StringView KeyOnly("only");
constexpr QLatin1StringView KeyOnlyIds("_0");

// Builds the error without throwing it, so the throw stays visible at each call site.
DecodeError unknownWord(QLatin1StringView key, const QString &word)
{
    return json::dataCorrupted(key, QStringLiteral("\"%1\" is not a known value for \"%2\".").arg(word, QString(key)));
}

// A rule word under `key`: the default when missing or null, else it must be one of the table's words.
template <typename Enum, std::size_t Count>
Enum ruleWord(const QJsonObject &json, QLatin1StringView key, const EnumWords<Enum, Count> &words, Enum fallback)
{
    const std::optional<QString> word = json::optionalString(json, key);
    if (!word) {
        return fallback;
    }
    const std::optional<Enum> value = words.fromWord(*word);
    if (!value) {
        // A word such as "someday" under "due" fails here; falling back to `any` would silently
        // widen the list.
        throw unknownWord(key, *word);
    }
    return *value;
}

// A missing or null key means every status, while an empty array decodes to an empty set. Repeated
// words collapse, since inserting sets the same bit again.
TaskStatusSet decodeStatuses(const QJsonObject &json)
{
    const std::optional<QJsonArray> array = json::optionalArray(json, KeyStatuses);
    if (!array) {
        return TaskStatusSet::all();
    }
    TaskStatusSet statuses;
    for (const QJsonValue &element : *array) {
        if (!element.isString()) {
            throw json::typeMismatch(KeyStatuses, QLatin1StringView("an array of status words"));
        }
        const std::optional<TaskStatus> status = TaskStatusWords.fromWord(element.toString());
        if (!status) {
            throw unknownWord(KeyStatuses, element.toString());
        }
        statuses.insert(*status);
    }
    return statuses;
}

} // namespace

TaskStatusSet::TaskStatusSet(std::initializer_list<TaskStatus> statuses)
{
    for (const TaskStatus status : statuses) {
        insert(status);
    }
}

// Built from the word table, as toList is, so a status absent from TaskStatusWords would be
// missing here and dropped when a query is encoded.
TaskStatusSet TaskStatusSet::all()
{
    TaskStatusSet set;
    for (const TaskStatus status : TaskStatusWords.all()) {
        set.insert(status);
    }
    return set;
}

int TaskStatusSet::size() const
{
    return std::popcount(m_bits);
}

// The order comes from the word table, not from insertion, so equal sets encode to identical
// arrays.
QList<TaskStatus> TaskStatusSet::toList() const
{
    QList<TaskStatus> list;
    for (const TaskStatus status : TaskStatusWords.all()) {
        if (contains(status)) {
            list.append(status);
        }
    }
    return list;
}

ProjectRule ProjectRule::fromJson(const QJsonValue &json)
{
    if (!json.isObject()) {
        throw json::typeMismatch(KeyProjects, QLatin1StringView("an object"));
    }
    const QJsonObject object = json.toObject();
    // Only the three known keys count: {} gives 0 and {"any":{},"none":{}} gives 2, both refused,
    // while an unknown key beside "any" is ignored.
    const int recognised = int(object.contains(KeyAny)) + int(object.contains(KeyNone)) + int(object.contains(KeyOnly));
    if (recognised != 1) {
        throw DecodeError(DecodeError::Kind::typeMismatch, QString(KeyProjects),
                          QStringLiteral("Invalid number of keys found, expected one."));
    }
    if (object.contains(KeyAny) || object.contains(KeyNone)) {
        const QLatin1StringView key = object.contains(KeyAny) ? KeyAny : KeyNone;
        // The case's own object carries nothing, but it must be an object.
        json::requiredObject(object, key);
        return key == KeyAny ? any() : none();
    }
    const QJsonArray array = json::requiredArray(json::requiredObject(object, KeyOnly), KeyOnlyIds);
    QList<QUuid> ids;
    ids.reserve(array.size());
    for (const QJsonValue &element : array) {
        // An element that is not a string becomes nullopt, so it raises the same error as
        // malformed text.
        const std::optional<QUuid> id = element.isString() ? parseUuid(element.toString()) : std::nullopt;
        if (!id) {
            throw json::invalidUuid(KeyOnlyIds);
        }
        ids.append(*id);
    }
    return only(std::move(ids));
}

// An `only` rule without ids is written as {"only":{"_0":[]}}, which keeps it distinct from `any`
// on reading back.
QJsonObject ProjectRule::toJson() const
{
    QJsonObject json;
    switch (m_kind) {
    case Kind::any:
        json.insert(KeyAny, QJsonObject());
        break;
    case Kind::none:
        json.insert(KeyNone, QJsonObject());
        break;
    case Kind::only: {
        QJsonArray ids;
        for (const QUuid &id : m_projectIds) {
            ids.append(uuidText(id));
        }
        json.insert(KeyOnly, QJsonObject{{KeyOnlyIds, ids}});
        break;
    }
    }
    return json;
}

// The ids hash in list order because equality compares them in order. The kind is needed to tell
// `any`, `none` and an empty `only` apart, as all three have no ids.
size_t qHash(const ProjectRule &rule, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(rule.kind()), rule.projectIds());
}

TaskQuery TaskQuery::fromJson(const QJsonObject &json)
{
    TaskQuery query;
    query.statuses = decodeStatuses(json);
    // ProjectRule::fromJson rejects null, so a null value has to be caught here to keep the
    // default rule.
    if (json::hasValue(json, KeyProjects)) {
        query.projects = ProjectRule::fromJson(json.value(KeyProjects));
    }
    // The fallbacks from here on repeat the member initialisers of TaskQuery; change both
    // together, or an empty object stops decoding to a default-made query.
    query.due = ruleWord(json, KeyDue, DueRuleWords, DueRule::any);
    query.priority = ruleWord(json, KeyPriority, PriorityRuleWords, PriorityRule::any);
    query.blocking = ruleWord(json, KeyBlocking, BlockingRuleWords, BlockingRule::any);
    query.source = ruleWord(json, KeySource, SourceRuleWords, SourceRule::any);
    query.sort = ruleWord(json, KeySort, SortRuleWords, SortRule::manual);
    query.grouped = json::optionalBool(json, KeyGrouped).value_or(true);
    query.hideDependencyChains = json::optionalBool(json, KeyHideDependencyChains).value_or(false);
    return query;
}

QJsonObject TaskQuery::toJson() const
{
    QJsonArray statusWords;
    for (const TaskStatus status : statuses.toList()) {
        statusWords.append(toWire(status));
    }
    QJsonObject json;
    json.insert(KeyStatuses, statusWords);
    json.insert(KeyProjects, projects.toJson());
    json.insert(KeyDue, toWire(due));
    json.insert(KeyPriority, toWire(priority));
    json.insert(KeyBlocking, toWire(blocking));
    json.insert(KeySource, toWire(source));
    json.insert(KeySort, toWire(sort));
    json.insert(KeyGrouped, grouped);
    json.insert(KeyHideDependencyChains, hideDependencyChains);
    return json;
}

// Equality is defaulted and picks up a new member by itself; this hash and the two JSON functions
// must be extended by hand.
size_t qHash(const TaskQuery &query, size_t seed)
{
    // The list caches key on queries, so the hash must follow equality: the status set without regard to order.
    return qHashMulti(seed, query.statuses, query.projects, static_cast<int>(query.due),
                      static_cast<int>(query.priority), static_cast<int>(query.blocking),
                      static_cast<int>(query.source), static_cast<int>(query.sort), query.grouped,
                      query.hideDependencyChains);
}

} // namespace tandro

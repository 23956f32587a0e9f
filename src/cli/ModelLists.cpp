// Model lists of Claude Code and Codex, read from their conversation replies.
#include "cli/ModelLists.h"

#include "cli/OutputText.h"
#include "model/delegation/DelegateOverrides.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"

#include <QJsonArray>

namespace tandro {
namespace {

// Turns one reply line into models in two stages: the envelope around the list is unwrapped first,
// then each entry is parsed on its own. A wrong envelope gives nullopt, while an entry that fails
// its checks is just dropped, so an empty list means a well-shaped reply without a usable model.
// The Claude Code and Codex readers share the filtering helpers and differ in their keys, their
// envelope and how they mark the default model.
constexpr QLatin1StringView KeyValue("value"), KeyDisplayName("displayName"), KeyEffortLevels("supportedEffortLevels");
constexpr QLatin1StringView KeyNextCursor("nextCursor"), KeyHidden("hidden"),
    KeyReasoningEfforts("supportedReasoningEfforts"), KeyReasoningEffort("reasoningEffort"),
    KeyDefaultReasoningEffort("defaultReasoningEffort"), KeyIsDefault("isDefault");
constexpr QLatin1StringView ControlResponse("control_response"), DefaultModel("default");

// Filters one by one: if the second of three efforts is malformed, the first and third stay. The
// voiding of a whole list happens earlier, in the callers.
QList<QString> wellFormedEfforts(const QList<QString> &candidates)
{
    QList<QString> efforts;
    for (const QString &effort : candidates) {
        if (isValidEffort(effort)) {
            efforts.append(effort);
        }
    }
    return efforts;
}

// The entries that read as models, in their order.
QList<CLIModel> wellFormedModels(const QList<QJsonObject> &entries,
                                 std::optional<CLIModel> (*parse)(const QJsonObject &entry))
{
    QList<CLIModel> models;
    for (const QJsonObject &entry : entries) {
        if (auto model = parse(entry)) {
            models.append(std::move(*model));
        }
    }
    return models;
}

// Claude Code lists efforts as plain strings; one element of another type voids the list.
QList<QString> claudeEfforts(const QJsonObject &entry)
{
    const std::optional<QJsonArray> array = json::lenientArray(entry, KeyEffortLevels);
    // A missing list does not reject the model; it just ends up with no efforts.
    if (!array) {
        return {};
    }
    QList<QString> candidates;
    for (const QJsonValue &value : *array) {
        // For example, ["low", 3, "high"] gives no efforts at all, not two.
        if (!value.isString()) {
            return {};
        }
        candidates.append(value.toString());
    }
    return wellFormedEfforts(candidates);
}

// Codex lists efforts as objects; objects without a "reasoningEffort" string are skipped, but one element that
// is not an object voids the list.
QList<QString> codexEfforts(const QJsonObject &entry)
{
    const std::optional<QList<QJsonObject>> objects = json::lenientObjectList(entry, KeyReasoningEfforts);
    if (!objects) {
        return {};
    }
    QList<QString> candidates;
    for (const QJsonObject &object : *objects) {
        if (const auto effort = json::lenientString(object, KeyReasoningEffort)) {
            candidates.append(*effort);
        }
    }
    return wellFormedEfforts(candidates);
}

} // namespace

std::optional<QList<CLIModel>> parseClaudeModels(const QString &line)
{
    const std::optional<QJsonObject> reply = parseJsonObjectLine(line);
    // A missing type compares unequal to the expected text, so it is refused here together with
    // every other type.
    if (!reply || json::lenientString(*reply, KeyType) != ControlResponse) {
        return std::nullopt;
    }
    // The list sits two objects deep, both under the same key. A missing level makes each later
    // step nullopt, so one check of the entries covers them all.
    const std::optional<QJsonObject> outer = json::lenientObject(*reply, KeyResponse);
    const std::optional<QJsonObject> inner = outer ? json::lenientObject(*outer, KeyResponse) : std::nullopt;
    const std::optional<QList<QJsonObject>> entries = inner ? json::lenientObjectList(*inner, KeyModels) : std::nullopt;
    if (!entries) {
        return std::nullopt;
    }
    return wellFormedModels(*entries, parseClaudeModel);
}

std::optional<CLIModel> parseClaudeModel(const QJsonObject &entry)
{
    const std::optional<QString> id = json::lenientString(entry, KeyValue);
    // The id is the only required field; the entry is kept whatever else is missing.
    if (!id || !isValidModelId(*id)) {
        return std::nullopt;
    }
    CLIModel model;
    model.id = *id;
    model.name = json::lenientString(entry, KeyDisplayName, *id);
    model.detail = json::lenientString(entry, KeyDescription);
    model.efforts = claudeEfforts(entry);
    // Claude Code's default is recognised by its id, where Codex sends a flag.
    model.isDefault = *id == DefaultModel;
    return model;
}

std::optional<CodexModelPage> parseCodexModels(const QString &line)
{
    const std::optional<QJsonObject> reply = parseJsonObjectLine(line);
    // No type or request id is checked here: a line counts as the reply when it has a result
    // object with a list of objects in it.
    const std::optional<QJsonObject> result = reply ? json::lenientObject(*reply, KeyResult) : std::nullopt;
    const std::optional<QList<QJsonObject>> entries = result ? json::lenientObjectList(*result, KeyData) : std::nullopt;
    if (!entries) {
        return std::nullopt;
    }
    CodexModelPage page;
    page.models = wellFormedModels(*entries, parseCodexModel);
    // The entries can only have come from the result, so it holds a value here. Fetching the page
    // behind the cursor is left to the caller.
    page.nextCursor = json::lenientString(*result, KeyNextCursor);
    return page;
}

std::optional<CLIModel> parseCodexModel(const QJsonObject &entry)
{
    // A missing flag compares unequal to true, so only an explicit true hides the model.
    if (json::lenientBool(entry, KeyHidden) == true) {
        return std::nullopt;
    }
    std::optional<QString> id = json::lenientString(entry, KeyModel);
    // The second key is read only when the first gives no string. A first value that is present
    // but malformed drops the entry below, even if the second would have passed.
    if (!id) {
        id = json::lenientString(entry, KeyId);
    }
    if (!id || !isValidModelId(*id)) {
        return std::nullopt;
    }
    CLIModel model;
    model.id = *id;
    model.name = json::lenientString(entry, KeyDisplayName, *id);
    model.detail = json::lenientString(entry, KeyDescription);
    model.efforts = codexEfforts(entry);
    // Taken as the reply gives it, so it need not appear among the efforts above.
    model.defaultEffort = json::lenientString(entry, KeyDefaultReasoningEffort);
    model.isDefault = json::lenientBool(entry, KeyIsDefault, false);
    return model;
}

} // namespace tandro

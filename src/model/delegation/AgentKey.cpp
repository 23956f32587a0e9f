// Agent key rows, the new-key body, brand names and brand detection.
#include "model/delegation/AgentKey.h"

#include "model/BackendDates.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QStringList>

#include <array>

namespace tandro {
namespace {

// Converts agent key records to and from JSON and works out which known brand a free-text agent
// name means. Key rows go both ways, while the body for a new key is written out and not read
// back. Detection first reduces the name to lower-case words, then walks a fixed table of aliases
// and takes the first row that fits. The hash functions at the end let the records serve as keys
// in Qt's hash containers.
constexpr QLatin1StringView KeyKeyPrefix("key_prefix"), KeyKeyHash("key_hash");

// Aliases shorter than this match only as whole words, so "gpt4" or "zedd" name nothing.
constexpr qsizetype MinimumEmbeddedAlias = 5;

// Aliases are compared with lower-cased words or with those words joined, so they must be lower
// case and hold letters and digits alone: "visualstudiocode", not "visual studio code". Fill the
// places from the front, because detection stops at the first empty one.
struct DetectionRow
{
    AgentBrand brand;
    std::array<QLatin1StringView, 5> aliases; // unused places stay empty
};

using L = QLatin1StringView;

// The order matters and differs from the declaration order: a name holding both "openai" and "codex" is Codex,
// and "GitHub Copilot in VS Code" is Copilot.
constexpr std::array<DetectionRow, 17> DetectionTable{{
    {AgentBrand::codex, {L("codex")}},
    {AgentBrand::claude, {L("claude"), L("anthropic")}},
    {AgentBrand::chatgpt, {L("chatgpt"), L("openai"), L("gpt")}},
    {AgentBrand::cursor, {L("cursor")}},
    {AgentBrand::grok, {L("grok"), L("xai")}},
    {AgentBrand::gemini, {L("gemini")}},
    {AgentBrand::copilot, {L("copilot")}},
    {AgentBrand::vscode, {L("vscode"), L("visualstudiocode"), L("visualstudio")}},
    {AgentBrand::perplexity, {L("perplexity"), L("comet")}},
    {AgentBrand::windsurf, {L("windsurf"), L("codeium")}},
    {AgentBrand::zed, {L("zed")}},
    {AgentBrand::raycast, {L("raycast")}},
    {AgentBrand::warp, {L("warp")}},
    {AgentBrand::n8n, {L("n8n")}},
    {AgentBrand::mistral, {L("mistral"), L("lechat")}},
    {AgentBrand::opencode, {L("opencode")}},
    {AgentBrand::jetbrains, {L("jetbrains"), L("junie"), L("intellij"), L("pycharm"), L("webstorm")}},
}};

// "Copilot (VS-Code)" gives "copilot", "vs" and "code". Runs of separators add no empty words, and
// a name of punctuation alone gives an empty list.
QStringList lowerCaseWords(const QString &name)
{
    QStringList words;
    QString current;
    for (const QChar c : name.toLower()) {
        if (c.isLetterOrNumber()) {
            current.append(c);
        } else if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
    }
    // A word that reaches the end of the name has no separator after it to close it.
    if (!current.isEmpty()) {
        words.append(current);
    }
    return words;
}

} // namespace

AgentKey AgentKey::fromJson(const QJsonObject &json)
{
    AgentKey key;
    key.id = json::requiredUuid(json, KeyId);
    key.name = json::requiredString(json, KeyName);
    key.userId = json::requiredUuid(json, KeyUserId);
    key.keyPrefix = json::requiredString(json, KeyKeyPrefix);
    key.lastUsedAt = optionalTimestamp(json, KeyLastUsedAt);
    key.createdAt = requiredTimestamp(json, KeyCreatedAt);
    return key;
}

QJsonObject AgentKey::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyName, name);
    json.insert(KeyUserId, uuidText(userId));
    json.insert(KeyKeyPrefix, keyPrefix);
    insertTimestampIfPresent(json, KeyLastUsedAt, lastUsedAt);
    json.insert(KeyCreatedAt, encodeBackendDate(createdAt));
    return json;
}

// Leaves out the id and both timestamps that a stored row has.
QJsonObject NewAgentKey::toJson() const
{
    QJsonObject json;
    json.insert(KeyName, name);
    json.insert(KeyKeyHash, keyHash);
    json.insert(KeyKeyPrefix, keyPrefix);
    json.insert(KeyUserId, uuidText(userId));
    return json;
}

// The switch has no default, so a compiler can warn when a new brand lacks a name. A value outside
// the enum is undefined behaviour at Q_UNREACHABLE.
QString displayName(AgentBrand brand)
{
    switch (brand) {
    case AgentBrand::chatgpt:
        return QStringLiteral("ChatGPT");
    case AgentBrand::claude:
        return QStringLiteral("Claude");
    case AgentBrand::codex:
        return QStringLiteral("Codex");
    case AgentBrand::cursor:
        return QStringLiteral("Cursor");
    case AgentBrand::grok:
        return QStringLiteral("Grok");
    case AgentBrand::gemini:
        return QStringLiteral("Gemini");
    case AgentBrand::copilot:
        return QStringLiteral("Copilot");
    case AgentBrand::perplexity:
        return QStringLiteral("Perplexity");
    case AgentBrand::windsurf:
        return QStringLiteral("Windsurf");
    case AgentBrand::zed:
        return QStringLiteral("Zed");
    case AgentBrand::raycast:
        return QStringLiteral("Raycast");
    case AgentBrand::warp:
        return QStringLiteral("Warp");
    case AgentBrand::vscode:
        return QStringLiteral("VS Code");
    case AgentBrand::n8n:
        return QStringLiteral("n8n");
    case AgentBrand::mistral:
        return QStringLiteral("Mistral");
    case AgentBrand::opencode:
        return QStringLiteral("OpenCode");
    case AgentBrand::jetbrains:
        return QStringLiteral("JetBrains");
    }
    Q_UNREACHABLE();
    return QString();
}

std::optional<AgentBrand> detectAgentBrand(const std::optional<QString> &agentName)
{
    if (!agentName || agentName->isEmpty()) {
        return std::nullopt;
    }
    const QStringList words = lowerCaseWords(*agentName);
    // Joining the words finds brands written with gaps: "VS Code" becomes "vscode" and "Le Chat"
    // becomes "lechat".
    const QString compact = words.join(QString());
    // Table order decides, not the position in the name: "Cursor with Claude" is Claude, since
    // that row comes earlier.
    for (const DetectionRow &row : DetectionTable) {
        for (const QLatin1StringView alias : row.aliases) {
            if (alias.isEmpty()) {
                break;
            }
            // "claude4" matches because "claude" has six characters and may sit inside a longer
            // word. "grok3" matches nothing, as "grok" has four and must be a word of its own, as
            // in "Grok 3".
            if (words.contains(alias) || (alias.size() >= MinimumEmbeddedAlias && compact.contains(alias))) {
                return row.brand;
            }
        }
    }
    return std::nullopt;
}

std::size_t qHash(const AgentKey &key, std::size_t seed)
{
    // Covers the same six fields that the defaulted operator== compares. Equal keys must give
    // equal hashes, so a field left out of equality must leave here too.
    return qHashMulti(seed, key.id, key.userId, key.name, key.keyPrefix, hashOptional(key.lastUsedAt), key.createdAt);
}

std::size_t qHash(const AgentApp &app, std::size_t seed)
{
    return qHashMulti(seed, AgentBrandWords.word(app.brand), app.url);
}

} // namespace tandro

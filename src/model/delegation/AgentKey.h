// Agent API keys as the account stores them (only a hash and a short prefix), the body that creates one, and the
// known agent brands detected from free-text agent names.
#pragma once

#include "platform/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro {

// A row of "agent_keys". Decoding is strict: "id", "name", "user_id", "key_prefix" and "created_at" are required;
// "last_used_at" may be missing or null.
struct AgentKey
{
    QUuid id;
    QUuid userId;
    QString name;
    QString keyPrefix; // the token's first 11 characters, so keys can be told apart
    std::optional<QDateTime> lastUsedAt;
    QDateTime createdAt;

    bool operator==(const AgentKey &) const = default;

    static AgentKey fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

// The insert body of a new key. It carries the token's digest and prefix, never the token. Never decoded.
struct NewAgentKey
{
    QString name;
    QString keyHash;   // SHA-256 of the whole token, 64 lower-case hexadecimal digits
    QString keyPrefix; // the token's first 11 characters
    QUuid userId;

    bool operator==(const NewAgentKey &) const = default;

    QJsonObject toJson() const;
};

enum class AgentBrand {
    chatgpt,
    claude,
    codex,
    cursor,
    grok,
    gemini,
    copilot,
    perplexity,
    windsurf,
    zed,
    raycast,
    warp,
    vscode,
    n8n,
    mistral,
    opencode,
    jetbrains
};

inline constexpr EnumWords<AgentBrand, 17> AgentBrandWords{{{
    {AgentBrand::chatgpt, QLatin1StringView("chatgpt")},
    {AgentBrand::claude, QLatin1StringView("claude")},
    {AgentBrand::codex, QLatin1StringView("codex")},
    {AgentBrand::cursor, QLatin1StringView("cursor")},
    {AgentBrand::grok, QLatin1StringView("grok")},
    {AgentBrand::gemini, QLatin1StringView("gemini")},
    {AgentBrand::copilot, QLatin1StringView("copilot")},
    {AgentBrand::perplexity, QLatin1StringView("perplexity")},
    {AgentBrand::windsurf, QLatin1StringView("windsurf")},
    {AgentBrand::zed, QLatin1StringView("zed")},
    {AgentBrand::raycast, QLatin1StringView("raycast")},
    {AgentBrand::warp, QLatin1StringView("warp")},
    {AgentBrand::vscode, QLatin1StringView("vscode")},
    {AgentBrand::n8n, QLatin1StringView("n8n")},
    {AgentBrand::mistral, QLatin1StringView("mistral")},
    {AgentBrand::opencode, QLatin1StringView("opencode")},
    {AgentBrand::jetbrains, QLatin1StringView("jetbrains")},
}}};

inline QString toWire(AgentBrand value)
{
    return AgentBrandWords.text(value);
}
inline std::optional<AgentBrand> agentBrandFromWire(QStringView word)
{
    return AgentBrandWords.fromWord(word);
}

// "ChatGPT", "VS Code", "OpenCode"...
QString displayName(AgentBrand brand);

// The brand an agent's name points to, or nothing. The name is split into lower-case words at every character that
// is neither a letter nor a digit; a brand matches when a word equals one of its aliases, or when an alias of five
// or more characters occurs in the words run together. Brands are tried in a fixed order (Codex before ChatGPT,
// Copilot before VS Code).
std::optional<AgentBrand> detectAgentBrand(const std::optional<QString> &agentName);

// A brand paired with an address; identified by its brand.
struct AgentApp
{
    AgentBrand brand = AgentBrand::chatgpt;
    QUrl url;

    bool operator==(const AgentApp &) const = default;
};

std::size_t qHash(const AgentKey &key, std::size_t seed = 0);
std::size_t qHash(const AgentApp &app, std::size_t seed = 0);

} // namespace tandro

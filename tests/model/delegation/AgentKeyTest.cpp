// Agent keys, the new-key body, and brand detection from agent names.
#include "model/delegation/AgentKey.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::object;

// Covers the JSON of stored agent keys, the body sent for a new key, and the guessing of a brand
// from a free-form agent name. The row below is the valid starting point for the decoding tests,
// which remove or add one key at a time. Brand tests run a table of names through detectAgentBrand
// and then pin the brand list with its display and wire names.
constexpr const char *KeyRow = R"({"id": "0d9e2f6c-58f3-4a8b-9d62-1c7a3b5e4f10",
    "user_id": "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b", "name": "Laptop agent", "key_prefix": "tdr_live_ab",
    "created_at": "2026-03-01T09:30:00Z"})";

TEST(AgentKeyJson, DecodesStrictly)
{
    const AgentKey key = AgentKey::fromJson(object(KeyRow));
    EXPECT_EQ(key.keyPrefix, QStringLiteral("tdr_live_ab"));
    // The row has no last use, which decodes as unset and is left out again on encoding, so the
    // round trip below compares equal.
    EXPECT_FALSE(key.lastUsedAt.has_value());
    EXPECT_FALSE(key.toJson().contains(QLatin1StringView("last_used_at")));
    EXPECT_EQ(AgentKey::fromJson(key.toJson()), key);

    for (const char *required : {"id", "name", "user_id", "key_prefix", "created_at"}) {
        SCOPED_TRACE(required);
        // A fresh copy for each key, so exactly one required key is missing and the error can be
        // put down to it.
        QJsonObject json = object(KeyRow);
        json.remove(QLatin1StringView(required));
        EXPECT_THROW(AgentKey::fromJson(json), DecodeError);
    }
    // For the optional last use, an explicit null means the same as a missing key.
    QJsonObject withNull = object(KeyRow);
    withNull.insert(QLatin1StringView("last_used_at"), QJsonValue());
    EXPECT_FALSE(AgentKey::fromJson(withNull).lastUsedAt.has_value());
}

TEST(NewAgentKeyJson, CarriesOnlyDigestAndPrefix)
{
    const NewAgentKey key{QStringLiteral("Laptop agent"),
                          QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"),
                          QStringLiteral("tdr_live_ab"),
                          QUuid::fromString(QStringLiteral("6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"))};
    // Comparing whole objects also rejects extra keys, so nothing beyond these four can slip into
    // the body. The user id goes in as lower case and must come out in capitals.
    EXPECT_EQ(key.toJson(), object(R"({"name": "Laptop agent",
        "key_hash": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "key_prefix": "tdr_live_ab",
        "user_id": "6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B"})"));
}

TEST(AgentBrand, DetectsFromNames)
{
    struct Case
    {
        std::optional<QString> name;
        std::optional<AgentBrand> brand;
    };
    // Some words count only when they stand alone: "gpt 4" matches but "gpt4" does not, and
    // neither "zedd" nor "myxaibot" gives a brand. "ClaudeCode" must still be found without a
    // separator. Where a name mentions two products, one has to win: "GitHub Copilot in VS Code"
    // is copilot, not vscode.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("OpenAI Codex"), AgentBrand::codex},
        {QStringLiteral("GitHub Copilot in VS Code"), AgentBrand::copilot},
        {QStringLiteral("Claude-Code"), AgentBrand::claude},
        {QStringLiteral("ClaudeCode"), AgentBrand::claude},
        {QStringLiteral("Visual Studio Code"), AgentBrand::vscode},
        {QStringLiteral("VS Code"), AgentBrand::vscode},
        {QStringLiteral("gpt4"), std::nullopt},
        {QStringLiteral("gpt 4"), AgentBrand::chatgpt},
        {QStringLiteral("zedd"), std::nullopt},
        {QStringLiteral("zed editor"), AgentBrand::zed},
        {QStringLiteral("Anthropic API"), AgentBrand::claude},
        {QStringLiteral("xAI"), AgentBrand::grok},
        {QStringLiteral("myxaibot"), std::nullopt},
        {QStringLiteral("Le Chat"), AgentBrand::mistral},
        {QStringLiteral("PyCharm AI"), AgentBrand::jetbrains},
        {QStringLiteral("Comet browser"), AgentBrand::perplexity},
        {QStringLiteral("n8n workflow"), AgentBrand::n8n},
        {QStringLiteral("Nightly bot"), std::nullopt},
    };
    for (const Case &c : cases) {
        // A missing name gets a placeholder, since the trace needs some text to show.
        SCOPED_TRACE(c.name.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(detectAgentBrand(c.name), c.brand);
    }
}

TEST(AgentBrand, WordsAndNames)
{
    const auto brands = AgentBrandWords.all();
    // The count and both ends of the list are fixed here, so adding a brand or moving the first or
    // last one means updating these lines.
    ASSERT_EQ(brands.size(), 17u);
    EXPECT_EQ(brands.front(), AgentBrand::chatgpt);
    EXPECT_EQ(brands.back(), AgentBrand::jetbrains);
    EXPECT_EQ(displayName(AgentBrand::vscode), QStringLiteral("VS Code"));
    EXPECT_EQ(displayName(AgentBrand::opencode), QStringLiteral("OpenCode"));
    EXPECT_EQ(displayName(AgentBrand::n8n), QStringLiteral("n8n"));
    // Wire names are matched exactly, capitals included, and differ from display names: "vscode"
    // on the wire is shown as "VS Code".
    EXPECT_EQ(agentBrandFromWire(u"vscode"), AgentBrand::vscode);
    EXPECT_EQ(agentBrandFromWire(u"VSCode"), std::nullopt);
}

} // namespace
} // namespace tandro

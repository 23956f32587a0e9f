// Tests of the model-list readers of Claude Code and Codex replies.
#include "cli/ModelLists.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Splices the models text unparsed into a one-line reply where the list sits inside two nested
// "response" objects. Nothing checks the text, so a case can also pass something that is no array:
// "models not an array" hands in an object, and the reader has to refuse it.
QString claudeReply(const QString &models)
{
    return QStringLiteral(
               R"({"type":"control_response","response":{"subtype":"success","request_id":"brevanti-models",)"
               R"("response":{"models":)") +
           models + QStringLiteral("}}}");
}

// Puts the data text unparsed under result.data and writes no nextCursor, so a page read from this
// reply has no cursor. The cases about cursors spell out their whole line instead.
QString codexReply(const QString &data)
{
    return QStringLiteral(R"({"id":2,"result":{"data":)") + data + QStringLiteral("}}");
}

TEST(ClaudeModels, ReplyShapes)
{
    struct Case
    {
        const char *name;
        QString line;
        std::optional<qsizetype> count; // none: no list at all
    };
    // The type has to be control_response even where the list is in its place, and unknown keys
    // are passed over. A bare string among the entries voids the whole list, while an object
    // without a usable id costs just that entry, as the next test shows.
    const Case cases[] = {
        {"two models", claudeReply(R"([{"value":"default"},{"value":"opus"}])"), 2},
        {"empty models array", claudeReply("[]"), 0},
        {"unknown keys everywhere",
         R"({"type":"control_response","x":1,"response":{"y":[],"response":{"z":{},"models":[{"value":"a","w":2}]}}})",
         1},
        {"not JSON", "models: default, opus", std::nullopt},
        {"JSON array", "[]", std::nullopt},
        {"type missing", R"({"response":{"response":{"models":[]}}})", std::nullopt},
        {"type of a request", R"({"type":"control_request","response":{"response":{"models":[]}}})", std::nullopt},
        {"outer response not an object", R"({"type":"control_response","response":[]})", std::nullopt},
        {"inner response missing", R"({"type":"control_response","response":{"models":[]}})", std::nullopt},
        {"models not an array", claudeReply(R"({"value":"a"})"), std::nullopt},
        {"models holding a string", claudeReply(R"([{"value":"a"},"b"])"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto models = parseClaudeModels(c.line);
        // An empty array must give a list of size 0, which is not the same as no list. The
        // assertion also guards the comparison below: an unexpected list would otherwise
        // dereference an empty count.
        ASSERT_EQ(models.has_value(), c.count.has_value());
        if (models) {
            EXPECT_EQ(models->size(), *c.count);
        }
    }
}

TEST(ClaudeModels, EntriesAreReadOneByOne)
{
    // Eight entries go in and four come out: a leading hyphen, a blank, a number as the value and
    // a missing value each drop their own entry. The first literal has the delimiter j because
    // "(recommended)" ends in a parenthesis followed by a quote, which would close a plain raw
    // string.
    const auto models = parseClaudeModels(claudeReply(
        R"j([{"value":"default","displayName":"Default (recommended)","description":"Best","supportedEffortLevels":["high","Low","low","abcdefghijklmnopq","medium"]},)j"
        R"({"value":"sonnet","isDefault":true,"supportedEffortLevels":["low",3]},)"
        R"({"value":"-leading-hyphen"},{"value":"has blank"},{"value":7},{"displayName":"no value"},)"
        R"({"value":"claude-[1m]/x:y_z.v"},{"value":"sonnet"}])"));
    ASSERT_TRUE(models.has_value());
    ASSERT_EQ(models->size(), 4);

    const CLIModel &first = models->at(0);
    EXPECT_EQ(first.id, "default");
    EXPECT_EQ(first.name, "Default (recommended)");
    EXPECT_EQ(first.detail, "Best");
    // Five efforts shrink to three in the order given: the 17-letter word goes, and "Low" and
    // "low" leave a single "low".
    EXPECT_EQ(first.efforts, (QList<QString>{"high", "low", "medium"}));
    EXPECT_FALSE(first.defaultEffort.has_value());
    EXPECT_TRUE(first.isDefault);

    // Only the id "default" makes the default model; a claim in another key does not.
    const CLIModel &second = models->at(1);
    EXPECT_EQ(second.name, "sonnet");
    EXPECT_FALSE(second.detail.has_value());
    EXPECT_TRUE(second.efforts.isEmpty()) << "an effort list holding a non-string is no list";
    EXPECT_FALSE(second.isDefault);

    EXPECT_EQ(models->at(2).id, "claude-[1m]/x:y_z.v");
    EXPECT_EQ(models->at(3).id, "sonnet") << "duplicates stay";
}

TEST(ModelIds, LengthAndCharacters)
{
    struct Case
    {
        const char *name;
        QString id;
        bool accepted;
    };
    // Length is tested on both sides of the limit: 80 characters pass and 81 don't. The line feed
    // row catches a pattern that ends in $, which also matches just before a final line feed.
    const Case cases[] = {
        {"80 characters", QString(80, u'a'), true},
        {"81 characters", QString(81, u'a'), false},
        {"starts with a hyphen", "-opus", false},
        {"starts with a dot", ".opus", false},
        {"holds a blank", "gpt 5", false},
        {"ends with a line feed", "gpt-5\n", false},
        {"empty", "", false},
        {"brackets, slash and colon", "a/b:c[1]", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both readers have to follow the same id rule, so one id goes through both under their
        // own keys. The Codex entry carries no "id", so a refused "model" has nothing to fall back
        // on.
        const QJsonObject entry{{"value", c.id}};
        EXPECT_EQ(parseClaudeModel(entry).has_value(), c.accepted);
        const QJsonObject codexEntry{{"model", c.id}};
        EXPECT_EQ(parseCodexModel(codexEntry).has_value(), c.accepted);
    }
}

TEST(CodexModels, EntriesAreReadOneByOne)
{
    // Of these five entries the hidden one is dropped although it claims to be the default, and
    // "hidden":false changes nothing, which leaves four.
    const auto page = parseCodexModels(codexReply(
        R"([{"id":"gpt-5-codex","model":"gpt-5-codex","displayName":"GPT-5 Codex","description":"Coding","supportedReasoningEfforts":[{"reasoningEffort":"low"},{"description":"no effort"},{"reasoningEffort":"XHigh"},{"reasoningEffort":"high"}],"defaultReasoningEffort":"Turbo Max","isDefault":true},)"
        R"({"id":"from-id","model":5,"hidden":false},)"
        R"({"model":"hidden-default","hidden":true,"isDefault":true},)"
        R"({"model":"odd-efforts","supportedReasoningEfforts":[{"reasoningEffort":"low"},"medium"],"isDefault":"yes"},)"
        R"({"model":"from-id"}])"));
    ASSERT_TRUE(page.has_value());
    EXPECT_FALSE(page->nextCursor.has_value());
    ASSERT_EQ(page->models.size(), 4);

    const CLIModel &first = page->models.at(0);
    EXPECT_EQ(first.id, "gpt-5-codex");
    EXPECT_EQ(first.name, "GPT-5 Codex");
    EXPECT_EQ(first.detail, "Coding");
    // The object without a reasoningEffort and the capitalised "XHigh" are skipped one by one,
    // without harm to the rest.
    EXPECT_EQ(first.efforts, (QList<QString>{"low", "high"}));
    EXPECT_EQ(first.defaultEffort, "Turbo Max") << "the default effort is taken as it stands";
    EXPECT_TRUE(first.isDefault);

    EXPECT_EQ(page->models.at(1).id, "from-id") << "a non-text \"model\" falls back to \"id\"";
    EXPECT_EQ(page->models.at(1).name, "from-id");
    EXPECT_EQ(page->models.at(2).id, "odd-efforts");
    // Here a bare string stands among the effort objects, so even the valid "low" before it is
    // lost.
    EXPECT_TRUE(page->models.at(2).efforts.isEmpty());
    // "yes" is a string, not the JSON value true.
    EXPECT_FALSE(page->models.at(2).isDefault);
    EXPECT_EQ(page->models.at(3).id, "from-id");
}

TEST(CodexModels, ReplyShapesAndCursor)
{
    struct Case
    {
        const char *name;
        QString line;
        std::optional<qsizetype> count;
        std::optional<QString> cursor;
    };
    const Case cases[] = {
        {"with a cursor", R"({"id":2,"result":{"data":[{"model":"a"}],"nextCursor":"page-2"}})", 1, "page-2"},
        {"null cursor", R"({"id":2,"result":{"data":[],"nextCursor":null}})", 0, std::nullopt},
        {"error reply", R"({"error":{"code":-32601,"message":"unknown method"},"id":2})", std::nullopt, std::nullopt},
        {"result not an object", R"({"id":2,"result":[]})", std::nullopt, std::nullopt},
        {"data missing", R"({"id":2,"result":{"models":[]}})", std::nullopt, std::nullopt},
        {"data holding a string", codexReply(R"([{"model":"a"},"b"])"), std::nullopt, std::nullopt},
        {"not JSON", "WARN something", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = parseCodexModels(c.line);
        ASSERT_EQ(page.has_value(), c.count.has_value());
        if (page) {
            EXPECT_EQ(page->models.size(), *c.count);
            EXPECT_EQ(page->nextCursor, c.cursor);
        }
    }
}

} // namespace
} // namespace tandro

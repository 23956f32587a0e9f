// The strict and lenient field readers tell missing, null and wrong type apart.
#include "platform/Json.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::object;

// Feeds small JSON texts to the field readers and pins down how each family treats a bad field.
// Required readers throw a DecodeError whose kind names the failure, optional ones turn a missing
// or null field into nullopt but still throw on a wrong type, and lenient ones give the fallback
// or nullopt instead. The last two tests cover writing optional values and parsing whole
// documents.
TEST(Json, StrictReadersTellMissingNullAndWrongTypeApart)
{
    const QJsonObject json =
        object(R"({"s":"text","n":null,"i":3,"f":3.5,"b":true,"u":"3f2504e0-4f89-11d3-9a0c-0305e82c3301"})");
    const QLatin1StringView s("s"), n("n"), i("i"), f("f"), b("b"), u("u"), missing("missing");

    EXPECT_EQ(json::requiredString(json, s), QStringLiteral("text"));
    EXPECT_EQ(json::optionalString(json, n), std::nullopt);
    EXPECT_EQ(json::optionalString(json, missing), std::nullopt);
    EXPECT_EQ(json::requiredInt(json, i), 3);
    EXPECT_EQ(json::requiredDouble(json, f), 3.5);
    EXPECT_TRUE(json::requiredBool(json, b));
    EXPECT_EQ(json::requiredUuid(json, u), QUuid::fromString(u"3F2504E0-4F89-11D3-9A0C-0305E82C3301"));

    struct Case
    {
        const char *name;
        // Holds the call back until the loop runs it inside its try block, where the kind thrown
        // can be compared.
        std::function<void()> read;
        DecodeError::Kind kind;
    };
    // 3.5 read as an integer is a type mismatch, not 3. The bad UUID is a string, so its type is
    // right and only its content fails, which gives dataCorrupted.
    const Case cases[] = {
        {"missing required", [&] { json::requiredString(json, missing); }, DecodeError::Kind::keyNotFound},
        {"null required", [&] { json::requiredString(json, n); }, DecodeError::Kind::valueNotFound},
        {"wrong type required", [&] { json::requiredString(json, i); }, DecodeError::Kind::typeMismatch},
        {"wrong type optional", [&] { json::optionalBool(json, s); }, DecodeError::Kind::typeMismatch},
        {"fraction as integer", [&] { json::requiredInt(json, f); }, DecodeError::Kind::typeMismatch},
        {"bad uuid", [&] { json::requiredUuid(json, s); }, DecodeError::Kind::dataCorrupted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            // Reached only when the read did not throw. It records a failure without leaving the
            // loop, so the other cases still run.
            ADD_FAILURE() << "expected a DecodeError";
        } catch (const DecodeError &error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
}

TEST(Json, LenientReadersFallBack)
{
    const QJsonObject json = object(R"({"s":7,"n":null,"i":2.5,"b":"yes"})");
    EXPECT_EQ(json::lenientString(json, QLatin1StringView("s")), std::nullopt);
    EXPECT_EQ(json::lenientString(json, QLatin1StringView("n"), QStringLiteral("fallback")),
              QStringLiteral("fallback"));
    // 2.5 is not cut to 2; the fallback 9 comes back.
    EXPECT_EQ(json::lenientInt(json, QLatin1StringView("i"), 9), 9);
    EXPECT_TRUE(json::lenientBool(json, QLatin1StringView("b"), true));
    EXPECT_EQ(json::lenientUuid(json, QLatin1StringView("s")), std::nullopt);
}

TEST(Json, ExplicitNullsAndOmission)
{
    QJsonObject json;
    // An empty optional leaves its key out altogether, while valueOrNull() below writes an
    // explicit null, so a reader can tell an omitted field from a cleared one.
    json::insertIfPresent(json, QLatin1StringView("absent"), std::optional<QString>());
    json::insertIfPresent(json, QLatin1StringView("present"), std::optional<QString>(QStringLiteral("x")));
    json.insert(QLatin1StringView("cleared"), json::valueOrNull(std::optional<qint64>()));
    EXPECT_FALSE(json.contains(QLatin1StringView("absent")));
    EXPECT_EQ(json.value(QLatin1StringView("present")).toString(), QStringLiteral("x"));
    ASSERT_TRUE(json.contains(QLatin1StringView("cleared")));
    EXPECT_TRUE(json.value(QLatin1StringView("cleared")).isNull());
}

TEST(Json, DocumentsMustHaveTheExpectedShape)
{
    EXPECT_THROW(json::parseObject("[1]"), DecodeError);
    EXPECT_THROW(json::parseObject("{"), DecodeError);
    EXPECT_THROW(json::parseArray("{}"), DecodeError);
    EXPECT_EQ(json::parseObject(R"({"a":1})").value(QLatin1StringView("a")).toInt(), 1);
}

} // namespace
} // namespace tandro

// Custom filters: decoding with the query's own rules, the patch body and equality.
#include "model/CustomFilter.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Checks how a custom filter row is decoded, what a patch writes, and what makes two filters
// equal. The row helper gives a valid row in which only the query varies: an undefined value
// leaves the key out, while a null is still inserted as JSON null, so the tests can tell the two
// apart.
QJsonObject row(const QJsonValue &query)
{
    QJsonObject json = test::object(R"({"id":"aaaaaaaa-0000-4000-8000-000000000001","name":"Next up",
        "position":1,"user_id":"bbbbbbbb-0000-4000-8000-000000000002","created_at":"2025-03-01T10:00:00Z",
        "updated_at":"2025-03-01T10:00:00Z"})");
    if (!query.isUndefined()) {
        json.insert(QLatin1String("query"), query);
    }
    return json;
}

TEST(CustomFilterJson, QueryDecodesLenientlyInsideAStrictRow)
{
    const CustomFilter filter = CustomFilter::fromJson(row(QJsonObject()));
    EXPECT_EQ(filter.query, TaskQuery());
    EXPECT_EQ(filter.name, QStringLiteral("Next up"));

    const CustomFilter sorted = CustomFilter::fromJson(row(test::object(R"({"sort":"dueDate","grouped":false})")));
    EXPECT_EQ(sorted.query.sort, SortRule::dueDate);
    EXPECT_FALSE(sorted.query.grouped);
    EXPECT_EQ(CustomFilter::fromJson(sorted.toJson()), sorted);

    struct Case
    {
        const char *name;
        QJsonObject json;
    };
    // Each row breaks one thing and must throw. The query's own fields may be absent, but the
    // query itself must be present and an object.
    QJsonObject noName = row(QJsonObject());
    noName.remove(QLatin1String("name"));
    const Case failures[] = {
        {"no query", row(QJsonValue(QJsonValue::Undefined))},
        {"query is null", row(QJsonValue(QJsonValue::Null))},
        {"query is text", row(QStringLiteral("{}"))},
        {"project rule with two keys", row(test::object(R"({"projects":{"any":{},"none":{}}})"))},
        {"no name", noName},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(CustomFilter::fromJson(c.json), DecodeError);
    }
}

TEST(CustomFilterJson, PatchWritesNameQueryAndPosition)
{
    CustomFilterPatch patch;
    patch.name = QStringLiteral("Agents");
    patch.query.source = SourceRule::agent;
    patch.position = 4;
    const QJsonObject json = patch.toJson();
    // QJsonObject returns its keys sorted, so this list has to be alphabetical whatever order the
    // patch inserts them in.
    EXPECT_EQ(json.keys(), (QStringList{"name", "position", "query"}));
    EXPECT_EQ(TaskQuery::fromJson(json.value(QLatin1String("query")).toObject()), patch.query);
}

TEST(CustomFilterEquality, PositionComparesAsANumber)
{
    const CustomFilter filter = CustomFilter::fromJson(row(QJsonObject()));
    CustomFilter negativeZero = filter;
    negativeZero.position = -0.0;
    CustomFilter positiveZero = filter;
    positiveZero.position = 0.0;
    // The two zeros differ in their bits but compare equal, so their hashes must match too, or
    // hashed containers would treat equal filters as different.
    EXPECT_EQ(negativeZero, positiveZero);
    EXPECT_EQ(qHash(negativeZero), qHash(positiveZero));

    CustomFilter notANumber = filter;
    notANumber.position = std::nan("");
    const CustomFilter sameNotANumber = notANumber;
    // NaN is unequal even to itself, so an exact copy of this filter still compares as different.
    EXPECT_NE(notANumber, sameNotANumber);

    CustomFilter otherQuery = filter;
    otherQuery.query.hideDependencyChains = true;
    EXPECT_NE(otherQuery, filter);
}

} // namespace
} // namespace tandro

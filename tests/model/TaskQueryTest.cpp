// Task queries: lenient-missing, strict-present JSON decoding, the encoding, and equality as the list caches use it.
#include "model/TaskQuery.h"

#include "TaskListFixtures.h"
#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <QHash>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace listtest;

// A DecodeError passes straight through to the caller, which the failure tests below depend on.
TaskQuery decoded(const char *json)
{
    return TaskQuery::fromJson(test::object(json));
}

// A missing key and a null one both leave the field at its default, and a present key changes its
// own field alone: a lone "sort" gives the default query with another sort rule.
TEST(TaskQueryJson, MissingOrNullKeysTakeTheirDefaults)
{
    struct Case
    {
        const char *name;
        const char *json;
        TaskQuery expected;
    };
    TaskQuery byTitle;
    byTitle.sort = SortRule::title;
    TaskQuery noStatuses;
    // An empty set is a real choice and differs from the default, which is all statuses. An empty
    // array must therefore not be read as a missing key.
    noStatuses.statuses = {};
    TaskQuery onlyTodo;
    onlyTodo.statuses = {TaskStatus::todo};
    TaskQuery onlyNothing;
    // An empty "only" list stays an "only" rule; it does not turn into any or none.
    onlyNothing.projects = ProjectRule::only({});
    TaskQuery onlyLowerCase;
    // Ids compare by value, so lower-case text is accepted on reading even though the encoder
    // writes upper case.
    onlyLowerCase.projects = ProjectRule::only({QUuid(QStringLiteral("abcdef01-2345-4678-9abc-def012345678"))});

    const Case cases[] = {
        {"empty object", "{}", TaskQuery()},
        {"every key null",
         R"({"statuses":null,"projects":null,"due":null,"priority":null,"blocking":null,"source":null,
             "sort":null,"grouped":null,"hide_dependency_chains":null})",
         TaskQuery()},
        {"unknown keys ignored", R"({"colour":"red","version":3})", TaskQuery()},
        {"only the sort", R"({"sort":"title"})", byTitle},
        {"empty status array", R"({"statuses":[]})", noStatuses},
        {"repeated status", R"({"statuses":["todo","todo"]})", onlyTodo},
        {"only with an empty list", R"({"projects":{"only":{"_0":[]}}})", onlyNothing},
        {"only with a lower-case id", R"({"projects":{"only":{"_0":["abcdef01-2345-4678-9abc-def012345678"]}}})",
         onlyLowerCase},
        {"any with content ignored", R"({"projects":{"any":{"x":1}}})", TaskQuery()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(c.json), c.expected);
    }
    // The cases above compare with TaskQuery() and would pass whatever its defaults were, so two
    // of the defaults are pinned here by value.
    EXPECT_TRUE(decoded("{}").grouped);
    EXPECT_EQ(decoded("{}").statuses, TaskStatusSet::all());
}

TEST(TaskQueryJson, PresentValuesThatDoNotDecodeFailTheQuery)
{
    struct Case
    {
        const char *name;
        const char *json;
    };
    const Case cases[] = {
        {"status word that is no status", R"({"statuses":["todo","someday"]})"},
        {"statuses not an array", R"({"statuses":"todo"})"},
        {"status not a text", R"({"statuses":[1]})"},
        {"due word that is no rule", R"({"due":"soon"})"},
        {"rule words are case-sensitive", R"({"sort":"Title"})"},
        {"priority as a number", R"({"priority":2})"},
        {"blocking word unknown", R"({"blocking":"maybe"})"},
        {"source word unknown", R"({"source":"robot"})"},
        {"grouped as a text", R"({"grouped":"yes"})"},
        {"chain flag as a number", R"({"hide_dependency_chains":1})"},
        {"projects as a text", R"({"projects":"any"})"},
        {"any mapped to true", R"({"projects":{"any":true}})"},
        {"only without _0", R"({"projects":{"only":{}}})"},
        {"only with a non-UUID", R"({"projects":{"only":{"_0":["home"]}}})"},
        {"only with a number", R"({"projects":{"only":{"_0":[7]}}})"},
        {"only list not an array", R"({"projects":{"only":{"_0":"x"}}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(decoded(c.json), DecodeError);
    }
}

// The decoder counts the keys any, none and only, and needs exactly one. Any beside none counts
// two, while an empty object or the unknown key "some" counts zero; all of these end in the same
// error.
TEST(TaskQueryJson, ProjectRuleNeedsExactlyOneRecognisedKey)
{
    for (const char *json : {R"({"projects":{"any":{},"none":{}}})", R"({"projects":{}})",
                             R"({"projects":{"some":{}}})", R"({"projects":{"only":{"_0":[]},"any":{}}})"}) {
        SCOPED_TRACE(json);
        // EXPECT_THROW would check the type alone; catching the error here lets its message and
        // kind be compared as well.
        try {
            decoded(json);
            // Reached only when nothing was thrown. ADD_FAILURE records the failure and carries
            // on, so the remaining texts are still tried.
            ADD_FAILURE() << "decoded without error";
        } catch (const DecodeError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Invalid number of keys found, expected one."));
            EXPECT_EQ(error.kind(), DecodeError::Kind::typeMismatch);
        }
    }
    // Unrecognised keys beside the one case do not count.
    EXPECT_EQ(decoded(R"({"projects":{"none":{},"extra":1}})").projects, ProjectRule::none());
}

TEST(TaskQueryJson, EncodesAllNineKeysAndRoundTrips)
{
    // Sets all nine fields, one for each key of the encoding. A new field needs a line here and a
    // higher count below.
    TaskQuery full;
    full.statuses = {TaskStatus::done, TaskStatus::draft};
    full.projects = ProjectRule::only({QUuid(QStringLiteral("abcdef01-2345-4678-9abc-def012345678")), uuid(2)});
    full.due = DueRule::nextThirtyDays;
    full.priority = PriorityRule::highOrMedium;
    full.blocking = BlockingRule::unblocked;
    full.source = SourceRule::agent;
    full.sort = SortRule::dueDate;
    full.grouped = false;
    full.hideDependencyChains = true;

    const QJsonObject json = full.toJson();
    EXPECT_EQ(json.size(), 9);
    // The decoder reads null as the default, so a null written here would lose the field's value
    // without an error.
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        EXPECT_FALSE(it->isNull()) << qPrintable(it.key());
    }
    // The ids keep their list order, and the one built from lower-case text is written in upper
    // case.
    EXPECT_EQ(json.value(QLatin1String("projects")).toObject(),
              test::object(R"({"only":{"_0":["ABCDEF01-2345-4678-9ABC-DEF012345678",
                                                 "00000000-0000-4000-8000-000000000002"]}})"));
    EXPECT_EQ(json.value(QLatin1String("due")).toString(), QStringLiteral("nextThirtyDays"));
    EXPECT_EQ(json.value(QLatin1String("hide_dependency_chains")), QJsonValue(true));
    // A rule without data is written as an empty object, the form the decoder accepts; true in its
    // place is refused.
    EXPECT_EQ(TaskQuery().toJson().value(QLatin1String("projects")).toObject(), test::object(R"({"any":{}})"));

    TaskQuery none;
    none.projects = ProjectRule::none();
    // The empty set has to be written as an empty array. If the key were left out, decoding would
    // bring back all statuses.
    none.statuses = {};
    for (const TaskQuery &query : {TaskQuery(), full, none}) {
        EXPECT_EQ(TaskQuery::fromJson(query.toJson()), query);
    }
}

// The list caches use queries as keys, so two equal queries must hash alike and share one entry,
// and any difference that matters must keep them apart.
TEST(TaskQueryEquality, StatusSetsAreSetsAndProjectListsAreOrdered)
{
    TaskQuery a;
    a.statuses = {TaskStatus::todo, TaskStatus::doing};
    TaskQuery b;
    // The default set already holds every status, so it is emptied first; otherwise the two
    // inserts would change nothing. They then run in the opposite order to a's initializer.
    b.statuses = {};
    b.statuses.insert(TaskStatus::doing);
    b.statuses.insert(TaskStatus::todo);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    QHash<TaskQuery, int> cache;
    cache.insert(a, 1);
    cache.insert(b, 2);
    EXPECT_EQ(cache.size(), 1);

    // Project lists compare in order, so the same two ids swapped make a different query and would
    // take separate cache entries.
    TaskQuery forward;
    forward.projects = ProjectRule::only({uuid(1), uuid(2)});
    TaskQuery backward;
    backward.projects = ProjectRule::only({uuid(2), uuid(1)});
    EXPECT_NE(forward, backward);
    // These two rules stay distinct even though neither names a project.
    EXPECT_NE(ProjectRule::only({}), ProjectRule::none());

    TaskQuery flat = a;
    flat.grouped = false;
    EXPECT_NE(flat, a);
}

} // namespace
} // namespace tandro

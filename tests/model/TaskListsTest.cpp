// Lists and scopes: status order, the status of a new task, scopes, sidebar filter ids and the sidebar's order and
// visibility.
#include "model/TaskLists.h"

#include "TaskListFixtures.h"

#include <QHash>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace listtest;

TEST(TaskListOrder, StatusesFollowTheListOrder)
{
    EXPECT_EQ(orderedStatuses({TaskStatus::done, TaskStatus::todo}),
              (QList<TaskStatus>{TaskStatus::todo, TaskStatus::done}));
    EXPECT_EQ(orderedStatuses({TaskStatus::backlog, TaskStatus::doing, TaskStatus::draft}),
              (QList<TaskStatus>{TaskStatus::doing, TaskStatus::draft, TaskStatus::backlog}));
    EXPECT_EQ(orderedStatuses(TaskStatusSet::all()),
              (QList<TaskStatus>{TaskStatus::doing, TaskStatus::todo, TaskStatus::draft, TaskStatus::backlog,
                                 TaskStatus::done}));
    // An empty set gives an empty list; no default status is put in its place.
    EXPECT_TRUE(orderedStatuses({}).isEmpty());
}

TEST(TaskListOrder, NewTaskStatus)
{
    struct Case
    {
        const char *name;
        TaskStatusSet statuses;
        TaskStatus expected;
    };
    const Case cases[] = {
        {"active", {TaskStatus::doing, TaskStatus::todo, TaskStatus::draft}, TaskStatus::todo},
        {"doing and draft", {TaskStatus::doing, TaskStatus::draft}, TaskStatus::doing},
        {"draft and backlog", {TaskStatus::backlog, TaskStatus::draft}, TaskStatus::draft},
        {"backlog", {TaskStatus::backlog}, TaskStatus::backlog},
        {"done and backlog", {TaskStatus::done, TaskStatus::backlog}, TaskStatus::backlog},
        {"done only", {TaskStatus::done}, TaskStatus::todo},
        {"nothing", {}, TaskStatus::todo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskQuery query;
        // Only the statuses vary; every other field of the query keeps its default, so the result
        // can be put down to the set alone.
        query.statuses = c.statuses;
        EXPECT_EQ(defaultStatusForNewTask(query), c.expected);
    }
}

// The scope for all tasks takes in a task with or without a project, while a project scope takes
// in just the tasks that carry its id. Scopes also serve as hash keys, so equality and hash have
// to agree.
TEST(TaskScopes, IncludesAndEquality)
{
    const QUuid home = uuid(100);
    const TaskItem loose = task(1);
    const TaskItem atHome = inProject(task(2), home);
    EXPECT_TRUE(TaskScope::all().includes(loose));
    EXPECT_TRUE(TaskScope::all().includes(atHome));
    EXPECT_FALSE(TaskScope::project(home).includes(loose));
    EXPECT_TRUE(TaskScope::project(home).includes(atHome));
    EXPECT_FALSE(TaskScope::project(uuid(101)).includes(atHome));

    QHash<TaskScope, int> counts;
    counts.insert(TaskScope::project(home), 1);
    // The id goes through text and back to an equal QUuid, so this insert replaces the value 1
    // rather than adding a key. With the scope for all tasks the hash ends at 2 entries.
    counts.insert(TaskScope::project(QUuid(home.toString().toUpper())), 2);
    counts.insert(TaskScope::all(), 3);
    EXPECT_EQ(counts.size(), 2);
    // A project scope with a null id is still a project scope and must not collapse into the one
    // for all tasks.
    EXPECT_NE(TaskScope::all(), TaskScope::project(QUuid()));
}

TEST(TaskFilters, IdsAndBuiltInQueries)
{
    const QUuid id(QStringLiteral("abcdef01-2345-4678-9abc-def012345678"));
    EXPECT_EQ(TaskFilter::active().id(), QStringLiteral("active"));
    EXPECT_EQ(TaskFilter::backlog().id(), QStringLiteral("backlog"));
    EXPECT_EQ(TaskFilter::all().id(), QStringLiteral("all"));
    // QUuid prints its hex digits in lower case, so the filter id has to be upper-cased on
    // purpose. The sidebar settings are matched against this exact spelling.
    EXPECT_EQ(TaskFilter::custom(id).id(), QStringLiteral("custom-ABCDEF01-2345-4678-9ABC-DEF012345678"));

    struct Case
    {
        TaskFilter filter;
        TaskStatusSet statuses;
    };
    const Case cases[] = {
        {TaskFilter::active(), {TaskStatus::doing, TaskStatus::todo, TaskStatus::draft}},
        {TaskFilter::backlog(), {TaskStatus::backlog}},
        {TaskFilter::all(), TaskStatusSet::all()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter.id().toStdString());
        TaskQuery expected;
        expected.statuses = c.statuses;
        // The built-in query is optional, and an empty optional never equals a plain TaskQuery, so
        // this checks presence and content in one step. The fields besides the statuses must be at
        // their defaults too.
        EXPECT_EQ(c.filter.builtInQuery(), expected);
    }
    // A custom filter has no built-in query, and the empty result says so instead of passing off a
    // default query as its own.
    EXPECT_FALSE(TaskFilter::custom(id).builtInQuery().has_value());

    EXPECT_EQ(TaskFilter::custom(id), TaskFilter::custom(id));
    EXPECT_NE(TaskFilter::custom(id), TaskFilter::custom(uuid(1)));
    EXPECT_NE(TaskFilter::all(), TaskFilter::active());
    // The second id is rebuilt from text, so the hash must depend on the id's value.
    EXPECT_EQ(qHash(TaskFilter::custom(id)), qHash(TaskFilter::custom(QUuid(id.toString()))));
}

// Holds two custom filters and the helpers that turn settings into case inputs and filter lists
// into short readable names.
class SidebarOrderTest : public ::testing::Test
{
protected:
    QUuid firstId{QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001")};
    QUuid secondId{QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002")};
    // Members are initialised in the order they are declared, so this list has to stay below the
    // two ids it reads.
    QList<CustomFilter> customFilters{filter(firstId), filter(secondId)};

    static CustomFilter filter(const QUuid &id)
    {
        CustomFilter custom;
        custom.id = id;
        return custom;
    }

    // Starts from the default settings and replaces just the two sidebar lists. It returns an
    // optional so that a case can put std::nullopt, meaning no settings, in the same place.
    std::optional<UserSettings> settings(QStringList order, QStringList hidden = {})
    {
        UserSettings value = UserSettings::defaults(uuid(9999));
        value.filterOrder = std::move(order);
        value.hiddenFilters = std::move(hidden);
        return value;
    }

    // Built-in filters keep their ids, while the long custom ids become "first" and "second".
    // Anything custom that is not firstId reads as "second", which is enough for the two filters
    // of this fixture.
    QStringList ids(const QList<TaskFilter> &filters)
    {
        QStringList result;
        for (const TaskFilter &item : filters) {
            result.append(item.isCustom()
                              ? (item.customFilterId() == firstId ? QStringLiteral("first") : QStringLiteral("second"))
                              : item.id());
        }
        return result;
    }

    QString idOf(const QUuid &id) { return TaskFilter::custom(id).id(); }
};

// Filters named in the saved order come first, each at its first mention, and ids that match no
// filter are dropped. The rest follow as active, backlog, all, then the custom ones in list order.
// So second, all, backlog, active, custom-gone yields those four known filters and then first.
TEST_F(SidebarOrderTest, OrderedFilters)
{
    struct Case
    {
        const char *name;
        std::optional<UserSettings> settings;
        QStringList expected;
    };
    const QString first = idOf(firstId);
    const QString second = idOf(secondId);
    // Ids are compared exactly. The lower-cased id matches no filter, so "first" is treated as
    // unnamed and lands after the built-ins, although the settings put it at the front.
    const Case cases[] = {
        {"no settings", std::nullopt, {"active", "backlog", "all", "first", "second"}},
        {"empty order", settings({}), {"active", "backlog", "all", "first", "second"}},
        {"named ones first", settings({"all", "active"}), {"all", "active", "backlog", "first", "second"}},
        {"a repeated id keeps its first place",
         settings({"backlog", "active", "backlog"}),
         {"backlog", "active", "all", "first", "second"}},
        {"custom ids are upper case",
         settings({first.toLower(), "all"}),
         {"all", "active", "backlog", "first", "second"}},
        {"a filter made after the last reordering comes last",
         settings({second, "all", "backlog", "active", "custom-gone"}),
         {"second", "all", "backlog", "active", "first"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(orderedTaskFilters(customFilters, c.settings)), c.expected);
    }
}

// Visibility takes the sidebar order and removes the hidden ids. If that would leave nothing, the
// three built-ins return in their saved order and the custom filters stay hidden, so the sidebar
// is not left empty.
TEST_F(SidebarOrderTest, VisibleFilters)
{
    struct Case
    {
        const char *name;
        std::optional<UserSettings> settings;
        QStringList expected;
    };
    const QString first = idOf(firstId);
    const QString second = idOf(secondId);
    const Case cases[] = {
        {"no settings", std::nullopt, {"active", "backlog", "all", "first", "second"}},
        {"built-ins hidden", settings({}, {"active", "backlog"}), {"all", "first", "second"}},
        {"a custom filter hidden", settings({"all"}, {second}), {"all", "active", "backlog", "first"}},
        {"hiding by a lower-case id does nothing",
         settings({}, {first.toLower()}),
         {"active", "backlog", "all", "first", "second"}},
        {"everything hidden shows the built-ins in sidebar order",
         settings({"backlog", "all", "active"}, {"active", "backlog", "all", first, second}),
         {"backlog", "all", "active"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(visibleTaskFilters(customFilters, c.settings)), c.expected);
    }
}

} // namespace
} // namespace tandro

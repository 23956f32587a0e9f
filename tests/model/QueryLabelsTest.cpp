// Query summaries: the parts, their order, the separator and the naming of chosen projects.
#include "model/QueryLabels.h"

#include "TaskListFixtures.h"
#include "model/Project.h"
#include "model/TaskLists.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace listtest;

// Checks the one-line text that describes a TaskQuery. Parts are joined by a spaced middle dot in
// a fixed order: statuses, projects, due, priority, blocking, chains, source, sort, grouping.
// Apart from the statuses, a rule left at its default adds no part. summary() has only project ids
// to go on, while summaryNamingProjects() is handed the projects and can look their names up.
TEST(QuerySummary, PartsInOrder)
{
    struct Case
    {
        const char *name;
        TaskQuery query;
        const char *expected;
    };
    TaskQuery flatByPriority;
    flatByPriority.statuses = {TaskStatus::done, TaskStatus::todo};
    flatByPriority.due = DueRule::today;
    flatByPriority.sort = SortRule::priority;
    flatByPriority.grouped = false;

    // Nine settings leave their defaults together, so a single expected string fixes the order of
    // all nine parts.
    TaskQuery everything;
    everything.statuses = {TaskStatus::todo};
    everything.projects = ProjectRule::none();
    everything.due = DueRule::overdue;
    everything.priority = PriorityRule::highOrMedium;
    everything.blocking = BlockingRule::unblocked;
    everything.hideDependencyChains = true;
    everything.source = SourceRule::agent;
    everything.sort = SortRule::updated;
    everything.grouped = false;

    // An empty set is not "Any status". Its part is empty text but still takes its place, which is
    // why adding a due rule gives a summary that opens with the separator.
    TaskQuery noStatuses;
    noStatuses.statuses = {};
    TaskQuery noStatusesDueToday = noStatuses;
    noStatusesDueToday.due = DueRule::today;

    TaskQuery chosen;
    chosen.projects = ProjectRule::only({uuid(1)});

    const Case cases[] = {
        {"default", TaskQuery(), "Any status"},
        {"active", *TaskFilter::active().builtInQuery(), "Doing, Todo, Draft"},
        {"backlog", *TaskFilter::backlog().builtInQuery(), "Backlog"},
        {"flat by priority", flatByPriority, "Todo, Done \u00B7 Due today \u00B7 By priority \u00B7 Flat"},
        {"every rule", everything,
         "Todo \u00B7 No project \u00B7 Overdue \u00B7 High or medium \u00B7 Not blocked \u00B7 First in each chain "
         "\u00B7 Added by an agent \u00B7 By recently updated \u00B7 Flat"},
        {"no statuses", noStatuses, ""},
        {"no statuses, due today", noStatusesDueToday, " \u00B7 Due today"},
        {"chosen projects", chosen, "Any status \u00B7 Chosen projects"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The middle dot takes two bytes in UTF-8, so reading the literal as Latin-1 would yield
        // two characters.
        EXPECT_EQ(c.query.summary(), QString::fromUtf8(c.expected));
    }
}

TEST(QuerySummary, SortPartsAreLowerCaseLabels)
{
    struct Case
    {
        SortRule sort;
        const char *part;
    };
    // The default sort is absent because it adds no part, as the plain "Any status" case above
    // shows.
    const Case cases[] = {{SortRule::priority, "By priority"},
                          {SortRule::dueDate, "By due date"},
                          {SortRule::created, "By newest first"},
                          {SortRule::updated, "By recently updated"},
                          {SortRule::title, "By title"}};
    for (const Case &c : cases) {
        TaskQuery query;
        query.sort = c.sort;
        EXPECT_EQ(query.summary(), QStringLiteral("Any status \u00B7 ") + QString::fromUtf8(c.part));
    }
}

TEST(QuerySummary, NamingProjects)
{
    const auto project = [](int n, const char *name) {
        Project value;
        value.id = uuid(n);
        value.name = QString::fromUtf8(name);
        return value;
    };
    const QList<Project> projects{project(2, "Work"), project(1, "Home"), project(3, "Garden")};
    TaskQuery query;
    query.statuses = {TaskStatus::todo};
    // Id 404 belongs to no project in the list and is skipped without a gap or placeholder. The
    // names come out as "Home, Work", not in the list's order, which has Work first.
    query.projects = ProjectRule::only({uuid(1), uuid(404), uuid(2)});

    EXPECT_EQ(query.summaryNamingProjects(projects), QStringLiteral("Todo \u00B7 Home, Work"));
    EXPECT_EQ(query.summary(), QStringLiteral("Todo \u00B7 Chosen projects"));
    // None of the chosen ids is in this list, so there is no name to show and the general wording
    // returns.
    EXPECT_EQ(query.summaryNamingProjects({project(3, "Garden")}), QStringLiteral("Todo \u00B7 Chosen projects"));
    // Choosing an empty set of projects is still a choice and reads differently from none(), which
    // asks for tasks without a project.
    query.projects = ProjectRule::only({});
    EXPECT_EQ(query.summaryNamingProjects(projects), QStringLiteral("Todo \u00B7 Chosen projects"));
    query.projects = ProjectRule::none();
    EXPECT_EQ(query.summaryNamingProjects(projects), QStringLiteral("Todo \u00B7 No project"));
}

} // namespace
} // namespace tandro

// The scope pills: which pills show as chosen, what a plain click and an Alt-click select, the list of categories,
// the filter kept in line with the visible filters, and the pills' titles and colours.
#include "WorkspaceFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::filterNumber;
using test::numberedFilter;
using test::numberedProject;
using test::projectNumber;

// A selection pairs a scope, every project or one, with a filter, and a category is the single
// pill that is clicked. The first tests treat these as plain values, with no Store or controller:
// a click turns a category into a selection, and a selection tells which pills it lights. The
// later ones follow a selection through the controller to the query, the list of categories, the
// titles and the colours. These ids equal those of numberedProject(1), numberedProject(2) and
// numberedFilter(1), so expectations match the data a test attaches.
const QUuid P = projectNumber(1);
const QUuid Q = projectNumber(2);
const QUuid X = filterNumber(1);

// No project stands for every project, so pick(std::nullopt, filter) is what a plain click on that
// filter's pill gives.
WorkSelection pick(std::optional<QUuid> project, TaskFilter filter)
{
    return {project ? SidebarItem::project(*project) : SidebarItem::all(), filter};
}

TEST(WorkSelection, PlainClicksAndCombinations)
{
    EXPECT_EQ(WorkCategory::active().selection(), pick(std::nullopt, TaskFilter::active()));
    EXPECT_EQ(WorkCategory::backlog().selection(), pick(std::nullopt, TaskFilter::backlog()));
    EXPECT_EQ(WorkCategory::all().selection(), pick(std::nullopt, TaskFilter::all()));
    EXPECT_EQ(WorkCategory::custom(X).selection(), pick(std::nullopt, TaskFilter::custom(X)));
    // A plain click on a project also resets the filter to All, just as a click on a filter resets
    // the scope to every project. Neither keeps the other half of the old selection.
    EXPECT_EQ(WorkCategory::project(P).selection(), pick(P, TaskFilter::all()));
    // Turning a filter into a category and clicking it has to give the same filter back, the
    // custom one with its id included.
    for (const TaskFilter &filter :
         {TaskFilter::active(), TaskFilter::backlog(), TaskFilter::all(), TaskFilter::custom(X)}) {
        EXPECT_EQ(WorkCategory::of(filter).selection().filter, filter);
    }

    EXPECT_FALSE(pick(std::nullopt, TaskFilter::backlog()).isCombined());
    // A project with All counts as the project alone. It takes a project and a filter other than
    // All to make a combination.
    EXPECT_FALSE(pick(P, TaskFilter::all()).isCombined());
    EXPECT_TRUE(pick(P, TaskFilter::backlog()).isCombined());
    EXPECT_TRUE(pick(P, TaskFilter::custom(X)).isCombined());
}

TEST(WorkSelection, ShowsCategory)
{
    struct Case
    {
        const char *name;
        WorkSelection selection;
        WorkCategory category;
        // Asked for one pill at a time, so a selection that lights two pills takes two rows.
        bool shown;
    };
    // All is the special case. With project P and Backlog both pills light up, but with P and All
    // only P does, since there All means that no filter has been added. On every project All is a
    // pill like the others.
    const Case cases[] = {
        {"a project alone: its pill", pick(P, TaskFilter::all()), WorkCategory::project(P), true},
        {"a project alone: not All", pick(P, TaskFilter::all()), WorkCategory::all(), false},
        {"a project alone: not another project", pick(P, TaskFilter::all()), WorkCategory::project(Q), false},
        {"All on every project", pick(std::nullopt, TaskFilter::all()), WorkCategory::all(), true},
        {"a filter on every project: its pill", pick(std::nullopt, TaskFilter::backlog()), WorkCategory::backlog(),
         true},
        {"a filter on every project: not another", pick(std::nullopt, TaskFilter::backlog()), WorkCategory::active(),
         false},
        {"a filter on every project: no project", pick(std::nullopt, TaskFilter::backlog()), WorkCategory::project(P),
         false},
        {"combined: the project", pick(P, TaskFilter::backlog()), WorkCategory::project(P), true},
        {"combined: the filter", pick(P, TaskFilter::backlog()), WorkCategory::backlog(), true},
        {"combined: not another filter", pick(P, TaskFilter::backlog()), WorkCategory::active(), false},
        {"combined with a custom filter", pick(P, TaskFilter::custom(X)), WorkCategory::custom(X), true},
        {"a custom filter by its id", pick(std::nullopt, TaskFilter::custom(X)), WorkCategory::custom(filterNumber(2)),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Custom filters are told apart by id: filter 1 being selected must not light filter 2.
        EXPECT_EQ(c.selection.showsCategory(c.category), c.shown);
    }
}

TEST(WorkSelection, AltClickCombines)
{
    // The selection before the click, the pill clicked with Alt, and the selection expected
    // afterwards.
    struct Case
    {
        const char *name;
        WorkSelection current;
        WorkCategory clicked;
        WorkSelection result;
    };
    // Clicking a part of a combination takes that part out: P with Backlog becomes every project
    // with Backlog after a click on P, and P with All after a click on Backlog. Clicking the other
    // kind of pill adds it, and clicking another of the same kind replaces it. A project alone
    // does not drop itself, so P with All stays as it is.
    const Case cases[] = {
        {"a project joins the filter", pick(std::nullopt, TaskFilter::backlog()), WorkCategory::project(P),
         pick(P, TaskFilter::backlog())},
        {"the same project leaves the combination", pick(P, TaskFilter::backlog()), WorkCategory::project(P),
         pick(std::nullopt, TaskFilter::backlog())},
        {"the same project alone stays", pick(P, TaskFilter::all()), WorkCategory::project(P),
         pick(P, TaskFilter::all())},
        {"another project takes the combined filter", pick(P, TaskFilter::backlog()), WorkCategory::project(Q),
         pick(Q, TaskFilter::backlog())},
        {"another project alone", pick(P, TaskFilter::all()), WorkCategory::project(Q), pick(Q, TaskFilter::all())},
        {"a project joins All", pick(std::nullopt, TaskFilter::all()), WorkCategory::project(P),
         pick(P, TaskFilter::all())},
        {"a filter on every project is a plain click", pick(std::nullopt, TaskFilter::backlog()),
         WorkCategory::active(), pick(std::nullopt, TaskFilter::active())},
        {"the combined filter leaves", pick(P, TaskFilter::backlog()), WorkCategory::backlog(),
         pick(P, TaskFilter::all())},
        {"another filter replaces the combined one", pick(P, TaskFilter::backlog()), WorkCategory::custom(X),
         pick(P, TaskFilter::custom(X))},
        {"a filter joins a project alone", pick(P, TaskFilter::all()), WorkCategory::backlog(),
         pick(P, TaskFilter::backlog())},
        {"All on a project alone", pick(P, TaskFilter::all()), WorkCategory::all(), pick(P, TaskFilter::all())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // combined() returns the new selection and leaves the current one alone; the caller has to
        // apply it.
        EXPECT_EQ(c.current.combined(c.clicked), c.result);
    }
}

using WorkCategories = test::WorkspaceFixture;

TEST_F(WorkCategories, CategoriesFiltersFirstThenProjects)
{
    // The built-in filters are there before anyone signs in, in their standard order.
    EXPECT_EQ(controller.categories(),
              (QList<WorkCategory>{WorkCategory::active(), WorkCategory::backlog(), WorkCategory::all()}))
        << "without a Store";
    EXPECT_EQ(controller.query(), *TaskFilter::all().builtInQuery()) << "without a Store every status shows";

    UserSettings settings = test::settingsWith(true, true);
    // Names two filters only. Backlog is neither ordered nor hidden, so it follows the named ones,
    // which gives Mine, All, Backlog and then the projects.
    settings.filterOrder = {TaskFilter::custom(X).id(), QStringLiteral("all")};
    // Hides one built-in and one custom filter, since the first is stored by a word and the second
    // by an id made from its number.
    settings.hiddenFilters = {QStringLiteral("active"), TaskFilter::custom(filterNumber(2)).id()};
    attach({{},
            {numberedProject(1, QStringLiteral("Home")), numberedProject(2, QStringLiteral("Work"))},
            {numberedFilter(1, QStringLiteral("Mine")), numberedFilter(2, QStringLiteral("Hidden"))},
            settings});
    EXPECT_EQ(controller.categories(),
              (QList<WorkCategory>{WorkCategory::custom(X), WorkCategory::all(), WorkCategory::backlog(),
                                   WorkCategory::project(P), WorkCategory::project(Q)}));
}

TEST_F(WorkCategories, CurrentCategoryQueryAndApplyingASelection)
{
    TaskQuery mine;
    mine.statuses = {TaskStatus::draft};
    mine.sort = SortRule::title;
    attach({{}, {numberedProject(1, QStringLiteral("Home"))}, {numberedFilter(1, QStringLiteral("Mine"), mine)}});
    // Attaching without choosing anything leaves the controller on Active.
    EXPECT_EQ(controller.currentCategory(), WorkCategory::active());

    // There are no rows, yet the index is taken as given. It and the anchor are set only so that
    // applying a selection has something to reset.
    controller.setSelectedIndex(3);
    controller.setSelectionAnchor(QStringLiteral("create-row"));
    // Created after the index was moved, so the count holds only the resets made by
    // applySelection().
    QSignalSpy index(&controller, &WorkspaceController::selectedIndexChanged);
    QSignalSpy chosen(&controller, &WorkspaceController::filterIsChosenChanged);
    // Changes scope and filter, marks the filter as chosen, and sends the cursor to the top
    // without an anchor, because the old position means nothing in another list.
    controller.applySelection(pick(P, TaskFilter::backlog()));
    EXPECT_EQ(controller.selection(), pick(P, TaskFilter::backlog()));
    EXPECT_TRUE(controller.filterIsChosen());
    EXPECT_EQ(controller.selectedIndex(), 0);
    EXPECT_FALSE(controller.selectionAnchor());
    EXPECT_EQ(controller.currentCategory(), WorkCategory::project(P)) << "a project, also when combined";
    // The query comes from the filter alone; the project in the selection does not alter it.
    EXPECT_EQ(controller.query(), *TaskFilter::backlog().builtInQuery());
    // The same selection again. With the index already 0 and the mark already set, neither signal
    // may fire a second time.
    controller.applySelection(pick(P, TaskFilter::backlog()));
    EXPECT_EQ(index.count(), 1) << "applying the current selection again tells nothing new";
    EXPECT_EQ(chosen.count(), 1);

    controller.applySelection(pick(std::nullopt, TaskFilter::custom(X)));
    EXPECT_EQ(controller.currentCategory(), WorkCategory::custom(X));
    // A custom filter answers with its own stored query, sort order included.
    EXPECT_EQ(controller.query(), mine);
    // A custom filter deleted while chosen answers the active list's query until the filter is reconciled.
    test::fillStore(store(), {{}, {numberedProject(1, QStringLiteral("Home"))}, {}});
    EXPECT_EQ(controller.query(), *TaskFilter::active().builtInQuery());
}

TEST_F(WorkCategories, ReconcileFilter)
{
    // The order matters: Backlog is the head, the filter that an unchosen selection is moved to.
    const QList<TaskFilter> backlogAndAll{TaskFilter::backlog(), TaskFilter::all()};
    struct Case
    {
        const char *name;
        WorkSelection before;
        // Whether the user picked the filter. An unpicked one follows the visible filters around,
        // a picked one is kept for as long as it can be.
        bool chosen;
        QList<TaskFilter> visible;
        TaskFilter filter;
        bool chosenAfter;
    };
    // With Backlog and All visible, an unchosen All still moves to Backlog, while a chosen All
    // stays. A chosen filter that has gone falls back by scope: on every project to the head,
    // losing its mark, and under a project to that project's All, keeping it. All under a project
    // needs no visible pill, and an empty list of visible filters changes nothing.
    const Case cases[] = {
        {"no visible filters: nothing changes",
         pick(std::nullopt, TaskFilter::custom(X)),
         true,
         {},
         TaskFilter::custom(X),
         true},
        {"not chosen: follows the head", pick(std::nullopt, TaskFilter::active()), false, backlogAndAll,
         TaskFilter::backlog(), false},
        {"not chosen, also when it is visible", pick(std::nullopt, TaskFilter::all()), false, backlogAndAll,
         TaskFilter::backlog(), false},
        {"chosen and visible: stays", pick(std::nullopt, TaskFilter::all()), true, backlogAndAll, TaskFilter::all(),
         true},
        {"chosen, hidden, every project: the head, unmarked", pick(std::nullopt, TaskFilter::active()), true,
         backlogAndAll, TaskFilter::backlog(), false},
        {"chosen, hidden, a project: All, still chosen", pick(P, TaskFilter::active()), true, backlogAndAll,
         TaskFilter::all(), true},
        {"a project's All stays when All is hidden",
         pick(P, TaskFilter::all()),
         true,
         {TaskFilter::backlog()},
         TaskFilter::all(),
         true},
        {"a deleted custom filter under a project: the project's All", pick(P, TaskFilter::custom(X)), true,
         backlogAndAll, TaskFilter::all(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A controller of its own for each row, without a Store. The visible filters arrive as an
        // argument, so none have to be set up.
        WorkspaceController fresh;
        fresh.setSidebar(c.before.sidebar);
        fresh.setFilter(c.before.filter);
        fresh.setFilterIsChosen(c.chosen);
        fresh.reconcileFilter(c.visible);
        EXPECT_EQ(fresh.filter(), c.filter);
        EXPECT_EQ(fresh.filterIsChosen(), c.chosenAfter);
        // Reconciling may replace the filter but must leave the project scope where it was, in
        // every row.
        EXPECT_EQ(fresh.sidebar(), c.before.sidebar);
    }
}

TEST_F(WorkCategories, TitlesAndColours)
{
    // The three projects carry a known colour name, the same name with a capital letter, and none.
    // Names are matched by case, so "Teal" counts as unknown and ends up gray like the blank one.
    attach({{},
            {numberedProject(1, QStringLiteral("Home"), QStringLiteral("teal")),
             numberedProject(2, QStringLiteral("Odd"), QStringLiteral("Teal")),
             numberedProject(3, QStringLiteral("Blank"), QString())},
            {numberedFilter(1, QStringLiteral("Mine"))}});
    struct Case
    {
        WorkCategory category;
        const char *title;
        // Empty for filters and for a project that is not loaded. Gray is different: there the
        // project exists but its colour name is not recognised.
        std::optional<ProjectColor> color;
    };
    // Number 9 is attached neither as a filter nor as a project, so those rows get the general
    // words in place of a name, and no colour.
    const Case cases[] = {
        {WorkCategory::active(), "Active", std::nullopt},
        {WorkCategory::backlog(), "Backlog", std::nullopt},
        {WorkCategory::all(), "All", std::nullopt},
        {WorkCategory::custom(X), "Mine", std::nullopt},
        {WorkCategory::custom(filterNumber(9)), "Filter", std::nullopt},
        {WorkCategory::project(P), "Home", ProjectColor::teal},
        {WorkCategory::project(Q), "Odd", ProjectColor::gray},
        {WorkCategory::project(projectNumber(3)), "Blank", ProjectColor::gray},
        {WorkCategory::project(projectNumber(9)), "Project", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(controller.categoryTitle(c.category), QString::fromUtf8(c.title));
        EXPECT_EQ(controller.categoryColor(c.category), c.color);
    }
    // The same ids that read "Home" and "Mine" above fall back to the general words once the Store
    // is gone, so titles are looked up on each call and asking without a Store is allowed.
    controller.attachStore(std::nullopt);
    EXPECT_EQ(controller.categoryTitle(WorkCategory::project(P)), QStringLiteral("Project"));
    EXPECT_EQ(controller.categoryTitle(WorkCategory::custom(X)), QStringLiteral("Filter"));
    EXPECT_EQ(controller.categoryColor(WorkCategory::project(P)), std::nullopt);
}

} // namespace
} // namespace tandro

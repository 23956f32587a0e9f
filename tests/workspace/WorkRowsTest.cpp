// The list's rows: search results under the create row, status sections with their headers, one sorted list,
// dependency chains on and off, and the memo that rebuilds them only when an input changed.
#include "WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::idOf;
using test::numberedFilter;
using test::numberedProject;
using test::numberedTask;
using test::taskNumber;

// Starts from the fixture's numbered task and replaces only its title, so id and position still
// follow from n and a test can look for the row with idOf(n).
TaskItem titled(int n, const QString &title, TaskStatus status = TaskStatus::todo)
{
    TaskItem task = numberedTask(n, status);
    task.title = title;
    return task;
}

// Takes the task by value, so the caller's own copy stays unblocked. Nothing checks that the
// blocker exists or has a given status, which lets a test build a ring from two tasks that name
// each other.
TaskItem withBlocker(TaskItem task, int blocker)
{
    task.blockedBy = taskNumber(blocker);
    return task;
}

TaskItem updatedAt(TaskItem task, const char *iso)
{
    task.updatedAt = test::utc(iso);
    return task;
}

TEST(WorkRow, IdsAndEquality)
{
    // A header's id comes from its status alone; the count of 2 leaves no trace in it, so the id
    // stays the same while the section grows or shrinks.
    EXPECT_EQ(WorkRow::header(TaskStatus::backlog, 2).id(), QStringLiteral("h-backlog"));
    EXPECT_EQ(WorkRow::create(QStringLiteral("milk")).id(), QStringLiteral("create-row"));
    // The braces hold the task, its chain depth, whether it is the last of its siblings, and the
    // guides. Depth 0, last and no guides is the flat layout.
    const WorkRow row = WorkRow::task({numberedTask(1), 0, true, {}});
    EXPECT_EQ(row.id(), QStringLiteral("00000001-0000-4000-8000-000000000001"));
    EXPECT_EQ(row, WorkRow::task({numberedTask(1), 0, true, {}}));
    // The task and the id are the same here; only depth and guides differ. Equality therefore
    // covers the chain layout too, and a row that moved in its chain counts as changed.
    EXPECT_NE(row, WorkRow::task({numberedTask(1), 1, true, {false}}));
    // Two headers with one id but counts 2 and 3 are unequal, so a changed count is seen as a
    // changed row although the row is found under the same id.
    EXPECT_NE(WorkRow::header(TaskStatus::todo, 2), WorkRow::header(TaskStatus::todo, 3));

    // A row is found by its exact id only.
    for (const WorkRow &each : {row, WorkRow::header(TaskStatus::done, 1), WorkRow::create(QStringLiteral("x"))}) {
        EXPECT_TRUE(WorkRowId(each.id()).matches(each));
    }
    // The numbered ids hold digits only and could not show letter case. This id has letters: it is
    // given in lower case, the row's id comes out in upper case, and the lower-case form then
    // finds nothing.
    TaskItem lettered = numberedTask(1);
    lettered.id = QUuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    const WorkRow letteredRow = WorkRow::task({lettered, 0, true, {}});
    EXPECT_EQ(letteredRow.id(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_TRUE(WorkRowId(letteredRow.id()).matches(letteredRow));
    EXPECT_FALSE(WorkRowId(letteredRow.id().toLower()).matches(letteredRow));
    // A well-formed header id for another status must not match, nor may an id that merely begins
    // with "h-", nor an empty one.
    EXPECT_FALSE(WorkRowId(QStringLiteral("h-todo")).matches(WorkRow::header(TaskStatus::done, 1)));
    EXPECT_FALSE(WorkRowId(QStringLiteral("h-later")).matches(WorkRow::header(TaskStatus::done, 1)));
    EXPECT_FALSE(WorkRowId(QString()).matches(row));
}

using WorkRows = test::WorkspaceFixture;

// No Store is attached here, and the search text is set first to show that a search does not
// produce rows either. The snapshot is then null, not an empty one, so a reader has to check it
// before use, while the selection calls answer with empty values.
TEST_F(WorkRows, WithoutAStoreThereAreNoRows)
{
    controller.setSearchText(QStringLiteral("milk"));
    EXPECT_EQ(controller.currentSnapshot(), nullptr);
    EXPECT_EQ(controller.selectedRow(), std::nullopt);
    EXPECT_TRUE(controller.selectedRows().isEmpty());
    EXPECT_TRUE(controller.selectedTasks().isEmpty());
}

TEST_F(WorkRows, SearchResultsUnderTheCreateRow)
{
    // Tasks 3 and 4 get their own update times, a day apart. Task 3 is the newer of the two but
    // done, and the expected order 4, 2, 1, 3 puts it last all the same.
    attach({{titled(1, QStringLiteral("Buy milk")), titled(2, QStringLiteral("MILK")),
             updatedAt(titled(3, QStringLiteral("Milk the cow"), TaskStatus::done), "2025-03-09T09:00:00Z"),
             updatedAt(titled(4, QStringLiteral("milk again")), "2025-03-08T09:00:00Z"),
             titled(5, QStringLiteral("Bread"))}});
    // Results span every project and status, whatever the scope and filter.
    controller.applySelection({SidebarItem::project(test::projectNumber(1)), TaskFilter::backlog()});
    // The typed text is UTF-16 so that the no-break and ideographic spaces can be written as
    // escapes, and ids is the complete list of rows from top to bottom, the create row included.
    struct Case
    {
        const char *name;
        const char16_t *typed;
        QStringList ids;
    };
    // Trimming comes before the comparison with titles: "  milk\t" becomes "milk", which equals
    // task 2's "MILK" without regard to case, so no create row appears. "mil" finds the same four
    // tasks but equals none of their titles, so the create row leads them.
    const Case cases[] = {
        {"a title equal but for case: no create row", u"  milk\t", {idOf(4), idOf(2), idOf(1), idOf(3)}},
        {"no-break and ideographic spaces are trimmed too", u"\u00A0milk\u3000", {idOf(4), idOf(2), idOf(1), idOf(3)}},
        {"a title that only contains it: a create row", u"mil", {"create-row", idOf(4), idOf(2), idOf(1), idOf(3)}},
        {"no match: the create row alone", u"cheese", {"create-row"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.setSearchText(QString::fromUtf16(c.typed));
        EXPECT_TRUE(controller.isSearching());
        // Holding the shared pointer keeps this snapshot alive for the loop below, whatever the
        // controller does with its own.
        const std::shared_ptr<const RowSnapshot> snapshot = controller.currentSnapshot();
        EXPECT_EQ(test::rowIds(snapshot->rows), c.ids);
        // The create row counts as selectable, unlike a section header, so both counts agree as
        // long as a search shows no headers.
        EXPECT_EQ(snapshot->selectableCount(), snapshot->rows.size()) << "search rows are all selectable";
        for (const WorkRow &row : snapshot->rows) {
            if (row.isTask()) {
                EXPECT_EQ(row.chainRow(), (taskChain::Row{row.taskItem(), 0, true, {}})) << "never laid out as chains";
            }
        }
    }
    controller.setSearchText(QStringLiteral(" mil "));
    // The create row carries the trimmed text, "mil" and not " mil ", so the surrounding spaces do
    // not end up in the row's title.
    EXPECT_EQ(controller.currentSnapshot()->rows.first(), WorkRow::create(QStringLiteral("mil")));
    // Text made of spaces and tabs trims to nothing and counts as no search at all.
    controller.setSearchText(QStringLiteral(" \t"));
    EXPECT_FALSE(controller.isSearching());
}

TEST_F(WorkRows, ResultsWhileTypingOnAndBackAreTheStoresSearch)
{
    // All four titles begin with "b", three of them with "bu", and "buy" and "bus" fit one each,
    // so each further letter narrows the results and each deleted one has to widen them again.
    attach({{titled(1, QStringLiteral("Buy milk")), titled(2, QStringLiteral("Bus ticket")),
             titled(3, QStringLiteral("Bread"), TaskStatus::done), titled(4, QStringLiteral("Build the shed"))}});
    // Compares the shown rows, order included, with a fresh search of the store instead of a fixed
    // list. The create row is taken out first because the store knows no such row. Ids are rebuilt
    // from each task's position, which works only while the position equals the number the task
    // was made with.
    const auto resultsMatchTheStore = [this] {
        QStringList expected;
        for (const TaskItem &task : store().search(controller.searchText())) {
            expected.append(idOf(int(task.position)));
        }
        QStringList shown = shownIds();
        shown.removeAll(QStringLiteral("create-row"));
        return shown == expected;
    };
    // The change, if there is one, runs before the text is set. An empty function tests as false,
    // so most steps only type.
    struct Step
    {
        const char *typed;
        std::function<void()> change;
    };
    // The steps build on each other, and their order matters. Going from "buy" back to "bu" must
    // bring back tasks the longer text had left out, and "bus" is set a second time after a
    // rename, so equal text alone must not keep the old results.
    const Step steps[] = {
        {"b", {}},
        {"bu", {}},
        {"buy", {}},
        {"bu", {}},
        {"bus", {}},
        // Another device renames a task while the text stands: the next keystroke sees it.
        {"bus",
         [this] {
             // Copies the stored task, changes the copy and hands it back through the store, so
             // the controller hears of it only from the store and not through one of its own
             // setters.
             TaskItem renamed = *store().task(taskNumber(4));
             renamed.title = QStringLiteral("Bus stop");
             store().updateTask(renamed);
         }},
        {"bus ", {}},
        {"bus s", {}},
        {"BUS S", {}},
        {"b", {}},
        {"", {}},
        {"bus", [this] { test::fillStore(store(), {{titled(5, QStringLiteral("Busy day"))}}); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.typed);
        if (step.change) {
            step.change();
        }
        controller.setSearchText(QString::fromUtf8(step.typed));
        if (controller.isSearching()) {
            EXPECT_TRUE(resultsMatchTheStore());
        } else {
            EXPECT_EQ(shownIds().first(), QStringLiteral("h-todo")) << "the field emptied: the list";
        }
    }
    // The last step left only task 5 in the store, so the rows can be spelled out here. This also
    // checks the create row, which the comparison above leaves out: "bus" is part of "Busy day"
    // but not equal to it.
    EXPECT_EQ(shownIds(), (QStringList{"create-row", idOf(5)}));
}

TEST_F(WorkRows, GroupedSectionsHaveHeadersAndNoEmptyOnes)
{
    attach({{numberedTask(1, TaskStatus::doing), numberedTask(2, TaskStatus::todo), numberedTask(3, TaskStatus::doing),
             numberedTask(4, TaskStatus::todo), numberedTask(5, TaskStatus::doing), numberedTask(6, TaskStatus::todo),
             numberedTask(7, TaskStatus::done)}});
    controller.applySelection(WorkCategory::all().selection());
    EXPECT_EQ(shownIds(), (QStringList{"h-doing", idOf(1), idOf(3), idOf(5), "h-todo", idOf(2), idOf(4), idOf(6),
                                       "h-done", idOf(7)}))
        << "no draft or backlog header";
    EXPECT_EQ(controller.currentSnapshot()->rows.first(), WorkRow::header(TaskStatus::doing, 3));

    controller.applySelection(WorkCategory::active().selection());
    const std::shared_ptr<const RowSnapshot> snapshot = controller.currentSnapshot();
    // Two headers and six tasks make eight rows; the done task 7 is outside this category. The
    // headers are not selectable, which leaves six.
    EXPECT_EQ(snapshot->rows.size(), 8);
    EXPECT_EQ(snapshot->selectableCount(), 6);
    // The index passed to selectableRow counts selectable rows only and is not a place in rows:
    // here rows starts with a header, so selectable row 0 is already the second row of the list.
    for (qsizetype i = 0; i < snapshot->selectableCount(); ++i) {
        EXPECT_FALSE(snapshot->selectableRow(i).isHeader());
    }
}

TEST_F(WorkRows, AnUngroupedListIsOneSortedListWithoutHeaders)
{
    TaskQuery byTitle;
    byTitle.grouped = false;
    byTitle.sort = SortRule::title;
    byTitle.statuses = {TaskStatus::todo, TaskStatus::doing, TaskStatus::backlog};
    attach(
        {{titled(1, QStringLiteral("cherry")), titled(2, QStringLiteral("Apple"), TaskStatus::backlog),
          titled(3, QStringLiteral("banana"), TaskStatus::doing), titled(4, QStringLiteral("date"), TaskStatus::done)},
         {},
         {numberedFilter(1, QStringLiteral("By title"), byTitle)}});
    controller.applySelection(WorkCategory::custom(test::filterNumber(1)).selection());
    EXPECT_EQ(shownIds(), (QStringList{idOf(2), idOf(3), idOf(1)}));
}

TEST_F(WorkRows, ChainsOnAndOff)
{
    // In todo: 1, 2 blocked by 1, 3; 4 and 5 block each other; 6 waits on a done task outside the section.
    const QList<TaskItem> tasks{numberedTask(1),
                                withBlocker(numberedTask(2), 1),
                                numberedTask(3),
                                withBlocker(numberedTask(4), 5),
                                withBlocker(numberedTask(5), 4),
                                withBlocker(numberedTask(6), 7),
                                numberedTask(7, TaskStatus::done)};
    // The first flag of settingsWith switches chains, the second completion notes.
    attach({tasks, {}, {}, test::settingsWith(true, true)});
    std::shared_ptr<const RowSnapshot> snapshot = controller.currentSnapshot();
    EXPECT_EQ(test::rowIds(snapshot->rows),
              (QStringList{"h-todo", idOf(1), idOf(2), idOf(3), idOf(6), idOf(4), idOf(5)}))
        << "a ring comes after the section's other chains";
    // Row 0 is the header and row 1 is task 1, so row 2 is task 2, one level below its blocker. It
    // has one guide entry for its one level.
    EXPECT_EQ(snapshot->rows.at(2).chainRow().depth, 1);
    EXPECT_EQ(snapshot->rows.at(2).chainRow().guides, QList<bool>{false});
    EXPECT_EQ(snapshot->rows.at(4).chainRow().depth, 0) << "its blocker is in another section";

    // Only the settings differ from the first fill. Without chains the ring is nothing special,
    // and tasks 4 and 5 return to their places before 6.
    test::fillStore(store(), {tasks, {}, {}, test::settingsWith(false, true)});
    snapshot = controller.currentSnapshot();
    EXPECT_EQ(test::rowIds(snapshot->rows),
              (QStringList{"h-todo", idOf(1), idOf(2), idOf(3), idOf(4), idOf(5), idOf(6)}));
    // Task rows still carry a chain layout when chains are off, namely the flat one, so whoever
    // draws them needs no second case. The header is passed over because it holds no task.
    for (const WorkRow &row : snapshot->rows) {
        if (row.isTask()) {
            EXPECT_EQ(row.chainRow().depth, 0);
            EXPECT_TRUE(row.chainRow().isLast);
        }
    }
    // The call for a list of one's own follows the same setting: task 2 names task 1 as its
    // blocker and yet stays at depth 0.
    EXPECT_EQ(controller.chainRows({numberedTask(1), withBlocker(numberedTask(2), 1)}).last().depth, 0);

    // Without a settings row chains show.
    test::fillStore(store(), {tasks});
    // The fill before this switched chains off, so the depth of 1 cannot be left over from it.
    EXPECT_EQ(controller.currentSnapshot()->rows.at(2).chainRow().depth, 1);
}

TEST_F(WorkRows, TheMemoRebuildsOnlyWhenAnInputChanged)
{
    TaskQuery onlyTodo;
    onlyTodo.statuses = {TaskStatus::todo};
    const QList<Project> projects{numberedProject(1, QStringLiteral("Home"))};
    const QList<CustomFilter> filters{numberedFilter(1, QStringLiteral("Todo"), onlyTodo)};
    attach({{numberedTask(1), numberedTask(2)}, projects, filters});
    // Keeps a share in the snapshot last seen. While it is held its address cannot be used again,
    // so a different pointer proves that a new snapshot was built.
    std::shared_ptr<const RowSnapshot> last = controller.currentSnapshot();
    // Compares pointers, not rows, so a rebuild that ends in equal rows counts as well. Each call
    // also moves the reference point, so it must be made exactly once per step.
    const auto rebuilt = [&] {
        const std::shared_ptr<const RowSnapshot> now = controller.currentSnapshot();
        const bool changed = now != last;
        last = now;
        return changed;
    };
    EXPECT_FALSE(rebuilt()) << "a second read";

    struct Step
    {
        const char *name;
        std::function<void()> change;
        bool rebuilds;
    };
    // The steps share one controller, and each is judged against the state its predecessor left.
    // Spaces around "Task" change the text but not its trimmed form, and the filter's query can be
    // edited with effect only because the step before chose that filter. The clock counts by its
    // day: the local midnight lies at 04:00 UTC.
    const Step steps[] = {
        {"the selection moves", [&] { controller.setSelectedIndex(1); }, false},
        {"a range starts", [&] { controller.extendSelectionBy(-1); }, false},
        {"a project is renamed", [&] { test::setStoreProjects(store(), {numberedProject(1, QStringLiteral("Away"))}); },
         false},
        {"a task is edited",
         [&] {
             // Id and status stay as they were; a new title is enough for a rebuild.
             TaskItem task = *store().task(taskNumber(2));
             task.title = QStringLiteral("Renamed");
             store().updateTask(task);
         },
         true},
        {"text is typed", [&] { controller.setSearchText(QStringLiteral("Task")); }, true},
        {"a trailing space", [&] { controller.setSearchText(QStringLiteral("Task ")); }, false},
        {"a leading tab", [&] { controller.setSearchText(QStringLiteral("\tTask ")); }, false},
        {"the text is cleared", [&] { controller.setSearchText(QString()); }, true},
        {"another scope", [&] { controller.setSidebar(SidebarItem::project(test::projectNumber(1))); }, true},
        {"another filter", [&] { controller.setFilter(TaskFilter::custom(test::filterNumber(1))); }, true},
        {"the custom filter's query is edited",
         [&] {
             // Adds a status that no task in the store has, so the query itself is the input that
             // changed, not the tasks it finds.
             TaskQuery edited = onlyTodo;
             edited.statuses = {TaskStatus::todo, TaskStatus::done};
             test::setStoreFilters(store(), {numberedFilter(1, QStringLiteral("Todo"), edited)});
         },
         true},
        {"chains are switched off", [&] { test::setStoreSettings(store(), test::settingsWith(false, true)); }, true},
        {"completion notes are switched off",
         [&] { test::setStoreSettings(store(), test::settingsWith(false, false)); }, false},
        {"an hour later", [&] { time.setNow(test::utc("2025-03-10T16:00:00Z")); }, false},
        {"a second before midnight", [&] { time.setNow(test::utc("2025-03-11T03:59:59Z")); }, false},
        {"midnight", [&] { time.setNow(test::utc("2025-03-11T04:00:01Z")); }, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(rebuilt(), step.rebuilds);
    }
}

TEST_F(WorkRows, MidnightMovesADueRuleWithTheDay)
{
    TaskQuery dueToday;
    dueToday.due = DueRule::today;
    TaskItem tomorrow = numberedTask(1);
    // The due date is a plain day without time or zone, so whether it means today depends on the
    // local day of the test's clock.
    tomorrow.dueDate = QStringLiteral("2025-03-11");
    attach({{tomorrow}, {}, {numberedFilter(1, QStringLiteral("Today"), dueToday)}});
    controller.applySelection(WorkCategory::custom(test::filterNumber(1)).selection());
    // 03:59:59 UTC is still 10 March locally, so the task is due tomorrow and not even its section
    // header shows. Two seconds later it is 11 March.
    time.setNow(test::utc("2025-03-11T03:59:59Z"));
    EXPECT_TRUE(shownIds().isEmpty());
    time.setNow(test::utc("2025-03-11T04:00:01Z"));
    EXPECT_EQ(shownIds(), (QStringList{"h-todo", idOf(1)})) << "read at midnight without any other change";
}

} // namespace
} // namespace tandro

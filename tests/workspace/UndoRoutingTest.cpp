// Where Undo and Redo go (the text being edited or the Store's history), what the menus read for them, and the
// screens other parts of the app bring the panel to: settings, analytics, and a task shown in the list with as little
// changed as it takes.
#include "TestPanelHost.h"
#include "WorkspaceFixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using test::idOf;
using test::numberedTask;
using test::taskNumber;

// These tests drive the fixture's controller with real windows, since the target of Undo depends
// on which window is active, which widget has focus and what covers the list. The panel host
// supplies one window and a second top-level widget plays the rest of the app. A test attaches a
// Store, puts one window in front, opens something over the list if needed, and then reads or
// triggers Undo and Redo. The screen changes and the tests that bring up a task share the host
// because it counts how often the panel is shown.
class UndoRouting : public test::WorkspaceFixture
{
protected:
    // The widgets are created with a parent, which deletes them, so the raw pointers own nothing.
    // Their initialisers use panel and other, which therefore have to be declared ahead of them.
    UndoRouting()
        : field(new QLineEdit(panel.panelWidget()))
        , notes(new QPlainTextEdit(panel.panelWidget()))
        , otherField(new QLineEdit(&other))
        , otherButton(new QPushButton(QStringLiteral("OK"), &other))
    {
        otherButton->move(0, 40);
    }

    // The panel in front with the caret in its field.
    void panelInFront()
    {
        other.hide();
        // Focus set in a window that is not active is only remembered by it. Waiting first makes
        // the field the application's focus widget, which is what the routing is tested on. The
        // ASSERT macros also require these helpers to return void.
        ASSERT_TRUE(panel.showActive());
        field->setFocus();
    }
    // The panel hidden and another window (the settings) in front with `focus` focused.
    void otherInFront(QWidget *focus)
    {
        // Hiding goes through the host, so it counts in panel.hides as a hide by the controller
        // would.
        panel.hide();
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        focus->setFocus();
    }

    // Stays above field and notes: members are initialised in declaration order, and both are
    // built on this host's widget.
    test::TestPanelHost panel;
    QLineEdit *field;      // the search field
    QPlainTextEdit *notes; // a text view of the card or the detail
    QWidget other;
    QLineEdit *otherField;
    QPushButton *otherButton;
};

TEST_F(UndoRouting, TitlesAndEnablement)
{
    struct Case
    {
        const char *name;
        // Runs after the Store has been detached, so a row that needs tasks attaches its own.
        std::function<void()> setup;
        // True when something lies over the list inside the panel: an open task, the note card,
        // the palette, analytics or a notice.
        bool covered;
        // Wherever this is true the row expects bare titles and both commands enabled, although
        // nothing has been typed. The menus make no claim about the text's own history.
        bool textHandles;
        const char *undoTitle;
        bool canUndo;
        const char *redoTitle;
        bool canRedo;
    };
    // Leaves exactly one step in the history, the one the titles call "Add Task". The attached
    // task itself is no step, as the row with nothing to undo confirms for a bare attach.
    const auto added = [this] {
        attach({{numberedTask(1)}});
        controller.addTask(QStringLiteral("Buy milk"));
    };
    // Focus alone does not decide. The search field has focus in the second of the panel's plain
    // rows and Undo is still the task's; with the same focus, anything laid over the list hands
    // Undo to the text. With the panel hidden, another window's text field takes it, but its
    // button does not.
    const Case cases[] = {
        {"no Store", [this] { panelInFront(); }, false, false, "Undo", false, "Redo", false},
        {"nothing to undo",
         [this] {
             attach();
             panelInFront();
         },
         false, false, "Undo", false, "Redo", false},
        {"the search field focused in the panel",
         [&] {
             added();
             panelInFront();
         },
         false, false, "Undo Add Task", true, "Redo", false},
        {"after an undo",
         [&] {
             added();
             // Moves the only step to the redo side, so the titles swap: Undo goes bare and
             // disabled while Redo names the step.
             store().undo();
             panelInFront();
         },
         false, false, "Undo", false, "Redo Add Task", true},
        {"an open task",
         [&] {
             added();
             panelInFront();
             controller.setEditingTask(taskNumber(1));
         },
         true, true, "Undo", true, "Redo", true},
        {"the completion-note card",
         [&] {
             added();
             panelInFront();
             controller.setNotingCompletion(taskNumber(1));
         },
         true, true, "Undo", true, "Redo", true},
        {"the palette",
         [&] {
             added();
             panelInFront();
             controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
         },
         true, true, "Undo", true, "Redo", true},
        {"analytics",
         [&] {
             added();
             panelInFront();
             controller.setShowsAnalytics(true);
         },
         true, true, "Undo", true, "Redo", true},
        {"a notice",
         [&] {
             added();
             panelInFront();
             // An empty notice is enough, since its being there is what covers the list.
             controller.setNotice(WorkspaceController::Notice{});
         },
         true, true, "Undo", true, "Redo", true},
        {"another window's text field, the panel hidden",
         [&] {
             added();
             otherInFront(otherField);
         },
         false, true, "Undo", true, "Redo", true},
        {"another window's button, the panel hidden",
         [&] {
             added();
             // A focused button cannot undo typing, so the command falls through to the Store even
             // though the panel is hidden.
             otherInFront(otherButton);
         },
         false, false, "Undo Add Task", true, "Redo", false},
        {"no window active",
         [&] {
             added();
             panel.hide();
             other.hide();
         },
         false, false, "Undo Add Task", true, "Redo", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts without a Store. The row after the notice expects an uncovered list, so
        // nothing opened by one row may reach the next.
        controller.attachStore(std::nullopt);
        c.setup();
        EXPECT_EQ(controller.isListCovered(), c.covered);
        EXPECT_EQ(controller.textHandlesUndo(), c.textHandles);
        EXPECT_EQ(controller.undoTitle(), QString::fromUtf8(c.undoTitle));
        EXPECT_EQ(controller.canUndo(), c.canUndo);
        EXPECT_EQ(controller.redoTitle(), QString::fromUtf8(c.redoTitle));
        EXPECT_EQ(controller.canRedo(), c.canRedo);
    }
}

TEST_F(UndoRouting, UndoGoesToTheTextBeingEditedOrToTheTasks)
{
    attach({{numberedTask(1), numberedTask(2), numberedTask(3)}});
    panelInFront();

    // The card's text view owns undo: its typing goes, the task history stays.
    controller.toggleDone();
    // The one step from marking task 1 done. The size is checked again after the text undo to show
    // that the history was not touched.
    ASSERT_EQ(store().undoStack().size(), 1);
    controller.setNotingCompletion(taskNumber(1));
    notes->setFocus();
    // Typed as key events, so the text view records an undo step of its own for the controller to
    // find.
    QTest::keyClicks(notes, QStringLiteral("Shipped"));
    controller.undo();
    EXPECT_EQ(notes->toPlainText(), QString());
    EXPECT_EQ(store().undoStack().size(), 1);
    EXPECT_EQ(store().task(taskNumber(1))->status, TaskStatus::done);
    controller.redo();
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("Shipped"));

    // With only the list in the panel, the search field focused, Undo is the task's, and the cursor stays in the list.
    controller.setNotingCompletion(std::nullopt);
    field->setFocus();
    // Gives the field something it could undo. Nothing connects this line edit to the controller,
    // so the list is not filtered by it, and "milk" surviving the undo proves that the step went
    // to the Store.
    QTest::keyClicks(field, QStringLiteral("milk"));
    controller.addTask(QStringLiteral("Added"));
    // Task 1 is done and off the active list, which leaves tasks 2 and 3 at 0 and 1. Undo removes
    // the row at 2, so the cursor has to fall back to 1.
    controller.setSelectedIndex(2); // the added task, under tasks 2 and 3
    controller.undo();
    EXPECT_EQ(field->text(), QStringLiteral("milk"));
    EXPECT_EQ(store().tasks().size(), 3);
    EXPECT_EQ(controller.selectedIndex(), 1) << "clamped to the rows left";
    controller.redo();
    EXPECT_EQ(store().tasks().size(), 4);

    // The settings window's field, the panel hidden: Undo follows that field.
    otherInFront(otherField);
    // Typing here leaves the Store with a step it could undo as well, so the unchanged count of
    // four tasks shows which side was asked.
    QTest::keyClicks(otherField, QStringLiteral("Home"));
    controller.undo();
    EXPECT_EQ(otherField->text(), QString());
    EXPECT_EQ(store().tasks().size(), 4);

    // Without a Store the cursor is still brought back.
    controller.attachStore(std::nullopt);
    panelInFront();
    // An index beyond any row is accepted when set. Undo is what brings it back into range, and
    // with no rows that means 0.
    controller.setSelectedIndex(5);
    controller.undo();
    EXPECT_EQ(controller.selectedIndex(), 0);
}

TEST_F(UndoRouting, AnotherPageOverTheListOwnsUndo)
{
    // A reset's new-password form over the attached Store: Undo is the form's field's, never the hidden tasks'.
    attach({{numberedTask(1)}});
    panelInFront();
    controller.addTask(QStringLiteral("Added"));
    // The Store stays attached with a step to undo. Hiding the workspace is all that changes, and
    // it alone must send Undo to the text.
    controller.setShowsWorkspace(false);
    QTest::keyClicks(field, QStringLiteral("secret"));
    EXPECT_TRUE(controller.textHandlesUndo());
    EXPECT_EQ(controller.undoTitle(), QStringLiteral("Undo"));
    controller.undo();
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(store().tasks().size(), 2) << "the task added stays";

    // The title names the step again, so the history was only set aside while the other page was
    // up.
    controller.setShowsWorkspace(true);
    EXPECT_FALSE(controller.textHandlesUndo());
    EXPECT_EQ(controller.undoTitle(), QStringLiteral("Undo Add Task"));
}

TEST_F(UndoRouting, SettingsAndAnalytics)
{
    attach({{numberedTask(1)}});
    panelInFront();
    controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
    controller.setEditingTask(taskNumber(1));
    // Closes the palette and the open task, then shows the panel again. The count of two is
    // panelInFront() plus this call.
    controller.showAnalytics();
    EXPECT_FALSE(controller.palette());
    EXPECT_FALSE(controller.editingTask());
    EXPECT_TRUE(controller.showsAnalytics());
    EXPECT_EQ(panel.shows, 2);

    controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
    int opened = 0;
    // By the time this returns the panel's move has ended, the panel is hidden and the callback
    // has run once; no event loop is spun in between.
    controller.openSettings([&opened] { ++opened; });
    EXPECT_TRUE(controller.isShowingSettings());
    EXPECT_FALSE(controller.palette());
    EXPECT_EQ(panel.moveEnds, 1);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(opened, 1);
}

// Each helper takes a task by value and returns the changed copy, so the list of tasks can be
// written as expressions.
class ShowTask : public UndoRouting
{
protected:
    static TaskItem inProject(TaskItem task, int project)
    {
        task.projectId = test::projectNumber(project);
        return task;
    }
    static TaskItem byAgent(TaskItem task)
    {
        task.createdBy = QStringLiteral("agent");
        return task;
    }
    static TaskItem blockedBy(TaskItem task, int blocker)
    {
        task.blockedBy = taskNumber(blocker);
        return task;
    }
    static TaskQuery queryOf(TaskStatusSet statuses)
    {
        TaskQuery query;
        query.statuses = statuses;
        return query;
    }
};

TEST_F(ShowTask, PicksScopeAndFilterAndEndsOnTheTask)
{
    using enum TaskStatus;
    // Lists tasks made by the user only, so the agent's task 5 is missing from it although its
    // status fits.
    TaskQuery byUsers = queryOf({todo, doing});
    byUsers.source = SourceRule::user;
    // Holds back tasks waiting on another. Task 6 waits on task 1, which is open, so this filter
    // does not list it.
    TaskQuery nextOnly = queryOf({todo});
    nextOnly.hideDependencyChains = true;
    const CustomFilter mine = test::numberedFilter(1, QStringLiteral("Mine"), byUsers);
    const CustomFilter next = test::numberedFilter(2, QStringLiteral("Next"), nextOnly);
    UserSettings settings = test::settingsWith(true, true);
    const QList<TaskItem> tasks = {
        inProject(numberedTask(1), 1), inProject(numberedTask(2), 2), numberedTask(3, backlog),
        numberedTask(4, done),         byAgent(numberedTask(5)),      blockedBy(numberedTask(6), 1),
    };
    const WorkSelection projectOne = WorkCategory::project(test::projectNumber(1)).selection();

    struct Case
    {
        const char *name;
        std::function<void(UserSettings &)> settings;
        // Empty leaves the controller on the scope and filter it has after attaching.
        std::optional<WorkSelection> before;
        int task;
        WorkSelection after;
    };
    const SidebarItem all = SidebarItem::all();
    // As little as possible changes. From project 1 with All, task 2 only needs the project
    // dropped, so the filter stays. From every project with Active, backlog task 3 needs another
    // filter and gets Backlog, not the wider All. All is the last resort, used even when hidden.
    const Case cases[] = {
        {"already in the list: nothing changes", {}, std::nullopt, 1, {all, TaskFilter::active()}},
        {"another project's task: every project", {}, projectOne, 2, {all, TaskFilter::all()}},
        {"the project's own task keeps the project",
         {},
         projectOne.combined(WorkCategory::active()),
         1,
         {projectOne.sidebar, TaskFilter::active()}},
        {"a task without a project leaves the project", {}, projectOne, 3, {all, TaskFilter::all()}},
        {"the first sidebar filter that lists it", {}, std::nullopt, 3, {all, TaskFilter::backlog()}},
        {"a done task that no visible filter lists: All",
         [](UserSettings &s) { s.hiddenFilters = {QStringLiteral("all")}; },
         std::nullopt,
         4,
         {all, TaskFilter::all()}},
        {"an agent's task under a filter of the user's own",
         [&](UserSettings &s) {
             // Puts the custom filter at the head of the order, so a choice made by position alone
             // would land on it and fail the row.
             s.filterOrder = {TaskFilter::custom(mine.id).id(), QStringLiteral("active")};
         },
         WorkCategory::custom(mine.id).selection(),
         5,
         {all, TaskFilter::active()}},
        {"a filter that holds the task back behind its blocker is passed over",
         [&](UserSettings &s) {
             s.filterOrder = {TaskFilter::custom(next.id).id(), QStringLiteral("active")};
         },
         WorkCategory::backlog().selection(),
         6,
         {all, TaskFilter::active()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.attachStore(std::nullopt);
        // A copy per row, so one row's hidden or reordered filters do not carry over to the next.
        UserSettings chosen = settings;
        // Rows without an edit hold an empty std::function, and calling one of those throws.
        if (c.settings) {
            c.settings(chosen);
        }
        attach({tasks,
                {test::numberedProject(1, QStringLiteral("Home")), test::numberedProject(2, QStringLiteral("Work"))},
                {mine, next},
                chosen});
        if (c.before) {
            controller.applySelection(*c.before);
        }
        // Being brought to a task is not the user picking a filter, so the mark has to come out as
        // it went in, whichever way it stood.
        const bool wasChosen = controller.filterIsChosen();
        controller.showTask(*store().task(taskNumber(c.task)));
        EXPECT_EQ(controller.selection(), c.after);
        EXPECT_EQ(controller.filterIsChosen(), wasChosen);
        // Guards the dereference below, and fails if the new scope and filter still leave the task
        // out of the list.
        ASSERT_TRUE(controller.selectedRow());
        EXPECT_EQ(controller.selectedRow()->id(), idOf(c.task));
    }
}

TEST_F(ShowTask, ClearsTheSearchLeavesAnalyticsAndKeepsWhatIsOpen)
{
    attach({{numberedTask(1), numberedTask(2), numberedTask(3)}});
    // Matches no title, so task 3 could not be a row unless the search is cleared first.
    controller.setSearchText(QStringLiteral("nothing like it"));
    controller.setShowsAnalytics(true);
    controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
    controller.setEditingTask(taskNumber(1));
    // Given a freshly built task rather than the Store's own; the shared id is enough to find the
    // row. Unlike showAnalytics(), this leaves the palette and the open task alone.
    controller.showTask(numberedTask(3));
    EXPECT_EQ(controller.searchText(), QString());
    EXPECT_FALSE(controller.showsAnalytics());
    EXPECT_TRUE(controller.palette());
    EXPECT_EQ(controller.editingTask(), taskNumber(1));
    EXPECT_EQ(panel.shows, 1);
    EXPECT_EQ(controller.selectedRow()->id(), idOf(3));
}

} // namespace
} // namespace tandro

// The palette's rows acting on a real Store under the workspace's controller: which tasks a choice changes, the
// named undo steps of a selection, reminders, projects, the prompt, the commands and the steps of a delegation.
#include "palette/StorePaletteActions.h"
#include "palette/PaletteFixture.h"

#include "model/BackendDates.h"
#include "model/Reminder.h"
#include "store/StoreTestSeam.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using namespace test;
using Kind = PaletteMode::Kind;

// Runs palette rows through the real actions on a Store filled by the fixture, and checks tasks,
// undo steps and the controller's state afterwards. A test attaches tasks, places the cursor, a
// range or the detail, and then calls choose(), which builds the rows from that state and runs one
// by its title. What is selected at that moment decides which tasks change, so selecting comes
// before choosing. Closing is counted, which tells steps that keep the palette open from those
// that end it.
class PaletteApply : public PaletteFixture
{
protected:
    // The callbacks capture the fixture and must not run during construction, because the counters
    // they raise are declared after this member and are not initialised yet.
    PaletteApply()
        : real(
              controller, [this] { closePalette(); }, [this] { ++settingsWindows; }, [this] { ++updateChecks; })
    {}

    // Reached from two sides: the actions' own callback and the one given to runRowTitled(). Both
    // raise the same counter, so a choice that closes the palette twice would show in the count.
    void closePalette()
    {
        ++closes;
        controller.setPalette(std::nullopt);
    }

    // Opens the palette in `mode` and runs its visible row titled `title` for the query, closing the palette after a
    // row that closes it, as the card does. False when no such row is listed.
    bool choose(const PaletteMode &mode, const QString &title, const QString &query = QString())
    {
        // Set before the row runs: a row that leads to a further step puts its own mode here, and
        // a test can then read it from the controller.
        controller.setPalette(mode);
        PaletteReadings readings;
        // Makes the update row available, which the commands test chooses by title.
        readings.canCheckForUpdates = true;
        const QList<PaletteItem> items = PaletteLists(store(), controller, real, readings).items(mode, query);
        return runRowTitled(items, title, [this] { closePalette(); });
    }
    bool choose(Kind kind, const QString &title, const QString &query = QString())
    {
        return choose(PaletteMode::of(kind), title, query);
    }

    // Task `n`, todo, in project A, at position n.
    static TaskItem plain(int n)
    {
        TaskItem task = numberedTask(n);
        task.projectId = projectNumber(1);
        return task;
    }
    // The tasks in the Store with projects A and B, every task listed, tasks 1 to 3 selected when `select`.
    Store &attachTasks(const QList<TaskItem> &tasks)
    {
        Store &filled = attach({tasks,
                                {numberedProject(1, QStringLiteral("A"), QStringLiteral("teal")),
                                 numberedProject(2, QStringLiteral("B"), QStringLiteral("blue"))}});
        controller.setFilter(TaskFilter::all());
        controller.setFilterIsChosen(true);
        return filled;
    }
    void selectFirstThree()
    {
        // A range of three rows leaves a fourth task as the witness that nothing outside the
        // selection changes.
        selectRange(1, 3);
        ASSERT_EQ(controller.selectedRows(), (QSet<QUuid>{taskNumber(1), taskNumber(2), taskNumber(3)}));
    }
    // Answers a copy and needs the task to be in the Store, so tests of deletion ask the Store
    // itself instead.
    TaskItem taskOf(int n) { return *store().task(taskNumber(n)); }
    // Tests compare this before and after a choice, so steps already on the stack do not matter.
    qsizetype undoSteps() { return store().undoStack().size(); }

    StorePaletteActions real;
    int closes = 0;
    int settingsWindows = 0;
    int updateChecks = 0;
};

// --- Which tasks a choice changes

TEST_F(PaletteApply, TheTaskInTheDetailWinsOverTheSelectedRows)
{
    struct Case
    {
        const char *name;
        int first;
        int last;
    };
    // One row and three rows are both tried, as a selection of several tasks is otherwise changed
    // as a whole and a single row through the cursor.
    for (const Case &selection : {Case{"one row", 1, 1}, Case{"three rows", 1, 3}}) {
        SCOPED_TRACE(selection.name);
        attachTasks({plain(1), plain(2), plain(3), plain(4)});
        selectRange(selection.first, selection.last);
        // Opened after the selection is made, so both exist when the choices run and the detail
        // has to win.
        open(4);

        ASSERT_TRUE(choose(Kind::priority, QStringLiteral("High")));
        ASSERT_TRUE(choose(Kind::reschedule, QStringLiteral("Tomorrow")));
        ASSERT_TRUE(choose(Kind::remind, QStringLiteral("In an hour")));

        EXPECT_EQ(taskOf(4).priority, TaskPriority::high);
        EXPECT_EQ(taskOf(4).dueDate, QStringLiteral("2025-03-11"));
        // The fixture's clock stands at 15:00 UTC, so an hour later is 16:00.
        EXPECT_EQ(taskOf(4).remindAt, utc("2025-03-10T16:00:00Z"));
        for (int n = 1; n <= 3; ++n) {
            // The whole task is compared, so a write that changed any compared field would fail
            // too.
            EXPECT_EQ(taskOf(n), plain(n)) << "task " << n << " behind the detail is left alone";
        }
        EXPECT_EQ(closes, 3);
        // Reset for the second case, which has to count its own three closes.
        closes = 0;
        controller.attachStore(std::nullopt);
    }
}

TEST_F(PaletteApply, OneSelectedRowOrNoneChangesTheCursorTaskOrNothing)
{
    attachTasks({plain(1), plain(2)});
    select(2);
    ASSERT_TRUE(choose(Kind::repeatTask, QStringLiteral("Weekly")));
    EXPECT_EQ(taskOf(2).recurrence, Recurrence::weekly);
    EXPECT_EQ(taskOf(1), plain(1));
    EXPECT_EQ(store().undoTitle(), QStringLiteral("Change Repeat")) << "the Store names a single edit by its field";

    // No task under the cursor: the row is not offered, and the action alone does nothing.
    selectNothing();
    const QList<TaskItem> before = store().tasks();
    // Called directly, past the list, to show that the action itself copes with having no task to
    // change.
    real.setPriority(TaskPriority::low);
    real.setDueDate(std::nullopt);
    EXPECT_EQ(store().tasks(), before);
}

TEST_F(PaletteApply, ARowActsOnItsTaskAsTheStoreHoldsItNow)
{
    attachTasks({plain(1), plain(2), plain(3)});
    select(1);
    // Built while task 1 is under the cursor and kept, so the rows run later against a Store and a
    // cursor that have both moved on.
    const QList<PaletteItem> rows =
        PaletteLists(store(), controller, real).items(PaletteMode::of(Kind::actions), QString());

    // Before the row is chosen, the cursor moves on and another device renames task 1 and gives it a due day.
    select(2);
    QList<TaskItem> changed = store().tasks();
    for (TaskItem &task : changed) {
        if (task.id == taskNumber(1)) {
            task.title = QStringLiteral("Renamed elsewhere");
            task.dueDate = QStringLiteral("2025-03-20");
        }
    }
    // Put in through the test seam, so the change stands for one that arrived from elsewhere and
    // not for an edit made on this device.
    StoreTestSeam(store()).setTasks(changed);

    ASSERT_TRUE(runRowTitled(rows, QStringLiteral("Add to B"), {}));
    ASSERT_TRUE(runRowTitled(rows, QStringLiteral("Move to Doing"), {}));
    EXPECT_EQ(taskOf(1).projectId, projectNumber(2)) << "the task the row was built for";
    EXPECT_EQ(taskOf(1).status, TaskStatus::doing);
    // A row that wrote back the task as it was when the row was built would bring the old title
    // back.
    EXPECT_EQ(taskOf(1).title, QStringLiteral("Renamed elsewhere")) << "the other device's edit stands";
    EXPECT_EQ(taskOf(1).dueDate, QStringLiteral("2025-03-20"));
    EXPECT_EQ(taskOf(2), plain(2));

    // Gone meanwhile: nothing comes back, not even through an undo step of a delete.
    changed.removeIf([](const TaskItem &task) { return task.id == taskNumber(1); });
    StoreTestSeam(store()).setTasks(changed);
    // Taken after the two edits above, so only a step added by the two rows below would raise it.
    const qsizetype steps = undoSteps();
    // The kept list still holds the row, so true here means just that it was found and run; the
    // checks below show that it had no effect.
    ASSERT_TRUE(runRowTitled(rows, QStringLiteral("Remove from project"), {}));
    ASSERT_TRUE(runRowTitled(rows, QStringLiteral("Delete task"), {}));
    EXPECT_FALSE(store().task(taskNumber(1)).has_value());
    EXPECT_EQ(undoSteps(), steps);
}

// --- Several selected tasks: one named undo step

TEST_F(PaletteApply, EveryChoiceOverThreeRowsIsOneNamedUndoStep)
{
    // Each case names the row to choose, the undo title it must leave and the condition that the
    // three selected tasks must meet afterwards.
    struct Case
    {
        Kind mode;
        const char *title;
        const char *undoName;
        std::function<bool(const TaskItem &)> holds;
    };
    const QDateTime inAnHour = utc("2025-03-10T16:00:00Z");
    // Each field is tried both with a value and with the row that clears it. The reminder cases
    // also look at the kind, since time and kind have to be set and cleared together.
    const QList<Case> cases{
        {Kind::priority, "High", "Change Priority", [](const TaskItem &t) { return t.priority == TaskPriority::high; }},
        {Kind::priority, "No priority", "Change Priority", [](const TaskItem &t) { return !t.priority; }},
        {Kind::repeatTask, "Weekdays", "Change Repeat",
         [](const TaskItem &t) { return t.recurrence == Recurrence::weekdays; }},
        {Kind::repeatTask, "Don't repeat", "Change Repeat", [](const TaskItem &t) { return !t.recurrence; }},
        {Kind::remind, "In an hour", "Change Reminder",
         [inAnHour](const TaskItem &t) { return t.remindAt == inAnHour && t.reminderKind; }},
        {Kind::remind, "No reminder", "Change Reminder",
         [](const TaskItem &t) { return !t.remindAt && !t.reminderKind; }},
        {Kind::reschedule, "Tomorrow", "Change Due Date",
         [](const TaskItem &t) { return t.dueDate == QStringLiteral("2025-03-11"); }},
        {Kind::reschedule, "No due date", "Change Due Date", [](const TaskItem &t) { return !t.dueDate; }},
    };
    // Two of the three have every field set, unlike each other, and the third has none, so every choice changes at
    // least two tasks (a step that changes one task alone keeps that task's own name).
    TaskItem first = plain(1);
    // With low, medium and none, choosing High changes three tasks and No priority changes two, so
    // both get the name of a group step.
    first.priority = TaskPriority::low;
    first.recurrence = Recurrence::daily;
    first.dueDate = QStringLiteral("2025-03-12");
    first.remindAt = utc("2025-03-12T13:00:00Z");
    first.reminderKind = ReminderKind::alarm;
    TaskItem second = plain(2);
    second.priority = TaskPriority::medium;
    second.recurrence = Recurrence::monthly;
    second.dueDate = QStringLiteral("2025-03-13");
    second.remindAt = utc("2025-03-13T13:00:00Z");
    second.reminderKind = ReminderKind::notify;
    // Doubles as the record to compare with after the undo; task n is at index n - 1.
    const QList<TaskItem> rows{first, second, plain(3), plain(4)};

    for (const Case &step : cases) {
        SCOPED_TRACE(step.title);
        // A fresh Store for each case, so one choice cannot make the next one a change of nothing.
        attachTasks(rows);
        selectFirstThree();
        const qsizetype steps = undoSteps();

        ASSERT_TRUE(choose(step.mode, QString::fromUtf8(step.title)));

        // Three tasks, yet one step: a single undo has to bring all of them back.
        EXPECT_EQ(undoSteps(), steps + 1);
        EXPECT_EQ(store().undoTitle(), QString::fromUtf8(step.undoName));
        for (int n = 1; n <= 3; ++n) {
            EXPECT_TRUE(step.holds(taskOf(n))) << "task " << n;
        }
        EXPECT_EQ(taskOf(4), rows[3]) << "a task outside the selection";

        // Once undone, every task is as it was.
        store().undo();
        for (int n = 1; n <= 4; ++n) {
            const TaskItem now = taskOf(n);
            // Just the fields that these choices write are compared; the time of the last update
            // is not among them.
            EXPECT_EQ(std::tuple(now.priority, now.recurrence, now.dueDate, now.remindAt, now.reminderKind),
                      std::tuple(rows[n - 1].priority, rows[n - 1].recurrence, rows[n - 1].dueDate,
                                 rows[n - 1].remindAt, rows[n - 1].reminderKind))
                << "task " << n;
        }
        controller.attachStore(std::nullopt);
    }
}

TEST_F(PaletteApply, ATaskAlreadySoIsNotWrittenAndNoChangeIsNoStep)
{
    // The task that already has the value sits in the middle of the range, so two of the three are
    // left to change.
    TaskItem high = plain(2);
    high.priority = TaskPriority::high;
    attachTasks({plain(1), high, plain(3)});
    selectFirstThree();
    const qsizetype steps = undoSteps();

    ASSERT_TRUE(choose(Kind::priority, QStringLiteral("High")));
    EXPECT_EQ(undoSteps(), steps + 1);
    // The update time is the sign of a write: it stays for the task that was high and moves for
    // the one that was not.
    EXPECT_EQ(taskOf(2).updatedAt, high.updatedAt) << "the task that was high is not written again";
    EXPECT_NE(taskOf(1).updatedAt, plain(1).updatedAt);

    // All three are high now: the same choice records nothing.
    ASSERT_TRUE(choose(Kind::priority, QStringLiteral("High")));
    // Still one more than at the start, so the second choice added no empty step that an undo
    // would spend itself on.
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(store().undoTitle(), QStringLiteral("Change Priority"));
}

// --- Reminders

TEST_F(PaletteApply, UrgencyOverMixedRemindersLeavesATaskWithoutOneAlone)
{
    // Three states side by side: an ordinary reminder, a time without a kind, and no reminder at
    // all.
    TaskItem ordinary = plain(1);
    ordinary.remindAt = utc("2025-03-11T13:00:00Z");
    ordinary.reminderKind = ReminderKind::notify;
    TaskItem kindless = plain(2);
    kindless.remindAt = utc("2025-03-12T13:00:00Z");
    attachTasks({ordinary, kindless, plain(3)});
    selectFirstThree();

    ASSERT_TRUE(choose(Kind::remind, QStringLiteral("Make them urgent")));
    EXPECT_EQ(taskOf(1).reminderKind, ReminderKind::alarm);
    // A time without a kind counts as a reminder that is not urgent, so it becomes an alarm like
    // the ordinary one.
    EXPECT_EQ(taskOf(2).reminderKind, ReminderKind::alarm);
    EXPECT_EQ(taskOf(3).remindAt, std::nullopt);
    // A kind without a time would describe a reminder that does not exist.
    EXPECT_EQ(taskOf(3).reminderKind, std::nullopt);
    EXPECT_EQ(taskOf(1).remindAt, ordinary.remindAt) << "the times stay";
    EXPECT_EQ(store().undoTitle(), QStringLiteral("Change Reminder"));

    // Every reminder is an alarm now, so the row offers the way back.
    ASSERT_TRUE(choose(Kind::remind, QStringLiteral("Make them ordinary reminders")));
    EXPECT_EQ(taskOf(1).reminderKind, ReminderKind::notify);
    EXPECT_EQ(taskOf(2).reminderKind, ReminderKind::notify);
    EXPECT_EQ(taskOf(3).reminderKind, std::nullopt);

    // One task: the same rule.
    controller.clearSelectionAnchor();
    // The anchor is cleared first, or the earlier range would still make this a choice over
    // several tasks.
    select(3);
    real.setUrgency(false);
    EXPECT_EQ(taskOf(3).reminderKind, std::nullopt) << "no reminder, nothing to make urgent";
}

TEST_F(PaletteApply, ANewReminderTimeKeepsTheKindOrStartsAnOrdinaryOne)
{
    TaskItem alarm = plain(1);
    alarm.remindAt = utc("2025-03-12T13:00:00Z");
    alarm.reminderKind = ReminderKind::alarm;
    attachTasks({alarm, plain(2)});
    const QDateTime inAnHour = utc("2025-03-10T16:00:00Z");

    select(1);
    ASSERT_TRUE(choose(Kind::remind, QStringLiteral("In an hour")));
    EXPECT_EQ(taskOf(1).remindAt, inAnHour);
    // Only the time was chosen, so an alarm stays an alarm when it moves.
    EXPECT_EQ(taskOf(1).reminderKind, ReminderKind::alarm);

    select(2);
    ASSERT_TRUE(choose(Kind::remind, QStringLiteral("In an hour")));
    EXPECT_EQ(taskOf(2).remindAt, inAnHour);
    // This task had no reminder, so there is no kind to keep and it starts as an ordinary one.
    EXPECT_EQ(taskOf(2).reminderKind, ReminderKind::notify);

    ASSERT_TRUE(choose(Kind::remind, QStringLiteral("No reminder")));
    EXPECT_EQ(taskOf(2).remindAt, std::nullopt);
    // Clearing the time takes the kind with it, so the default given a moment ago does not linger.
    EXPECT_EQ(taskOf(2).reminderKind, std::nullopt);
}

// --- Projects of the selection, and the anchor

TEST_F(PaletteApply, TasksThatLeaveTheListEndTheRangeSelection)
{
    // Every project listed: the moved tasks stay, and so does the range.
    attachTasks({plain(1), plain(2), plain(3), plain(4)});
    selectFirstThree();
    ASSERT_TRUE(choose(Kind::actions, QStringLiteral("Add to B")));
    EXPECT_EQ(taskOf(1).projectId, projectNumber(2));
    EXPECT_EQ(taskOf(3).projectId, projectNumber(2));
    EXPECT_EQ(taskOf(4).projectId, projectNumber(1));
    EXPECT_EQ(store().undoTitle(), QStringLiteral("Change Project"));
    // The list shows all projects, so the moved tasks still have rows for the range to cover.
    EXPECT_TRUE(controller.selectionAnchor().has_value());
    EXPECT_EQ(controller.selectedRows().size(), 3);

    // The list shows project B alone: taking the tasks out of it empties the selection's rows.
    controller.applySelection(WorkCategory::project(projectNumber(2)).selection());
    // The first three are in project B by now, so they have rows in this narrower list and can be
    // selected again.
    selectFirstThree();
    ASSERT_TRUE(choose(Kind::actions, QStringLiteral("Remove from project")));
    EXPECT_EQ(taskOf(1).projectId, std::nullopt);
    EXPECT_EQ(taskOf(2).projectId, std::nullopt);
    EXPECT_EQ(store().undoTitle(), QStringLiteral("Change Project"));
    // An anchor left behind would point at a row that is no longer listed, and the next range
    // would start from it.
    EXPECT_EQ(controller.selectionAnchor(), std::nullopt) << "the range is gone with its rows";
}

TEST_F(PaletteApply, ProjectsAreCreatedRenamedRecolouredAndDeleted)
{
    attachTasks({plain(1)});
    // The title shows the trimmed name, so the row is found by the clean form although the query
    // has spaces and a newline around it.
    ASSERT_TRUE(choose(Kind::newProject, QStringLiteral("Create \u201CGarden\u201D"), QStringLiteral("  Garden \n")));
    const auto garden = std::find_if(store().projects().cbegin(), store().projects().cend(),
                                     [](const Project &project) { return project.name == u"Garden"; });
    ASSERT_NE(garden, store().projects().cend()) << "named by the trimmed query";
    // Copied out at once, since the edits below change the project list and the iterator need not
    // outlive that.
    const QUuid gardenId = garden->id;
    EXPECT_EQ(store().undoTitle(), QStringLiteral("New Project"));

    // The mode holds the project's id, so it still finds the project after the rename.
    ASSERT_TRUE(choose(PaletteMode::editProject(gardenId), QStringLiteral("Rename to \u201CYard\u201D"),
                       QStringLiteral(" Yard ")));
    EXPECT_EQ(store().project(gardenId)->name, QStringLiteral("Yard"));
    ASSERT_TRUE(choose(PaletteMode::editProject(gardenId), QStringLiteral("Colour Pink")));
    EXPECT_EQ(store().project(gardenId)->color, QStringLiteral("pink"));
    EXPECT_EQ(store().undoTitle(), QStringLiteral("Edit Project"));

    // Looked up by the new name, which shows that the list is built from the renamed project.
    ASSERT_TRUE(choose(Kind::projects, QStringLiteral("Yard")));
    EXPECT_EQ(controller.sidebar(), SidebarItem::project(gardenId));
    ASSERT_TRUE(choose(Kind::projects, QStringLiteral("All Tasks")));
    EXPECT_EQ(controller.selection(), WorkCategory::all().selection());
}

TEST_F(PaletteApply, DeletingTheShownProjectFallsBackToTheActiveTasks)
{
    // The same project is deleted in both cases; what differs is whether it is the one on show,
    // and so whether the selection has to move.
    struct Case
    {
        const char *name;
        int shown;
        WorkSelection after;
    };
    const WorkSelection showsB = WorkCategory::project(projectNumber(2)).selection();
    // With A shown, the view falls back to the active tasks. With B shown, deleting A leaves the
    // selection as it was.
    for (const Case &shown :
         {Case{"the project shown", 1, WorkCategory::active().selection()}, Case{"another project shown", 2, showsB}}) {
        SCOPED_TRACE(shown.name);
        attachTasks({plain(1), plain(2)});
        controller.applySelection(WorkCategory::project(projectNumber(shown.shown)).selection());

        ASSERT_TRUE(choose(PaletteMode::editProject(projectNumber(1)), QStringLiteral("Delete \u201C"
                                                                                      "A\u201D")));

        EXPECT_FALSE(store().project(projectNumber(1)).has_value());
        EXPECT_EQ(taskOf(1).projectId, std::nullopt) << "its tasks stay";
        EXPECT_EQ(store().undoTitle(), QStringLiteral("Delete Project"));
        EXPECT_EQ(controller.selection(), shown.after);
        controller.attachStore(std::nullopt);
    }
}

// --- One task: status, deleting, the prompt

TEST_F(PaletteApply, TheFirstRowAcceptsCompletesOrReopens)
{
    struct Case
    {
        TaskStatus from;
        const char *title;
        TaskStatus to;
    };
    for (const Case &row :
         {Case{TaskStatus::draft, "Accept", TaskStatus::todo}, Case{TaskStatus::doing, "Complete", TaskStatus::done},
          Case{TaskStatus::done, "Reopen", TaskStatus::todo}}) {
        SCOPED_TRACE(row.title);
        attachTasks({numberedTask(1, row.from)});
        select(1);
        ASSERT_TRUE(choose(Kind::actions, QString::fromUtf8(row.title)));
        EXPECT_EQ(statusOf(1), row.to);
        controller.attachStore(std::nullopt);
    }

    // Several drafts are accepted together.
    attachTasks(
        {numberedTask(1, TaskStatus::draft), numberedTask(2, TaskStatus::draft), numberedTask(3, TaskStatus::draft)});
    // All three selected tasks are drafts, so one row can stand for the whole range.
    selectFirstThree();
    ASSERT_TRUE(choose(Kind::actions, QStringLiteral("Accept")));
    EXPECT_EQ(std::tuple(statusOf(1), statusOf(2), statusOf(3)),
              std::tuple(TaskStatus::todo, TaskStatus::todo, TaskStatus::todo));
}

TEST_F(PaletteApply, DeletingKeepsTheCursorInTheShorterList)
{
    attachTasks({plain(1), plain(2), plain(3)});
    const std::shared_ptr<const RowSnapshot> rows = controller.currentSnapshot();
    // The last row is the critical one: with three selectable rows the index is 2, and after the
    // delete only 0 and 1 remain.
    controller.setSelectedIndex(int(rows->selectableCount() - 1));
    const std::optional<TaskItem> last = controller.selectedTask();
    // Checked before its id is read below, and kept as a copy because the task is about to leave
    // the Store.
    ASSERT_TRUE(last);

    ASSERT_TRUE(choose(Kind::actions, QStringLiteral("Delete task")));
    EXPECT_FALSE(store().task(last->id).has_value());
    EXPECT_EQ(store().undoTitle(), QStringLiteral("Delete Task"));
    // The snapshot is fetched again, as the one taken earlier still describes the longer list.
    EXPECT_LT(controller.selectedIndex(), controller.currentSnapshot()->selectableCount());
    EXPECT_TRUE(controller.selectedTask().has_value()) << "the cursor rests on the row above";

    // From the detail: it closes before its task goes.
    open(1);
    ASSERT_TRUE(choose(Kind::actions, QStringLiteral("Delete task")));
    // The detail must not go on naming a task that the Store no longer has.
    EXPECT_EQ(controller.editingTask(), std::nullopt);
    EXPECT_FALSE(store().task(taskNumber(1)).has_value());
}

TEST_F(PaletteApply, TheCopiedPromptIsTheExactTextAlone)
{
    TaskItem task = plain(1);
    // Given in capitals to show that the prompt writes the id in lower case: A1B2C3D4 becomes
    // a1b2c3d4.
    task.id = QUuid(QStringLiteral("{A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D}"));
    attachTasks({task});
    // The clipboard takes ownership of this object. It starts with HTML as well as text, so a copy
    // that only replaced the text would leave the old HTML behind.
    auto *held = new QMimeData;
    held->setHtml(QStringLiteral("<b>old</b>"));
    held->setText(QStringLiteral("old"));
    QGuiApplication::clipboard()->setMimeData(held);
    controller.setEditingTask(task.id);

    ASSERT_TRUE(choose(Kind::actions, QStringLiteral("Copy prompt")));

    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // Plain text as the one format means that a program pasting rich text cannot pick up anything
    // else.
    EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("text/plain")});
    // Compared as bytes, with the dash written as its three UTF-8 bytes, so the encoding of the
    // source does not affect the check.
    EXPECT_EQ(copied->text().toUtf8(),
              QByteArray("Work on my Tandro task a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d.\nLook it up with the Tandro MCP "
                         "server (get_task) \xE2\x80\x94 it holds the brief and its attachments."));
    EXPECT_EQ(controller.detailNotice(), QStringLiteral("Prompt copied"));
    EXPECT_EQ(closes, 1);
}

// --- Commands

TEST_F(PaletteApply, CommandsReachTheControllerAndTheApplication)
{
    // No routes at all, which is what makes the delegate row lead to Settings further down.
    attachFixture(0);
    select(1);
    ASSERT_TRUE(choose(Kind::actions, QStringLiteral("Settings")));
    EXPECT_EQ(settingsWindows, 1);
    // The flag on the controller and the window callback are separate effects, and the command has
    // to have both.
    EXPECT_TRUE(controller.isShowingSettings());
    EXPECT_EQ(controller.palette(), std::nullopt);

    // The detail's delegate row without any route leads to Settings as well.
    controller.setIsShowingSettings(false);
    open(1);
    ASSERT_TRUE(choose(Kind::actions, QStringLiteral("Delegate to AI")));
    EXPECT_EQ(settingsWindows, 2);
    // The detail is closed again, so the commands below are chosen from the list's rows.
    controller.setEditingTask(std::nullopt);

    ASSERT_TRUE(choose(Kind::actions, QStringLiteral("Check for Updates")));
    EXPECT_EQ(updateChecks, 1);

    ASSERT_TRUE(choose(Kind::actions, QStringLiteral("Analytics")));
    EXPECT_TRUE(controller.showsAnalytics());

    // A palette made without the update check does nothing on it, and nothing needs a Store to be there.
    StorePaletteActions bare(controller, {}, {});
    bare.checkForUpdates();
    // From here on each action runs without a Store, and reaching the end without a crash is the
    // main result.
    controller.attachStore(std::nullopt);
    bare.refresh();
    bare.setPriority(TaskPriority::high);
    bare.setProjectOfSelection(projectNumber(1));
    bare.createProject(QStringLiteral("Garden"), ProjectColor::green);
    // Even a default task and route must do no harm, since there is no Store to send them through.
    bare.sendNow(TaskItem(), Webhook(), std::nullopt);
    EXPECT_EQ(controller.store(), nullptr);
}

// --- The steps of a delegation

TEST_F(PaletteApply, DelegationStepsFromTheListAndTheDetail)
{
    const QDateTime tomorrowMorning = [] {
        for (const ReminderPreset &preset : reminderPresets(TimeContext::now())) {
            if (preset.title == u"Tomorrow morning") {
                return preset.date;
            }
        }
        return QDateTime();
    }();
    // The search answers an invalid time when no preset has that title, and the later comparisons
    // would mean nothing with it.
    ASSERT_TRUE(tomorrowMorning.isValid());
    const PaletteMode actionsMode = PaletteMode::of(Kind::actions);
    const PaletteMode sendTimes = PaletteMode::of(Kind::scheduleDelegate);

    // Two routes, a task never delegated: the route list, then the instructions for the route chosen.
    attachFixture(2);
    // This task has no earlier delegation, so nothing singles out one of the two routes and the
    // user has to choose.
    select(1);
    ASSERT_TRUE(choose(actionsMode, QStringLiteral("Delegate to AI")));
    EXPECT_EQ(controller.palette(), PaletteMode::delegate());
    ASSERT_TRUE(choose(PaletteMode::delegate(), QStringLiteral("Codex")));
    EXPECT_EQ(controller.palette(), PaletteMode::delegateMessage(routeNumber(2)));

    // Delegated to Codex before: straight to the follow-up on Codex.
    select(6);
    ASSERT_TRUE(choose(actionsMode, QStringLiteral("Follow up")));
    EXPECT_EQ(controller.palette(), PaletteMode::delegateMessage(routeNumber(2)));

    // Later, with two routes and no delegation: a time, a route, then the instructions at that time.
    select(1);
    ASSERT_TRUE(choose(actionsMode, QStringLiteral("Schedule delegate")));
    EXPECT_EQ(controller.palette(), sendTimes);
    ASSERT_TRUE(choose(sendTimes, QStringLiteral("Tomorrow morning")));
    // The chosen time travels in the mode from step to step, as nothing has been scheduled yet.
    EXPECT_EQ(controller.palette(), PaletteMode::delegate(tomorrowMorning));
    ASSERT_TRUE(choose(PaletteMode::delegate(tomorrowMorning), QStringLiteral("Claude at home")));
    EXPECT_EQ(controller.palette(), PaletteMode::delegateMessage(routeNumber(1), tomorrowMorning));
    // The count has not been reset since the test began, so it covers all the steps above.
    EXPECT_EQ(closes, 0) << "every step so far keeps the palette open";

    // In the detail, the first step that knows its route hands over to the composer and closes.
    open(6);
    ASSERT_TRUE(choose(actionsMode, QStringLiteral("Retry")));
    EXPECT_EQ(controller.delegateComposer(), routeNumber(2));
    // No time was chosen on this way in, so the composer must not be given one.
    EXPECT_EQ(controller.delegateSendAt(), std::nullopt);
    EXPECT_EQ(controller.palette(), std::nullopt);
    // Emptied so that the next check sees a value set by the next step and not this one.
    controller.setDelegateComposer(std::nullopt);

    ASSERT_TRUE(choose(sendTimes, QStringLiteral("Tomorrow morning")));
    EXPECT_EQ(controller.delegateComposer(), routeNumber(2)) << "its current route";
    EXPECT_EQ(controller.delegateSendAt(), tomorrowMorning);
    EXPECT_EQ(controller.palette(), std::nullopt);
    controller.setDelegateComposer(std::nullopt);

    // Task 1 has no route of its own, so in the detail too the palette has to stay open for one
    // more step.
    open(1);
    ASSERT_TRUE(choose(sendTimes, QStringLiteral("Tomorrow morning")));
    EXPECT_EQ(controller.palette(), PaletteMode::delegate(tomorrowMorning)) << "no route yet: the route list";
    ASSERT_TRUE(choose(PaletteMode::delegate(tomorrowMorning), QStringLiteral("Codex")));
    EXPECT_EQ(controller.delegateComposer(), routeNumber(2));
    EXPECT_EQ(controller.delegateSendAt(), tomorrowMorning);
    EXPECT_EQ(controller.palette(), std::nullopt);
    // One close for each hand-over to the composer: the retry, the time for task 6, and the route
    // for task 1.
    EXPECT_EQ(closes, 3);

    // One route only: the list's delegate row goes straight to its instructions.
    controller.setDelegateComposer(std::nullopt);
    // With the detail closed, the same row leads to the palette's own instructions step again and
    // not to the composer.
    controller.setEditingTask(std::nullopt);
    setRoutes(1);
    select(1);
    ASSERT_TRUE(choose(actionsMode, QStringLiteral("Delegate to AI")));
    EXPECT_EQ(controller.palette(), PaletteMode::delegateMessage(routeNumber(1)));
}

} // namespace
} // namespace tandro

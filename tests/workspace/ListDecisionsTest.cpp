// The list screen's decisions, without drawing: the row menu for one and for three tasks, the empty state (spinner,
// "All clear", "Nothing here", the load error), the hint bar, the scope pills with their divider, glass ids and
// tooltips, what a plain, Alt- or Ctrl+Shift-click on a pill selects, which layers cover the list, and the completion
// card's complete action.
#include "workspace/HintBar.h"
#include "workspace/RowMenu.h"
#include "workspace/ScopeBar.h"
#include "workspace/TaskListView.h"
#include "workspace/WorkspaceView.h"

#include "WorkspaceFixture.h"
#include "ui/ShortcutStore.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::numberedProject;
using test::numberedTask;
using test::taskNumber;
using Action = RowMenu::Action;

// The menu is flattened to one list of strings, a divider standing as a dash, so one comparison
// checks the wording, the order and the divider's place together. Whether an entry is enabled, its
// action and its destructive mark are not part of the list, so the tests check those separately.
QStringList titles(const RowMenu &menu)
{
    QStringList shown;
    for (const RowMenu::Entry &entry : menu.entries) {
        shown.append(entry.isDivider ? QStringLiteral("—") : entry.title);
    }
    return shown;
}

TEST(RowMenu, OneTaskOrTheSelection)
{
    const TaskItem todo = numberedTask(1);
    const TaskItem done = numberedTask(2, TaskStatus::done);
    TaskItem repeating = numberedTask(3);
    repeating.recurrence = Recurrence::daily;
    const QSet<QUuid> three = {taskNumber(4), taskNumber(5), taskNumber(6)};

    const RowMenu single = RowMenu::of(todo, {});
    EXPECT_FALSE(single.actsOnSelection);
    EXPECT_EQ(titles(single),
              (QStringList{"Doing", "Todo", "Draft", "Backlog", "Done", "Complete with Note…", "—", "Delete"}));
    for (const RowMenu::Entry &entry : single.entries) {
        if (entry.action == Action::setStatus && !entry.isDivider) {
            EXPECT_EQ(entry.isEnabled, entry.status != TaskStatus::todo) << entry.title.toStdString();
        }
    }
    // Deleting stands last in the menu, after the divider, so last() finds it without depending on
    // how many entries come before.
    EXPECT_TRUE(single.entries.last().isDestructive);
    EXPECT_EQ(single.entries.last().action, Action::deleteTask);

    const RowMenu ofDone = RowMenu::of(done, {});
    EXPECT_EQ(titles(ofDone), (QStringList{"Doing", "Todo", "Draft", "Backlog", "Done", "—", "Delete"}));
    EXPECT_FALSE(ofDone.entries[4].isEnabled); // "Done" is where it is
    EXPECT_EQ(titles(RowMenu::of(repeating, {})),
              (QStringList{"Doing", "Todo", "Draft", "Backlog", "Done", "—", "Delete"}));

    // Right-clicking outside a three-task selection: that task alone.
    EXPECT_FALSE(RowMenu::of(todo, three).actsOnSelection);
    // Right-clicking one of the three: all three.
    const RowMenu selection = RowMenu::of(numberedTask(5), three);
    EXPECT_TRUE(selection.actsOnSelection);
    // The count in the delete title is the size of the selection: three ids give "Delete 3 Tasks".
    // Completing with a note is not offered for several tasks.
    EXPECT_EQ(titles(selection), (QStringList{"Doing", "Todo", "Draft", "Backlog", "Done", "—", "Delete 3 Tasks"}));
    for (const RowMenu::Entry &entry : selection.entries) {
        EXPECT_TRUE(entry.isEnabled);
    }
    EXPECT_EQ(selection.entries.last().action, Action::deleteSelection);
    EXPECT_TRUE(selection.entries.last().isDestructive);
}

// The state is chosen in a fixed order: rows win over everything, then a load that has not ended
// gives the spinner, then an error gives its own text, and last the kind of list picks the
// wording. The cases walk this order, so a changed precedence fails at the row it affects.
TEST(TaskListView, EmptyStates)
{
    using Kind = TaskListView::EmptyState::Kind;
    const QString failed = QStringLiteral("Couldn't reach Tandro: Connection refused");
    struct Case
    {
        const char *name;
        bool hasRows;
        // This turns true when the first load ends, also when it ends in failure. The failed cases
        // below therefore pass true together with an error.
        bool hasLoaded;
        // When set and there are no rows, this text becomes the title of the message as it is,
        // with no second line about typing.
        std::optional<QString> loadError;
        // True while the active list shows. It decides between "All clear" and "Nothing here"; the
        // line under the title is the same for both.
        bool active;
        // The cases with rows expect a default-constructed state, even when the load is still
        // running or has failed.
        TaskListView::EmptyState state;
    };
    const Case cases[] = {
        {"rows", true, true, std::nullopt, true, {}},
        {"rows shown from the snapshot while loading", true, false, std::nullopt, true, {}},
        {"still loading", false, false, std::nullopt, true, {Kind::loading, {}, {}}},
        {"the active list, empty",
         false,
         true,
         std::nullopt,
         true,
         {Kind::message, QStringLiteral("All clear"), QStringLiteral("Just type to add a task")}},
        {"another filter, empty",
         false,
         true,
         std::nullopt,
         false,
         {Kind::message, QStringLiteral("Nothing here"), QStringLiteral("Just type to add a task")}},
        {"the first load failed", false, true, failed, true, {Kind::message, failed, {}}},
        {"the first load failed, but the snapshot had rows", true, true, failed, true, {}},
    };
    for (const Case &c : cases) {
        // All cases share one expectation line, so the name has to be added to a failure to tell
        // which case it was.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TaskListView::emptyState(c.hasRows, c.hasLoaded, c.loadError, c.active), c.state);
    }
}

class ListDecisions : public test::WorkspaceFixture
{
protected:
    // Created in the constructor body, after the WorkspaceFixture part is complete. As a member of
    // the derived class it is also destroyed before that part.
    ListDecisions() { shortcuts = std::make_unique<ShortcutStore>(DefaultsStore::app()); }
    std::unique_ptr<ShortcutStore> shortcuts;
};

TEST_F(ListDecisions, TheHintBar)
{
    TaskItem repeating = numberedTask(3);
    repeating.recurrence = Recurrence::daily;
    attach(
        {.tasks = {numberedTask(1, TaskStatus::draft), numberedTask(2), repeating, numberedTask(4, TaskStatus::done)},
         .settings = test::settingsWith(true, true)});
    using Hint = HintBar::Hint;
    // Hints compare by key text and label together, so these four also pin how the default
    // shortcuts are written out.
    const Hint actions{QStringLiteral("Ctrl+K"), QStringLiteral("Actions")};
    const Hint done{QStringLiteral("Ctrl+Return"), QStringLiteral("Done")};
    const Hint note{QStringLiteral("Shift+Return"), QStringLiteral("Done + Note")};
    // Moving up and moving down are two shortcuts shown as one hint; HintBar::moveKeys joins their
    // keys, and the MoveKeys test covers the joining.
    const Hint move{QStringLiteral("Alt+↑↓"), QStringLiteral("Move")};

    // A single selected row has no count, hence the nullopt in the expected content, and the hints
    // are compared as a whole list, so their order matters.
    controller.selectRow(test::idOf(2));
    EXPECT_EQ(
        HintBar::content(controller, *shortcuts),
        (HintBar::Content{std::nullopt, {{QStringLiteral("⏎"), QStringLiteral("Open")}, done, note, move, actions}}));
    controller.selectRow(test::idOf(1)); // a draft
    // On a draft the first hint is named for accepting it instead of opening it.
    EXPECT_EQ(HintBar::content(controller, *shortcuts).hints.first().label, QStringLiteral("Accept"));
    controller.selectRow(test::idOf(3)); // repeating: no note hint
    const QList<Hint> onRepeating = HintBar::content(controller, *shortcuts).hints;
    EXPECT_FALSE(onRepeating.contains(note));

    controller.selectRow(test::idOf(2)); // rows: todo 2, 3, then the draft 1
    // Selecting task 2 gives a range of one row; two extensions by one row make 1 + 1 + 1 = 3,
    // which is the "3 selected" below.
    controller.extendSelectionBy(1);
    controller.extendSelectionBy(1);
    const HintBar::Content range = HintBar::content(controller, *shortcuts);
    EXPECT_EQ(range.count, QStringLiteral("3 selected"));
    EXPECT_FALSE(range.hints.contains(move)); // a range does not move

    controller.setSearchText(QStringLiteral("Something new"));
    // With text typed, the first position is the offer to add it as a task, so Return is labelled
    // "Add". There is no row to move, so the move hint goes too.
    controller.setSelectedIndex(0);
    const HintBar::Content typing = HintBar::content(controller, *shortcuts);
    EXPECT_EQ(typing.hints.first(), (Hint{QStringLiteral("⏎"), QStringLiteral("Add")}));
    EXPECT_FALSE(typing.hints.contains(move));

    // Bindings the user changed show as changed; a removed one takes its hint along.
    shortcuts->clear(ShortcutAction::completeWithNote);
    controller.setSearchText(QString());
    // Task 2 showed the note hint at the start of the test, so its absence now comes from the
    // cleared shortcut and not from the row.
    controller.selectRow(test::idOf(2));
    EXPECT_FALSE(HintBar::content(controller, *shortcuts).hints.contains(note));
}

// Two arrows with equal modifiers are joined and the modifiers written once; any other pair is
// written out in full with a space between. One missing shortcut leaves the other alone.
TEST(HintBar, MoveKeys)
{
    // An arrow is given by key code with no character, a letter by its character with code 0. In
    // the cases below 126 is written as up and 125 as down.
    const auto arrow = [](quint16 code, ShortcutModifiers modifiers) { return Shortcut{code, QString(), modifiers}; };
    const auto letter = [](const char *character, ShortcutModifiers modifiers) {
        return Shortcut{0, QString::fromLatin1(character), modifiers};
    };
    // The modifier names and the text shown differ: option is written as Alt and command as Ctrl.
    const ShortcutModifiers option{ModifierKey::option};
    const ShortcutModifiers command{ModifierKey::command};
    EXPECT_EQ(HintBar::moveKeys(arrow(126, option), arrow(125, option)), QStringLiteral("Alt+↑↓"));
    EXPECT_EQ(HintBar::moveKeys(arrow(126, {}), arrow(125, {})), QStringLiteral("↑↓"));
    // Mixed pairs spell the arrow as "Up" instead of using its sign, and the letter is shown in
    // upper case although the shortcut holds a small "j".
    EXPECT_EQ(HintBar::moveKeys(arrow(126, option), letter("j", command)), QStringLiteral("Alt+Up Ctrl+J"));
    EXPECT_EQ(HintBar::moveKeys(arrow(126, option), arrow(125, command)), QStringLiteral("Alt+Up Ctrl+Down"));
    EXPECT_EQ(HintBar::moveKeys(std::nullopt, arrow(125, option)), QStringLiteral("Alt+Down"));
    // With neither shortcut bound there is no text at all, which is different from an empty one:
    // the caller can leave the hint out.
    EXPECT_EQ(HintBar::moveKeys(std::nullopt, std::nullopt), std::nullopt);
}

TEST_F(ListDecisions, ScopePills)
{
    const QString filterTip = QStringLiteral("Alt- or Ctrl+Shift-click to combine with a project");
    const QString projectTip = QStringLiteral("Alt- or Ctrl+Shift-click to combine with a filter");
    // Without a Store: the three built-in lists, the divider after the third.
    QList<ScopeBar::PillLook> pills = ScopeBar::pills(controller);
    // An assertion that ends the test, because the lines after it index into the list.
    ASSERT_EQ(pills.size(), 3);
    EXPECT_EQ(pills[0].title, QStringLiteral("Active"));
    EXPECT_TRUE(pills[0].isOn);
    EXPECT_EQ(pills[0].toolTip, filterTip);

    attach({.projects = {numberedProject(1, QStringLiteral("Website"), QStringLiteral("blue")),
                         numberedProject(2, QStringLiteral("Errands"), QStringLiteral("nope"))}});
    pills = ScopeBar::pills(controller);
    ASSERT_EQ(pills.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // One divider separates the filters at 0 to 2 from the projects at 3 and 4, so it belongs
        // to the first project.
        EXPECT_EQ(pills[i].dividerBefore, i == 3);
        EXPECT_EQ(pills[i].toolTip, i < 3 ? filterTip : projectTip);
        // While nothing is combined, every pill shares one glass id, filters and projects alike.
        EXPECT_EQ(pills[i].glassId, QStringLiteral("pill"));
        EXPECT_EQ(pills[i].dot.has_value(), i >= 3);
    }
    EXPECT_EQ(pills[3].dot, ProjectColor::blue);
    // The second project's colour name, "nope", matches no known colour, and its dot falls back to
    // gray.
    EXPECT_EQ(pills[4].dot, ProjectColor::gray);

    // Alt-clicking a project while the active list shows: that project's active tasks, both pills on, the
    // project's glass apart from the filters'.
    const WorkCategory website = WorkCategory::project(test::projectNumber(1));
    // clickResult only works out the new selection from the current one; nothing changes until
    // applySelection is called with it.
    controller.applySelection(ScopeBar::clickResult(controller.selection(), website, Qt::AltModifier));
    EXPECT_EQ(controller.selection(),
              (WorkSelection{SidebarItem::project(test::projectNumber(1)), TaskFilter::active()}));
    pills = ScopeBar::pills(controller);
    EXPECT_TRUE(pills[0].isOn);
    EXPECT_TRUE(pills[3].isOn);
    EXPECT_EQ(pills[3].glassId, QStringLiteral("pill-project"));
    EXPECT_EQ(pills[0].glassId, QStringLiteral("pill"));
    // The Store was attached with projects but no tasks, so the combined scope counts zero.
    EXPECT_EQ(ScopeBar::openCountText(controller), QStringLiteral("0 open"));
}

TEST_F(ListDecisions, PillClicks)
{
    attach({.projects = {numberedProject(1, QStringLiteral("Website"))}});
    const WorkCategory project = WorkCategory::project(test::projectNumber(1));
    const SidebarItem inProject = SidebarItem::project(test::projectNumber(1));
    // The filter here is deliberately not "all": a click that keeps it and a click that resets it
    // then give different results.
    const WorkSelection backlogEverywhere{SidebarItem::all(), TaskFilter::backlog()};
    struct Case
    {
        const char *name;
        WorkSelection current;
        WorkCategory category;
        // Alt, or Ctrl and Shift together, makes a combining click; Ctrl or Shift alone counts as
        // no modifier.
        Qt::KeyboardModifiers modifiers;
        WorkSelection result;
    };
    // A combining click works as a toggle: it adds the project or filter to the selection, and on
    // one that is already part of the combination it takes that one out and keeps the other. A
    // plain click replaces the whole selection, so a project comes with all its tasks and a filter
    // comes with all projects.
    const Case cases[] = {
        {"plain click on a project", backlogEverywhere, project, Qt::NoModifier, {inProject, TaskFilter::all()}},
        {"Alt-click joins the project",
         backlogEverywhere,
         project,
         Qt::AltModifier,
         {inProject, TaskFilter::backlog()}},
        {"Ctrl+Shift-click joins it too",
         backlogEverywhere,
         project,
         Qt::ControlModifier | Qt::ShiftModifier,
         {inProject, TaskFilter::backlog()}},
        {"Ctrl alone is a plain click",
         backlogEverywhere,
         project,
         Qt::ControlModifier,
         {inProject, TaskFilter::all()}},
        {"Shift alone is a plain click", backlogEverywhere, project, Qt::ShiftModifier, {inProject, TaskFilter::all()}},
        {"Alt-click again leaves the project",
         {inProject, TaskFilter::backlog()},
         project,
         Qt::AltModifier,
         backlogEverywhere},
        {"Alt-click on the combined filter drops it",
         {inProject, TaskFilter::backlog()},
         WorkCategory::backlog(),
         Qt::AltModifier,
         {inProject, TaskFilter::all()}},
        {"plain click on a filter",
         {inProject, TaskFilter::backlog()},
         WorkCategory::active(),
         Qt::NoModifier,
         {SidebarItem::all(), TaskFilter::active()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The current selection is passed in and the controller is left alone, so no case depends
        // on the one before it.
        EXPECT_EQ(ScopeBar::clickResult(c.current, c.category, c.modifiers), c.result);
    }
}

TEST_F(ListDecisions, WhatCoversTheList)
{
    attach({.tasks = {numberedTask(1)}});
    EXPECT_FALSE(WorkspaceView::isCovered(controller));
    // Task 1 is in the Store, so its open panel takes the list's place; compare the unknown id 77
    // below.
    controller.setEditingTask(taskNumber(1));
    EXPECT_TRUE(WorkspaceView::isCovered(controller));
    // An open task the Store does not hold covers nothing: the list shows rather than an empty panel.
    controller.setEditingTask(taskNumber(77));
    EXPECT_FALSE(WorkspaceView::isCovered(controller));
    // The open task is cleared before analytics is shown, so that analytics alone has to account
    // for the next result.
    controller.setEditingTask(std::nullopt);
    controller.setShowsAnalytics(true);
    EXPECT_TRUE(WorkspaceView::isCovered(controller));
    controller.setShowsAnalytics(false);
    // The completion card, like the palette further down, lies over a list that stays in view, so
    // it does not count as covering it.
    controller.setNotingCompletion(taskNumber(1));
    EXPECT_FALSE(WorkspaceView::isCovered(controller));
    controller.setNotingCompletion(std::nullopt);
    controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
    EXPECT_FALSE(WorkspaceView::isCovered(controller)) << "the palette lies over the list";
}

TEST_F(ListDecisions, TheCardCompletesWithItsNote)
{
    TaskItem done = numberedTask(2, TaskStatus::done);
    done.completionNote = QStringLiteral("shipped");
    attach({.tasks = {numberedTask(1), done}});
    WorkspaceView::completeWithNote(store(), taskNumber(1), QStringLiteral("took an hour"));
    EXPECT_EQ(statusOf(1), TaskStatus::done);
    EXPECT_EQ(store().task(taskNumber(1))->completionNote, QStringLiteral("took an hour"));

    // Counted after the first completion, which may have added a step of its own, so the
    // comparison below concerns the repeated note alone.
    const qsizetype undoSteps = store().undoStack().size();
    WorkspaceView::completeWithNote(store(), taskNumber(2), QStringLiteral("shipped"));
    EXPECT_EQ(store().undoStack().size(), undoSteps); // the same note changes nothing
    // Clearing the note does not reopen the task: the note becomes nullopt and the status stays
    // done.
    WorkspaceView::completeWithNote(store(), taskNumber(2), QString());
    EXPECT_EQ(store().task(taskNumber(2))->completionNote, std::nullopt); // an empty note is dropped by the Store
    EXPECT_EQ(statusOf(2), TaskStatus::done);
    // There is no expectation here; the call has to return normally for an id the Store does not
    // hold.
    WorkspaceView::completeWithNote(store(), taskNumber(9), QStringLiteral("gone")); // nothing for a missing task
}

} // namespace
} // namespace tandro

// The menu commands against a controller whose list the test decides: which items are enabled, their titles, what
// they invoke, and key equivalents that follow a binding change 0.1 s later, not at once.
#include "app/MacCommands.h"

#include "FakeMacController.h"
#include "app/AppUpdater.h"
#include "platform/DefaultsStore.h"
#include "support/TestSupport.h"
#include "ui/ShortcutStore.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::taskWith;

// A fake controller and a hand-driven clock surround the real MacCommands. Tests set the fake's
// fields, call controller.changed() so the actions are updated, then read them back; the key test
// moves time with clock.advance() instead of waiting.
class MacCommandsTest : public ::testing::Test
{
protected:
    MacCommandsTest()
        : defaults(folder.filePath(QStringLiteral("defaults.json")))
        , shortcuts(defaults)
        , updater(AppUpdaterOptions{QUrl(), QByteArray(), QString(), &defaults, &clock, false})
        , commands(
              controller, updater, shortcuts, [this] { ++settingsOpened; }, clock)
    {}

    bool enabled(MenuCommand command) const { return commands.action(command)->isEnabled(); }

    // Members are built in this order: folder gives defaults its path, shortcuts and updater take
    // defaults, and commands takes the controller, updater, shortcuts and clock. Being last,
    // commands is also destroyed first, while what it refers to still exists, so keep new members
    // it needs above it.
    QTemporaryDir folder;
    DefaultsStore defaults;
    TestClock clock;
    test::FakeMacController controller;
    ShortcutStore shortcuts;
    AppUpdater updater;
    int settingsOpened = 0;
    MacCommands commands;
};

TEST_F(MacCommandsTest, EnabledRules)
{
    using enum MenuCommand;
    // One row of inputs and expected results. moveUp is compared with both moveUp and moveDown,
    // and undo with both undo and redo, so a rule that splits either pair needs a column of its
    // own.
    struct Case
    {
        const char *name;
        std::optional<TaskItem> selected;
        bool textEditing;
        bool canMove;
        // toggleDone, completeWithNote, the Move to submenu, copyToPrompt, deleteTask, moveUp, undo
        bool toggle, note, moveTo, copy, remove, moveUp, undo;
        const char *noteTitle;
    };
    // The rows differ where a rule does: a repeating task can be toggled but takes no note, a done
    // one keeps its note item under another title, and editing text turns the note item off but
    // undo on, although this test has not set undoable yet.
    const Case cases[] = {
        {"no task row (no store, a header or the create row)", std::nullopt, false, false, false, false, false, false,
         false, false, false, "Complete with Note…"},
        {"a task", taskWith(TaskStatus::todo), false, true, true, true, true, true, true, true, false,
         "Complete with Note…"},
        {"a repeating task", taskWith(TaskStatus::todo, Recurrence::weekly), false, false, true, false, true, true,
         true, false, false, "Complete with Note…"},
        {"a done task", taskWith(TaskStatus::done), false, false, true, true, true, true, true, false, false,
         "Completion Note…"},
        {"a task while text is edited", taskWith(TaskStatus::todo), true, false, true, false, true, true, true, false,
         true, "Complete with Note…"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.selected = c.selected;
        controller.textEditing = c.textEditing;
        controller.canMove = c.canMove;
        controller.changed();
        EXPECT_EQ(enabled(toggleDone), c.toggle);
        EXPECT_EQ(enabled(completeWithNote), c.note);
        EXPECT_EQ(commands.moveToMenu()->isEnabled(), c.moveTo);
        EXPECT_EQ(enabled(copyToPrompt), c.copy);
        EXPECT_EQ(enabled(deleteTask), c.remove);
        EXPECT_EQ(enabled(moveUp), c.moveUp);
        EXPECT_EQ(enabled(moveDown), c.moveUp);
        EXPECT_EQ(enabled(undo), c.undo);
        EXPECT_EQ(enabled(redo), c.undo);
        EXPECT_EQ(commands.action(completeWithNote)->text(), QString::fromUtf8(c.noteTitle));
        // Always there, whatever is selected.
        for (MenuCommand always : {settings, newTask, showTandro, filterActive, filterBacklog, filterAll, nextCategory,
                                   find, refresh, website}) {
            EXPECT_TRUE(enabled(always));
        }
    }

    // Without a store: no analytics, and Refresh does nothing.
    EXPECT_FALSE(enabled(analytics));
    // Nothing is asserted after this: the check is that neither the trigger nor the events drained
    // next fail without a store.
    commands.action(refresh)->trigger();
    test::drainEvents();

    controller.undoable = true;
    // The last row left textEditing true, which enables undo by itself; with it off, the enabled
    // state must come from undoable.
    controller.textEditing = false;
    controller.changed();
    EXPECT_TRUE(enabled(undo));
    EXPECT_EQ(commands.action(undo)->text(), QStringLiteral("Undo Rename"));
}

TEST_F(MacCommandsTest, ItemsInvokeTheController)
{
    using enum MenuCommand;
    // A disabled QAction ignores trigger(), so the selection and canMove are needed for items such
    // as toggleDone and moveDown to reach the controller at all.
    controller.selected = taskWith(TaskStatus::todo);
    controller.canMove = true;
    controller.changed();
    // Both start away from what newTask must leave, an empty search and index 0, so the reset
    // shows.
    controller.setSearchText(QStringLiteral("query"));
    controller.setSelectedIndex(4);
    commands.action(newTask)->trigger();
    EXPECT_TRUE(controller.searchText().isEmpty());
    EXPECT_EQ(controller.selectedIndex(), 0);
    for (MenuCommand command : {toggleDone, moveToDoing, moveDown, filterBacklog, nextCategory, deleteTask}) {
        commands.action(command)->trigger();
    }
    // The whole log is compared, so order and extra calls count. focusSearch comes from newTask,
    // triggered before the loop; the other six follow the loop's order, with enum values logged as
    // integers and moveDown and nextCategory as a step of 1.
    EXPECT_EQ(
        controller.calls,
        (QStringList{"focusSearch", "toggleDone", QStringLiteral("moveSelection %1").arg(int(TaskStatus::doing)),
                     "moveSelectedTask 1", QStringLiteral("applySelection %1").arg(int(WorkCategory::Kind::backlog)),
                     "stepCategory 1", "deleteSelection"}));
    // Show Tandro without a panel controller does nothing; Settings… opens the window in settings mode.
    commands.action(showTandro)->trigger();
    commands.action(settings)->trigger();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(controller.isShowingSettings());
}

TEST_F(MacCommandsTest, KeysFollowABindingChangeATenthOfASecondLater)
{
    QMenuBar bar;
    commands.install(&bar);
    ASSERT_EQ(bar.actions().size(), 6);
    shortcuts.setDidChange([this] { commands.keyBindingsChanged(); });
    QAction *newTask = commands.action(MenuCommand::newTask);
    const QKeySequence before = newTask->shortcut();
    ASSERT_FALSE(before.isEmpty());

    const Shortcut ctrlAltJ{38, QStringLiteral("j"), {ModifierKey::option, ModifierKey::command}};
    ASSERT_EQ(shortcuts.assign(ctrlAltJ, ShortcutAction::newTask).kind, AssignOutcome::Kind::saved);
    EXPECT_EQ(newTask->shortcut(), before) << "not at once";
    // The delay is 100 ms, so the old key must hold at 0 and at 99 ms and give way at 99 + 1.
    clock.advance(99ms);
    EXPECT_EQ(newTask->shortcut(), before);
    clock.advance(1ms);
    EXPECT_EQ(newTask->shortcut(), ctrlAltJ.menuKeySequence());

    // A binding cleared leaves its item without a key; the item still works from the menu.
    ASSERT_TRUE(shortcuts.clear(ShortcutAction::find));
    clock.advance(100ms);
    EXPECT_TRUE(commands.action(MenuCommand::find)->shortcut().isEmpty());
    controller.calls.clear();
    commands.action(MenuCommand::find)->trigger();
    EXPECT_EQ(controller.calls, QStringList{"focusSearch"});
    // Items without an action keep no key.
    EXPECT_TRUE(commands.action(MenuCommand::nextCategory)->shortcut().isEmpty());
    EXPECT_TRUE(commands.action(MenuCommand::checkForUpdates)->shortcut().isEmpty());
}

TEST_F(MacCommandsTest, CheckForUpdatesNeedsAFeed)
{
    // The fixture gives the updater an empty QUrl as its feed, so the menu item must be off too.
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(enabled(MenuCommand::checkForUpdates));
}

} // namespace
} // namespace tandro

// The menu commands over the main panel's controller and a Store of the test's user: which items are enabled and
// their titles as the selection and text editing change, what each item does to the tasks and the panel, and key
// equivalents that follow a binding change 0.1 s later, not at once.
#include "app/AppCommands.h"

#include "platform/DefaultsStore.h"
#include "settings/AppUpdater.h"
#include "support/TestSupport.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::idOf;
using test::numberedTask;
using test::taskNumber;

class AppCommandsTest : public test::WorkspaceFixture
{
protected:
    AppCommandsTest()
        : defaults(folder.filePath(QStringLiteral("defaults.json")))
        , shortcuts(defaults)
        , updater(AppUpdaterOptions{QUrl(), QByteArray(), QString(), &defaults, &clock, false})
        , commands(
              controller, updater, shortcuts, [this] { ++settingsOpened; }, clock)
    {}

    bool enabled(MenuCommand command) const { return commands.action(command)->isEnabled(); }
    void trigger(MenuCommand command) { commands.action(command)->trigger(); }

    QTemporaryDir folder;
    DefaultsStore defaults;
    ShortcutStore shortcuts;
    AppUpdater updater;
    int settingsOpened = 0;
    AppCommands commands;
};

TEST_F(AppCommandsTest, EnabledRules)
{
    using enum MenuCommand;
    // A line edit to give the keyboard to, as the search field or a note would have it.
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(test::waitUntil([&field] { return QApplication::focusWidget() == &field; }, 2s));
    field.clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);

    struct Case
    {
        const char *name;
        std::optional<TaskItem> task; // in the Store, under the cursor of the All list; none: no Store
        bool typing;                  // text in the field: the cursor is on the create row
        bool textEditing;
        // toggleDone, completeWithNote, the Move to submenu, copyToPrompt, deleteTask, moveUp, undo
        bool toggle, note, moveTo, copy, remove, moveUp, undo;
        const char *noteTitle;
    };
    const Case cases[] = {
        {"no Store", std::nullopt, false, false, false, false, false, false, false, false, false,
         "Complete with Note…"},
        {"the create row", numberedTask(1), true, false, false, false, false, false, false, false, false,
         "Complete with Note…"},
        {"a task", numberedTask(1), false, false, true, true, true, true, true, true, false, "Complete with Note…"},
        {"a repeating task", test::repeating(numberedTask(1)), false, false, true, false, true, true, true, true, false,
         "Complete with Note…"},
        {"a done task", numberedTask(1, TaskStatus::done), false, false, true, true, true, true, true, false, false,
         "Completion Note…"},
        {"a task while text is edited", numberedTask(1), false, true, true, false, true, true, true, false, true,
         "Complete with Note…"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.task) {
            attach({{*c.task}});
            controller.applySelection(WorkCategory::all().selection());
            controller.setSearchText(c.typing ? QStringLiteral("Nothing like it") : QString());
        } else {
            controller.attachStore(std::nullopt);
        }
        if (c.textEditing) {
            field.setFocus();
        } else {
            field.clearFocus();
        }
        commands.refreshStates();
        EXPECT_EQ(enabled(toggleDone), c.toggle);
        EXPECT_EQ(enabled(completeWithNote), c.note);
        EXPECT_EQ(commands.moveToMenu()->isEnabled(), c.moveTo);
        EXPECT_EQ(enabled(copyToPrompt), c.copy);
        EXPECT_EQ(enabled(deleteTask), c.remove);
        EXPECT_EQ(enabled(moveUp), c.moveUp);
        EXPECT_EQ(enabled(moveDown), c.moveUp);
        EXPECT_EQ(enabled(undo), c.undo);
        EXPECT_EQ(enabled(redo), c.undo);
        EXPECT_EQ(enabled(analytics), c.task.has_value());
        EXPECT_EQ(commands.action(completeWithNote)->text(), QString::fromUtf8(c.noteTitle));
        // Always there, whatever is selected.
        for (MenuCommand always : {settings, newTask, showTandro, filterActive, filterBacklog, filterAll, nextCategory,
                                   find, refresh, website}) {
            EXPECT_TRUE(enabled(always));
        }
    }
    field.clearFocus();

    // The Store's history names Undo, and a change of the tasks reaches the items without a menu opening.
    attach({{numberedTask(1)}});
    commands.refreshStates(); // as a menu does before it opens; the focus change told nobody
    EXPECT_FALSE(enabled(undo));
    TaskItem renamed = numberedTask(1);
    renamed.title = QStringLiteral("Renamed");
    store().updateTask(renamed);
    EXPECT_TRUE(enabled(undo));
    EXPECT_EQ(commands.action(undo)->text(), QStringLiteral("Undo Rename"));
    EXPECT_EQ(commands.action(redo)->text(), QStringLiteral("Redo"));
    test::fillStore(store(), {{}});
    EXPECT_FALSE(enabled(toggleDone));
}

TEST_F(AppCommandsTest, ItemsActOnTheSelectionAndThePanel)
{
    using enum MenuCommand;
    attach({{numberedTask(1), numberedTask(2), numberedTask(3), numberedTask(4)}});

    controller.setSearchText(QStringLiteral("query"));
    controller.setSelectedIndex(4);
    const int focus = controller.focusToken();
    trigger(newTask);
    EXPECT_TRUE(controller.searchText().isEmpty());
    EXPECT_EQ(controller.selectedIndex(), 0);
    EXPECT_EQ(controller.focusToken(), focus + 1);

    controller.selectRow(idOf(1));
    trigger(toggleDone);
    EXPECT_EQ(statusOf(1), TaskStatus::done);
    controller.selectRow(idOf(2));
    trigger(moveToDoing);
    EXPECT_EQ(statusOf(2), TaskStatus::doing);
    controller.selectRow(idOf(3));
    trigger(moveDown);
    EXPECT_EQ(shownIds(), (QStringList{"h-doing", idOf(2), "h-todo", idOf(4), idOf(3)}));
    trigger(moveUp);
    EXPECT_EQ(shownIds(), (QStringList{"h-doing", idOf(2), "h-todo", idOf(3), idOf(4)}));

    trigger(copyToPrompt);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), WorkspaceController::promptText({numberedTask(3)}));

    trigger(filterBacklog);
    EXPECT_EQ(controller.selection(), WorkCategory::backlog().selection());
    EXPECT_TRUE(controller.filterIsChosen());
    trigger(nextCategory);
    EXPECT_EQ(controller.selection(), WorkCategory::all().selection());
    trigger(filterActive);
    EXPECT_EQ(controller.selection(), WorkCategory::active().selection());
    trigger(filterAll);
    EXPECT_EQ(controller.selection(), WorkCategory::all().selection());

    controller.selectRow(idOf(4));
    trigger(deleteTask);
    EXPECT_FALSE(store().task(taskNumber(4)));
    trigger(undo);
    EXPECT_TRUE(store().task(taskNumber(4)));
    trigger(redo);
    EXPECT_FALSE(store().task(taskNumber(4)));

    controller.selectRow(idOf(3));
    trigger(completeWithNote);
    EXPECT_EQ(statusOf(3), TaskStatus::done);
    EXPECT_EQ(controller.notingCompletion(), taskNumber(3));

    trigger(find);
    EXPECT_EQ(controller.focusToken(), focus + 2);
    trigger(analytics);
    EXPECT_TRUE(controller.showsAnalytics());
    EXPECT_FALSE(controller.editingTask());
    // Show Tandro without a panel controller does nothing; Settings… opens the window in settings mode.
    trigger(showTandro);
    trigger(settings);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(controller.isShowingSettings());
    trigger(refresh);
    test::drainEvents();
}

TEST_F(AppCommandsTest, ToggleDoneTwiceWithATaskOpenCompletesThatTaskAlone)
{
    attach({{numberedTask(1), numberedTask(2), numberedTask(3)}});
    controller.selectRow(idOf(1));
    controller.activateSelectedRow();
    ASSERT_EQ(controller.editingTask(), taskNumber(1));
    commands.action(MenuCommand::toggleDone)->trigger();
    EXPECT_EQ(statusOf(1), TaskStatus::done);
    EXPECT_EQ(controller.selectedRow()->id(), idOf(2)) << "the list behind moved on";
    commands.action(MenuCommand::toggleDone)->trigger();
    EXPECT_EQ(statusOf(1), TaskStatus::todo) << "the open task again, not the row now under the cursor";
    EXPECT_EQ(statusOf(2), TaskStatus::todo);
    EXPECT_EQ(statusOf(3), TaskStatus::todo);
}

TEST_F(AppCommandsTest, KeysFollowABindingChangeATenthOfASecondLater)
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
    clock.advance(99ms);
    EXPECT_EQ(newTask->shortcut(), before);
    clock.advance(1ms);
    EXPECT_EQ(newTask->shortcut(), ctrlAltJ.menuKeySequence());

    // A binding cleared leaves its item without a key; the item still works from the menu.
    ASSERT_TRUE(shortcuts.clear(ShortcutAction::find));
    clock.advance(100ms);
    EXPECT_TRUE(commands.action(MenuCommand::find)->shortcut().isEmpty());
    const int focus = controller.focusToken();
    commands.action(MenuCommand::find)->trigger();
    EXPECT_EQ(controller.focusToken(), focus + 1);
    // Items without an action keep no key.
    EXPECT_TRUE(commands.action(MenuCommand::nextCategory)->shortcut().isEmpty());
    EXPECT_TRUE(commands.action(MenuCommand::checkForUpdates)->shortcut().isEmpty());
}

TEST_F(AppCommandsTest, CheckForUpdatesNeedsAFeed)
{
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(enabled(MenuCommand::checkForUpdates));
}

} // namespace
} // namespace tandro

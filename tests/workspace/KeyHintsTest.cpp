// The hint bar under the list: its content for the cursor row, the range and the user's bindings (the edges the
// list-screen tests leave: a done task's "Note", a covered list, no row, moves bound apart), a changed binding and a
// changed scope shown at once, what a screen reader hears, and pictures of it in light and dark.
#include "TestPanelHost.h"
#include "WorkspaceScreen.h"

#include "workspace/MacHintBar.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using test::idOf;
using test::numberedTask;
using test::taskNumber;
using Hint = MacHintBar::Hint;

const Hint Open{QStringLiteral("⏎"), QStringLiteral("Open")};
const Hint Done{QStringLiteral("Ctrl+Return"), QStringLiteral("Done")};
const Hint DoneAndNote{QStringLiteral("Shift+Return"), QStringLiteral("Done + Note")};
const Hint Move{QStringLiteral("Alt+↑↓"), QStringLiteral("Move")};
const Hint Actions{QStringLiteral("Ctrl+K"), QStringLiteral("Actions")};

class KeyHints : public test::WorkspaceScreen
{
protected:
    KeyHints() { controller.setShortcutStore(shortcuts.get()); }
    ~KeyHints() override
    {
        shortcuts->restoreAllDefaults();
        QApplication::setPalette(lightPalette());
    }
    MacHintBar::Content content() const { return MacHintBar::content(controller, *shortcuts); }
};

TEST_F(KeyHints, ContentForTheRowTheRangeAndTheBindings)
{
    struct Case
    {
        const char *name;
        std::function<void()> setup;
        MacHintBar::Content content;
    };
    const Case cases[] = {
        {"one open task", [] {}, {std::nullopt, {Open, Done, DoneAndNote, Move, Actions}}},
        {"a done task that does not repeat: its note",
         [this] { controller.selectRow(idOf(4)); },
         {std::nullopt, {Open, Done, {QStringLiteral("Shift+Return"), QStringLiteral("Note")}, Actions}}},
        {"a range of three: the count, no move",
         [this] { selectRange(1, 3); },
         {QStringLiteral("3 selected"), {Open, Done, DoneAndNote, Actions}}},
        {"no row under the cursor", [this] { controller.setSelectedIndex(40); }, {std::nullopt, {Open, Done, Actions}}},
        {"the list covered by the open task: neither note nor move",
         [this] { controller.setEditingTask(taskNumber(1)); },
         {std::nullopt, {Open, Done, Actions}}},
        {"moves bound apart",
         [this] {
             shortcuts->assign(Shortcut{38, QStringLiteral("j"), {ModifierKey::command}}, ShortcutAction::moveDown);
         },
         {std::nullopt, {Open, Done, DoneAndNote, {QStringLiteral("Alt+Up Ctrl+J"), QStringLiteral("Move")}, Actions}}},
        {"no move bindings",
         [this] {
             shortcuts->clear(ShortcutAction::moveUp);
             shortcuts->clear(ShortcutAction::moveDown);
         },
         {std::nullopt, {Open, Done, DoneAndNote, Actions}}},
        {"no bindings for completing or the actions",
         [this] {
             shortcuts->clear(ShortcutAction::toggleDone);
             shortcuts->clear(ShortcutAction::completeWithNote);
             shortcuts->clear(ShortcutAction::commandPalette);
         },
         {std::nullopt, {Open, Move}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.attachStore(std::nullopt);
        shortcuts->restoreAllDefaults();
        attach({{numberedTask(1), numberedTask(2), numberedTask(3), numberedTask(4, TaskStatus::done)},
                {},
                {},
                test::settingsWith(true, true)});
        controller.applySelection(WorkCategory::all().selection());
        c.setup();
        EXPECT_EQ(content(), c.content);
    }
}

TEST_F(KeyHints, TheBarFollowsBindingsAndScopeAtOnceAndIsHeard)
{
    const QUuid home = test::projectNumber(1);
    const QUuid work = test::projectNumber(2);
    TaskItem draft = numberedTask(1, TaskStatus::draft);
    draft.projectId = home;
    TaskItem todo = numberedTask(2);
    todo.projectId = work;
    attach({{draft, todo},
            {test::numberedProject(1, QStringLiteral("Home")), test::numberedProject(2, QStringLiteral("Work"))},
            {},
            test::settingsWith(true, true)});
    open();
    MacHintBar &bar = *workspace->hintBar();
    controller.applySelection(WorkCategory::project(home).selection());
    EXPECT_EQ(bar.current().hints.first().label, QStringLiteral("Accept"));

    // Another project's list under the same cursor index: its first row is a todo.
    controller.applySelection(WorkCategory::project(work).selection());
    test::drainEvents();
    EXPECT_EQ(bar.current().hints.first().label, QStringLiteral("Open"));

    // A binding changed in the settings shows without waiting for anything else to change.
    shortcuts->assign(Shortcut{2, QStringLiteral("d"), {ModifierKey::command}}, ShortcutAction::toggleDone);
    EXPECT_TRUE(bar.current().hints.contains(Hint{QStringLiteral("Ctrl+D"), QStringLiteral("Done")}));

    // A screen reader hears each hint's label with its keys.
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(access, nullptr);
    QStringList heard;
    for (const Hint &hint : bar.current().hints) {
        heard.append(hint.label + QStringLiteral(": ") + hint.keys);
    }
    EXPECT_EQ(access->text(QAccessible::Name), heard.join(QStringLiteral(", ")));
    EXPECT_TRUE(access->text(QAccessible::Name).contains(QStringLiteral("Done: Ctrl+D")));
}

TEST_F(KeyHints, Pictures)
{
    attach(
        {{numberedTask(1), numberedTask(2), numberedTask(3), numberedTask(4)}, {}, {}, test::settingsWith(true, true)});
    // The window is the app's panel, so the list in front owns the keys (and the note and move hints show).
    test::TestPanelHost panel(&window);
    open();
    controller.applySelection(WorkCategory::all().selection());
    MacHintBar &bar = *workspace->hintBar();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        window.setPalette(dark ? darkPalette() : lightPalette());
        QApplication::setPalette(window.palette());
        for (const bool range : {false, true}) {
            controller.selectRow(idOf(1));
            if (range) {
                controller.extendSelectionBy(2);
            }
            settle();
            // Inside the window, at its foot, the full width.
            const QRect placed(bar.mapTo(&window, QPoint(0, 0)), bar.size());
            EXPECT_EQ(placed.bottom(), window.rect().bottom());
            EXPECT_EQ(placed.width(), window.width());
            EXPECT_EQ(bar.height(), 32);
            const QString name = QStringLiteral("hint-bar%1-%2")
                                     .arg(range ? QStringLiteral("-range") : QString(),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light"));
            EXPECT_TRUE(
                window.grab(placed).save(QDir(QCoreApplication::applicationDirPath()).filePath(name + u".png")));
            EXPECT_EQ(bar.current().hints.size(), range ? 4 : 5);
        }
        savePicture(dark ? QStringLiteral("hint-bar-in-the-list-dark") : QStringLiteral("hint-bar-in-the-list-light"));
    }
}

} // namespace
} // namespace tandro

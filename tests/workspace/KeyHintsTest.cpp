// The hint bar under the list: its content for the cursor row, the range and the user's bindings (the edges the
// list-screen tests leave: a done task's "Note", a covered list, no row, moves bound apart), a changed binding and a
// changed scope shown at once, what a screen reader hears of each hint, where the hints sit in a wide and a narrow
// panel, and pictures of it in light and dark.
#include "TestPanelHost.h"
#include "WorkspaceScreen.h"

#include "ui/KeyHint.h"
#include "ui/Theme.h"
#include "workspace/HintBar.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tandro {
namespace {

using test::idOf;
using test::numberedTask;
using test::taskNumber;
using Hint = HintBar::Hint;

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
    HintBar::Content content() const { return HintBar::content(controller, *shortcuts); }
};

TEST_F(KeyHints, ContentForTheRowTheRangeAndTheBindings)
{
    struct Case
    {
        const char *name;
        std::function<void()> setup;
        HintBar::Content content;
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
    HintBar &bar = *workspace->hintBar();
    controller.applySelection(WorkCategory::project(home).selection());
    EXPECT_EQ(bar.current().hints.first().label, QStringLiteral("Accept"));

    // Another project's list under the same cursor index: its first row is a todo.
    controller.applySelection(WorkCategory::project(work).selection());
    test::drainEvents();
    EXPECT_EQ(bar.current().hints.first().label, QStringLiteral("Open"));

    // A binding changed in the settings shows without waiting for anything else to change.
    shortcuts->assign(Shortcut{2, QStringLiteral("d"), {ModifierKey::command}}, ShortcutAction::toggleDone);
    EXPECT_TRUE(bar.current().hints.contains(Hint{QStringLiteral("Ctrl+D"), QStringLiteral("Done")}));

    // A screen reader finds each hint among the bar's children, named by its label and keys, and the bar reads them
    // all.
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(access, nullptr);
    QStringList heard;
    for (int i = 0; i < access->childCount(); ++i) {
        QAccessibleInterface *child = access->child(i);
        if (!child->state().invisible) {
            heard.append(child->text(QAccessible::Name));
        }
    }
    QStringList expected;
    for (const Hint &hint : bar.current().hints) {
        expected.append(hint.label + QStringLiteral(": ") + hint.keys);
    }
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(heard.contains(QStringLiteral("Done: Ctrl+D")));
    EXPECT_EQ(access->text(QAccessible::Name), expected.join(QStringLiteral(", ")));
}

// What a person sees: the hints in reading order at the right end, inside the bar and clear of each other and of the
// count; a panel too narrow for all of them hides the leftmost hints rather than letting them overlap.
TEST_F(KeyHints, HintsSitInsideTheBarWithoutOverlapping)
{
    attach({{numberedTask(1), numberedTask(2), numberedTask(3)}, {}, {}, test::settingsWith(true, true)});
    test::TestPanelHost panel(&window);
    open();
    controller.applySelection(WorkCategory::all().selection());
    controller.selectRow(idOf(1));
    controller.extendSelectionBy(2);
    HintBar &bar = *workspace->hintBar();
    const auto shown = [&bar] {
        QList<KeyHint *> hints = bar.findChildren<KeyHint *>(Qt::FindDirectChildrenOnly);
        hints.removeIf([](KeyHint *hint) { return hint->isHidden(); });
        std::sort(hints.begin(), hints.end(), [](KeyHint *a, KeyHint *b) { return a->x() < b->x(); });
        return hints;
    };
    const int countRight =
        14 + QFontMetrics(Theme::font(TextStyle::caption)).horizontalAdvance(QStringLiteral("3 selected"));
    for (const int width : {720, 420}) {
        SCOPED_TRACE(width);
        window.resize(width, 480);
        workspace->setGeometry(window.rect());
        test::drainEvents();
        const QList<KeyHint *> hints = shown();
        ASSERT_FALSE(hints.isEmpty());
        QStringList labels;
        for (qsizetype i = 0; i < hints.size(); ++i) {
            labels.append(*hints[i]->label());
            EXPECT_TRUE(bar.rect().contains(hints[i]->geometry())) << labels.last().toStdString();
            EXPECT_GE(hints[i]->x(), countRight) << labels.last().toStdString();
            if (i > 0) {
                EXPECT_FALSE(hints[i - 1]->geometry().intersects(hints[i]->geometry())) << labels.last().toStdString();
            }
        }
        EXPECT_EQ(hints.last()->geometry().right(), bar.width() - 1 - 14) << "at the right end";
        QStringList expected;
        for (const Hint &hint : bar.current().hints.mid(bar.current().hints.size() - hints.size())) {
            expected.append(hint.label);
        }
        EXPECT_EQ(labels, expected) << "the rightmost hints, in order";
        if (width == 720) {
            EXPECT_EQ(hints.size(), bar.current().hints.size()) << "all fit";
        } else {
            EXPECT_LT(hints.size(), bar.current().hints.size()) << "some give way";
        }
    }
}

TEST_F(KeyHints, Pictures)
{
    attach(
        {{numberedTask(1), numberedTask(2), numberedTask(3), numberedTask(4)}, {}, {}, test::settingsWith(true, true)});
    // The window is the app's panel, so the list in front owns the keys (and the note and move hints show).
    test::TestPanelHost panel(&window);
    open();
    controller.applySelection(WorkCategory::all().selection());
    HintBar &bar = *workspace->hintBar();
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

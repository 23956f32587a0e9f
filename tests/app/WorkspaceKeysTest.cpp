// The list's keys on real widgets behind the quick panel's own key monitor (offscreen): with the caret in the search
// field, Down and Up move the cursor row, Ctrl+Z undoes the last task change rather than the typing, Ctrl+X cuts the
// field's selected text and deletes the task otherwise; and a task brought forward from elsewhere keeps the cursor
// after the frame has followed the new scope and filter.
#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"

#include "ui/Appearance.h"
#include "ui/ReduceMotion.h"
#include "ui/ShortcutStore.h"
#include "workspace/TaskListView.h"
#include "workspace/WorkspaceFixture.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::idOf;
using test::numberedTask;
using test::taskNumber;

class WorkspaceKeys : public test::WorkspaceFixture
{
protected:
    WorkspaceKeys()
        : defaults(defaultsFolder.filePath(QStringLiteral("panel.json")))
        , shortcuts(defaults)
        , appearance(defaults)
        , motion(QDBusConnection(QStringLiteral("workspace-keys-without-a-bus")))
        , panels(controller, defaults, appearance, clock)
    {
        controller.setShortcutStore(&shortcuts);
    }
    ~WorkspaceKeys() override { QGuiApplication::clipboard()->clear(); }

    // The workspace in the panel, shown with the caret in its field.
    void open()
    {
        workspace = new WorkspaceView(controller, store(), {}, {&shortcuts, &clock, &motion});
        panels.panel()->setContent(workspace);
        panels.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panels.panel()));
        ASSERT_TRUE(test::waitUntil([this] { return field().hasFocus(); }, 2s));
    }
    QLineEdit &field() { return *workspace->searchField(); }
    TaskListView &list() { return *workspace->list(); }
    bool listShowsCursorOn(int task)
    {
        const int row = list().listModel().indexOfId(idOf(task));
        return row >= 0 && list().isRowSelected(row);
    }

    DefaultsStore defaults;
    ShortcutStore shortcuts;
    AppearanceSettings appearance;
    ReduceMotion motion;
    QuickPanelController panels;
    WorkspaceView *workspace = nullptr; // the panel's content
};

TEST_F(WorkspaceKeys, TheListsKeysWithTheCaretInTheSearchField)
{
    attach({{numberedTask(1), numberedTask(2), numberedTask(3)}});
    open();

    QTest::keyClick(&field(), Qt::Key_Down);
    QTest::keyClick(&field(), Qt::Key_Down);
    EXPECT_EQ(controller.selectedIndex(), 2);
    QTest::keyClick(&field(), Qt::Key_Up);
    EXPECT_EQ(controller.selectedIndex(), 1);
    EXPECT_TRUE(listShowsCursorOn(2));

    // Ctrl+Return completes task 2; typed text then searches; Ctrl+Z undoes the task change, not the typing.
    QTest::keyClick(&field(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(statusOf(2), TaskStatus::done);
    QTest::keyClicks(&field(), QStringLiteral("Task"));
    EXPECT_EQ(controller.searchText(), QStringLiteral("Task"));
    QTest::keyClick(&field(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(statusOf(2), TaskStatus::todo);
    EXPECT_EQ(field().text(), QStringLiteral("Task"));
    EXPECT_EQ(controller.undoTitle(), QStringLiteral("Undo")) << "nothing left to undo";

    // Ctrl+X with the field's text selected cuts it, and no task goes.
    field().selectAll();
    QTest::keyClick(&field(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field().text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Task"));
    EXPECT_EQ(controller.searchText(), QString());
    EXPECT_EQ(store().tasks().size(), 3);

    // Without selected text it deletes the cursor's task.
    controller.selectRow(idOf(3));
    QTest::keyClick(&field(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_FALSE(store().task(taskNumber(3)));
    EXPECT_EQ(store().tasks().size(), 2);
}

TEST_F(WorkspaceKeys, ShowTaskEndsOnTheTaskAfterTheFrameFollowed)
{
    TaskItem home = numberedTask(1);
    home.projectId = test::projectNumber(1);
    TaskItem work = numberedTask(2, TaskStatus::backlog);
    work.projectId = test::projectNumber(2);
    work.position = 9; // below task 5 in the backlog
    attach({{home, numberedTask(3), numberedTask(4), work, numberedTask(5, TaskStatus::backlog)},
            {test::numberedProject(1, QStringLiteral("Home")), test::numberedProject(2, QStringLiteral("Work"))}});
    open();
    controller.applySelection(
        WorkCategory::project(test::projectNumber(1)).selection().combined(WorkCategory::active()));
    test::drainEvents();
    ASSERT_TRUE(listShowsCursorOn(1));

    // A task of another project, in the backlog: every project, the Backlog list, the cursor on it (not the first
    // row there).
    controller.showTask(work);
    test::drainEvents();
    EXPECT_EQ(controller.selection(), (WorkSelection{SidebarItem::all(), TaskFilter::backlog()}));
    ASSERT_TRUE(controller.selectedRow());
    EXPECT_EQ(controller.selectedRow()->id(), idOf(2));
    EXPECT_TRUE(listShowsCursorOn(2));

    // A task further down an unchanged list.
    controller.applySelection(WorkCategory::active().selection());
    controller.showTask(numberedTask(4));
    test::drainEvents();
    EXPECT_EQ(controller.selectedRow()->id(), idOf(4));
    EXPECT_TRUE(listShowsCursorOn(4));
    EXPECT_TRUE(panels.isVisible());
}

} // namespace
} // namespace tandro

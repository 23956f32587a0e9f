// The list screen in the app's own panel on a real X server (Xvfb, no window manager), signed in to the local
// service, with the menus' real shortcuts in place: real key presses (xdotool, through XTest) type a title and add it
// with Return, move the selection with Down and Up, and complete the selected task with Ctrl+Return; Shift+Down
// extends a range and Escape collapses it, Tab and Shift+Tab step through the lists with the caret staying in the
// field, and Ctrl+Z undoes the last task change exactly once (the menu's Undo does not fire as well), Shift+Ctrl+Z
// redoes it.
#include "SignedInPanelX11.h"
#include "XvfbChild.h"
#include "workspace/TaskListView.h"

#include <QDir>
#include <QMenu>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char WorkspaceChildVariable[] = "TANDRO_WORKSPACE_X11_CHILD";

bool isWorkspaceChild()
{
    return qEnvironmentVariableIsSet(WorkspaceChildVariable);
}

TEST(WorkspaceX11, UnderXvfb)
{
    if (isWorkspaceChild()) {
        GTEST_SKIP() << "this is the child; its cases are WorkspaceX11Child";
    }
    test::runChildUnderXvfb(WorkspaceChildVariable, QStringLiteral("WorkspaceX11Child.*"),
                            QStringLiteral("1280x800x24"));
}

class WorkspaceX11Child : public test::SignedInPanelX11
{
protected:
    WorkspaceX11Child()
        : SignedInPanelX11(WorkspaceChildVariable)
    {}

    std::optional<TaskItem> titled(const QString &title) const
    {
        for (const TaskItem &task : controller->store()->tasks()) {
            if (task.title == title) {
                return task;
            }
        }
        return std::nullopt;
    }
};

TEST_F(WorkspaceX11Child, TypeAddMoveAndCompleteWithRealKeys)
{
    signUpToTheList();
    ASSERT_FALSE(HasFatalFailure());
    QuickPanel &panel = this->panel();
    QLineEdit *field = workspace()->searchField();

    // Three titles typed and added with Return, each into the emptied field.
    for (const QString &title :
         {QStringLiteral("Buy milk"), QStringLiteral("Call the bank"), QStringLiteral("Water plants")}) {
        keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), title});
        ASSERT_TRUE(test::waitUntil([&] { return controller->searchText() == title; }, 5s))
            << controller->searchText().toStdString();
        EXPECT_EQ(controller->returnKeyTitle(), QStringLiteral("Add"));
        keys({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(test::waitUntil([&] { return titled(title).has_value(); }, 5s)) << title.toStdString();
        EXPECT_TRUE(test::waitUntil([field] { return field->text().isEmpty(); }, 2s));
    }
    TaskListView &list = *workspace()->list();
    ASSERT_TRUE(test::waitUntil([&list] { return list.listModel().rowCount() == 4; }, 5s)); // a header, three tasks
    EXPECT_EQ(controller->selectedIndex(), 0);

    keys({QStringLiteral("key"), QStringLiteral("Down")});
    keys({QStringLiteral("key"), QStringLiteral("Down")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedIndex() == 2; }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("Up")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedIndex() == 1; }, 2s));
    const std::optional<TaskItem> chosen = controller->selectedTask();
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(list.isRowSelected(list.listModel().indexOfId(controller->selectedRow()->id())));

    // The menu key opens the cursor row's menu, once; Escape closes it.
    keys({QStringLiteral("key"), QStringLiteral("Menu")});
    ASSERT_TRUE(
        test::waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 2s));
    const QList<QMenu *> menus = shell->panel()->panel()->findChildren<QMenu *>();
    EXPECT_EQ(std::count_if(menus.cbegin(), menus.cend(), [](QMenu *menu) { return menu->isVisible(); }), 1);
    EXPECT_EQ(qobject_cast<QMenu *>(QApplication::activePopupWidget())->actions().last()->text(),
              QStringLiteral("Delete"));
    keys({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }, 2s));
    ASSERT_TRUE(test::waitUntil([field] { return field->hasFocus(); }, 2s));

    keys({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(test::waitUntil([&] { return controller->store()->task(chosen->id)->status == TaskStatus::done; }, 5s));
    for (const TaskItem &task : controller->store()->tasks()) {
        if (task.id != chosen->id) {
            EXPECT_EQ(task.status, TaskStatus::todo) << task.title.toStdString();
        }
    }
    // The active list lets the completed task go.
    EXPECT_TRUE(test::waitUntil([&list] { return list.listModel().rowCount() == 3; }, 5s));
    // What the panel shows on the X server, for a reviewer.
    EXPECT_TRUE(panel.grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("workspace-in-the-panel.png"))));
}

TEST_F(WorkspaceX11Child, RangeTabsAndUndoWithRealKeys)
{
    signUpToTheList();
    ASSERT_FALSE(HasFatalFailure());
    QuickPanel &panel = this->panel();
    QLineEdit *field = workspace()->searchField();
    const QStringList titles = {QStringLiteral("Buy milk"), QStringLiteral("Call the bank"),
                                QStringLiteral("Water plants")};
    for (const QString &title : titles) {
        controller->addTask(title);
    }
    TaskListView &list = *workspace()->list();
    ASSERT_TRUE(test::waitUntil([&list] { return list.listModel().rowCount() == 4; }, 5s)); // a header, three tasks
    controller->setSelectedIndex(1);
    const auto statusOf = [this](const QString &title) -> std::optional<TaskStatus> {
        const std::optional<TaskItem> task = titled(title);
        return task ? std::optional(task->status) : std::nullopt;
    };

    // Shift extends a range; Escape collapses it, and the panel stays.
    keys({QStringLiteral("key"), QStringLiteral("shift+Down")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedRows().size() == 2; }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedRows().size() == 1; }, 2s));
    EXPECT_TRUE(panel.isVisible());

    // Tab and Shift+Tab step through the lists, wrapping, and the caret stays in the field.
    keys({QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::backlog(); }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("shift+Tab")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::active(); }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("shift+Tab")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::all(); }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->filter() == TaskFilter::active(); }, 2s));
    EXPECT_TRUE(field->hasFocus());

    // Two tasks completed; Ctrl+Z undoes only the second, Shift+Ctrl+Z does it again.
    controller->setSelectedIndex(0);
    keys({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[0]) == TaskStatus::done; }, 5s));
    keys({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[1]) == TaskStatus::done; }, 5s));
    ASSERT_EQ(controller->store()->undoStack().size(), 5); // three added, two completed
    keys({QStringLiteral("key"), QStringLiteral("ctrl+z")});
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[1]) == TaskStatus::todo; }, 5s));
    test::waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(statusOf(titles[0]), TaskStatus::done) << "one press, one undo";
    EXPECT_EQ(controller->store()->undoStack().size(), 4);
    keys({QStringLiteral("key"), QStringLiteral("ctrl+shift+z")});
    ASSERT_TRUE(test::waitUntil([&] { return statusOf(titles[1]) == TaskStatus::done; }, 5s));
    EXPECT_EQ(controller->store()->undoStack().size(), 5);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(panel.grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("list-keys-in-the-panel.png"))));
}

} // namespace
} // namespace tandro

// The workspace against the local service in-process: a spinner while the first load runs, then the rows; the open
// count following a change another device makes; and a first load that cannot reach the service, which says so
// instead of "All clear".
#include "TwoDevices.h"
#include "WorkspaceScreen.h"
#include "ui/Spinner.h"
#include "workspace/ScopeBar.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Runs one WorkspaceView over the controller's store while `other` writes the same user's tasks as
// a second device. open() attaches the store, builds the view and shows it, so whatever a test
// does before open() decides what the first load meets: tasks already added elsewhere, or no
// backend at all. After that the tests wait with time limits, because rows, counts and errors
// arrive through the event loop.
class WorkspaceViewService : public test::TwoDevices
{
protected:
    WorkspaceViewService()
        : motion(QDBusConnection(QStringLiteral("service-tests-without-a-bus")))
    {
        shortcuts = std::make_unique<ShortcutStore>(DefaultsStore::app());
        window.resize(720, 480);
        window.setAutoFillBackground(true);
        window.setPalette(lightPalette());
    }
    // The view holds references to the controller and its store and pointers to `shortcuts` and
    // `motion`, so it goes first, while those still exist. Deleting it also takes it out of
    // `window`, which would otherwise delete its child itself. If open() was not called the
    // pointer is null and nothing happens.
    ~WorkspaceViewService() override { delete workspace; }

    WorkspaceView &open()
    {
        // Has to come before the view is built, since the next statement dereferences
        // controller->store().
        controller->attachStore(userId);
        workspace =
            new WorkspaceView(*controller, *controller->store(), {}, {shortcuts.get(), nullptr, &motion}, &window);
        workspace->setGeometry(window.rect());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return *workspace;
    }
    void addElsewhere(const QString &title)
    {
        TaskItem task;
        task.id = QUuid::createUuid();
        task.userId = userId;
        task.title = title;
        task.status = TaskStatus::todo;
        task.createdBy = QStringLiteral("user");
        task.createdAt = TimeContext::now();
        task.updatedAt = task.createdAt;
        // The position is the creation time in whole seconds, so two tasks added within the same
        // second share one. The tests here check counts, not the order of the rows.
        task.position = double(task.createdAt.toSecsSinceEpoch());
        other->insertTask(task, {}, Activity::Action::created);
    }

    ReduceMotion motion;
    std::unique_ptr<ShortcutStore> shortcuts;
    QWidget window;
    WorkspaceView *workspace = nullptr;
};

TEST_F(WorkspaceViewService, ASpinnerThenTheRowsAndTheOpenCountFollowsAnotherDevice)
{
    test::run(other->refresh(true), 10s);
    addElsewhere(QStringLiteral("Buy milk"));
    addElsewhere(QStringLiteral("Call the bank"));
    // The two rows and "2 open" expected below depend on both inserts, so the other device
    // finishes its work before the view opens.
    ASSERT_TRUE(test::waitUntil([this] { return other->isIdle(); }, 10s));

    WorkspaceView &screen = open();
    TaskListView &list = *screen.list();
    EXPECT_TRUE(screen.isLoading());
    EXPECT_EQ(list.currentEmptyState().kind, TaskListView::EmptyState::Kind::loading);
    EXPECT_TRUE(list.spinner()->isVisible());

    ASSERT_TRUE(test::waitUntil([&list] { return list.listModel().rowCount() == 3; }, 10s)); // a header, two tasks
    EXPECT_FALSE(list.spinner()->isVisible());
    EXPECT_EQ(screen.scopeBar()->openCount()->text(), QStringLiteral("2 open"));

    // Another device adds a task: the realtime feed brings it, and the count follows.
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->hasLoaded(); }, 10s));
    addElsewhere(QStringLiteral("Water the plants"));
    ASSERT_TRUE(
        test::waitUntil([&screen] { return screen.scopeBar()->openCount()->text() == QStringLiteral("3 open"); }, 15s));
    // One header and three tasks: the new task joined the group already there and brought no
    // second header.
    EXPECT_EQ(list.listModel().rowCount(), 4);
}

TEST_F(WorkspaceViewService, AFirstLoadThatFailsSaysSoRatherThanAllClear)
{
    backend.reset(); // the service is gone before the panel's first load
    WorkspaceView &screen = open();
    TaskListView &list = *screen.list();
    // hasLoaded() turns true after a failed load as well, so it ends the wait here, and
    // loadError() tells the failure from a success.
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->hasLoaded(); }, 15s));
    test::drainEvents();
    // An ASSERT, because the checks below dereference the error text.
    ASSERT_TRUE(controller->store()->loadError());
    EXPECT_EQ(list.currentEmptyState().kind, TaskListView::EmptyState::Kind::message);
    EXPECT_EQ(list.emptyTitle()->text(), *controller->store()->loadError());
    EXPECT_NE(list.emptyTitle()->text(), QStringLiteral("All clear"));
    EXPECT_TRUE(list.emptyTitle()->text().startsWith(QStringLiteral("Couldn't reach Tandro")))
        << list.emptyTitle()->text().toStdString();
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("workspace-load-error-light.png"));
    EXPECT_TRUE(window.grab().save(path));
    // The same error state is drawn again in the dark palette. The pictures land beside the test
    // binary, and only saving them is checked, not how they look.
    window.setPalette(darkPalette());
    EXPECT_TRUE(window.grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("workspace-load-error-dark.png"))));
}

} // namespace
} // namespace tandro

// The workspace against the local service in-process: a spinner while the first load runs, then the rows; the open
// count following a change another device makes; and a first load that cannot reach the service, which says so
// instead of "All clear".
#include "WorkspaceScreen.h"
#include "backend/LocalServiceSupport.h"
#include "support/Pending.h"
#include "ui/Spinner.h"
#include "workspace/MacScopeBar.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Two devices of one user share a service running inside the test process. The controller's Store
// is the panel under test; "other" plays the second device, and its changes reach the panel
// through the service.
class MacWorkspaceService : public ::testing::Test
{
protected:
    MacWorkspaceService()
        : time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates))
        , motion(QDBusConnection(QStringLiteral("service-tests-without-a-bus")))
        , backend(test::startLocalService(serviceFolder.path()))
    {
        // The folder is switched before the ShortcutStore is created from DefaultsStore::app(), so
        // that the shortcuts come from the test's own folder.
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
        shortcuts = std::make_unique<ShortcutStore>(DefaultsStore::app());
        panelClient = makeClient();
        otherClient = makeClient();
        const SignUpResult signUp = test::run(panelClient->auth().signUp(Email, Password, CancelToken()));
        userId = signUp.user.id;
        // The second client signs in with the account the first has just created, so both Stores
        // work for the same userId.
        test::run(otherClient->auth().signIn(Email, Password, CancelToken()));
        controller = std::make_unique<MacController>(StoreOptions{panelFolder.path(), nullptr, panelClient.get()});
        other = std::make_unique<Store>(userId, StoreOptions{otherFolder.path(), nullptr, otherClient.get()});
        window.resize(720, 480);
        window.setAutoFillBackground(true);
        window.setPalette(lightPalette());
    }
    ~MacWorkspaceService() override
    {
        // The workspace holds references to the controller and its Store, so it goes first.
        // Deleting it also takes it out of its parent window, which will not delete it again. If
        // open() was not called the pointer is null and this does nothing.
        delete workspace;
        // The controller has no Store until open() attaches one, hence the null check.
        for (Store *store : {controller->store(), other.get()}) {
            if (store != nullptr) {
                store->close();
                EXPECT_TRUE(test::waitUntil([store] { return store->isIdle(); }, 5s));
            }
        }
        // Teardown runs from user to used: the Stores hold plain pointers to the clients and the
        // clients talk to the service, so they are released in that order, with pending events run
        // in between while the clients still exist.
        controller.reset();
        other.reset();
        test::drainEvents();
        otherClient.reset();
        panelClient.reset();
        backend.reset();
        DefaultsStore::setFolderForTesting(QString());
    }

    // Every client gets its own session storage, which keeps the two sign-ins apart.
    std::unique_ptr<BackendClient> makeClient()
    {
        return std::make_unique<BackendClient>(test::localServiceConfig(*backend),
                                               std::make_shared<MemorySessionStorage>());
    }
    MacWorkspace &open()
    {
        // This has to come first, since the workspace is built on a reference to the controller's
        // Store. Attaching here and not in the constructor lets a test prepare the service before
        // the panel's first load.
        controller->attachStore(userId);
        workspace =
            new MacWorkspace(*controller, *controller->store(), {}, {shortcuts.get(), nullptr, &motion}, &window);
        workspace->setGeometry(window.rect());
        window.show();
        // The tests ask widgets whether they are visible, which is true only once their window is
        // shown.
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
        // The position is the creation time in whole seconds, so two tasks added within one second
        // can share it.
        task.position = double(task.createdAt.toSecsSinceEpoch());
        other->insertTask(task, {}, Activity::Action::created);
    }

    static constexpr QLatin1StringView Email{"grace@example.com"};
    static constexpr QLatin1StringView Password{"correct horse battery"};

    ScopedTimeContext time;
    ReduceMotion motion;
    // Members are initialized in the order they are declared, and backend is started with this
    // folder's path, so the folder has to stay above it.
    QTemporaryDir serviceFolder;
    QTemporaryDir defaultsFolder;
    QTemporaryDir panelFolder;
    QTemporaryDir otherFolder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> panelClient;
    std::unique_ptr<BackendClient> otherClient;
    std::unique_ptr<ShortcutStore> shortcuts;
    QUuid userId;
    std::unique_ptr<MacController> controller;
    std::unique_ptr<Store> other;
    QWidget window;
    // Owned by window as its child, though the destructor deletes it earlier.
    MacWorkspace *workspace = nullptr;
};

TEST_F(MacWorkspaceService, ASpinnerThenTheRowsAndTheOpenCountFollowsAnotherDevice)
{
    test::run(other->refresh(true), 10s);
    addElsewhere(QStringLiteral("Buy milk"));
    addElsewhere(QStringLiteral("Call the bank"));
    // The other device must have finished sending before the panel opens, or the first load could
    // miss a task.
    ASSERT_TRUE(test::waitUntil([this] { return other->isIdle(); }, 10s));

    MacWorkspace &screen = open();
    MacTaskListView &list = *screen.list();
    EXPECT_TRUE(screen.isLoading());
    EXPECT_EQ(list.currentEmptyState().kind, MacTaskListView::EmptyState::Kind::loading);
    EXPECT_TRUE(list.spinner()->isVisible());

    ASSERT_TRUE(test::waitUntil([&list] { return list.listModel().rowCount() == 3; }, 10s)); // a header, two tasks
    EXPECT_FALSE(list.spinner()->isVisible());
    EXPECT_EQ(screen.scopeBar()->openCount()->text(), QStringLiteral("2 open"));

    // Another device adds a task: the realtime feed brings it, and the count follows.
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->hasLoaded(); }, 10s));
    addElsewhere(QStringLiteral("Water the plants"));
    ASSERT_TRUE(
        test::waitUntil([&screen] { return screen.scopeBar()->openCount()->text() == QStringLiteral("3 open"); }, 15s));
    // The new task joins the existing section: one header and three tasks make four rows.
    EXPECT_EQ(list.listModel().rowCount(), 4);
}

TEST_F(MacWorkspaceService, AFirstLoadThatFailsSaysSoRatherThanAllClear)
{
    // The constructor has already signed the panel in, so what fails is the load and not the
    // sign-in.
    backend.reset(); // the service is gone before the panel's first load
    MacWorkspace &screen = open();
    MacTaskListView &list = *screen.list();
    // hasLoaded also turns true after a failed load, so it serves as the signal that the attempt
    // is over.
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->hasLoaded(); }, 15s));
    test::drainEvents();
    // Asserted, because the error is dereferenced below.
    ASSERT_TRUE(controller->store()->loadError());
    EXPECT_EQ(list.currentEmptyState().kind, MacTaskListView::EmptyState::Kind::message);
    EXPECT_EQ(list.emptyTitle()->text(), *controller->store()->loadError());
    EXPECT_NE(list.emptyTitle()->text(), QStringLiteral("All clear"));
    EXPECT_TRUE(list.emptyTitle()->text().startsWith(QStringLiteral("Couldn't reach Tandro")))
        << list.emptyTitle()->text().toStdString();
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("workspace-load-error-light.png"));
    // The pictures are written beside the test program for looking at; the test checks that they
    // could be saved, not what they show.
    EXPECT_TRUE(window.grab().save(path));
    window.setPalette(darkPalette());
    EXPECT_TRUE(window.grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("workspace-load-error-dark.png"))));
}

} // namespace
} // namespace tandro

// The analytics screen over a real Store against the local service in-process: the loading state, a computation
// from what the Store holds and a second when the completion log lands; a task another device completes updating the
// cards in place; a picked day's row opening its task; and reopening starting with no picks.
#include "TwoDevices.h"
#include "WorkspaceScreen.h"
#include "analytics/AnalyticsCards.h"
#include "analytics/AnalyticsView.h"
#include "analytics/ContributionGrid.h"
#include "analytics/DayBars.h"
#include "ui/ReduceMotion.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceView.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Two devices share one account: "other" makes changes, and the controller's Store, shown in a
// real window, has to pick them up through the service. Tests create the workspace themselves,
// after attaching the Store it needs.
class AnalyticsScreenService : public test::TwoDevices
{
protected:
    // A bus connection by a name that was never connected stays unconnected, so the desktop's own
    // motion setting cannot influence the test.
    AnalyticsScreenService()
        : motion(QDBusConnection(QStringLiteral("service-tests-without-a-bus")))
    {
        shortcuts = std::make_unique<ShortcutStore>(DefaultsStore::app());
        window.resize(760, 560);
        window.setPalette(lightPalette());
    }
    // The view uses the controller, its Store, the shortcuts and the motion setting, so it goes
    // before any of them. Deleting it also takes it out of the window's children, so the window
    // does not delete it again. A test that stopped before creating it deletes a null pointer,
    // which does nothing.
    ~AnalyticsScreenService() override { delete workspace; }

    // Builds the task by hand and inserts it on the other device. The returned copy gives the
    // caller the id to look for later.
    TaskItem addElsewhere(const QString &title, bool done)
    {
        TaskItem task;
        task.id = QUuid::createUuid();
        task.userId = userId;
        task.title = title;
        task.status = done ? TaskStatus::done : TaskStatus::todo;
        task.createdBy = QStringLiteral("user");
        task.createdAt = TimeContext::now();
        task.updatedAt = task.createdAt;
        // Finished at the moment of creation, so a done task counts towards today.
        if (done) {
            task.completedAt = task.createdAt;
        }
        task.position = double(task.createdAt.toSecsSinceEpoch());
        // Recorded as created even when the task is already done. A test that needs a "done" row
        // in the history adds an open task and then calls setStatus.
        other->insertTask(task, {}, Activity::Action::created);
        return task;
    }

    // Searches afresh on each call and gives null while no analytics screen is open, so tests also
    // use it to see the screen come and go.
    AnalyticsView *screen() const { return workspace->findChild<AnalyticsView *>(); }

    // Saves the screen in both appearances into the build folder.
    void picture(QWidget *view, const QString &name)
    {
        for (const bool dark : {false, true}) {
            window.setPalette(dark ? darkPalette() : lightPalette());
            // Lets the palette change reach the widgets before the grab.
            test::drainEvents();
            // For example "data" in dark becomes analytics-data-dark.png beside the test program.
            const QString path = QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral("analytics-%1-%2.png")
                                                   .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
            EXPECT_TRUE(view->grab().save(path)) << path.toStdString();
        }
        window.setPalette(lightPalette());
    }

    // Members are destroyed in reverse order, so the window goes before the shortcuts and the
    // motion setting that its child view was given.
    ReduceMotion motion;
    std::unique_ptr<ShortcutStore> shortcuts;
    QWidget window;
    WorkspaceView *workspace = nullptr;
};

// Follows one screen through its life: loading, first numbers, a change from the other device, a
// picked day, an opened task, then closing and reopening. Each stage relies on the tasks and picks
// left by the one before.
TEST_F(AnalyticsScreenService, LoadsThenFollowsTheStoreAndOpensAPickedDaysTask)
{
    test::run(other->refresh(true), 10s);
    const TaskItem first = addElsewhere(QStringLiteral("Write the report"), false);
    addElsewhere(QStringLiteral("Buy milk"), false);
    // Waits for both inserts to finish before the status change, so each stage starts from a
    // settled state.
    ASSERT_TRUE(test::waitUntil([this] { return other->isIdle(); }, 10s));
    other->setStatus(TaskStatus::done, *other->task(first.id)); // leaves a "done" row in the history
    ASSERT_TRUE(test::waitUntil([this] { return other->isIdle(); }, 10s));

    controller->attachStore(userId);
    Store &store = *controller->store();
    workspace = new WorkspaceView(*controller, store, {}, {shortcuts.get(), nullptr, &motion}, &window);
    workspace->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The controller's Store attaches after the other device is done, so its load must bring both
    // tasks.
    ASSERT_TRUE(test::waitUntil([&store] { return store.hasLoaded() && store.tasks().size() == 2; }, 10s));

    // Before it is shown the screen is loading; showing computes once from what the Store holds, and the log's
    // arrival a second time.
    {
        // A child of the window, not of the workspace, so screen() cannot find it, and the block
        // destroys it before the real screen opens.
        AnalyticsView unshown(&store, {}, {}, &window);
        unshown.resize(window.size());
        picture(&unshown, QStringLiteral("loading"));
        EXPECT_TRUE(unshown.isLoading());
        EXPECT_EQ(unshown.emptyState()->headline()->text(), QStringLiteral("Loading\u2026"));
        // Grabbing pictures of it must not count as showing it, so nothing has been computed yet.
        EXPECT_EQ(unshown.computations(), 0);
    }
    // Read before showing, because the log may already have landed. In that case one computation
    // covers everything and the count below is 1 instead of 2.
    const bool hadLog = store.hasLoadedCompletionLog();
    controller->showAnalytics();
    AnalyticsView *view = screen();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitUntil([view] { return view->computations() >= 1; }, 5s));
    EXPECT_FALSE(view->isLoading());
    // Two tasks exist, but just the report is finished.
    EXPECT_EQ(view->analytics()->total, 1);
    ASSERT_TRUE(test::waitUntil([&store] { return store.hasLoadedCompletionLog(); }, 10s));
    test::drainEvents();
    // Events are drained first so that a computation set off by the log's arrival has run, and a
    // surplus one would be counted too.
    EXPECT_EQ(view->computations(), hadLog ? 1 : 2) << "one computation on showing, one when the log lands";

    // Another device finishes a task: the cards follow without reopening.
    const int before = view->computations();
    addElsewhere(QStringLiteral("Call the bank"), true);
    // The total goes from 1 to 2 once the change has travelled from the other device through the
    // service to this Store. The view's analytics are checked for null before they are read.
    ASSERT_TRUE(test::waitUntil([view] { return view->analytics() && view->analytics()->total == 2; }, 15s));
    EXPECT_GT(view->computations(), before);
    EXPECT_EQ(view->hero()->numberLabel()->text(), QStringLiteral("2"));

    picture(view, QStringLiteral("data"));

    // The keyboard reaches the back button, the heat map, the bars and the picked day's rows, each named.
    AnalyticsDayCard *day = view->dayCard();
    // Both tasks were finished today, so picking today gives two rows.
    day->grid()->setSelection(TimeContext::today());
    ASSERT_EQ(day->rows().size(), 2);
    test::drainEvents(); // the layout shows the new rows from the event loop
    view->backButton()->setFocus();
    QList<QWidget *> reached;
    // Tab moves on until focus lands on a widget already reached, which means the chain has
    // closed. The limit of 40 stops the loop if it does not.
    for (int i = 0; i < 40 && !reached.contains(QApplication::focusWidget()); ++i) {
        reached.append(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The heat map takes the focus on its canvas, the inner widget, so that is the one looked for.
    const QList<QWidget *> wantedWidgets{view->backButton(), day->grid()->canvas(), view->fortnightCard()->bars(),
                                         day->rows()[0], day->rows()[1]};
    for (QWidget *wanted : wantedWidgets) {
        SCOPED_TRACE(wanted->metaObject()->className());
        EXPECT_TRUE(reached.contains(wanted));
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(wanted);
        // Asserted because the name is read through this pointer next.
        ASSERT_NE(access, nullptr);
        EXPECT_FALSE(access->text(QAccessible::Name).isEmpty());
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->backButton())->role(), QAccessible::Button);
    // A row must be announced as a button, since clicking it opens a task.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(day->rows()[0])->role(), QAccessible::Button);
    picture(view, QStringLiteral("picked-day"));

    // Open the first task from the picked day's rows.
    CompletionRow *row = day->rows()[0]->completion().taskId == first.id ? day->rows()[0] : day->rows()[1];
    // The row was chosen by its task id, so the test does not depend on which of the two
    // completions is listed first.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(controller->editingTask(), first.id);
    EXPECT_TRUE(controller->showsAnalytics()) << "the screen stays under the opened task";
    controller->setEditingTask(std::nullopt);
    // The same pointer as before: the screen was kept, not rebuilt, which is how the picked day
    // survives.
    ASSERT_EQ(screen(), view);
    EXPECT_EQ(view->dayCard()->pickedDay(), TimeContext::today()) << "the screen keeps its state under the detail";

    // Closing and reopening starts without picks.
    view->backButton()->click();
    EXPECT_FALSE(controller->showsAnalytics());
    // The widget may outlive the click for a moment, so its removal is waited for. From here on
    // the old view pointer must not be used.
    ASSERT_TRUE(test::waitUntil([this] { return screen() == nullptr; }, 5s));
    controller->showAnalytics();
    // The day card is null until there are finished tasks to show, so finding the screen alone is
    // not enough to read its picks.
    ASSERT_TRUE(test::waitUntil([this] { return screen() != nullptr && screen()->dayCard() != nullptr; }, 5s));
    EXPECT_FALSE(screen()->dayCard()->pickedDay().has_value());
    EXPECT_FALSE(screen()->fortnightCard()->pickedBar().has_value());
}

// Nothing is added on either device, so the Store loads empty and the screen has to tell "nothing
// finished" from "still loading".
TEST_F(AnalyticsScreenService, NoFinishedTaskShowsTheEmptyStateEvenAfterTheLog)
{
    controller->attachStore(userId);
    Store &store = *controller->store();
    workspace = new WorkspaceView(*controller, store, {}, {shortcuts.get(), nullptr, &motion}, &window);
    workspace->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::waitUntil([&store] { return store.hasLoaded(); }, 10s));
    controller->showAnalytics();
    AnalyticsView *view = screen();
    ASSERT_NE(view, nullptr);
    // Waits for the log as well, because it sets off a computation of its own, which must end in
    // the empty state too.
    ASSERT_TRUE(test::waitUntil([&store] { return store.hasLoadedCompletionLog(); }, 10s));
    test::drainEvents();
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->dayCard(), nullptr) << "no cards without a finished task";
    // The same widget shows "Loading…" earlier on, so its text is what tells the two states apart.
    EXPECT_EQ(view->emptyState()->headline()->text(), QStringLiteral("Nothing finished yet"));
    // isVisible() is true just when every parent is shown too, so this relies on the window having
    // been shown above.
    EXPECT_TRUE(view->emptyState()->explanation()->isVisible());
    picture(view, QStringLiteral("empty"));
}

} // namespace
} // namespace tandro

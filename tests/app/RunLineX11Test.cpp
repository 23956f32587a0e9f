// The run line of the task detail in the app's own panel on a real X server (Xvfb, no window manager), signed in to
// the local service: a task handed to a Mac route that no Mac listens for shows its queued run under the title; a
// real click (xdotool, through XTest) opens the run's timeline above it, Esc closes it, and a real click on
// "Cancel run" in it cancels the dispatch in the service, which the line then shows.
#include "SignedInPanelX11.h"
#include "XvfbChild.h"
#include "detail/DelegationRunStatus.h"
#include "detail/DelegationRunTimeline.h"
#include "detail/DetailPopover.h"
#include "detail/DetailView.h"
#include "detail/RunStatusSection.h"
#include "model/delegation/RouteDraft.h"
#include "platform/SiteLinks.h"
#include "store/StoreTestSeam.h"

#include <QDir>
#include <QPointer>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char RunLineChildVariable[] = "TANDRO_RUN_LINE_X11_CHILD";

bool isRunLineChild()
{
    return qEnvironmentVariableIsSet(RunLineChildVariable);
}

TEST(RunLineX11, UnderXvfb)
{
    if (isRunLineChild()) {
        GTEST_SKIP() << "this is the child; its cases are RunLineX11Child";
    }
    test::runChildUnderXvfb(RunLineChildVariable, QStringLiteral("RunLineX11Child.*"), QStringLiteral("1280x800x24"));
}

class RunLineX11Child : public test::SignedInPanelX11
{
protected:
    RunLineX11Child()
        : SignedInPanelX11(RunLineChildVariable)
    {}

    DetailView *detail() const
    {
        WorkspaceView *shown = workspace();
        return shown != nullptr ? qobject_cast<DetailView *>(shown->detailLayer()) : nullptr;
    }

    // A real click at the centre of `widget`.
    void clickOn(QWidget *widget)
    {
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        keys({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        keys({QStringLiteral("click"), QStringLiteral("1")});
    }
};

TEST_F(RunLineX11Child, ClickOpensTheTimelineEscClosesItAndCancelRunCancels)
{
    signUpToTheList();
    ASSERT_FALSE(HasFatalFailure());
    Store *store = controller->store();
    StoreTestSeam(*store).setAgentAPIURL(SiteLinks::appendingPath(backend->url(), QStringLiteral("api/agent")));

    keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Fix the parser")});
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([store] { return store->tasks().size() == 1; }, 5s));
    const QUuid id = store->tasks().first().id;
    ASSERT_TRUE(test::waitUntil([store] { return store->isIdle(); }, 10s)) << "the task is written";

    // A Mac route no Mac listens for, and the task handed to it: its dispatch waits, queued.
    RouteDraft draft;
    draft.name = QStringLiteral("Parser fixer");
    draft.kind = Webhook::Kind::mac;
    const Webhook route = test::run(store->createWebhook(draft), 10s);
    test::run(store->delegateTask(*store->task(id), route, QStringLiteral("Keep it small"), {}), 10s);
    ASSERT_TRUE(test::waitUntil([store, &id] { return store->latestRun(id).has_value(); }, 10s));

    ASSERT_TRUE(test::waitUntil(
        [this, &id] { return controller->selectedTask() && controller->selectedTask()->id == id; }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([this, &id] { return controller->editingTask() == id && detail() != nullptr; }, 5s));
    // Held as the detail may go under them: a key that lands on the panel rather than the popover closes it.
    const QPointer<RunStatusSection> section = detail()->findChild<RunStatusSection *>();
    ASSERT_NE(section, nullptr);
    const QPointer<DelegationRunStatus> line = section->runButton();
    ASSERT_TRUE(test::waitUntil([line] { return line && line->isVisible(); }, 5s))
        << "the run line shows under the title";
    EXPECT_EQ(line->look().sentence, QStringLiteral("Waiting for your Mac \u2014 it isn't listening"));
    EXPECT_TRUE(panel().grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("run-line-in-the-panel.png"))));

    // A real click opens the timeline above the line; Esc closes it.
    clickOn(line);
    ASSERT_TRUE(test::waitUntil(
        [section] { return section && section->popover() != nullptr && section->popover()->isVisible(); }, 5s));
    const QPointer<DetailPopover> popover = section->popover();
    // Above the line where the screen has room, else below it; never over it.
    const QRect lineOnScreen(line->mapToGlobal(QPoint(0, 0)), line->size());
    if (lineOnScreen.top() - 6 >= popover->height()) {
        EXPECT_LT(popover->geometry().bottom(), lineOnScreen.top()) << "the popover stands above";
    } else {
        EXPECT_GT(popover->geometry().top(), lineOnScreen.bottom()) << "no room above: below";
    }
    EXPECT_TRUE(popover->grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("run-timeline-in-the-panel.png"))));
    keys({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([popover] { return popover == nullptr || !popover->isVisible(); }, 5s))
        << "Esc closes it";
    ASSERT_EQ(controller->editingTask(), id) << "and only it: the detail stays";
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(test::waitUntil([section] { return section->popover() == nullptr; }, 5s));

    // Opened again, a real click on "Cancel run" cancels the dispatch in the service.
    clickOn(line);
    ASSERT_TRUE(test::waitUntil(
        [section] { return section && section->popover() != nullptr && section->popover()->isVisible(); }, 5s));
    RunActionButton *cancel = section->timeline()->button(QStringLiteral("Cancel run"));
    ASSERT_NE(cancel, nullptr);
    clickOn(cancel);
    ASSERT_TRUE(
        test::waitUntil([store, &id] { return store->latestRun(id)->status == DelegationRun::Status::canceled; }, 5s));
    ASSERT_TRUE(test::waitUntil([store] { return store->isIdle(); }, 10s)) << "the cancel is written";
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    test::run(store->loadRuns(), 10s);
    EXPECT_EQ(store->latestRun(id)->status, DelegationRun::Status::canceled) << "as the service holds it";
    EXPECT_EQ(store->latestRun(id)->error, QStringLiteral("Canceled before a Mac took it."));
}

} // namespace
} // namespace tandro

// The analytics screen in the app's own panel on a real X server (Xvfb, no window manager), signed in to the local
// service: opened from the View menu, a day picked with a real click on its square, a finished task opened from the
// day's list, Esc back to the screen and Esc again back to the list.
#include "SignedInPanelX11.h"
#include "XvfbChild.h"
#include "analytics/AnalyticsCards.h"
#include "analytics/AnalyticsView.h"
#include "analytics/ContributionGrid.h"
#include "app/AppCommands.h"
#include "app/AppShell.h"
#include "platform/TimeContext.h"

#include <QDir>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char AnalyticsChildVariable[] = "TANDRO_ANALYTICS_X11_CHILD";

bool isAnalyticsChild()
{
    return qEnvironmentVariableIsSet(AnalyticsChildVariable);
}

TEST(AnalyticsX11, UnderXvfb)
{
    if (isAnalyticsChild()) {
        GTEST_SKIP() << "this is the child; its cases are AnalyticsX11Child";
    }
    test::runChildUnderXvfb(AnalyticsChildVariable, QStringLiteral("AnalyticsX11Child.*"),
                            QStringLiteral("1280x800x24"));
}

class AnalyticsX11Child : public test::SignedInPanelX11
{
protected:
    AnalyticsX11Child()
        : SignedInPanelX11(AnalyticsChildVariable)
    {}

    AnalyticsView *screen() const
    {
        WorkspaceView *shown = workspace();
        return shown != nullptr ? shown->findChild<AnalyticsView *>() : nullptr;
    }

    // A real click at the centre of `area` inside `widget`.
    void click(QWidget *widget, const QRectF &area)
    {
        const QPoint at = widget->mapToGlobal(area.center().toPoint());
        keys({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        keys({QStringLiteral("click"), QStringLiteral("1")});
    }
};

TEST_F(AnalyticsX11Child, MenuPickADayOpenATaskEscTwice)
{
    signUpToTheList();
    ASSERT_FALSE(HasFatalFailure());
    Store &store = *controller->store();

    // A finished task to find on the screen.
    keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Buy milk")});
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([&store] { return store.tasks().size() == 1; }, 5s));
    const TaskItem task = store.tasks().first();
    store.setStatus(TaskStatus::done, task);
    ASSERT_TRUE(test::waitUntil([&store] { return store.isIdle(); }, 10s));

    // Open it from the View menu.
    QAction *analytics = shell->commands()->action(MenuCommand::analytics);
    ASSERT_TRUE(analytics->isEnabled());
    analytics->trigger();
    ASSERT_TRUE(test::waitUntil([this] { return screen() != nullptr && screen()->hasData(); }, 10s));
    // The finished-task log lands after the screen shows and may change what the picked day lists.
    ASSERT_TRUE(test::waitUntil([&store] { return store.hasLoadedCompletionLog(); }, 10s));
    const QPointer<AnalyticsView> view = screen(); // the Escapes below could take it away
    ASSERT_TRUE(test::waitUntil([view] { return view->dayCard()->isVisible(); }, 5s));
    // The screen slides in from the right: a square's place on screen holds once it is in.
    ASSERT_TRUE(test::waitUntil([view] { return view->graphicsEffect() == nullptr && view->pos() == QPoint(); }, 5s));

    // Pick today with a real click on its square.
    ContributionGridCanvas *canvas = view->dayCard()->grid()->canvas();
    const QDate today = TimeContext::today();
    std::optional<QRectF> square;
    for (const ContributionGridLayout::Square &each : canvas->layout().squares) {
        if (each.date == today) {
            square = each.rect;
        }
    }
    ASSERT_TRUE(square.has_value());
    // Bring the square into view first, as a person would scroll to it.
    view->scrollArea()->ensureWidgetVisible(view->dayCard()->grid());
    view->dayCard()->grid()->scrollArea()->ensureVisible(qRound(square->center().x()), qRound(square->center().y()));
    test::drainEvents();
    click(canvas, *square);
    ASSERT_TRUE(test::waitUntil([canvas, today] { return canvas->selection() == today; }, 5s));
    ASSERT_TRUE(test::waitUntil([view] { return view->dayCard()->rows().size() == 1; }, 5s));
    AnalyticsDayCard *day = view->dayCard();
    ASSERT_TRUE(test::waitUntil([day] { return day->rows().first()->isVisible(); }, 5s));

    // Open the task from its row.
    CompletionRow *row = day->rows().first();
    view->scrollArea()->ensureWidgetVisible(row);
    test::drainEvents();
    click(row, QRectF(row->rect()));
    ASSERT_TRUE(test::waitUntil([this, &task] { return controller->editingTask() == task.id; }, 5s));
    EXPECT_TRUE(controller->showsAnalytics());
    // The task's pane draws on the panel's glass: the screen steps aside under it rather than showing through.
    EXPECT_FALSE(view->isVisible());
    // The picture once the task's card has faded in.
    EXPECT_TRUE(test::waitUntil(
        [this] {
            const QList<QWidget *> layers = workspace()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            return std::none_of(layers.cbegin(), layers.cend(),
                                [](const QWidget *layer) { return layer->graphicsEffect() != nullptr; });
        },
        5s));
    EXPECT_TRUE(panel().grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("analytics-task-in-the-panel.png"))));

    // Esc closes the task and leaves the screen; Esc again closes the screen.
    keys({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([this] { return !controller->editingTask().has_value(); }, 5s));
    EXPECT_TRUE(controller->showsAnalytics());
    ASSERT_EQ(screen(), view) << "the screen kept its state under the task";
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->dayCard()->pickedDay(), today);
    keys({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([this] { return !controller->showsAnalytics(); }, 5s));
    EXPECT_TRUE(test::waitUntil([this] { return workspace()->column()->isVisible(); }, 5s));
}

} // namespace
} // namespace tandro

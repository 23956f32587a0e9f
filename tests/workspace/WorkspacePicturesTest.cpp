// Pictures of the list screen as a person sees it, saved into the build folder in light and dark: a grouped list
// with dependency chains, marks and badges; a search with its create row; the empty states. Each also checks the
// layout by geometry: every row's elements inside the row, none overlapping, titles whole where there is room.
#include "WorkspaceScreen.h"
#include "ui/SoftButtonStyle.h"
#include "ui/Spinner.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::numberedProject;
using test::numberedTask;
using test::taskNumber;

struct Scheme
{
    const char *name;
    QPalette palette;
};

// The bool parameter is the scheme: true paints dark, false light. Each test body runs once per
// value, on a fresh window and controller from the WorkspaceScreen fixture.
class WorkspacePictures : public test::WorkspaceScreen, public ::testing::WithParamInterface<bool>
{
protected:
    bool dark() const { return GetParam(); }
    // The suffix keeps the two runs of a test from overwriting each other's picture:
    // "workspace-search" becomes "workspace-search-light" and "workspace-search-dark".
    QString named(const char *picture) const
    {
        return QString::fromLatin1(picture) + (dark() ? QStringLiteral("-dark") : QStringLiteral("-light"));
    }
    // Called before attach() and open(), so the workspace is built under the right colours; the
    // fixture's constructor has already given the window the light palette, which this replaces.
    void paintIn()
    {
        window.setPalette(dark() ? darkPalette() : lightPalette());
        QApplication::setPalette(window.palette());
    }
    // The application palette outlives the fixture, so a dark run has to put the light one back or
    // later tests in this process would start dark.
    void TearDown() override { QApplication::setPalette(lightPalette()); }

    // A working week: chains, priorities, projects, due days, reminders and an agent's draft.
    void fillWeek()
    {
        // Starts from numberedTask, so id, position and creation time follow from n; the edit runs
        // last and can override anything set before it.
        const auto task = [](int n, const char *title, TaskStatus status,
                             const std::function<void(TaskItem &)> &edit = {}) {
            TaskItem item = numberedTask(n, status);
            item.title = QString::fromUtf8(title);
            // An omitted edit is an empty std::function, and calling that would throw.
            if (edit) {
                edit(item);
            }
            return item;
        };
        const QUuid website = test::projectNumber(1);
        const QUuid home = test::projectNumber(2);
        // Dates are read against the fixture's pinned now, Monday 10 March 2025, 11:00 in New
        // York: task 1 is due today, task 3 was due three days ago, task 7 is due tomorrow. Chains
        // are switched on in the settings, which the nesting checks rely on.
        attach({.tasks =
                    {
                        task(1, "Ship the pricing page", TaskStatus::doing,
                             [&](TaskItem &t) {
                                 t.priority = TaskPriority::high;
                                 t.projectId = website;
                                 t.dueDate = QStringLiteral("2025-03-10");
                             }),
                        task(2, "Review the onboarding copy with the whole team before Friday's launch",
                             TaskStatus::doing, [&](TaskItem &t) { t.projectId = website; }),
                        task(3, "Book the venue", TaskStatus::todo,
                             [&](TaskItem &t) {
                                 t.priority = TaskPriority::medium;
                                 t.projectId = home;
                                 t.dueDate = QStringLiteral("2025-03-07");
                                 // 21:00 UTC is 17:00 in New York, later on the pinned day.
                                 t.remindAt = test::utc("2025-03-10T21:00:00Z");
                             }),
                        task(4, "Send invitations", TaskStatus::todo,
                             [&](TaskItem &t) {
                                 t.blockedBy = taskNumber(3);
                                 t.projectId = home;
                             }),
                        task(5, "Order the cake", TaskStatus::todo,
                             [&](TaskItem &t) {
                                 t.blockedBy = taskNumber(3);
                                 t.projectId = home;
                                 t.dueDate = QStringLiteral("2025-03-12");
                             }),
                        task(6, "Confirm the headcount", TaskStatus::todo,
                             [&](TaskItem &t) {
                                 // Blocked by a task that is itself blocked by task 3, which makes
                                 // this the second level of the chain; tasks 4 and 5 are both on
                                 // the first.
                                 t.blockedBy = taskNumber(4);
                                 t.reminderKind = ReminderKind::alarm;
                                 t.remindAt = test::utc("2025-03-11T13:30:00Z");
                             }),
                        task(7, "Water the plants", TaskStatus::todo,
                             [&](TaskItem &t) {
                                 t.recurrence = Recurrence::weekly;
                                 t.priority = TaskPriority::low;
                                 t.dueDate = QStringLiteral("2025-03-11");
                             }),
                        task(8, "Fix the flaky login test", TaskStatus::draft,
                             [&](TaskItem &t) {
                                 t.createdBy = QStringLiteral("agent");
                                 t.agentLabel = QStringLiteral("Claude Code");
                                 t.projectId = website;
                             }),
                        task(9, "Try the <b>new</b> editor", TaskStatus::draft),
                    },
                .projects = {numberedProject(1, QStringLiteral("Website"), QStringLiteral("blue")),
                             numberedProject(2, QStringLiteral("Party"), QStringLiteral("orange"))},
                .settings = test::settingsWith(true, true)});
    }

    // Every task row's elements lie inside the row and do not overlap; titles that fit are whole.
    void checkRows()
    {
        // Asks the row delegate for the geometry of each visible task row instead of inspecting
        // pixels, so it works the same in both schemes. Call it after drainEvents(), once the list
        // is laid out.
        const TaskListModel &model = list().listModel();
        int checked = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            // Headers and the create row carry no task to measure.
            if (!model.row(row).isTask()) {
                continue;
            }
            const QRect rect = list().rowRect(row);
            // Rows scrolled out or cut by the viewport's edge are left out, so only rows wholly in
            // view are checked.
            if (!list().viewport()->rect().contains(rect)) {
                continue;
            }
            // Names the task in every failure below, until this pass of the loop ends.
            SCOPED_TRACE(model.row(row).taskItem().title.toStdString());
            const TaskRowGeometry place = list().rowDelegate().geometry(model.index(row), QRectF(rect));
            EXPECT_TRUE(QRectF(list().viewport()->rect()).contains(place.fill));
            // The status control and the title are in every row; the other parts are optional and
            // join the list only when the row has them, so the indexes printed on failure count
            // the parts present.
            QList<QRectF> parts{place.statusControl, place.title};
            for (const std::optional<QRectF> &part :
                 {place.chainGuide, place.priority, place.agentMark, place.blocked, place.repeat, place.reminder,
                  place.project, place.due, place.accept}) {
                if (part) {
                    parts.append(*part);
                }
            }
            for (qsizetype i = 0; i < parts.size(); ++i) {
                // Half a pixel of slack on each side: with a fill starting at x = 8, a part may
                // start at 7.5.
                EXPECT_TRUE(place.fill.adjusted(-0.5, -0.5, 0.5, 0.5).contains(parts[i])) << i;
                // Starting at i + 1 compares each pair once and no part with itself. Parts that
                // merely touch do not count as intersecting.
                for (qsizetype j = i + 1; j < parts.size(); ++j) {
                    EXPECT_FALSE(parts[i].intersects(parts[j])) << i << " and " << j;
                }
            }
            const QString &title = model.row(row).taskItem().title;
            // Task 2's title has 69 characters and may be shortened; the others are well under 40
            // and must appear unchanged, including the literal angle brackets in task 9's.
            if (title.size() < 40) {
                EXPECT_EQ(place.titleText, title);
            }
            ++checked;
        }
        // Without this, a list with no task row in view would pass having checked nothing.
        EXPECT_GT(checked, 0);
    }
};

TEST_P(WorkspacePictures, AGroupedListWithChains)
{
    paintIn();
    fillWeek();
    open();
    controller.selectRow(test::idOf(3));
    test::drainEvents();
    checkRows();
    const QStringList ids = shownIds();
    EXPECT_EQ(ids.indexOf(test::idOf(4)), ids.indexOf(test::idOf(3)) + 1); // nested under its blocker
    // With task 3 at index k, task 4 is at k + 1 and task 6 at k + 2, so a blocked task's own
    // dependants follow it directly and task 5, also blocked by 3, cannot come between them.
    EXPECT_EQ(ids.indexOf(test::idOf(6)), ids.indexOf(test::idOf(4)) + 1);
    // Task 6 is two blockers deep (6 to 4 to 3), and its guide has two entries.
    EXPECT_EQ(list().listModel().look(list().listModel().indexOfId(test::idOf(6))).chainGuide->guides.size(), 2);
    savePicture(named("workspace-grouped"));
}

TEST_P(WorkspacePictures, ASearchWithItsCreateRow)
{
    paintIn();
    fillWeek();
    open();
    // Eight of the nine titles contain "the"; only "Send invitations" does not. The keys pass
    // through the panel's routing before they reach the field.
    QTest::keyClicks(&field(), QStringLiteral("the"));
    test::drainEvents();
    // The clear button is revealed gradually, so the geometry and the picture wait until it is
    // fully out.
    ASSERT_TRUE(test::waitUntil([this] { return workspace->clearButton()->revealProgress() == 1; }, 2s));
    EXPECT_EQ(list().listModel().row(0).id(), QStringLiteral("create-row"));
    EXPECT_TRUE(list().isRowSelected(0));
    checkRows();
    savePicture(named("workspace-search"));
}

TEST_P(WorkspacePictures, TheEmptyStates)
{
    paintIn();
    attach();
    open();
    // Checked and saved before the test clock moves, while the Store has not finished loading.
    EXPECT_TRUE(list().spinner()->isVisible());
    savePicture(named("workspace-loading"));
    // Nothing else in this test advances the clock, so each poll moves it on by 100 ms until the
    // Store counts as loaded, even though no service answers.
    ASSERT_TRUE(test::waitUntil([this] {
        clock.advance(100ms);
        return store().hasLoaded();
    }));
    test::drainEvents();
    EXPECT_EQ(list().emptyTitle()->text(), QStringLiteral("All clear"));
    // The texts sit in the middle of the list and are not cut.
    const QRect title = list().emptyTitle()->geometry().translated(list().emptyTitle()->parentWidget()->pos());
    EXPECT_TRUE(list().viewport()->rect().contains(title));
    // A label narrower than its size hint would cut its text.
    EXPECT_GE(title.width(), list().emptyTitle()->sizeHint().width());
    savePicture(named("workspace-all-clear"));
    // The Store is still empty; only the filter changes, and with it the wording of the empty
    // state.
    controller.applySelection({SidebarItem::all(), TaskFilter::backlog()});
    test::drainEvents();
    EXPECT_EQ(list().emptyTitle()->text(), QStringLiteral("Nothing here"));
    savePicture(named("workspace-nothing-here"));
}

// The generator turns the parameter into a readable test name, such as
// Schemes/WorkspacePictures.TheEmptyStates/Dark. Names must be unique within the suite and may not
// contain spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Schemes, WorkspacePictures, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Dark") : std::string("Light");
                         });

} // namespace
} // namespace tandro

// The projects list over a real Store against the local service: open counts as another device changes tasks.
#include "palette/PaletteFixture.h"

#include "model/Activity.h"
#include "workspace/TwoDevices.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Checks the open count the palette shows beside a project while a second device edits that
// project's tasks. The other Store writes and is left to settle, then the panel refreshes, and
// only then are the rows built. That order is needed because the panel learns of the edits by
// reading the server again.
class PaletteService : public test::TwoDevices
{
protected:
    // Gives each task a new id, so the same task can be inserted by one Store and later changed
    // through the copy kept in the test.
    TaskItem taskIn(const QUuid &projectId, const QString &title, TaskStatus status)
    {
        TaskItem task;
        task.id = QUuid::createUuid();
        task.userId = userId;
        task.projectId = projectId;
        task.title = title;
        task.status = status;
        task.createdBy = QStringLiteral("user");
        task.createdAt = TimeContext::now();
        task.updatedAt = task.createdAt;
        return task;
    }
    // Waits for the Store's writes to finish; a refresh of the panel before that could miss them.
    void settle(Store &store)
    {
        ASSERT_TRUE(test::waitUntil([&store] { return store.isIdle(); }, 10s));
    }
};

TEST_F(PaletteService, OpenCountsFollowAnotherDevice)
{
    test::run(other->refresh(true), 10s);
    const QUuid home = other->createProject(QStringLiteral("Home"), ProjectColor::green);
    QList<TaskItem> tasks;
    // Six tasks, of which the two in doing count as open; the backlog one and the three done ones
    // do not.
    for (const auto &[title, status] : {std::pair{"Paint", TaskStatus::doing}, std::pair{"Sand", TaskStatus::doing},
                                        std::pair{"Tiles", TaskStatus::backlog}, std::pair{"Door", TaskStatus::done},
                                        std::pair{"Lamp", TaskStatus::done}, std::pair{"Rug", TaskStatus::done}}) {
        tasks.append(taskIn(home, QString::fromUtf8(title), status));
        other->insertTask(tasks.last(), {}, Activity::Action::created);
    }
    settle(*other);
    ASSERT_EQ(other->errorMessage(), std::nullopt);

    controller->attachStore(userId);
    Store &panel = *controller->store();
    test::run(panel.refresh(true), 10s);
    test::RecordingActions actions;
    const PaletteMode projects = PaletteMode::of(PaletteMode::Kind::projects);
    EXPECT_EQ(test::describe(PaletteLists(panel, *controller, actions).items(projects, QString())),
              (QStringList{"All Tasks | - | tray.full", "Home | 2 open | folder | dot green"}));

    // Another device takes a task out of the backlog; the count moves once the panel reads the tasks again.
    other->setStatus(TaskStatus::todo, tasks[2]);
    settle(*other);
    test::run(panel.refresh(true), 10s);
    EXPECT_EQ(PaletteLists(panel, *controller, actions).items(projects, QStringLiteral("home")).first().subtitle,
              QStringLiteral("3 open"));
    // Building the lists must not run an action by itself.
    EXPECT_TRUE(actions.calls.isEmpty());
}

} // namespace
} // namespace tandro

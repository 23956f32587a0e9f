// How long the palette's lists take per keystroke over the seeded 10,000-task account: the actions list of one
// task built and filtered, the blocker list of one task filtered by a three-letter query (the Store's ranking memo
// warm, and empty by switching between two tasks), and the projects list with 300 projects. Each figure reports its
// 95th percentile in microseconds.
#include "workspace/OfflinePanel.h"

#include "palette/PaletteActions.h"
#include "palette/PaletteLists.h"
#include "store/StoreTestSeam.h"
#include "support/Percentile.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace tandro;
using Kind = PaletteMode::Kind;

// Rows are built, never run.
class NoActions final : public PaletteActions
{
public:
    void showMode(const PaletteMode &) override {}
    void openComposer(const QUuid &, const std::optional<QDateTime> &) override {}
    void setStatus(const TaskItem &, TaskStatus) override {}
    void completeWithNote() override {}
    void setProject(const TaskItem &, const std::optional<QUuid> &) override {}
    void setBlockedBy(const TaskItem &, const std::optional<QUuid> &) override {}
    void deleteTask(const TaskItem &) override {}
    void deleteOpenTask(const TaskItem &) override {}
    void copyTaskPrompt(const TaskItem &) override {}
    void completeSelection(bool) override {}
    void moveSelection(TaskStatus) override {}
    void copyToPrompt() override {}
    void setProjectOfSelection(const std::optional<QUuid> &) override {}
    void deleteSelection() override {}
    void setPriority(const std::optional<TaskPriority> &) override {}
    void setRecurrence(const std::optional<Recurrence> &) override {}
    void setReminder(const QDateTime &) override {}
    void setUrgency(bool) override {}
    void clearReminder() override {}
    void setDueDate(const std::optional<QDateTime> &) override {}
    void goToProject(const std::optional<QUuid> &) override {}
    void createProject(const QString &, ProjectColor) override {}
    void renameProject(const Project &, const QString &) override {}
    void recolourProject(const Project &, ProjectColor) override {}
    void deleteProject(const Project &) override {}
    void sendNow(const TaskItem &, const Webhook &, const std::optional<QString> &) override {}
    void scheduleSend(const TaskItem &, const Webhook &, const std::optional<QString> &, const QDateTime &) override {}
    void showAnalytics() override {}
    void refresh() override {}
    void openSettings() override {}
    void checkForUpdates() override {}
};

struct Panel : bench::OfflinePanel
{
    Panel()
    {
        seed(bench::accountTasks());
        QList<Project> projects;
        for (int n = 0; n < 300; ++n) {
            Project project;
            project.id = bench::numbered(2, n);
            project.userId = bench::UserId;
            project.name = QStringLiteral("Project %1").arg(n);
            project.color = toWire(static_cast<ProjectColor>(n % 10));
            project.position = n;
            projects.append(project);
        }
        StoreTestSeam(store()).setProjects(projects);
        controller->setSelectedIndex(5);
    }
    NoActions actions;
};

Panel &panel()
{
    static Panel shared;
    return shared;
}

// Times `step` once per iteration and reports the 95th percentile.
template <typename Step>
void sample(benchmark::State &state, Step step)
{
    std::vector<double> micros;
    QElapsedTimer timer;
    int round = 0;
    for (auto _ : state) {
        timer.start();
        benchmark::DoNotOptimize(step(round++));
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    state.counters["p95_us"] = bench::percentile(micros, 0.95);
}

// One keystroke of "set priority" typed into the actions list of the selected task.
void BM_ActionsKeystroke(benchmark::State &state)
{
    Panel &p = panel();
    const PaletteLists lists(p.store(), *p.controller, p.actions);
    const QString typed = QStringLiteral("set priority");
    sample(state, [&](int round) {
        return lists.items(PaletteMode::of(Kind::actions), typed.left(round % typed.size() + 1)).size();
    });
}
BENCHMARK(BM_ActionsKeystroke)->Unit(benchmark::kMicrosecond);

// The blocker list of one task filtered by "rev", its ranking memo warm.
void BM_BlockedByWarm(benchmark::State &state)
{
    Panel &p = panel();
    const PaletteLists lists(p.store(), *p.controller, p.actions);
    const PaletteMode mode = PaletteMode::of(Kind::blockedBy);
    lists.items(mode, QStringLiteral("rev"));
    std::size_t candidates = 0;
    sample(state, [&](int) {
        candidates = lists.items(mode, QStringLiteral("rev")).size();
        return candidates;
    });
    state.counters["kept"] = double(candidates);
}
BENCHMARK(BM_BlockedByWarm)->Unit(benchmark::kMicrosecond);

// The same with the ranking memo empty: the cursor moves between two tasks, so every list ranks afresh. Budget:
// 20 ms.
void BM_BlockedByCold(benchmark::State &state)
{
    Panel &p = panel();
    const PaletteLists lists(p.store(), *p.controller, p.actions);
    const PaletteMode mode = PaletteMode::of(Kind::blockedBy);
    sample(state, [&](int round) {
        state.PauseTiming();
        p.controller->setSelectedIndex(5 + round % 2);
        state.ResumeTiming();
        return lists.items(mode, QStringLiteral("rev")).size();
    });
    p.controller->setSelectedIndex(5);
}
BENCHMARK(BM_BlockedByCold)->Unit(benchmark::kMillisecond)->Iterations(200);

// The projects list of 300 projects with their open counts (the Store's count memo warm).
void BM_Projects(benchmark::State &state)
{
    Panel &p = panel();
    const PaletteLists lists(p.store(), *p.controller, p.actions);
    const PaletteMode mode = PaletteMode::of(Kind::projects);
    lists.items(mode, QString());
    sample(state, [&](int) { return lists.items(mode, QString()).size(); });
}
BENCHMARK(BM_Projects)->Unit(benchmark::kMicrosecond);

} // namespace

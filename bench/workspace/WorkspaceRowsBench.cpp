// How long the main panel's controller takes over the seeded 10,000-task account: reading the rows when nothing
// changed (the memo answers), the grouped All list rebuilt after one task changed elsewhere, a search keystroke that
// lists the matches under the create row (with its 95th percentile), and adding a task from the typed text.
#include "workspace/OfflinePanel.h"

#include "platform/Async.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace tandro;

// The account's Store attached to a controller whose Stores write to no service.
struct Panel : bench::OfflinePanel
{
    Panel() { seed(bench::accountTasks()); }
};

Panel &panel()
{
    static Panel shared;
    return shared;
}

double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    return samples.at(std::min(samples.size() - 1, size_t(double(samples.size()) * fraction)));
}

// The grouped All list at an unchanged key: the memo's key is built and compared, nothing is rebuilt.
void BM_SnapshotAtAnUnchangedKey(benchmark::State &state)
{
    WorkspaceController &controller = *panel().controller;
    controller.setSearchText(QString());
    const std::shared_ptr<const RowSnapshot> first = controller.currentSnapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.currentSnapshot());
    }
    if (controller.currentSnapshot() != first) {
        state.SkipWithError("the rows were rebuilt");
    }
    state.counters["rows"] = double(first->rows.size());
}
BENCHMARK(BM_SnapshotAtAnUnchangedKey)->Unit(benchmark::kMicrosecond);

// One task changed elsewhere (the realtime feed's one-row merge, untimed), then the grouped All list's rows: five
// status lists from the Store's caches and their chain layout.
void BM_GroupedRebuildAfterOneTaskChange(benchmark::State &state)
{
    WorkspaceController &controller = *panel().controller;
    Store &store = *controller.store();
    controller.setSearchText(QString());
    controller.currentSnapshot();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TaskItem changed = store.tasks().at((round * 97) % store.tasks().size());
        changed.title = QStringLiteral("renamed %1").arg(round++);
        changed.position += 0.5;
        changed.updatedAt = changed.updatedAt.addSecs(1);
        store.enqueueIncoming(RowEvent<TaskItem>::upsert(std::move(changed)));
        store.flushIncoming();
        state.ResumeTiming();
        benchmark::DoNotOptimize(controller.currentSnapshot());
    }
    state.counters["rows"] = double(controller.currentSnapshot()->rows.size());
}
BENCHMARK(BM_GroupedRebuildAfterOneTaskChange)->Unit(benchmark::kMillisecond);

// A keystroke in the search field and the rows read after it: search results under the create row. Each keystroke
// is timed alone so the 95th percentile can be reported; the first letter searches every task.
void BM_SearchKeystroke(benchmark::State &state)
{
    WorkspaceController &controller = *panel().controller;
    // "review update" typed from an empty field with two letters taken back on the way, then the field emptied.
    QStringList typed;
    const QString words = QStringLiteral("review update");
    for (qsizetype length = 1; length <= words.size(); ++length) {
        typed.append(words.left(length));
        if (length == 9) {
            typed.append(words.left(8));
            typed.append(words.left(7));
            typed.append(words.left(8));
        }
    }
    std::vector<double> samples;
    std::vector<double> firstLetters; // each a search of every task
    std::vector<double> later;        // each narrowing results already found
    qsizetype shown = 0;
    int round = 0;
    for (auto _ : state) {
        const bool first = round % typed.size() == 0;
        if (first) {
            state.PauseTiming();
            controller.setSearchText(QString());
            controller.currentSnapshot();
            state.ResumeTiming();
        }
        QElapsedTimer timer;
        timer.start();
        controller.setSearchText(typed.at(round++ % typed.size()));
        const std::shared_ptr<const RowSnapshot> snapshot = controller.currentSnapshot();
        const qint64 elapsed = timer.nsecsElapsed();
        state.SetIterationTime(double(elapsed) / 1e9);
        samples.push_back(double(elapsed) / 1e6);
        (first ? firstLetters : later).push_back(double(elapsed) / 1e6);
        shown += snapshot->rows.size();
    }
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["first_letter_ms"] = percentile(firstLetters, 0.5);
    state.counters["later_p95_ms"] = percentile(later, 0.95);
    state.counters["rows"] = double(shown) / double(samples.size());
    controller.setSearchText(QString());
}
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);

// Adding a typed task to the All list: the task shown at once, its write queued and the undo step recorded.
void BM_AddTask(benchmark::State &state)
{
    WorkspaceController &controller = *panel().controller;
    controller.setSearchText(QString());
    int round = 0;
    for (auto _ : state) {
        controller.addTask(QStringLiteral("Typed task %1").arg(round++));
    }
    state.counters["tasks"] = double(controller.store()->tasks().size());
}
BENCHMARK(BM_AddTask)->Unit(benchmark::kMicrosecond);

} // namespace

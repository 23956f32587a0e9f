// How long the palette's "High" or "Low" takes over 1,000 selected rows of the seeded 10,000-task account: one batch
// edit as one undo step, the selection read again after it. Reports the 95th percentile in milliseconds.
#include "workspace/OfflinePanel.h"

#include "palette/StorePaletteActions.h"
#include "support/Percentile.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace tandro;

// Budget: 30 ms.
void BM_BatchPriorityOf1000(benchmark::State &state)
{
    bench::OfflinePanel panel;
    // The app's clock: the test clock's linear search of its waiting wake-ups, one per task written, would be timed
    // instead of the change.
    panel.controller =
        std::make_unique<WorkspaceController>(StoreOptions{panel.data.path(), nullptr, panel.client.get()});
    panel.controller->attachStore(bench::UserId);
    panel.seed(bench::accountTasks());
    panel.controller->setSelectedIndex(0);
    panel.controller->extendSelectionBy(999);
    const qsizetype selected = panel.controller->selectedRows().size();
    StorePaletteActions actions(*panel.controller, {}, {});

    std::vector<double> millis;
    QElapsedTimer timer;
    int round = 0;
    for (auto _ : state) {
        // Alternating, so every round changes every selected task.
        const TaskPriority priority = round++ % 2 == 0 ? TaskPriority::high : TaskPriority::low;
        timer.start();
        actions.setPriority(priority);
        millis.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["p95_ms"] = bench::percentile(millis, 0.95);
    state.counters["selected"] = double(selected);
}
BENCHMARK(BM_BatchPriorityOf1000)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

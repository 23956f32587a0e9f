// The Filters and Keyboard Shortcuts panes, offscreen: with 200 custom filters, a row dropped elsewhere to the list
// painted in its new order (the Store stores the whole order and the list applies it as moves); and the shortcuts
// pane from being made to its first painted frame.
#include "settings/FiltersPane.h"
#include "settings/ShortcutsPane.h"
#include "store/StoreTestSeam.h"
#include "support/PaintWatch.h"
#include "ui/Appearance.h"
#include "ui/HotKeyCenter.h"
#include "ui/ShortcutStore.h"
#include "workspace/OfflinePanel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

using bench::PaintWatch;
using bench::untilPainted;

constexpr int CustomFilterCount = 200;

struct Panes
{
    Panes()
    {
        QList<CustomFilter> filters;
        for (int n = 1; n <= CustomFilterCount; ++n) {
            CustomFilter filter;
            filter.id = bench::numbered(7, n);
            filter.userId = bench::UserId;
            filter.name = QStringLiteral("Filter %1").arg(n);
            filter.query.statuses = {TaskStatus::todo, TaskStatus::doing};
            filter.query.due = n % 2 == 0 ? DueRule::nextSevenDays : DueRule::any;
            filter.position = n;
            filters.append(filter);
        }
        StoreTestSeam(panel.store()).setCustomFilters(filters);
        defaults = std::make_unique<DefaultsStore>(panel.defaults.filePath(QStringLiteral("defaults.json")));
        shortcuts = std::make_unique<ShortcutStore>(*defaults);
        hotKeys = std::make_unique<HotKeyCenter>(HotKeyCenter::grabForThisSession());
        QApplication::setPalette(lightPalette());
    }

    bench::OfflinePanel panel;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<HotKeyCenter> hotKeys;
};

Panes &panes()
{
    static Panes shared;
    return shared;
}

// The first row dropped below the last, as the list's drop does, to the list painted again.
void BM_FilterListAfterDrag(benchmark::State &state)
{
    FiltersPane pane(*panes().panel.controller);
    pane.resize(560, 540);
    pane.show();
    PaintWatch first(&pane, PaintWatch::Scope::withChildren);
    untilPainted(first);
    FilterListModel &model = *pane.model();
    if (model.rowCount() != CustomFilterCount + 3) {
        state.SkipWithError("the filters are not all listed");
        return;
    }
    for (auto _ : state) {
        PaintWatch watch(pane.list()->viewport());
        model.moveRow(QModelIndex(), 0, QModelIndex(), model.rowCount());
        if (!untilPainted(watch)) {
            state.SkipWithError("the list never painted");
            return;
        }
    }
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_FilterListAfterDrag)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

// From making the shortcuts pane to its first painted frame.
void BM_ShortcutsPaneBuilt(benchmark::State &state)
{
    for (auto _ : state) {
        auto pane = std::make_unique<ShortcutsPane>(*panes().shortcuts, *panes().hotKeys);
        pane->resize(560, 540);
        PaintWatch watch(pane.get(), PaintWatch::Scope::withChildren);
        pane->show();
        if (!untilPainted(watch)) {
            state.SkipWithError("the pane never painted");
            return;
        }
        state.PauseTiming();
        pane.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShortcutsPaneBuilt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace

void prepareBenchmarks()
{
    panes();
}

bool benchmarksUseWidgets()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

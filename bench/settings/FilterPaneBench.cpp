// The Filters pane with 500 custom filters, offscreen, in CPU time of the main thread: the pane made and painted
// for the first time (budget 25 ms), and a filter hidden from another device to the list painted again (budget
// 2 ms).
#include "settings/FiltersPane.h"
#include "store/StoreTestSeam.h"
#include "support/PaintWatch.h"
#include "ui/Appearance.h"
#include "workspace/OfflinePanel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

constexpr int CustomFilterCount = 500;

struct Filters
{
    Filters()
    {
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
        QApplication::setPalette(lightPalette());
    }

    bench::OfflinePanel panel;
    QList<CustomFilter> filters;
};

Filters &filters()
{
    static Filters shared;
    return shared;
}

// From making the pane to its first painted list.
void BM_FiltersPaneFirstPaint(benchmark::State &state)
{
    Filters &account = filters();
    for (auto _ : state) {
        auto pane = std::make_unique<FiltersPane>(*account.panel.controller);
        pane->resize(560, 540);
        bench::PaintWatch watch(pane->list()->viewport());
        pane->show();
        if (!bench::untilPaintedAsleep(watch) || pane->model()->rowCount() != CustomFilterCount + 3) {
            state.SkipWithError("the list never painted all its filters");
            return;
        }
        state.PauseTiming();
        pane.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FiltersPaneFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(30);

// The first filter hidden and shown again, as another device's settings arrive, to the list painted.
void BM_FilterHiddenToTheListPainted(benchmark::State &state)
{
    Filters &account = filters();
    FiltersPane pane(*account.panel.controller);
    pane.resize(560, 540);
    pane.show();
    bench::PaintWatch first(pane.list()->viewport());
    bench::untilPaintedAsleep(first);
    const QString id = TaskFilter::custom(account.filters.first().id).id();
    bool hidden = false;
    for (auto _ : state) {
        hidden = !hidden;
        UserSettings settings = account.panel.store().settings().value_or(UserSettings());
        settings.hiddenFilters = hidden ? QStringList{id} : QStringList();
        bench::PaintWatch watch(pane.list()->viewport());
        StoreTestSeam(account.panel.store()).setSettings(settings);
        if (!bench::untilPaintedAsleep(watch) || pane.model()->rows().at(3).hidden != hidden) {
            state.SkipWithError("the list never showed the change");
            return;
        }
    }
    state.counters["rows"] = pane.model()->rowCount();
}
BENCHMARK(BM_FilterHiddenToTheListPainted)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

void prepareBenchmarks()
{
    filters();
}

bool benchmarksUseWidgets()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

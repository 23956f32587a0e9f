// How quickly the list screen draws over the seeded 10,000-task account, offscreen: the workspace's first show of
// the grouped All list to its first painted frame, a screenful of rows painted, a one-task edit to the repainted
// row, and a search keystroke in the field to the repainted list (with its 95th percentile).
#include "support/PaintWatch.h"
#include "support/Percentile.h"
#include "workspace/OfflinePanel.h"

#include "platform/DefaultsStore.h"
#include "store/StoreTestSeam.h"
#include "ui/Appearance.h"
#include "ui/ReduceMotion.h"
#include "ui/ShortcutStore.h"
#include "workspace/TaskListView.h"
#include "workspace/WorkspaceController.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace tandro;

// The account's Store attached to a controller whose Stores write to no service, the grouped All list chosen.
struct Account : bench::OfflinePanel
{
    Account()
        : motion(QDBusConnection(QStringLiteral("bench-without-a-bus")))
    {
        shortcuts = std::make_unique<ShortcutStore>(DefaultsStore::app());
        seed(bench::accountTasks());
        QApplication::setPalette(lightPalette());
    }

    ReduceMotion motion;
    std::unique_ptr<ShortcutStore> shortcuts;
};

Account &account()
{
    static Account shared;
    return shared;
}

// The workspace in a panel-sized window, shown and painted once.
struct Screen
{
    Screen()
    {
        Account &panel = account();
        window.resize(720, 480);
        workspace = new WorkspaceView(*panel.controller, panel.store(), {},
                                      {panel.shortcuts.get(), &panel.clock, &panel.motion}, &window);
        workspace->setGeometry(window.rect());
        watch = std::make_unique<bench::PaintWatch>(workspace->list()->viewport());
        window.show();
        bench::untilPainted(*watch);
    }

    QWidget window;
    WorkspaceView *workspace;
    std::unique_ptr<bench::PaintWatch> watch;
};

// From making the workspace to the list's first painted frame, the rows built anew each time (as after a start).
void BM_FirstShowOfTheGroupedList(benchmark::State &state)
{
    Account &panel = account();
    panel.controller->setSearchText(QString());
    for (auto _ : state) {
        state.PauseTiming();
        StoreTestSeam(panel.store())
            .setTasks(panel.store().tasks()); // the rows' memo is built again, as on a first show
        auto window = std::make_unique<QWidget>();
        window->resize(720, 480);
        state.ResumeTiming();
        auto *workspace = new WorkspaceView(*panel.controller, panel.store(), {},
                                            {panel.shortcuts.get(), &panel.clock, &panel.motion}, window.get());
        workspace->setGeometry(window->rect());
        bench::PaintWatch watch(workspace->list()->viewport());
        window->show();
        if (!bench::untilPainted(watch)) {
            state.SkipWithError("the list never painted");
            return;
        }
        state.PauseTiming();
        if (workspace->list()->listModel().rowCount() < 5000) {
            state.SkipWithError("the grouped list is not all there");
            return;
        }
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstShowOfTheGroupedList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Painting what the list shows: a screenful of rows of the grouped list.
void BM_PaintAScreenfulOfRows(benchmark::State &state)
{
    account().controller->setSearchText(QString());
    Screen screen;
    QWidget *viewport = screen.workspace->list()->viewport();
    for (auto _ : state) {
        viewport->repaint();
    }
    state.counters["rows"] = double(screen.workspace->list()->listModel().rowCount());
}
BENCHMARK(BM_PaintAScreenfulOfRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// One task renamed through the Store's edit, to the list repainted with it.
void BM_OneTaskEditToTheRepaintedRow(benchmark::State &state)
{
    Account &panel = account();
    panel.controller->setSearchText(QString());
    Screen screen;
    // A task in view: the first task row of the list.
    const TaskListModel &model = screen.workspace->list()->listModel();
    int row = 0;
    while (row < model.rowCount() && !model.row(row).isTask()) {
        ++row;
    }
    const QUuid id = model.row(row).taskItem().id;
    int edit = 0;
    for (auto _ : state) {
        TaskItem task = *panel.store().task(id);
        task.title = QStringLiteral("Renamed %1").arg(++edit);
        screen.watch->painted = false;
        panel.store().updateTask(task);
        if (!bench::untilPainted(*screen.watch)) {
            state.SkipWithError("the row never repainted");
            return;
        }
    }
}
BENCHMARK(BM_OneTaskEditToTheRepaintedRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// A key typed into the search field to the list repainted with its matches: letters typed, then taken back.
void BM_SearchKeystrokeToTheRepaintedList(benchmark::State &state)
{
    account().controller->setSearchText(QString());
    Screen screen;
    QLineEdit *field = screen.workspace->searchField();
    const QString typed = QStringLiteral("review");
    std::vector<double> samples;
    qsizetype at = 0;
    bool forward = true;
    for (auto _ : state) {
        screen.watch->painted = false;
        QElapsedTimer timer;
        timer.start();
        if (forward) {
            QTest::keyClick(field, typed.at(at).toLatin1());
        } else {
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        if (!bench::untilPainted(*screen.watch)) {
            state.SkipWithError("the list never repainted");
            return;
        }
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        at += forward ? 1 : -1;
        if (at == typed.size()) {
            forward = false;
        } else if (at == 0) {
            forward = true;
        }
    }
    state.counters["p50_ms"] = bench::percentile(samples, 0.5);
    state.counters["p95_ms"] = bench::percentile(samples, 0.95);
}
BENCHMARK(BM_SearchKeystrokeToTheRepaintedList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

} // namespace

bool benchmarksUseWidgets()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

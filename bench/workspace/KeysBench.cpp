// How long the panel's key router takes over the seeded 10,000-task account with the grouped All list in front: a
// plain arrow with its selection step, a key that falls through every step to the list's plain keys and is not
// taken, and the hint bar's content for the cursor row.
#include "workspace/OfflinePanel.h"

#include "ui/ShortcutStore.h"
#include "workspace/HintBar.h"

#include <QKeyEvent>

#include <benchmark/benchmark.h>

namespace {

using namespace tandro;

// The account with the app's key bindings over the panel's scratch defaults.
struct Panel : bench::OfflinePanel
{
    Panel()
        : shortcuts(DefaultsStore::app())
    {
        seed(bench::accountTasks());
        controller->setShortcutStore(&shortcuts);
    }

    ShortcutStore shortcuts;
};

Panel &panel()
{
    static Panel shared;
    return shared;
}

WorkspaceController &controllerAt(int index)
{
    WorkspaceController &controller = *panel().controller;
    controller.setSearchText(QString());
    controller.setSelectedIndex(index);
    return controller;
}

// Down and Up in turn from the middle of the list, so every press moves the cursor.
void BM_PlainArrow(benchmark::State &state)
{
    WorkspaceController &controller = controllerAt(5000);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    bool goingDown = true;
    for (auto _ : state) {
        if (!controller.handleKeyDown(goingDown ? &down : &up)) {
            state.SkipWithError("the arrow was not taken");
            break;
        }
        goingDown = !goingDown;
    }
    if (controller.selectedIndex() != (goingDown ? 5000 : 5001)) {
        state.SkipWithError("the cursor did not move with every press");
    }
    state.counters["rows"] = double(controller.currentSnapshot()->selectableCount());
}
BENCHMARK(BM_PlainArrow)->Unit(benchmark::kMicrosecond);

// A letter: no binding, nothing in front, no plain key of the list.
void BM_KeyFallingThrough(benchmark::State &state)
{
    WorkspaceController &controller = controllerAt(5000);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    for (auto _ : state) {
        if (controller.handleKeyDown(&letter)) {
            state.SkipWithError("the letter was taken");
            break;
        }
    }
}
BENCHMARK(BM_KeyFallingThrough)->Unit(benchmark::kMicrosecond);

// The hint bar's content with the cursor on a task in the middle of the list.
void BM_HintContent(benchmark::State &state)
{
    WorkspaceController &controller = controllerAt(5000);
    ShortcutStore &shortcuts = panel().shortcuts;
    qsizetype hints = 0;
    for (auto _ : state) {
        const HintBar::Content content = HintBar::content(controller, shortcuts);
        hints = content.hints.size();
        benchmark::DoNotOptimize(content);
    }
    state.counters["hints"] = double(hints);
}
BENCHMARK(BM_HintContent)->Unit(benchmark::kMicrosecond);

} // namespace

// The router reads the application's popups, dialogs and focus, so these figures run in a widget application.
bool benchmarksUseWidgets()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

// How quickly the palette's card answers a keystroke over the seeded 10,000-task account, offscreen: a key typed
// into the query field to the list repainted with its rows, in the actions list of the selected task and in the
// blocker list (thousands of candidate tasks). Letters are typed and taken back in turn; each figure reports its
// 50th and 95th percentiles in milliseconds.
#include "support/PaintWatch.h"
#include "support/Percentile.h"
#include "workspace/OfflinePanel.h"

#include "palette/CommandPalette.h"
#include "palette/PaletteListView.h"
#include "palette/StorePaletteActions.h"
#include "palette/TypedReadings.h"
#include "platform/DefaultsStore.h"
#include "ui/Appearance.h"
#include "ui/ReduceMotion.h"
#include "workspace/WorkspaceController.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace tandro;
using Kind = PaletteMode::Kind;

struct Account : bench::OfflinePanel
{
    Account()
        : motion(QDBusConnection(QStringLiteral("bench-without-a-bus")))
        , appearance(DefaultsStore::app())
    {
        seed(bench::accountTasks());
        controller->setSelectedIndex(5);
        QApplication::setPalette(lightPalette());
    }

    ReduceMotion motion;
    AppearanceSettings appearance;
};

Account &account()
{
    static Account shared;
    return shared;
}

// Types `typed` a letter at a time and takes it back again, timing each key to the list's repaint.
void keystrokes(benchmark::State &state, const PaletteMode &mode, const QString &typed)
{
    Account &panel = account();
    panel.controller->setPalette(mode);
    QWidget window;
    window.resize(720, 480);
    auto *palette = new CommandPalette(
        *panel.controller, panel.store(), [] {},
        std::make_shared<StorePaletteActions>(
            *panel.controller, [] {}, [] {}),
        typedReadings(), {&panel.appearance, &panel.motion}, &window);
    palette->setGeometry(window.rect());
    window.show();
    palette->settle();
    QLineEdit *field = palette->queryField();
    std::vector<double> samples;
    qsizetype at = 0;
    bool forward = true;
    qsizetype rows = 0;
    for (auto _ : state) {
        bench::PaintWatch watch(palette->listView()->viewport());
        QElapsedTimer timer;
        timer.start();
        if (forward) {
            QTest::keyClick(field, typed.at(at).toLatin1());
        } else {
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        palette->settle();
        if (!bench::untilPainted(watch)) {
            state.SkipWithError("the list never repainted");
            break;
        }
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        rows = std::max(rows, palette->items().size());
        at += forward ? 1 : -1;
        if (at == typed.size()) {
            forward = false;
        } else if (at == 0) {
            forward = true;
        }
    }
    state.counters["p50_ms"] = bench::percentile(samples, 0.5);
    state.counters["p95_ms"] = bench::percentile(samples, 0.95);
    state.counters["most_rows"] = double(rows);
    panel.controller->setPalette(std::nullopt);
}

void BM_ActionsKeystrokeToTheRepaintedCard(benchmark::State &state)
{
    keystrokes(state, PaletteMode::of(Kind::actions), QStringLiteral("priority"));
}
BENCHMARK(BM_ActionsKeystrokeToTheRepaintedCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(160);

void BM_BlockedByKeystrokeToTheRepaintedCard(benchmark::State &state)
{
    keystrokes(state, PaletteMode::of(Kind::blockedBy), QStringLiteral("review"));
}
BENCHMARK(BM_BlockedByKeystrokeToTheRepaintedCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

} // namespace

bool benchmarksUseWidgets()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

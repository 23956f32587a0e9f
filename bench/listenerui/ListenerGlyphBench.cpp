// The listener's tray glyph and window, offscreen: one glyph frame at every tray size, one easing step of the glyph
// model, one scan-line frame of a window list of five runs, and the share of a core the glyph and its tray icon take
// over 10 s settled and with three runs animating.
#include "backend/BackendClient.h"
#include "backend/SessionStorage.h"
#include "listener/DelegateListenerController.h"
#include "listenerui/ListenerGlyph.h"
#include "listenerui/ListenerGlyphModel.h"
#include "listenerui/ListenerRows.h"
#include "listenerui/ListenerTrayGlyph.h"
#include "platform/DefaultsStore.h"
#include "ui/Appearance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

bool benchmarksUseWidgets()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

namespace {

using namespace tandro;

// A listener over a backend nobody answers on, with the bench's own defaults, signed in and connected.
struct Listener
{
    Listener()
    {
        BackendConfig config;
        config.projectURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publishableKey = QStringLiteral("sb_publishable_bench");
        client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>());
        defaults = std::make_unique<DefaultsStore>(folder.filePath(QStringLiteral("defaults.json")));
        ListenerOptions options;
        options.client = client.get();
        options.defaults = defaults.get();
        options.hostName = [] { return QStringLiteral("bench"); };
        listener = std::make_unique<DelegateListenerController>(options);
        listener->setUser(QUuid::createUuid());
        listener->setIsConnected(true);
    }

    DelegateDispatch run(AIRunner runner)
    {
        DelegateDispatch dispatch;
        dispatch.id = QUuid::createUuid();
        dispatch.webhookId = QUuid::createUuid();
        dispatch.runner = runner;
        dispatch.status = DelegateDispatch::Status::running;
        dispatch.createdAt = QDateTime::currentDateTimeUtc();
        dispatch.expiresAt = dispatch.createdAt.addDays(1);
        return dispatch;
    }

    QTemporaryDir folder;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<DelegateListenerController> listener;
};

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One frame at every side the tray's icon carries, mid-bounce with a count.
void BM_GlyphFrameAllTraySizes(benchmark::State &state)
{
    ListenerGlyph::Pose pose = ListenerGlyph::Pose::rest();
    pose.left.length = 6.3;
    pose.right.length = 9.1;
    const QColor ink(0xf2, 0xf2, 0xf7);
    for (auto _ : state) {
        for (int side : ListenerGlyph::traySides()) {
            benchmark::DoNotOptimize(ListenerGlyph::squareImage(pose, 3, side, ink));
        }
    }
}
BENCHMARK(BM_GlyphFrameAllTraySizes)->Unit(benchmark::kMillisecond);

// One step of the animation timer while a run bounces: the target for now, the ease, the pose published.
void BM_EasingStep(benchmark::State &state)
{
    Listener bench;
    bench.listener->openSession(bench.run(AIRunner::claude));
    ListenerGlyphModel model(*bench.listener);
    for (auto _ : state) {
        model.tick();
    }
}
BENCHMARK(BM_EasingStep)->Unit(benchmark::kMicrosecond);

// One scan-line frame of the window's Running list with five runs: the strips marked and repainted.
void BM_ScanLineFrameFiveRuns(benchmark::State &state)
{
    ListenerRowsModel model(ListenerRowsModel::Kind::running);
    ListenerRowDelegate delegate(ListenerRowsModel::Kind::running, [] { return QDateTime::currentDateTimeUtc(); });
    ListenerListView list(model, delegate);
    QList<ListenerRowLook> rows;
    for (int i = 0; i < 5; ++i) {
        ListenerRowLook look;
        look.id = QUuid::createUuid();
        look.title = QStringLiteral("Run %1").arg(i);
        look.detail = QStringLiteral("Mac route · opus");
        look.runner = i % 2 == 0 ? AIRunner::claude : AIRunner::codex;
        look.startedAt = QDateTime::currentDateTimeUtc();
        rows.append(look);
    }
    model.apply(rows);
    list.resize(324, list.sizeHint().height());
    list.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        list.updateScanLines();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ScanLineFrameFiveRuns)->Unit(benchmark::kMillisecond);

// The share of one core the glyph model and its tray icon take over 10 s of the event loop, with `runs` runs going
// (0: settled after a change).
void BM_GlyphAndTrayCpu(benchmark::State &state)
{
    const int runs = int(state.range(0));
    Listener bench;
    for (int i = 0; i < runs; ++i) {
        bench.listener->openSession(bench.run(i % 2 == 0 ? AIRunner::claude : AIRunner::codex));
    }
    ListenerGlyphModel model(*bench.listener);
    DesktopColorScheme desktop;
    ListenerTrayGlyph tray(model, &desktop, false);
    // Let a settled glyph finish easing first.
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    for (auto _ : state) {
        const int changesBefore = tray.iconChanges();
        const double cpuBefore = processSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = processSeconds() - cpuBefore;
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        state.counters["core_percent"] = 100.0 * cpu / (double(wall.nsecsElapsed()) / 1e9);
        state.counters["icon_changes"] = tray.iconChanges() - changesBefore;
        state.counters["clock_running"] = model.isClockRunning() ? 1 : 0;
    }
}
BENCHMARK(BM_GlyphAndTrayCpu)->Arg(0)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

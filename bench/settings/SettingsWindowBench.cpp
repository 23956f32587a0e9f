// How quickly the settings window comes up and moves between panes, offscreen: from making the window to its first
// painted frame, and from choosing another pane in the sidebar to that pane painted (each pane is made afresh).
#include "backend/BackendClient.h"
#include "backend/SessionStorage.h"
#include "platform/DefaultsStore.h"
#include "settings/AppUpdater.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsWindow.h"
#include "store/SessionController.h"
#include "support/PaintWatch.h"
#include "ui/Appearance.h"
#include "ui/HotKeyCenter.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

using bench::PaintWatch;
using bench::untilPainted;

// The app's shared objects over a client of a backend nobody answers on, and the test's own defaults.
struct App
{
    App()
    {
        DefaultsStore::setFolderForTesting(folder.path());
        BackendConfig config;
        config.projectURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publishableKey = QStringLiteral("sb_publishable_bench");
        client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>());
        session = std::make_unique<SessionController>(SessionOptions{client.get(), folder.path(), QUrl()});
        controller = std::make_unique<WorkspaceController>(StoreOptions{folder.path(), &clock, client.get()});
        defaults = std::make_unique<DefaultsStore>(folder.filePath(QStringLiteral("defaults.json")));
        updater = std::make_unique<AppUpdater>(
            AppUpdaterOptions{QUrl(), QByteArray(), QString(), defaults.get(), &clock, false});
        appearance = std::make_unique<AppearanceSettings>(*defaults);
        shortcuts = std::make_unique<ShortcutStore>(*defaults);
        hotKeys = std::make_unique<HotKeyCenter>(HotKeyCenter::grabForThisSession());
        QApplication::setPalette(lightPalette());
    }

    SettingsEnvironment environment()
    {
        return {*session, *controller, *updater, *appearance, *shortcuts, *hotKeys, clock};
    }

    QTemporaryDir folder;
    TestClock clock;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<SessionController> session;
    std::unique_ptr<WorkspaceController> controller;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<AppearanceSettings> appearance;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<HotKeyCenter> hotKeys;
};

App &app()
{
    static App shared;
    return shared;
}

// From making the window to its first painted frame, the Account pane in it.
void BM_SettingsWindowFirstShow(benchmark::State &state)
{
    for (auto _ : state) {
        auto window = std::make_unique<SettingsWindow>(app().environment());
        PaintWatch watch(window.get(), PaintWatch::Scope::withChildren);
        window->show();
        if (!untilPainted(watch)) {
            state.SkipWithError("the window never painted");
            return;
        }
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsWindowFirstShow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

// A pane chosen in the sidebar to that pane painted, going round every row: the pane before is let go and the new
// one made.
void BM_PaneSwitch(benchmark::State &state)
{
    SettingsWindow window(app().environment());
    window.show();
    PaintWatch first(&window, PaintWatch::Scope::withChildren);
    untilPainted(first);
    const QList<SettingsPane> panes = window.sidebar()->sidebarModel().panes();
    int next = 0;
    for (auto _ : state) {
        next = (next + 1) % int(panes.size());
        window.choose(panes[next]);
        PaintWatch watch(window.paneView(), PaintWatch::Scope::withChildren);
        if (!untilPainted(watch)) {
            state.SkipWithError("the pane never painted");
            return;
        }
    }
}
BENCHMARK(BM_PaneSwitch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(260);

} // namespace

void prepareBenchmarks()
{
    app();
}

bool benchmarksUseWidgets()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

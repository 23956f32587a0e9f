// How quickly the quick panel comes up, on Xvfb: show() to the panel mapped and holding the keyboard (warm: the
// panel was shown before), and a launch of `tandro` on its embedded service to its panel on screen.
#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"
#include "platform/DefaultsStore.h"
#include "ui/Appearance.h"
#include "workspace/MacController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

std::unique_ptr<QProcess> xvfb;
QByteArray display;

// Runs events until `done` holds, for at most two seconds.
template <typename Done>
bool spinUntil(Done done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 2000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void BM_PanelShowWarm(benchmark::State &state)
{
    if (display.isEmpty()) {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    QTemporaryDir folder;
    DefaultsStore defaults(folder.filePath(QStringLiteral("defaults.json")));
    AppearanceSettings appearance(defaults);
    MacController controller;
    QuickPanelController panels(controller, defaults, appearance);
    QuickPanel &panel = *panels.panel();
    const auto shown = [&panel] {
        return panel.isVisible() && panel.windowHandle() && panel.windowHandle()->isExposed() &&
               QGuiApplication::focusWindow() == panel.windowHandle();
    };
    panels.show();
    if (!spinUntil(shown)) {
        state.SkipWithError("the panel never came up with the keyboard");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        panels.hide();
        spinUntil([&panel] { return !panel.windowHandle()->isExposed(); });
        state.ResumeTiming();
        panels.show();
        if (!spinUntil(shown)) {
            state.SkipWithError("the panel did not come back");
            return;
        }
    }
}
BENCHMARK(BM_PanelShowWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void BM_LaunchToPanel(benchmark::State &state)
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (display.isEmpty() || xdotool.isEmpty()) {
        state.SkipWithError("Xvfb or xdotool is missing");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess app;
        app.setProcessEnvironment(environment);
        QProcess search;
        search.setProcessEnvironment(environment);
        state.ResumeTiming();
        app.start(QStringLiteral(TANDRO_EXECUTABLE), {});
        search.start(xdotool, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--name"), QStringLiteral("^Tandro$")});
        const bool found = search.waitForFinished(10000) && search.exitCode() == 0;
        state.PauseTiming();
        app.terminate();
        app.waitForFinished(5000);
        if (!found) {
            state.SkipWithError("the panel of a launched tandro never showed");
            return;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LaunchToPanel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

bool benchmarksUseWidgets()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    xvfb = std::make_unique<QProcess>();
    xvfb->start(program,
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                 QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!xvfb->waitForReadyRead(20000)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    display = ':' + xvfb->readLine().trimmed();
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

void prepareBenchmarks()
{
    // Xvfb goes with the application object, before static objects are torn down without an event loop.
    qAddPostRoutine([] {
        if (xvfb) {
            xvfb->terminate();
            xvfb->waitForFinished(5000);
            xvfb.reset();
        }
    });
}

// The app's shell on a real X server as SignedInPanelX11 builds it, with a Delegate Listener that runs the fake
// agent CLI for real (tests/fixtures/cli/fake-agent) in a run folder and home of the test's own; and the same with a
// tray host on the display for the listener's item.
#pragma once

#include "SignedInPanelX11.h"

#include "../listener/RunTestSupport.h"
#include "app/ListenerBinding.h"
#include "listener/DelegateListenerController.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>

namespace tandro::test {

class ListenerShellX11 : public SignedInPanelX11
{
protected:
    using SignedInPanelX11::SignedInPanelX11;

    // Builds the shell again, now with the listener; after SetUp, once what the shell needs is there.
    void startListenerShell()
    {
        using namespace std::chrono_literals;
        ListenerOptions options;
        options.client = client.get();
        options.defaults = defaults.get();
        options.hostName = [] { return QStringLiteral("Xvfb machine"); };
        options.timing.pollInterval = 1s;
        options.seams.checkHealth = []() -> QCoro::Task<> { co_return; };
        options.seams.checkUsage = [](bool) -> QCoro::Task<> { co_return; };
        options.runFilesFolder = runState.path();
        options.homeFolder = QDir(runHome.path()).canonicalPath();
        listener = std::make_unique<DelegateListenerController>(options);
        listener->setClaudePath(runs::cliFixture(QStringLiteral("fake-agent")));
        listener->setSearchPath(QStringLiteral("/usr/bin:/bin"));
        shell.reset();
        drainEvents();
        shell =
            std::make_unique<AppDelegate>(AppShellParts{*session, *controller, *updater, *shortcuts, *hotKeys,
                                                        *defaults, *appearance, *applied, clock, QString(), &desktop},
                                          shellListenerFor(*listener));
    }

    // Switches the listener off and lets it finish reporting before the shell and the listener go.
    void stopListenerShell()
    {
        using namespace std::chrono_literals;
        if (listener) {
            listener->setEnabled(false);
        }
        shell.reset();
        drainEvents();
        if (listener) {
            const TaskHandle reports = listener->reports();
            waitUntil([&reports] { return !reports.isRunning(); }, 3s);
        }
        listener.reset();
        drainEvents();
    }

    QTemporaryDir runState;
    QTemporaryDir runHome;
    std::unique_ptr<DelegateListenerController> listener;
};

// The same shell with a tray host (trayer) along the top of the display, where the listener's item shows; the cases
// skip without trayer.
class ListenerTrayShellX11 : public ListenerShellX11
{
protected:
    using ListenerShellX11::ListenerShellX11;

    void SetUp() override
    {
        ListenerShellX11::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        startTrayHost();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        startListenerShell();
    }

    // Qt's item is a window of its own that trayer maps once it has docked it. Until then the item reads as shown, at
    // the display's corner where Qt first put it, and a click there lands on whatever lies below; a slow trayer (a
    // loaded machine) leaves that gap open for a while.
    static bool trayItemDocked()
    {
        const QWindowList windows = QGuiApplication::allWindows();
        return std::any_of(windows.cbegin(), windows.cend(), [](const QWindow *window) {
            return window->objectName() == QLatin1String("QSystemTrayIconSysWindow") && window->isExposed();
        });
    }

    void TearDown() override
    {
        stopListenerShell();
        if (trayer.state() != QProcess::NotRunning) {
            trayer.terminate();
            trayer.waitForFinished(3000);
        }
        ListenerShellX11::TearDown();
    }

private:
    void startTrayHost()
    {
        using namespace std::chrono_literals;
        const QString program = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (program.isEmpty()) {
            GTEST_SKIP() << "trayer is not installed (scripts/bootstrap installs it), so there is no tray";
        }
        trayer.start(program, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                               QStringLiteral("right"), QStringLiteral("--height"), QStringLiteral("24"),
                               QStringLiteral("--widthtype"), QStringLiteral("request")});
        ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s)) << "trayer took the tray";
    }

    QProcess trayer;
};

} // namespace tandro::test

// How quickly the quick panel comes up, on Xvfb: show() to the panel mapped and holding the keyboard (warm: the
// panel was shown before), and a launch of `tandro` on its embedded service to its panel on screen.
#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"
#include "platform/DefaultsStore.h"
#include "ui/Appearance.h"
#include "workspace/WorkspaceController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace tandro;

// The server that both benchmarks run against, started in benchmarksUseWidgets and stopped by the
// routine that prepareBenchmarks registers.
std::unique_ptr<QProcess> xvfb;
// The server's address in the form ":99". It stays empty when Xvfb is not installed or did not
// answer, which is what the benchmarks test before they use X.
QByteArray display;

// Runs events until `done` holds, for at most two seconds.
template <typename Done>
bool spinUntil(Done done)
{
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before the time limit, so one that already holds returns true
    // without running any events. Between tests, events run for at most about 5 ms, which keeps
    // the wait from adding much to the measured time.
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
    WorkspaceController controller;
    QuickPanelController panels(controller, defaults, appearance);
    QuickPanel &panel = *panels.panel();
    // All of it has to hold: visible to Qt, exposed by the window system and holding the keyboard
    // focus. windowHandle() is null until the native window has been made, so it is tested before
    // it is used.
    const auto shown = [&panel] {
        return panel.isVisible() && panel.windowHandle() && panel.windowHandle()->isExposed() &&
               QGuiApplication::focusWindow() == panel.windowHandle();
    };
    // This first show is not timed. It creates the native window, which leaves the loop to measure
    // only later shows and lets the wait after hide() use windowHandle() without a test.
    panels.show();
    if (!spinUntil(shown)) {
        state.SkipWithError("the panel never came up with the keyboard");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        panels.hide();
        // Waits until the window system has taken the window away. If show() came sooner, the old
        // exposed state could satisfy the condition before the panel was really back.
        spinUntil([&panel] { return !panel.windowHandle()->isExposed(); });
        state.ResumeTiming();
        panels.show();
        if (!spinUntil(shown)) {
            state.SkipWithError("the panel did not come back");
            return;
        }
    }
}
// Wall-clock time, since much of the wait is for the X server and would not appear in this
// process's CPU time.
BENCHMARK(BM_PanelShowWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// The X server's word that a top-level window was mapped, heard on a connection of our own: a poll of the window
// list (xdotool's --sync looks every half second) would round every launch up to its step.
class MapWatch
{
public:
    MapWatch()
        : m_connection(xcb_connect(display.constData(), nullptr))
    {
        // xcb_connect returns a connection object even when it fails, so failure has to be asked
        // for. On that path m_ready stays false, and the destructor can still disconnect.
        if (xcb_connection_has_error(m_connection) != 0) {
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Set on the root window, this mask reports changes to its direct children, which are the
        // top-level windows, whichever client made them.
        const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Checked, so the server has taken the mask before anything is launched.
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &mask));
        // No error object means that the server accepted the request. Freeing a null pointer does
        // nothing, so the next line needs no test.
        m_ready = error == nullptr;
        std::free(error);
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    // The object owns its connection, and a copy would disconnect it a second time.
    MapWatch(const MapWatch &) = delete;
    MapWatch &operator=(const MapWatch &) = delete;

    bool isReady() const { return m_ready; }

    // Waits until a top-level window titled `title` is mapped; false after `timeoutMs`.
    bool waitForMapped(const QByteArray &title, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            // Events already read into xcb's own queue no longer show on the socket, so the queue
            // is emptied before poll() is allowed to sleep. Events that arrive during titleOf's
            // round trip land in the same queue and are picked up by this loop too.
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                // The top bit only marks an event sent by another client, so it is masked off
                // before the type is compared.
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                // The window id is taken out here because the event is freed before the title is
                // asked for.
                const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
                std::free(event);
                if (mapped && titleOf(window) == title) {
                    return true;
                }
            }
            // Worked out anew each round, so unrelated events cannot stretch the wait: with a
            // limit of 10,000 ms and 3,000 gone, the next poll() lasts at most 7,000.
            const qint64 left = timeoutMs - waited.elapsed();
            if (left <= 0 || xcb_connection_has_error(m_connection) != 0) {
                return false;
            }
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, int(left));
        }
    }

private:
    // Asks the server for the window's name and waits for the answer. The length of 256 counts
    // four-byte units, so up to 1,024 bytes come back. A window that has gone by then, or has no
    // name, gives an empty title, which simply does not match.
    QByteArray titleOf(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (!reply) {
            return {};
        }
        const QByteArray title(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return title;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    bool m_ready = false;
};

void BM_LaunchToPanel(benchmark::State &state)
{
    if (display.isEmpty()) {
        state.SkipWithError("Xvfb is missing");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A new home for each launch, with the configuration, data and runtime folders inside it,
        // so no launch finds settings or a running service left by an earlier one.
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
        // Listening starts before the program does, so even a very quick launch cannot map its
        // window unheard.
        MapWatch watch;
        if (!watch.isReady()) {
            state.SkipWithError("could not watch the X server's windows");
            return;
        }
        state.ResumeTiming();
        app.start(QStringLiteral(TANDRO_EXECUTABLE), {});
        // The measured stretch ends when the window is mapped, not at its first painted frame.
        const bool found = watch.waitForMapped("Tandro", 10000);
        state.PauseTiming();
        // The program is stopped before the result is looked at, so a launch whose panel never
        // showed is closed down as well.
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

// Has to run before the application object is made, because it settles which platform Qt will
// load: xcb on a private Xvfb, or offscreen when there is none. In the offscreen case display
// stays empty and both benchmarks skip themselves.
bool benchmarksUseWidgets()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    xvfb = std::make_unique<QProcess>();
    // With -displayfd 1 the server picks a free display number and writes it to its standard
    // output once it is ready. The first output is therefore both the signal to go on and the
    // number itself.
    xvfb->start(program,
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                 QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!xvfb->waitForReadyRead(20000)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    // Output of "99" and a line break becomes ":99".
    display = ':' + xvfb->readLine().trimmed();
    // Qt in this process connects to the new server, not to the desktop the benchmark was started
    // from.
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

void prepareBenchmarks()
{
    // Xvfb goes with the application object, before static objects are torn down without an event loop.
    qAddPostRoutine([] {
        // Null when Xvfb was not found, in which case there is nothing to stop.
        if (xvfb) {
            xvfb->terminate();
            xvfb->waitForFinished(5000);
            xvfb.reset();
        }
    });
}

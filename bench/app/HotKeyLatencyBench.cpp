// How long a press of the global hot key takes to run its action: Xvfb is started, the hot key (Super+Space) is
// grabbed on one X connection, and a second connection presses it through XTEST; each iteration times the press
// from its request to the action, reading the grab's connection the way Qt's event reader does. Qt's own hand-off
// from its reader thread to the main thread is not part of the figure.
#include "ui/X11KeyGrab.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace tandro;

void fakeKey(xcb_connection_t *connection, quint8 type, quint8 keycode)
{
    xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void BM_HotKeyPressToAction(benchmark::State &state)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    QProcess xvfb;
    xvfb.start(program,
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForReadyRead(20000)) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const QByteArray display = ':' + xvfb.readLine().trimmed();

    xcb_connection_t *app = xcb_connect(display.constData(), nullptr);
    xcb_connection_t *keyboard = xcb_connect(display.constData(), nullptr);
    {
        X11KeyGrab grab(app);
        bool ran = false;
        grab.listen([&ran] { ran = true; });
        const bool grabbed = grab.grab(Shortcut{49, QString(), {ModifierKey::control}});
        const std::optional<quint8> super = x11KeycodeForKeysym(keyboard, XKB_KEY_Super_L);
        const std::optional<quint8> space = x11KeycodeForKeysym(keyboard, XKB_KEY_space);
        if (!grabbed || !super || !space) {
            state.SkipWithError("the hot key could not be grabbed on Xvfb");
        } else {
            for (auto _ : state) {
                ran = false;
                QElapsedTimer timer;
                timer.start();
                fakeKey(keyboard, XCB_KEY_PRESS, *super);
                fakeKey(keyboard, XCB_KEY_PRESS, *space);
                fakeKey(keyboard, XCB_KEY_RELEASE, *space);
                fakeKey(keyboard, XCB_KEY_RELEASE, *super);
                xcb_flush(keyboard);
                while (!ran) {
                    xcb_generic_event_t *event = xcb_wait_for_event(app);
                    if (!event) {
                        break;
                    }
                    grab.handleEvent(event);
                    std::free(event);
                }
                state.SetIterationTime(
                    std::chrono::duration<double>(std::chrono::nanoseconds(timer.nsecsElapsed())).count());
                // A round trip, so the releases are through before the next press.
                std::free(xcb_get_input_focus_reply(keyboard, xcb_get_input_focus(keyboard), nullptr));
            }
        }
    }
    xcb_disconnect(keyboard);
    xcb_disconnect(app);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}
BENCHMARK(BM_HotKeyPressToAction)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

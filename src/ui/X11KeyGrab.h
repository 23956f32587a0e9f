// X11KeyGrab: the global hot key on X11: a passive key grab on the root window, presses read by a native event
// filter on the connection Qt already has.
#pragma once

#include "ui/GlobalKeyGrab.h"
#include "ui/X11Keyboard.h"

#include <xcb/xcb.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace tandro {

// The X modifier mask of stored modifiers: Command is Control, Control is Super, Option is Alt.
quint16 x11ModifierMask(ShortcutModifiers modifiers, const X11ModifierBits &bits = {});
// The mask, and the same with NumLock, with CapsLock and with both: a grab matches only the exact state, and
// either lock may be on when the user presses the key.
std::array<quint16, 4> x11GrabMasks(quint16 mask, const X11ModifierBits &bits = {});

// Main thread. Grabs on the root window of the connection's default screen, so the X server sends the key here
// whatever window has the focus; a grab another client holds fails with BadAccess and counts as a refusal.
class X11KeyGrab final : public GlobalKeyGrab
{
public:
    // `connection` is not owned and must outlive the grab.
    explicit X11KeyGrab(xcb_connection_t *connection);
    ~X11KeyGrab() override;

    // On Qt's own connection; nothing when Qt does not run on X11.
    static std::unique_ptr<X11KeyGrab> onQtConnection();

    // Installs the native event filter (once) that hands X events to handleEvent.
    void listen(std::function<void()> onPress) override;
    bool grab(const Shortcut &shortcut) override;
    void ungrab() override;

    // True, after calling the press action, when `event` is a press of the grabbed combination. For a caller that
    // reads the connection's events itself instead of through Qt.
    bool handleEvent(const xcb_generic_event_t *event);

private:
    class Filter;

    struct Held
    {
        quint8 keycode;
        quint16 mask;
        X11ModifierBits bits;
    };

    xcb_connection_t *m_connection;
    bool m_onQtConnection = false;
    quint32 m_root;
    std::optional<Held> m_held;
    std::function<void()> m_onPress;
    std::unique_ptr<Filter> m_filter;
};

} // namespace tandro

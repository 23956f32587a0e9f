// The X server's keyboard as the shortcuts need it: what a key types on its base level, the keycode that types a
// keysym, and which modifier bits Alt, Super and NumLock sit on.
#pragma once

#include <QtGlobal>

#include <optional>

struct xcb_connection_t;

namespace tandro {

// The keysym a key gives on the level Shift and Alt leave alone, in the event's layout group and NumLock state
// (the X event state Qt passes as native modifiers). Nothing when Qt does not run on X11 or the key gives nothing.
// The keymap is read once, on first use.
std::optional<quint32> x11UnshiftedKeysym(quint32 keycode, quint32 state);

// The X modifier bits the stored modifiers map to. The usual server puts Alt on Mod1, NumLock on Mod2 and Super
// on Mod4; readX11ModifierBits asks the server.
struct X11ModifierBits
{
    quint16 alt = 1 << 3;     // Mod1
    quint16 numLock = 1 << 4; // Mod2
    quint16 super = 1 << 6;   // Mod4

    bool operator==(const X11ModifierBits &) const = default;
};
X11ModifierBits readX11ModifierBits(xcb_connection_t *connection);

// Qt's own X connection; null when Qt does not run on X11.
xcb_connection_t *qtConnection();

// The keycode of the server's current mapping that gives `keysym`, preferring one that gives it without Shift.
std::optional<quint8> x11KeycodeForKeysym(xcb_connection_t *connection, quint32 keysym);

} // namespace tandro

// GlobalKeyGrab: the desktop service through which the one global key combination is held, whatever program is
// in front. HotKeyCenter drives it; X11KeyGrab is the real one, tests bring their own.
#pragma once

#include "ui/Shortcut.h"

#include <QString>

#include <functional>
#include <optional>

namespace tandro {

class GlobalKeyGrab
{
public:
    virtual ~GlobalKeyGrab() = default;

    // From now on, each press of the grabbed combination calls `onPress` on the main thread. Called once.
    virtual void listen(std::function<void()> onPress) = 0;
    // Holds the combination for this program; false when the desktop refuses it (another program holds it) or
    // cannot grab keys at all. Nothing is held after a refusal.
    virtual bool grab(const Shortcut &shortcut) = 0;
    // Gives back what grab took; harmless when nothing is held.
    virtual void ungrab() = 0;
    // The sentence that tells the user why no combination can be held in this session; nothing where grabs work.
    virtual std::optional<QString> unavailableReason() const { return std::nullopt; }
};

} // namespace tandro

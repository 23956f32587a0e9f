// HotKeyCenter: the one global show/hide hot key: registered at start-up, replaced when the binding changes, taken
// away while the shortcut recorder records and given back after.
#pragma once

#include "ui/GlobalKeyGrab.h"
#include "ui/Shortcut.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tandro {

// Main thread only. shared() lives for the process and holds its key on X11; where the session cannot hold global
// keys (Wayland, no X server) every binding is refused and unavailableReason() says why. Nothing is given back at
// quit: the X server drops a client's grabs when it disconnects.
class HotKeyCenter final
{
public:
    explicit HotKeyCenter(std::unique_ptr<GlobalKeyGrab> grab);
    ~HotKeyCenter();
    HotKeyCenter(const HotKeyCenter &) = delete;
    HotKeyCenter &operator=(const HotKeyCenter &) = delete;

    // Made on first use, which must come after the application object: the session's grab is chosen then.
    static HotKeyCenter &shared();
    // X11KeyGrab on Qt's own X connection in an X11 session; a grab that refuses everything elsewhere.
    static std::unique_ptr<GlobalKeyGrab> grabForThisSession();

    // Called once at start-up: listens for presses (only the first call installs anything), keeps the action and
    // registers the binding; the result is not looked at, since the panel has other ways in.
    void registerHotKey(const std::optional<Shortcut> &shortcut, std::function<void()> action);
    // Replaces the registered key. True for none or when the desktop took the key; false when it refused, and
    // then shortcut() still holds the refused binding so resume() can try it again.
    bool setShortcut(const std::optional<Shortcut> &shortcut);
    // Gives the key back while keeping the binding (the recorder takes the key so it can be recorded).
    void suspend();
    // Registers the kept binding again unless one is registered already (a new binding set while suspended).
    void resume();

    const std::optional<Shortcut> &shortcut() const { return m_shortcut; }
    bool isRegistered() const { return m_registered; }
    // Why global keys cannot work in this session; nothing where they can.
    std::optional<QString> unavailableReason() const;
    // The same sentence, only the first time it is asked: start-up shows it once.
    std::optional<QString> takeNotice();

    // A press of the registered key: runs the action.
    void handleHotKey();

private:
    std::unique_ptr<GlobalKeyGrab> m_grab;
    bool m_listening = false;
    bool m_registered = false;
    bool m_noticeTaken = false;
    std::optional<Shortcut> m_shortcut;
    std::function<void()> m_action;
};

} // namespace tandro

// PanelHost: how the views below the app shell reach the floating panel: show it, hide it, end a press-and-hold
// move, ask whether it shows, and name its window. The shell's panel controller installs the one host.
#pragma once

class QWidget;

namespace tandro {

// Main thread. The installed host is held by address and must uninstall itself before it goes; current() is null
// before the shell made its panel controller, and in tests that make none.
class PanelHost
{
public:
    virtual ~PanelHost();

    // Leaves settings mode, places the panel, clears the search and brings the panel forward with the keyboard.
    virtual void show() = 0;
    // Ends any move first, then orders the panel out.
    virtual void hide() = 0;
    // Ends a press-and-hold move, saving the position when it moved.
    virtual void endMove() = 0;
    virtual bool isVisible() const = 0;
    // The panel's top-level window; never null while the host is installed.
    virtual QWidget *panelWidget() const = 0;

    static PanelHost *current();
    // Makes `host` the current one; null uninstalls.
    static void install(PanelHost *host);
    // Uninstalls `host` when it is the current one, leaving a newer host in place.
    static void uninstall(PanelHost *host);
};

} // namespace tandro

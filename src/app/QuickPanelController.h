// QuickPanelController: shows, hides and places the quick panel, and hands the key presses typed into it to the
// main panel's controller while the panel is visible. current() reaches it from menus, the tray and the updater; the
// views below the shell reach it as the installed PanelHost.
#pragma once

#include "platform/Async.h"
#include "ui/PanelHost.h"

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <optional>

namespace tandro {

class AppearanceSettings;
class DefaultsStore;
class WorkspaceController;
class QuickPanel;

// One per process, made at start-up on the main thread and kept. The panel is built once and only hidden. The key
// monitor watches the panel's window (WindowKeys), which sees a key's ShortcutOverride before any menu action's
// shortcut, so a key the list takes never also fires a menu item; it passes everything on while the panel is hidden.
class QuickPanelController final : public QObject, public PanelHost
{
    Q_OBJECT

public:
    QuickPanelController(WorkspaceController &controller, DefaultsStore &defaults, AppearanceSettings &appearance,
                         SteadyClock &clock = SteadyClock::system(), QObject *parent = nullptr);
    ~QuickPanelController() override;

    // The live controller, or null before start-up made it (and after it went).
    static QuickPanelController *current();

    QuickPanel *panel() const { return m_panel; }
    bool isVisible() const override;
    QWidget *panelWidget() const override;

    // Leaves settings mode, places the panel (saved origin or home), clears the search, brings the panel forward
    // with the keyboard and focuses the search field. Showing a visible panel does all of it again.
    void show() override;
    // Shows a hidden panel, hides a visible one (ending any move first).
    void toggle();
    void hide() override;
    void endMove() override;
    // The saved origin, pulled onto a screen that shows it, else home; nothing without screens.
    void place();

private:
    WorkspaceController &m_controller;
    DefaultsStore &m_defaults;
    QuickPanel *m_panel; // owned; a top-level window
};

} // namespace tandro

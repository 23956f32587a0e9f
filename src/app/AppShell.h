// AppShell: the application's outer layer once it is the one instance: the start-up sequence, the user handed to
// the Delegate Listener, opened reset links, activation and reopening, the tray item, the settings window and the
// one quit path. `AppDelegate` holds it together and puts the root view in the panel.
#pragma once

#include "app/QuitProtocol.h"
#include "platform/Async.h"
#include "workspace/WorkspaceView.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace tandro {

class AppAppearance;
class AppUpdater;
class AppearanceSettings;
class DelegateListenerController;
class DesktopColorScheme;
class ListenerGlyphModel;
class ListenerTrayGlyph;
class ListenerTrayWindow;
class DefaultsStore;
class HotKeyCenter;
class ListenerTray;
class AppCommands;
class WorkspaceController;
class SettingsWindow;
class QuickPanelController;
class SessionController;
class ShortcutStore;

// What the shell uses of the Delegate Listener.
struct ShellListener
{
    std::function<void(std::optional<QUuid>)> setUser;
    std::function<bool()> isEnabled;
    std::function<void(bool)> setEnabled;
    // The sign-out wind-down: the session awaits it after closing the Store and before the service hears of it.
    std::function<QCoro::Task<>(std::optional<QUuid>)> windDown;
    QuitListener quit;
    // The listener itself, for its tray glyph, its window and its settings pane; null leaves them out.
    DelegateListenerController *controller = nullptr;
};

// What the shell is made of; the app passes its shared objects, tests their own.
struct AppShellParts
{
    SessionController &session;
    WorkspaceController &controller;
    AppUpdater &updater;
    ShortcutStore &shortcuts;
    HotKeyCenter &hotKeys;
    DefaultsStore &defaults;
    AppearanceSettings &appearance;
    AppAppearance &appliedAppearance;
    SteadyClock &clock;
    // The file the embedded service writes its mails to, which the sign-in screen names; empty with a hosted backend.
    QString outboxFile = {};
    // The desktop's colour scheme, which the tray glyph's colour follows; null: light.
    DesktopColorScheme *desktop = nullptr;
};

// Main thread, one per process, made once the single-instance check has passed and the backend is known.
class AppDelegate final : public QObject
{
    Q_OBJECT

public:
    AppDelegate(AppShellParts parts, ShellListener listener, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence: appearance, the session's start, the user followed into the listener and into the
    // panel's Store, the panel, the hot key and the shortcut hooks, the menus and the tray, and the panel shown.
    void finishLaunching();
    // Each password-reset link shows the panel and goes to the session; other URLs are ignored.
    void openURLs(const QList<QUrl> &urls);
    // The app became active: the Store refreshes, joining a refresh already under way.
    void becameActive();
    // Opened again (a second launch without a link): the panel comes forward, even when it is up already.
    void reopen();
    // The one quit path.
    QuitProtocol::Answer requestQuit(QuitProtocol::Requester requester);
    // The listener was switched on or off: the tray item follows.
    void listenerEnabledChanged();

    QuickPanelController *panel() const { return m_panel; }
    AppCommands *commands() const { return m_commands; }
    ListenerTray *tray() const { return m_tray; }
    ListenerGlyphModel *glyph() const { return m_glyph; }
    ListenerTrayGlyph *trayGlyph() const { return m_trayGlyph; }
    ListenerTrayWindow *listenerMenu() const { return m_listenerMenu; }
    SettingsWindow *settingsWindow() const { return m_settingsWindow; }
    QuitProtocol &quitProtocol() const { return *m_quit; }
    // What start-up did, in order; for the start-up test.
    const QStringList &startupSteps() const { return m_steps; }

signals:
    void readyToQuit();
    // A sentence the user should read once (no tray, no global hot key).
    void notice(const QString &sentence);

private:
    // The command palette the workspace shows while a mode is open.
    WorkspaceFactories::PaletteFactory paletteFactory();
    void openSettingsWindow();
    void openListenerSettings();
    // The listener's glyph, tray glyph and window, with the tray's click opening the window.
    void makeListenerViews();
    void toggleListenerMenu();

    AppShellParts m_parts;
    ShellListener m_listener;
    QuitProtocol *m_quit;                         // child
    QuickPanelController *m_panel = nullptr;      // child, from start-up on
    AppCommands *m_commands = nullptr;            // child
    ListenerTray *m_tray = nullptr;               // child
    ListenerGlyphModel *m_glyph = nullptr;        // child
    ListenerTrayGlyph *m_trayGlyph = nullptr;     // child
    ListenerTrayWindow *m_listenerMenu = nullptr; // owned, a top-level window
    SettingsWindow *m_settingsWindow = nullptr;   // owned, a top-level window
    TaskHandle m_sessionTask;
    quint64 m_signOutHook = 0;
    QStringList m_steps;
};

} // namespace tandro

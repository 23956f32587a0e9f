// Start-up, opened links, activation, the tray and the quit path.
#include "app/AppShell.h"

#include "agents/ScheduledSends.h"
#include "app/AppCommands.h"
#include "app/ListenerTray.h"
#include "app/QuickPanel.h"
#include "app/QuickPanelController.h"
#include "detail/DetailFactories.h"
#include "detail/ScheduledSendLine.h"
#include "listener/DelegateListenerController.h"
#include "listenerui/ListenerGlyphModel.h"
#include "listenerui/ListenerTrayGlyph.h"
#include "listenerui/ListenerTrayWindow.h"
#include "onboarding/RootView.h"
#include "palette/CommandPalette.h"
#include "palette/StorePaletteActions.h"
#include "palette/TypedReadings.h"
#include "settings/AppUpdater.h"
#include "settings/SettingsWindow.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "ui/Appearance.h"
#include "ui/HotKeyCenter.h"
#include "ui/ReduceMotion.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceController.h"

#include <QMenuBar>
#include <QPointer>

namespace tandro {
namespace {

// Builds the application's outer layer around objects it is handed by reference. finishLaunching()
// creates the panel, the settings window, the commands and the tray in an order where each finds
// what it needs, and after that control arrives through the signals and hooks connected there.
// Quit requests from the commands and the tray both pass through requestQuit() to the one
// QuitProtocol, which saves the Store's remaining work through flushStore(). The panel and the
// tray are null until start-up has run, so links, reopening and listener changes test for them
// first.
QCoro::Task<> handleResetLink(QPointer<SessionController> session, QUrl url)
{
    if (session) {
        co_await session->handleURL(std::move(url));
    }
}

QCoro::Task<> flushStore(QPointer<Store> store, Nanoseconds deadline)
{
    // A null Store leaves nothing to save, so the task then completes without waiting.
    if (store) {
        co_await store->flush(deadline);
    }
}

} // namespace

// The quit protocol is built from m_listener.quit because the parameter has already been moved
// from. This relies on m_listener being declared before m_quit in the class.
AppDelegate::AppDelegate(AppShellParts parts, ShellListener listener, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
    , m_listener(std::move(listener))
    , m_quit(new QuitProtocol(m_listener.quit, parts.clock, this))
{
    connect(m_quit, &QuitProtocol::readyToQuit, this, &AppDelegate::readyToQuit);
    // The signed-in user's last edits leave with the quit.
    m_quit->setDataStep({[controller = &m_parts.controller] {
                             // True while an open Store still has work. An idle Store whose cache
                             // task is running still counts; no Store, or a closed one, gives
                             // false.
                             const Store *store = controller->store();
                             return store && !store->isClosed() && (!store->isIdle() || store->cacheTask().isRunning());
                         },
                         [controller = &m_parts.controller](Nanoseconds deadline) {
                             // The Store is looked up when the step runs, not when it is set, so a
                             // user who signed in later is covered.
                             return flushStore(controller->store(), deadline);
                         }});
    if (m_listener.windDown) {
        m_signOutHook = m_parts.session.addSignOutHook(m_listener.windDown);
    }
}

AppDelegate::~AppDelegate()
{
    // Zero means no hook was registered. The session is not owned here and may live on, so the
    // hook has to be withdrawn.
    if (m_signOutHook != 0) {
        m_parts.session.removeSignOutHook(m_signOutHook);
    }
    // Neither window has a parent to delete it. Deleting the listener window here also ends it
    // before ~QObject() deletes the child m_glyph, which it was given by reference.
    delete m_listenerMenu;
    delete m_settingsWindow;
}

// Call this once, since it creates its objects without testing for earlier ones. The panel must
// exist before the hot key, the commands and the tray refer to it, and the settings window before
// its menu bar is filled.
void AppDelegate::finishLaunching()
{
    // The stored appearance first, so nothing shows in the wrong one.
    m_parts.appliedAppearance.apply();
    m_steps.append(QStringLiteral("appearance"));

    // The session's event loop, started once and never cancelled.
    m_sessionTask = TaskHandle::start(
        [session = QPointer(&m_parts.session)](CancelToken) -> QCoro::Task<> { return session->start(); });
    m_steps.append(QStringLiteral("session"));

    // Every change of the signed-in user reaches the listener, the current one at once.
    m_listener.setUser(m_parts.session.userId());
    connect(&m_parts.session, &SessionController::userIdChanged, this,
            [this] { m_listener.setUser(m_parts.session.userId()); });
    m_steps.append(QStringLiteral("user"));

    // The root view attaches the signed-in user's Store once their onboarding counts as done, and drops it when
    // they sign out. The panel's keys follow the same bindings as the menus and the settings.
    m_parts.controller.setShortcutStore(&m_parts.shortcuts);
    m_panel = new QuickPanelController(m_parts.controller, m_parts.defaults, m_parts.appearance, m_parts.clock, this);
    RootViewOptions root;
    root.outboxFile = m_parts.outboxFile;
    root.shortcuts = &m_parts.shortcuts;
    root.workspaceFactories = detailFactories(m_parts.controller, {&m_parts.shortcuts});
    root.workspaceFactories.palette = paletteFactory();
    // A send line's popover edits the send with the Agents pane's editor, on whichever Store is current then.
    setSendEditorFactory([controller = QPointer(&m_parts.controller)](const ScheduledDelegation &send,
                                                                      std::function<void()> onDone,
                                                                      QWidget *parent) -> QWidget * {
        // The factory may outlast the controller, hence the weak pointer; with the controller gone
        // the editor gets a null Store.
        return new ScheduledSendEditor(controller ? controller->store() : nullptr, send, std::move(onDone), parent);
    });
    m_panel->panel()->setContent(new RootView(m_parts.session, m_parts.controller, std::move(root)));
    m_steps.append(QStringLiteral("panel"));

    m_parts.hotKeys.registerHotKey(m_parts.shortcuts.shortcut(ShortcutAction::showHide), [panel = QPointer(m_panel)] {
        if (panel) {
            panel->toggle();
        }
    });
    // This is emitted during start-up, so whoever shows notices must be connected to notice()
    // before finishLaunching() is called.
    if (const std::optional<QString> why = m_parts.hotKeys.takeNotice()) {
        emit notice(*why);
    }
    m_steps.append(QStringLiteral("hotKey"));

    m_settingsWindow = new SettingsWindow({m_parts.session, m_parts.controller, m_parts.updater, m_parts.appearance,
                                           m_parts.shortcuts, m_parts.hotKeys, m_parts.clock, m_listener.controller});
    m_commands = new AppCommands(
        m_parts.controller, m_parts.updater, m_parts.shortcuts, [this] { openSettingsWindow(); }, m_parts.clock, this);
    m_commands->install(m_settingsWindow->menuBar());
    m_commands->addActionsTo(m_panel->panel());
    connect(m_commands, &AppCommands::quitRequested, this, [this] { requestQuit(QuitProtocol::Requester::user); });
    // Later changes of the binding go through this hook, which hands the result of setShortcut()
    // back to the ShortcutStore. The binding in force at start-up was registered directly above.
    m_parts.shortcuts.setRegisterGlobal([hotKeys = &m_parts.hotKeys](const std::optional<Shortcut> &shortcut) {
        return hotKeys->setShortcut(shortcut);
    });
    m_parts.shortcuts.setDidChange([commands = QPointer(m_commands)] {
        if (commands) {
            commands->keyBindingsChanged();
        }
    });
    m_steps.append(QStringLiteral("shortcuts"));

    m_tray = new ListenerTray({}, this);
    connect(m_tray, &ListenerTray::showRequested, m_panel, &QuickPanelController::show);
    // The tray only asks for the change. Its check mark is settled when the listener reports its
    // new state and listenerEnabledChanged() runs.
    connect(m_tray, &ListenerTray::listeningToggled, this, [this](bool on) { m_listener.setEnabled(on); });
    connect(m_tray, &ListenerTray::settingsRequested, this,
            [this] { m_parts.controller.openSettings([this] { openSettingsWindow(); }); });
    connect(m_tray, &ListenerTray::quitRequested, this, [this] { requestQuit(QuitProtocol::Requester::user); });
    connect(m_tray, &ListenerTray::noticeNeeded, this, &AppDelegate::notice);
    connect(m_quit, &QuitProtocol::waitingChanged, m_tray, &ListenerTray::setQuitWaiting);
    // The order matters: setListening() may emit noticeNeeded() at once, so that connection is
    // already made, and the views come first so that the item has the listener's icon before it
    // appears and m_trayGlyph learns whether it is shown.
    makeListenerViews();
    listenerEnabledChanged();

    m_panel->show();
    m_steps.append(QStringLiteral("show"));
}

WorkspaceFactories::PaletteFactory AppDelegate::paletteFactory()
{
    // Each opening gets its own actions over the controller; Settings and the update check are the shell's.
    return [this](Store &store, std::function<void()> close, QWidget *parent) -> QWidget * {
        AppUpdater *updater = &m_parts.updater;
        // `close` is copied here because the palette below takes the original by move, and both
        // need it.
        auto actions = std::make_shared<StorePaletteActions>(
            m_parts.controller, close, [this] { openSettingsWindow(); }, [updater] { updater->checkForUpdates(); });
        PaletteReadings readings = typedReadings();
        // Read once for each opening, so a palette that is already open does not follow the
        // updater through this value.
        readings.canCheckForUpdates = updater->canCheckForUpdates();
        return new CommandPalette(m_parts.controller, store, std::move(close), std::move(actions), std::move(readings),
                                  {&m_parts.appearance, nullptr}, parent);
    };
}

void AppDelegate::openURLs(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        if (!isResetLink(url)) {
            continue;
        }
        // A link that comes before start-up finds no panel but is still passed to the session.
        if (m_panel != nullptr) {
            m_panel->show();
        }
        TaskHandle::start([session = QPointer(&m_parts.session), url](CancelToken) -> QCoro::Task<> {
            // The lambda is not a coroutine itself. handleResetLink() takes its arguments by
            // value, so they live in its own frame and nothing depends on the lambda's captures
            // after it returns.
            return handleResetLink(session, url);
        });
    }
}

void AppDelegate::becameActive()
{
    startStoreRefresh(m_parts.controller, false);
}

void AppDelegate::reopen()
{
    if (m_panel != nullptr) {
        m_panel->show();
    }
}

QuitProtocol::Answer AppDelegate::requestQuit(QuitProtocol::Requester requester)
{
    return m_quit->requestQuit(requester);
}

void AppDelegate::listenerEnabledChanged()
{
    if (m_tray != nullptr) {
        m_tray->setListening(m_listener.isEnabled());
        if (m_trayGlyph != nullptr) {
            // The glyph is told whether the item is visible, not whether listening is on: on a
            // desktop without a tray the two differ. It is asked after setListening(), which
            // decides the visibility.
            m_trayGlyph->setShown(m_tray->isShown());
        }
    }
}

void AppDelegate::makeListenerViews()
{
    DelegateListenerController *listener = m_listener.controller;
    // Without a controller the tray keeps its plain glyph and built-in tooltips, and a click on it
    // opens no window.
    if (listener == nullptr) {
        return;
    }
    m_glyph = new ListenerGlyphModel(*listener, &ReduceMotion::shared(), {}, this);
    m_trayGlyph = new ListenerTrayGlyph(*m_glyph, m_parts.desktop, desktopPanelAlwaysDark(), this);
    // The connections below carry only later changes, so the current icon and tooltip are copied
    // first.
    m_tray->setIcon(m_trayGlyph->icon());
    m_tray->setStatusToolTip(m_trayGlyph->toolTip());
    connect(m_trayGlyph, &ListenerTrayGlyph::iconChanged, m_tray, &ListenerTray::setIcon);
    connect(m_trayGlyph, &ListenerTrayGlyph::toolTipChanged, m_tray, &ListenerTray::setStatusToolTip);

    ListenerMenuHooks hooks;
    hooks.task = [controller = QPointer(&m_parts.controller)](const QUuid &taskId) -> std::optional<TaskItem> {
        // The task is looked up in the current Store on each call, so the answer follows a change
        // of user; without a Store there is none.
        if (!controller || controller->store() == nullptr) {
            return std::nullopt;
        }
        return controller->store()->task(taskId);
    };
    hooks.showTask = [controller = QPointer(&m_parts.controller)](const TaskItem &task) {
        if (controller) {
            controller->showTask(task);
        }
    };
    hooks.openApp = [panel = QPointer(m_panel)] {
        if (panel) {
            panel->show();
        }
    };
    // Capturing `this` relies on the destructor deleting the window these hooks are given to.
    hooks.openSettings = [this] { openListenerSettings(); };
    hooks.showHideKeys = [shortcuts = &m_parts.shortcuts]() -> std::optional<QString> {
        const std::optional<Shortcut> shortcut = shortcuts->shortcut(ShortcutAction::showHide);
        // Read on each call, so a changed binding shows the next time it is asked for; no binding
        // gives no text.
        return shortcut ? std::optional<QString>(shortcut->displayText()) : std::nullopt;
    };
    m_listenerMenu = new ListenerTrayWindow(*listener, *m_glyph, std::move(hooks));
    connect(m_tray, &ListenerTray::windowRequested, this, &AppDelegate::toggleListenerMenu);
    connect(listener, &DelegateListenerController::isEnabledChanged, this, &AppDelegate::listenerEnabledChanged);
    // Listening switched off takes the window with the item.
    connect(listener, &DelegateListenerController::isEnabledChanged, m_listenerMenu, [this, listener] {
        // The window is the connection's context object, so this lambda is no longer called once
        // the window has been deleted.
        if (!listener->isEnabled()) {
            m_listenerMenu->hide();
        }
    });
}

void AppDelegate::toggleListenerMenu()
{
    if (m_listenerMenu == nullptr) {
        return;
    }
    if (m_listenerMenu->isVisible()) {
        m_listenerMenu->hide();
        return;
    }
    // The press on the item closed the popup a moment ago; the click that follows must not open it again.
    if (m_listenerMenu->wasJustHidden()) {
        return;
    }
    // The rectangle is empty where the host does not report the item's place, so popUp() has to
    // cope with that.
    m_listenerMenu->popUp(m_tray->iconGeometry());
}

void AppDelegate::openListenerSettings()
{
    m_parts.controller.openSettings([this] {
        // The pane is chosen before the window is shown, so the window does not first appear on
        // another one.
        m_settingsWindow->choose(SettingsPane::listener);
        openSettingsWindow();
    });
}

void AppDelegate::openSettingsWindow()
{
    // show() alone does not bring forward a window that is already visible, so it is also raised
    // and asked to take the keyboard. Needs finishLaunching() to have made the window.
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

} // namespace tandro

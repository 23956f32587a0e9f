// AppCommands: the menu commands. Every main-panel action has a menu item whose key is the user's current binding;
// the items sit in the settings window's menu bar and on the quick panel, so their keys work in both. Whether an
// item is enabled follows the main panel's controller and the updater.
#pragma once

#include "platform/Async.h"
#include "ui/ShortcutAction.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace tandro {

class AppUpdater;
class WorkspaceController;
class ShortcutStore;

// Each menu item, in menu order.
enum class MenuCommand {
    checkForUpdates,
    settings,
    quit,
    undo,
    redo,
    newTask,
    showTandro,
    analytics,
    toggleDone,
    completeWithNote,
    moveToTodo,
    moveToDoing,
    moveToDraft,
    moveToBacklog,
    moveToDone,
    copyToPrompt,
    moveUp,
    moveDown,
    deleteTask,
    filterActive,
    filterBacklog,
    filterAll,
    nextCategory,
    find,
    refresh,
    website
};

// The binding an item's key comes from; none for items without one.
std::optional<ShortcutAction> menuShortcutAction(MenuCommand command);

// Main thread; made once at start-up. The enabled states and titles are brought up to date whenever the controller
// or the updater change and before a menu opens; the keys only when refreshKeyEquivalents() runs, which the app
// does 0.1 s after a binding changes (keyBindingsChanged()).
class AppCommands final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds KeyRefreshDelay{100};

    AppCommands(WorkspaceController &controller, AppUpdater &updater, ShortcutStore &shortcuts,
                std::function<void()> openSettingsWindow, SteadyClock &clock = SteadyClock::system(),
                QObject *parent = nullptr);
    ~AppCommands() override;

    // Fills `bar` with the menus.
    void install(QMenuBar *bar);
    // Gives `widget` every item, so the keys work while it has the keyboard.
    void addActionsTo(QWidget *widget);

    QAction *action(MenuCommand command) const;
    QMenu *moveToMenu() const { return m_moveTo; }
    QList<QMenu *> menus() const { return m_menus; }

    // Enabled states and titles from the controller and the updater.
    void refreshStates();
    // Every item's key from its current binding; an item whose binding is none gets no key.
    void refreshKeyEquivalents();
    // Schedules refreshKeyEquivalents() 0.1 s from now: the ShortcutStore's didChange hook.
    void keyBindingsChanged();

signals:
    void quitRequested();

private:
    QAction *makeAction(MenuCommand command, const QString &title);
    void trigger(MenuCommand command);

    WorkspaceController &m_controller;
    AppUpdater &m_updater;
    ShortcutStore &m_shortcuts;
    std::function<void()> m_openSettingsWindow;
    SteadyClock &m_clock;
    std::map<MenuCommand, QAction *> m_actions; // children
    QMenu *m_moveTo = nullptr;                  // owned, parentless until installed
    QList<QMenu *> m_menus;                     // owned
    QList<quint64> m_keyRefreshes;
};

} // namespace tandro

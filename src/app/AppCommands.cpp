// The menu commands and their enabled rules.
#include "app/AppCommands.h"

#include "app/QuickPanelController.h"
#include "platform/SiteLinks.h"
#include "settings/AppUpdater.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceController.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>

#include <memory>

namespace tandro {
// Builds the application's menus, keeps each action's title, enabled state and key current, and
// carries out a chosen command. makeAction registers one QAction per command, and menus, window
// shortcuts and refreshes all share it. Signals from the controller and the updater, or a menu
// about to open, lead to refreshStates, which reads the state afresh; a change of key bindings
// reaches refreshKeyEquivalents after a delay on the clock. A triggered action goes through
// trigger, mostly to the controller. All actions must exist before either refresh runs, because
// the refreshes look them up without a null check.
std::optional<ShortcutAction> menuShortcutAction(MenuCommand command)
{
    using enum ShortcutAction;
    switch (command) {
    case MenuCommand::settings:
        return settings;
    case MenuCommand::undo:
        return undo;
    case MenuCommand::redo:
        return redo;
    case MenuCommand::newTask:
        return newTask;
    case MenuCommand::showTandro:
        return showBrevanti;
    case MenuCommand::toggleDone:
        return toggleDone;
    case MenuCommand::completeWithNote:
        return completeWithNote;
    case MenuCommand::moveToTodo:
        return moveToTodo;
    case MenuCommand::moveToDoing:
        return moveToDoing;
    case MenuCommand::moveToDraft:
        return moveToDraft;
    case MenuCommand::moveToBacklog:
        return moveToBacklog;
    case MenuCommand::moveToDone:
        return moveToDone;
    case MenuCommand::copyToPrompt:
        return copyToPrompt;
    case MenuCommand::moveUp:
        return moveUp;
    case MenuCommand::moveDown:
        return moveDown;
    case MenuCommand::deleteTask:
        return deleteTask;
    case MenuCommand::filterActive:
        return filterActive;
    case MenuCommand::filterBacklog:
        return filterBacklog;
    case MenuCommand::filterAll:
        return filterAll;
    case MenuCommand::find:
        return find;
    case MenuCommand::refresh:
        return refresh;
    // These commands have no entry in the shortcut store, so refreshKeyEquivalents passes over
    // them; quit gets its key there separately.
    case MenuCommand::checkForUpdates:
    case MenuCommand::quit:
    case MenuCommand::analytics:
    case MenuCommand::nextCategory:
    case MenuCommand::website:
        return std::nullopt;
    }
    // Reached only by a value outside the enumerators. With no default label above, a compiler
    // that checks enum switches can point out a command added without a case.
    return std::nullopt;
}

// The controller, updater, shortcut store and clock are held by reference and must outlive this
// object; the clock is used even in the destructor.
AppCommands::AppCommands(WorkspaceController &controller, AppUpdater &updater, ShortcutStore &shortcuts,
                         std::function<void()> openSettingsWindow, SteadyClock &clock, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_updater(updater)
    , m_shortcuts(shortcuts)
    , m_openSettingsWindow(std::move(openSettingsWindow))
    , m_clock(clock)
{
    // The top-level menus have no parent. They are collected in m_menus, through which the
    // destructor deletes them.
    auto *application = new QMenu(QStringLiteral("Tandro"));
    application->addAction(makeAction(MenuCommand::checkForUpdates, QStringLiteral("Check for Updates…")));
    application->addSeparator();
    application->addAction(makeAction(MenuCommand::settings, QStringLiteral("Settings…")));
    application->addSeparator();
    application->addAction(makeAction(MenuCommand::quit, QStringLiteral("Quit Tandro")));

    auto *file = new QMenu(QStringLiteral("File"));
    file->addAction(makeAction(MenuCommand::newTask, QStringLiteral("New Task")));
    file->addAction(makeAction(MenuCommand::showTandro, QStringLiteral("Show Tandro")));

    auto *edit = new QMenu(QStringLiteral("Edit"));
    // The undo and redo titles last only until refreshStates, at the end of this constructor, puts
    // in the controller's own.
    edit->addAction(makeAction(MenuCommand::undo, QStringLiteral("Undo")));
    edit->addAction(makeAction(MenuCommand::redo, QStringLiteral("Redo")));

    auto *view = new QMenu(QStringLiteral("View"));
    view->addAction(makeAction(MenuCommand::analytics, QStringLiteral("Analytics")));
    view->addSeparator();
    view->addAction(makeAction(MenuCommand::filterActive, QStringLiteral("Active")));
    view->addAction(makeAction(MenuCommand::filterBacklog, QStringLiteral("Backlog")));
    view->addAction(makeAction(MenuCommand::filterAll, QStringLiteral("All")));
    view->addAction(makeAction(MenuCommand::nextCategory, QStringLiteral("Next Category")));
    view->addSeparator();
    view->addAction(makeAction(MenuCommand::find, QStringLiteral("Find")));
    view->addAction(makeAction(MenuCommand::refresh, QStringLiteral("Refresh")));
    view->addSeparator();

    auto *task = new QMenu(QStringLiteral("Task"));
    task->addAction(makeAction(MenuCommand::toggleDone, QStringLiteral("Toggle Done")));
    task->addAction(makeAction(MenuCommand::completeWithNote, QStringLiteral("Complete with Note…")));
    // The submenu is a child of the Task menu and is deleted with it, so it must not be added to
    // m_menus. The pointer is kept for refreshStates to enable or disable it.
    m_moveTo = task->addMenu(QStringLiteral("Move to"));
    m_moveTo->addAction(makeAction(MenuCommand::moveToTodo, QStringLiteral("Todo")));
    m_moveTo->addAction(makeAction(MenuCommand::moveToDoing, QStringLiteral("Doing")));
    m_moveTo->addAction(makeAction(MenuCommand::moveToDraft, QStringLiteral("Draft")));
    m_moveTo->addAction(makeAction(MenuCommand::moveToBacklog, QStringLiteral("Backlog")));
    m_moveTo->addAction(makeAction(MenuCommand::moveToDone, QStringLiteral("Done")));
    task->addSeparator();
    task->addAction(makeAction(MenuCommand::copyToPrompt, QStringLiteral("Copy to Prompt")));
    task->addSeparator();
    task->addAction(makeAction(MenuCommand::moveUp, QStringLiteral("Move Up")));
    task->addAction(makeAction(MenuCommand::moveDown, QStringLiteral("Move Down")));
    task->addSeparator();
    task->addAction(makeAction(MenuCommand::deleteTask, QStringLiteral("Delete Task")));

    auto *help = new QMenu(QStringLiteral("Help"));
    help->addAction(makeAction(MenuCommand::website, QStringLiteral("Tandro Website")));

    // This order is the order in the menu bar, since install walks the list.
    m_menus = {application, file, edit, view, task, help};
    for (QMenu *menu : std::as_const(m_menus)) {
        // Refreshing on opening also picks up state that changed without one of the signals
        // connected below.
        connect(menu, &QMenu::aboutToShow, this, &AppCommands::refreshStates);
    }
    connect(&controller, &WorkspaceController::stateChanged, this, &AppCommands::refreshStates);
    connect(&controller, &WorkspaceController::storeChanged, this, &AppCommands::refreshStates);
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, this, &AppCommands::refreshStates);
    // Both refreshes come last because they dereference actions that the code above creates.
    refreshStates();
    refreshKeyEquivalents();
}

AppCommands::~AppCommands()
{
    // Refreshes still waiting on the clock are withdrawn, so none stays scheduled for an object
    // that is gone.
    for (quint64 id : std::as_const(m_keyRefreshes)) {
        m_clock.unschedule(id);
    }
    // Menus a menu bar never took are ours to delete; one that did take them holds them only as actions.
    qDeleteAll(m_menus);
}

QAction *AppCommands::makeAction(MenuCommand command, const QString &title)
{
    // Owned by this object and not by a menu, so deleting the menus leaves the actions alone; they
    // go afterwards with the QObject base.
    auto *action = new QAction(title, this);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, command] { trigger(command); });
    // emplace keeps an existing entry, so a second action for the same command would not be found
    // by action() and would miss every refresh. Make each command once.
    m_actions.emplace(command, action);
    return action;
}

QAction *AppCommands::action(MenuCommand command) const
{
    const auto found = m_actions.find(command);
    // Null for a command that makeAction never registered.
    return found == m_actions.end() ? nullptr : found->second;
}

void AppCommands::install(QMenuBar *bar)
{
    for (QMenu *menu : std::as_const(m_menus)) {
        bar->addMenu(menu);
    }
}

void AppCommands::addActionsTo(QWidget *widget)
{
    // A QAction's shortcut works only through a widget that holds it. With the window context set
    // in makeAction, the keys then work while that widget's window is active, whether or not it
    // has a menu bar.
    for (const auto &[command, action] : m_actions) {
        widget->addAction(action);
    }
}

void AppCommands::refreshStates()
{
    const std::optional<TaskItem> selected = m_controller.selectedTask();
    const bool hasTask = selected.has_value();
    // Relies on the command being registered, as action() would otherwise return null.
    const auto set = [this](MenuCommand command, bool enabled) { action(command)->setEnabled(enabled); };

    set(MenuCommand::checkForUpdates, m_updater.canCheckForUpdates());
    action(MenuCommand::undo)->setText(m_controller.undoTitle());
    action(MenuCommand::redo)->setText(m_controller.redoTitle());
    set(MenuCommand::undo, m_controller.canUndo());
    set(MenuCommand::redo, m_controller.canRedo());
    set(MenuCommand::analytics, m_controller.store() != nullptr);
    set(MenuCommand::toggleDone, hasTask);
    // A task already done gets the title for its existing completion; with no selection the first
    // test stops before selected is read. The command is disabled for a recurring task and while a
    // text field handles undo.
    action(MenuCommand::completeWithNote)
        ->setText(hasTask && selected->status == TaskStatus::done ? QStringLiteral("Completion Note…")
                                                                  : QStringLiteral("Complete with Note…"));
    set(MenuCommand::completeWithNote, hasTask && !selected->recurrence && !m_controller.textHandlesUndo());
    // The whole submenu goes with the selection; its items carry no condition of their own.
    m_moveTo->setEnabled(hasTask);
    // The actions can also sit on a widget through addActionsTo, where disabling the submenu does
    // not reach them, so each one gets the state as well.
    for (MenuCommand command : {MenuCommand::moveToTodo, MenuCommand::moveToDoing, MenuCommand::moveToDraft,
                                MenuCommand::moveToBacklog, MenuCommand::moveToDone}) {
        set(command, hasTask);
    }
    set(MenuCommand::copyToPrompt, hasTask);
    set(MenuCommand::moveUp, m_controller.canMoveSelectedTask());
    set(MenuCommand::moveDown, m_controller.canMoveSelectedTask());
    set(MenuCommand::deleteTask, hasTask);
}

void AppCommands::refreshKeyEquivalents()
{
    for (const auto &[command, action] : m_actions) {
        const std::optional<ShortcutAction> bound = menuShortcutAction(command);
        if (!bound) {
            continue;
        }
        const std::optional<Shortcut> shortcut = m_shortcuts.shortcut(*bound);
        // A command without a shortcut in the store gets an empty sequence, which clears a key set
        // by an earlier refresh.
        action->setShortcut(shortcut ? shortcut->menuKeySequence() : QKeySequence());
    }
    // Quit keeps the key every desktop gives it.
    action(MenuCommand::quit)->setShortcut(QKeySequence::Quit);
}

void AppCommands::keyBindingsChanged()
{
    // The callback holds a guarded pointer, which reads as null once this object is destroyed.
    const QPointer<AppCommands> self(this);
    // The callback needs its own id to take itself off the list, but the id is known only when
    // schedule returns. The shared box lets it be filled in afterwards.
    auto id = std::make_shared<quint64>(0);
    *id = m_clock.schedule(m_clock.now() + KeyRefreshDelay, [self, id] {
        if (self) {
            // A refresh that has run leaves the list, so the destructor unschedules only those
            // still pending. Several changes in a row each queue their own refresh, and every one
            // reads the store as it is by then.
            self->m_keyRefreshes.removeOne(*id);
            self->refreshKeyEquivalents();
        }
    });
    m_keyRefreshes.append(*id);
}

void AppCommands::trigger(MenuCommand command)
{
    // Looked up on each trigger and not stored; it can be null, which showTandro checks.
    QuickPanelController *panel = QuickPanelController::current();
    switch (command) {
    case MenuCommand::checkForUpdates:
        m_updater.checkForUpdates();
        return;
    case MenuCommand::settings:
        // The controller receives the window-opening function and not a direct call, so it decides
        // how that function is used.
        m_controller.openSettings(m_openSettingsWindow);
        return;
    case MenuCommand::quit:
        // Only announces the wish to quit; ending the application is up to whoever is connected.
        emit quitRequested();
        return;
    case MenuCommand::undo:
        m_controller.undo();
        return;
    case MenuCommand::redo:
        m_controller.redo();
        return;
    case MenuCommand::newTask:
        // No task is created here: the search text is emptied, the selection goes to the first
        // index and the focus moves to the search field.
        m_controller.setSearchText(QString());
        m_controller.setSelectedIndex(0);
        m_controller.focusSearch();
        return;
    case MenuCommand::showTandro:
        if (panel != nullptr) {
            panel->show();
        }
        return;
    case MenuCommand::analytics:
        m_controller.showAnalytics();
        return;
    case MenuCommand::toggleDone:
        m_controller.toggleDone();
        return;
    case MenuCommand::completeWithNote:
        m_controller.completeWithNote();
        return;
    case MenuCommand::moveToTodo:
        m_controller.moveSelection(TaskStatus::todo);
        return;
    case MenuCommand::moveToDoing:
        m_controller.moveSelection(TaskStatus::doing);
        return;
    case MenuCommand::moveToDraft:
        m_controller.moveSelection(TaskStatus::draft);
        return;
    case MenuCommand::moveToBacklog:
        m_controller.moveSelection(TaskStatus::backlog);
        return;
    case MenuCommand::moveToDone:
        m_controller.moveSelection(TaskStatus::done);
        return;
    case MenuCommand::copyToPrompt:
        m_controller.copyToPrompt();
        return;
    case MenuCommand::moveUp:
        // The argument is a step in the list, -1 for up and +1 for down; both commands are enabled
        // by the same canMoveSelectedTask check.
        m_controller.moveSelectedTask(-1);
        return;
    case MenuCommand::moveDown:
        m_controller.moveSelectedTask(+1);
        return;
    case MenuCommand::deleteTask:
        m_controller.deleteSelection();
        return;
    case MenuCommand::filterActive:
        // The filter commands apply the selection of a fixed category, while nextCategory steps on
        // from the current one.
        m_controller.applySelection(WorkCategory::active().selection());
        return;
    case MenuCommand::filterBacklog:
        m_controller.applySelection(WorkCategory::backlog().selection());
        return;
    case MenuCommand::filterAll:
        m_controller.applySelection(WorkCategory::all().selection());
        return;
    case MenuCommand::nextCategory:
        m_controller.stepCategory(+1);
        return;
    case MenuCommand::find:
        m_controller.focusSearch();
        return;
    case MenuCommand::refresh:
        startStoreRefresh(m_controller, true);
        return;
    case MenuCommand::website:
        // Without a usable address the command does nothing.
        if (const QUrl site = SiteLinks::websiteURL(); site.isValid() && !site.isEmpty()) {
            QDesktopServices::openUrl(site);
        }
        return;
    }
}

} // namespace tandro

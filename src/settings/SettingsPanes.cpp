// The pane table.
#include "settings/SettingsPanes.h"

#include "agents/AgentsPane.h"
#include "agents/UsagePane.h"
#include "feedback/FeedbackPane.h"
#include "listenerui/ListenerPane.h"
#include "settings/AboutPane.h"
#include "settings/AccountPane.h"
#include "settings/AppearancePane.h"
#include "settings/FilesPane.h"
#include "settings/FiltersPane.h"
#include "settings/HistoryPane.h"
#include "settings/ShortcutsPane.h"
#include "settings/SupportPane.h"
#include "settings/WorkflowPane.h"
#include "store/SessionController.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"

#include <QVBoxLayout>

namespace tandro {

namespace {

// Finds the view that belongs to a settings pane and builds it. makeSettingsPane asks
// settingsPaneFactory for the pane's entry in the table and calls the function it holds, passing
// on the shared environment and the parent. When the lookup gives null, a PendingPane with the
// header alone takes the view's place. The table keeps no widgets, so two calls for one pane give
// two separate views.
struct PaneFactoryEntry
{
    SettingsPane pane;
    // A plain function pointer: the lambdas below convert to it only while they capture nothing,
    // so whatever a pane needs must come in through the environment.
    SettingsPaneFactory make;
};

// The panes this window can build; each pane's own work adds its entry here. The rest show their header alone.
constexpr PaneFactoryEntry PaneFactories[] = {
    {SettingsPane::account,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new AccountPane(environment.session, parent);
     }},
    {SettingsPane::lists,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new WorkflowPane(environment.controller, environment.shortcuts, parent);
     }},
    {SettingsPane::filters,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new FiltersPane(environment.controller, parent);
     }},
    {SettingsPane::listener,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         // ListenerPane takes the listener by reference, so null has to be caught before the
         // dereference below. The result is the same header-only view that a pane without an entry
         // gets.
         if (environment.listener == nullptr) {
             return new PendingPane(SettingsPane::listener, parent);
         }
         return new ListenerPane(*environment.listener, {}, parent);
     }},
    {SettingsPane::agents,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         // The listener goes on as a pointer here and for the usage pane, null included; only the
         // listener pane's entry swaps in another view.
         return new AgentsPane(environment.controller, environment.listener, environment.clock, parent);
     }},
    {SettingsPane::usage,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new UsagePane(environment.controller, environment.listener, parent);
     }},
    {SettingsPane::appearance,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new AppearancePane(environment.appearance, parent);
     }},
    {SettingsPane::shortcuts,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new ShortcutsPane(environment.shortcuts, environment.hotKeys, parent);
     }},
    {SettingsPane::feedback,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         // Each feedback view gets a board of its own, made on the client the session returns at
         // that moment.
         return new FeedbackPane(new FeedbackBoard(environment.session.client()), parent);
     }},
    {SettingsPane::files,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new FilesPane(environment.controller, parent);
     }},
    {SettingsPane::history,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new HistoryPane(environment.controller, parent);
     }},
    {SettingsPane::support,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new SupportPane(environment.session, environment.controller, parent);
     }},
    {SettingsPane::about,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new AboutPane(environment.updater, parent);
     }},
};

} // namespace

SettingsPaneFactory settingsPaneFactory(SettingsPane pane)
{
    // A linear search in which the first match wins, so a second entry for the same pane would
    // never be reached.
    for (const PaneFactoryEntry &entry : PaneFactories) {
        if (entry.pane == pane) {
            return entry.make;
        }
    }
    // Callers must test for null before calling the result, as makeSettingsPane does.
    return nullptr;
}

QWidget *makeSettingsPane(SettingsPane pane, const SettingsEnvironment &environment, QWidget *parent)
{
    if (const SettingsPaneFactory make = settingsPaneFactory(pane)) {
        return make(environment, parent);
    }
    return new PendingPane(pane, parent);
}

PendingPane::PendingPane(SettingsPane pane, QWidget *parent)
    : QWidget(parent)
{
    auto *form = new SettingsForm(this);
    // A pane without header text still gets its hero, with an empty string in place of the text.
    form->addSectionWith(new SettingsHero(pane, settingsPaneHeaderText(pane).value_or(QString())));
    auto *column = new QVBoxLayout(this);
    // No margins here, so the form reaches the edges of the pane.
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);
}

} // namespace tandro

// The pane table.
#include "settings/SettingsPanes.h"

#include "agents/MacAgentSettings.h"
#include "agents/MacUsageSettings.h"
#include "feedback/MacFeedbackSettings.h"
#include "listenerui/MacListenerSections.h"
#include "settings/MacAccountSettings.h"
#include "settings/MacAppearanceSettings.h"
#include "settings/MacFilterSettings.h"
#include "settings/MacListSettings.h"
#include "settings/MacShortcutSettings.h"
#include "store/SessionController.h"
#include "ui/MacSettingsHero.h"
#include "ui/SettingsForm.h"

#include <QVBoxLayout>

namespace tandro {

namespace {

struct PaneFactoryEntry
{
    MacSettingsPane pane;
    SettingsPaneFactory make;
};

// The panes this window can build; each pane's own work adds its entry here. The rest show their header alone.
constexpr PaneFactoryEntry PaneFactories[] = {
    {MacSettingsPane::account,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new MacAccountSettings(environment.session, parent);
     }},
    {MacSettingsPane::lists,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new MacListSettings(environment.controller, environment.shortcuts, parent);
     }},
    {MacSettingsPane::filters,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new MacFilterSettings(environment.controller, parent);
     }},
    {MacSettingsPane::listener,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         if (environment.listener == nullptr) {
             return new MacPendingSettings(MacSettingsPane::listener, parent);
         }
         return new MacListenerSections(*environment.listener, {}, parent);
     }},
    {MacSettingsPane::agents,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new MacAgentSettings(environment.controller, environment.listener, environment.clock, parent);
     }},
    {MacSettingsPane::usage,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new MacUsageSettings(environment.controller, environment.listener, parent);
     }},
    {MacSettingsPane::appearance,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new MacAppearanceSettings(environment.appearance, parent);
     }},
    {MacSettingsPane::shortcuts,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new MacShortcutSettings(environment.shortcuts, environment.hotKeys, parent);
     }},
    {MacSettingsPane::feedback,
     [](const SettingsEnvironment &environment, QWidget *parent) -> QWidget * {
         return new MacFeedbackSettings(new FeedbackBoard(environment.session.client()), parent);
     }},
};

} // namespace

SettingsPaneFactory settingsPaneFactory(MacSettingsPane pane)
{
    for (const PaneFactoryEntry &entry : PaneFactories) {
        if (entry.pane == pane) {
            return entry.make;
        }
    }
    return nullptr;
}

QWidget *makeSettingsPane(MacSettingsPane pane, const SettingsEnvironment &environment, QWidget *parent)
{
    if (const SettingsPaneFactory make = settingsPaneFactory(pane)) {
        return make(environment, parent);
    }
    return new MacPendingSettings(pane, parent);
}

MacPendingSettings::MacPendingSettings(MacSettingsPane pane, QWidget *parent)
    : QWidget(parent)
{
    auto *form = new SettingsForm(this);
    form->addSectionWith(new MacSettingsHero(pane, settingsPaneHeaderText(pane).value_or(QString())));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);
}

} // namespace tandro

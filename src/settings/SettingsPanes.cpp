// The pane table.
#include "settings/SettingsPanes.h"

#include "settings/MacAccountSettings.h"
#include "settings/MacAppearanceSettings.h"
#include "ui/MacSettingsHero.h"
#include "ui/SettingsForm.h"

#include <QVBoxLayout>

namespace tandro {

QWidget *makeSettingsPane(MacSettingsPane pane, const SettingsEnvironment &environment, QWidget *parent)
{
    switch (pane) {
    case MacSettingsPane::account:
        return new MacAccountSettings(environment.session, parent);
    case MacSettingsPane::appearance:
        return new MacAppearanceSettings(environment.appearance, parent);
    case MacSettingsPane::lists:
    case MacSettingsPane::files:
    case MacSettingsPane::filters:
    case MacSettingsPane::agents:
    case MacSettingsPane::listener:
    case MacSettingsPane::usage:
    case MacSettingsPane::shortcuts:
    case MacSettingsPane::history:
    case MacSettingsPane::feedback:
    case MacSettingsPane::support:
    case MacSettingsPane::about:
        return new MacPendingSettings(pane, parent);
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

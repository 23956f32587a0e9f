// SettingsPane: the thirteen panes of the settings window, with each pane's title, symbol, colour, sidebar group
// and the text of its header. Here in the view kit so that panes hosted from other folders name themselves and draw
// their header without reaching into the settings window.
#pragma once

#include "ui/Theme.h"

#include <QString>

#include <array>
#include <optional>

namespace tandro {

// In sidebar order. `lists` is the pane titled "Workflow".
enum class SettingsPane {
    account,
    lists,
    files,
    filters,
    agents,
    listener,
    usage,
    appearance,
    shortcuts,
    history,
    feedback,
    support,
    about
};

// Every pane, in sidebar order.
const std::array<SettingsPane, 13> &allSettingsPanes();

QString settingsPaneTitle(SettingsPane pane);
// A name in the Symbols registry.
QString settingsPaneSymbol(SettingsPane pane);
SystemColor settingsPaneColor(SettingsPane pane);
// 1: the account header row; 2: Workflow, Files, Filters; 3: Agents, Delegate Listener, Usage Limits; 4: the rest.
int settingsPaneGroup(SettingsPane pane);
// The one paragraph under the pane's header; none for the panes that open without one (Account, Filters,
// History).
std::optional<QString> settingsPaneHeaderText(SettingsPane pane);

} // namespace tandro

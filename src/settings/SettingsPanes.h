// SettingsPanes: what the settings window hands its panes (the session, the main panel's controller and the other
// shared objects of the app) and the table that makes the chosen pane's view afresh. Panes hosted from folders of
// their own join the table as their work lands; until then such a pane shows its header alone.
#pragma once

#include "ui/SettingsPane.h"

#include <QWidget>

namespace tandro {

class AppUpdater;
class AppearanceSettings;
class DelegateListenerController;
class HotKeyCenter;
class WorkspaceController;
class SessionController;
class ShortcutStore;
class SteadyClock;

// The shared objects the panes read and change, all owned by the app and living longer than the window.
struct SettingsEnvironment
{
    SessionController &session;
    WorkspaceController &controller;
    AppUpdater &updater;
    AppearanceSettings &appearance;
    ShortcutStore &shortcuts;
    HotKeyCenter &hotKeys;
    SteadyClock &clock;
    // The Delegate Listener; null leaves its pane at its header alone.
    DelegateListenerController *listener = nullptr;
};

// Makes a pane's view in its initial state, as a child of `parent`.
using SettingsPaneFactory = QWidget *(*)(const SettingsEnvironment &environment, QWidget *parent);

// The factory of `pane`, or null for a pane whose view is not built yet.
SettingsPaneFactory settingsPaneFactory(SettingsPane pane);
// A new view of `pane` from its factory, or its header alone while it has none.
QWidget *makeSettingsPane(SettingsPane pane, const SettingsEnvironment &environment, QWidget *parent);

// A pane not built yet: its header alone.
class PendingPane final : public QWidget
{
    Q_OBJECT

public:
    PendingPane(SettingsPane pane, QWidget *parent = nullptr);
};

} // namespace tandro

// SettingsWindow: the settings window: the sidebar of panes beside the chosen pane, which is made afresh each time
// it is chosen and let go when another is. It carries the app's menu bar, so the menu commands are there for the
// life of the process, and whenever it becomes the active window it tells the main panel's controller that settings
// are in front. Ctrl+W closes it, and so does Escape that nothing inside it took (an open menu, popup, field
// completion or sheet takes its own Escape).
#pragma once

#include "settings/SettingsPanes.h"

#include <QMainWindow>
#include <QPointer>

#include <optional>

namespace tandro {

class WorkspaceController;
class SettingsSidebar;

// Main thread; one per process, made at start-up and only hidden. The chosen pane starts at Account each time the
// window is made and is kept nowhere else.
class SettingsWindow final : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int Width = 760;
    static constexpr int Height = 540;

    explicit SettingsWindow(SettingsEnvironment environment, QWidget *parent = nullptr);

    // The pane chosen in the sidebar, or none (shown as Account).
    std::optional<SettingsPane> pane() const { return m_pane; }
    // The pane shown: the chosen one, Account for none.
    SettingsPane shownPane() const { return m_pane.value_or(SettingsPane::account); }
    // Chooses `pane` as a click on its row would.
    void choose(std::optional<SettingsPane> pane);

    SettingsSidebar *sidebar() const { return m_sidebar; }
    // The shown pane's view.
    QWidget *paneView() const { return m_paneView; }

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showPane(std::optional<SettingsPane> pane);

    SettingsEnvironment m_environment;
    QPointer<WorkspaceController> m_controller;
    SettingsSidebar *m_sidebar;    // child
    QWidget *m_detail;             // child; holds the pane's view
    QWidget *m_paneView = nullptr; // child of m_detail
    std::optional<SettingsPane> m_pane = SettingsPane::account;
};

} // namespace tandro

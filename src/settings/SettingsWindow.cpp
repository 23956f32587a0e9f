// The settings window.
#include "settings/SettingsWindow.h"

#include "settings/SettingsSidebar.h"
#include "ui/Divider.h"
#include "ui/Shortcut.h"
#include "workspace/WorkspaceController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QVBoxLayout>

namespace tandro {

SettingsWindow::SettingsWindow(SettingsEnvironment environment, QWidget *parent)
    : QMainWindow(parent)
    , m_environment(environment)
    , m_controller(&environment.controller)
    , m_sidebar(new SettingsSidebar(environment.session, environment.controller))
    , m_detail(new QWidget)
{
    auto *content = new QWidget(this);
    content->setFixedSize(Width, Height);
    auto *split = new QHBoxLayout(content);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    split->addWidget(m_sidebar);
    split->addWidget(new Divider(Qt::Vertical, 1, 0, content));
    split->addWidget(m_detail, 1);
    auto *detailColumn = new QVBoxLayout(m_detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    setCentralWidget(content);
    // The window is as large as its content and the menu bar above it, and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_sidebar, &SettingsSidebar::chosenChanged, this, &SettingsWindow::showPane);
    m_sidebar->setChosen(m_pane);
    showPane(m_pane);
    m_sidebar->setFocus();
}

void SettingsWindow::choose(std::optional<SettingsPane> pane)
{
    m_sidebar->setChosen(pane);
    showPane(pane);
}

void SettingsWindow::showPane(std::optional<SettingsPane> pane)
{
    const bool same = m_paneView != nullptr && pane.value_or(SettingsPane::account) == shownPane();
    m_pane = pane;
    setWindowTitle(settingsPaneTitle(shownPane()));
    if (same) {
        return; // a cleared choice shows Account, which was already showing: its state stays
    }
    // A pane's state lives as long as its view: coming back to a pane starts it afresh.
    delete m_paneView;
    m_paneView = makeSettingsPane(shownPane(), m_environment, m_detail);
    m_detail->layout()->addWidget(m_paneView);
    m_paneView->show();
}

void SettingsWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The controller's setter tells only of a change, so becoming active again while in settings tells nobody.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_controller) {
        m_controller->setIsShowingSettings(true);
    }
}

void SettingsWindow::keyPressEvent(QKeyEvent *event)
{
    // Here only when the focused control and those around it left the key alone.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (isCloseWindowKey(event) || (plain && event->key() == Qt::Key_Escape)) {
        event->accept();
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

} // namespace tandro

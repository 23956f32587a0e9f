// Showing, hiding and placing the quick panel, and its key monitor.
#include "app/QuickPanelController.h"

#include "app/PanelGeometry.h"
#include "app/QuickPanel.h"
#include "platform/DefaultsStore.h"
#include "ui/WindowKeys.h"
#include "workspace/WorkspaceController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <vector>

namespace tandro {
namespace {

// Keeps one panel alive behind show, hide and toggle, and works out its position again at each
// show. The position comes from the origin that the panel stores when a move ends, so hiding ends
// the move first and the next place() reads the result. This guarded pointer is set in the
// constructor and turns null by itself when the controller is destroyed, which is what current()
// relies on.
QPointer<QuickPanelController> &currentController()
{
    static QPointer<QuickPanelController> controller;
    return controller;
}

} // namespace

QuickPanelController::QuickPanelController(WorkspaceController &controller, DefaultsStore &defaults,
                                           AppearanceSettings &appearance, SteadyClock &clock, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_defaults(defaults)
    , m_panel(new QuickPanel(defaults, appearance, clock))
{
    currentController() = this;
    PanelHost::install(this);
    // Only keys typed into the panel's own window: Settings, its sheets, the tray window and any other window keep
    // theirs, and a popup or dialog the panel opens is a window of its own, with its own keys.
    WindowKeys::of(m_panel).add(
        this, [this](QKeyEvent *event) { return m_panel->isVisible() && m_controller.handleKeyDown(event); });
}

QuickPanelController::~QuickPanelController()
{
    // Uninstalled before the panel is deleted, so the host is withdrawn while its panel still
    // exists. The panel has no parent to free it.
    PanelHost::uninstall(this);
    delete m_panel;
}

QuickPanelController *QuickPanelController::current()
{
    return currentController().data();
}

bool QuickPanelController::isVisible() const
{
    return m_panel->isVisible();
}

QWidget *QuickPanelController::panelWidget() const
{
    return m_panel;
}

void QuickPanelController::show()
{
    m_controller.setIsShowingSettings(false);
    // Placed before it is shown, so a hidden panel does not appear at its old position first.
    place();
    m_controller.setSearchText(QString());
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    const QPointer<QuickPanel> panel = m_panel;
    QTimer::singleShot(0, m_panel, [panel] {
        // This runs on a later turn of the event loop, when the panel may be gone, hidden or
        // moving; a move needs its closed-hand cursor.
        if (panel && panel->isVisible() && !panel->isMoving()) {
            panel->unsetCursor();
        }
    });
    m_controller.focusSearch();
}

void QuickPanelController::toggle()
{
    if (!m_panel->isVisible()) {
        show();
        return;
    }
    hide();
}

void QuickPanelController::hide()
{
    // The move ends while the panel is still visible; the endMove() from its hide event then finds
    // nothing left to save.
    m_panel->endMove();
    m_panel->hide();
}

void QuickPanelController::endMove()
{
    m_panel->endMove();
}

void QuickPanelController::place()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return;
    }
    QScreen *home = QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen() : screens.first();
    const QRectF homeFrame(home->availableGeometry());
    if (QuickPanel::placesItself()) {
        // Half the panel's size is taken from the centre: a 1920 × 1040 area at (0, 0) has its
        // centre at (960, 520), which gives (600, 280).
        m_panel->move((homeFrame.center() - QPointF(QuickPanelSize.width(), QuickPanelSize.height()) / 2).toPoint());
        return;
    }
    std::optional<QPointF> origin;
    if (const std::optional<QString> saved = m_defaults.string(QuickPanel::OriginKey)) {
        std::vector<QRectF> frames;
        frames.reserve(size_t(screens.size()));
        for (QScreen *screen : screens) {
            frames.emplace_back(screen->availableGeometry());
        }
        origin = placedPanelOrigin(panelOriginFromText(*saved), frames);
    }
    // Home serves both when nothing was saved and when the saved place shows on no screen.
    m_panel->move(origin.value_or(homePanelOrigin(homeFrame)).toPoint());
}

} // namespace tandro

// QuickPanel: the floating panel that holds the app's working surface: frameless, above other windows, on every
// desktop, 720 × 480 logical pixels, painted on glass. It is not moved by dragging its background; a press held for
// 0.6 s starts a move that snaps to the centre column, the home line and the centre line, with the snap guides
// showing, and the place it ends at is saved under "quickPanelOrigin".
#pragma once

#include "app/PanelGeometry.h"
#include "platform/Async.h"

#include <QPointF>
#include <QWidget>

#include <optional>

namespace tandro {

class AppearanceSettings;
class DefaultsStore;
class GlassBackground;
class SnapGuides;

// Main thread, owned by QuickPanelController. Presses that a control inside takes (a text field, a button) never
// reach it, so they never start a move. A move ends on release and on every hide, and only a move that really
// began saves an origin.
class QuickPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds HoldToMove{600};
    static constexpr QLatin1StringView OriginKey{"quickPanelOrigin"};
    static constexpr double CornerRadius = 22;

    QuickPanel(DefaultsStore &defaults, AppearanceSettings &appearance, SteadyClock &clock = SteadyClock::system(),
               QWidget *parent = nullptr);
    ~QuickPanel() override;

    // The root view, laid over the glass.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    bool isMoving() const { return m_isMoving; }
    bool isHoldPending() const { return m_holdTimer != 0; }
    const SnapState &snap() const { return m_snap; }
    SnapGuides &guides() const { return *m_guides; }
    GlassBackground &glass() const { return *m_glass; }

    // The screen the panel is on, else the primary one; none without screens.
    std::optional<ScreenFrames> currentScreen() const;

    void beginMove();
    void endMove();
    // One move step to `proposed` (the panel's top-left); `haptics` off for the step that starts a move.
    void moveSnapping(QPointF proposed, bool haptics);

    // On Wayland the compositor places windows: the panel is centred, moved by the compositor, never snapped.
    static bool placesItself();

signals:
    // A snap the user should feel; there is no haptic device here, so it is offered for sound or tests.
    void snapTicked();
    void moveEnded();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void cancelHold();
    void keepOnAllDesktops();

    DefaultsStore &m_defaults;
    SteadyClock &m_clock;
    GlassBackground *m_glass; // child
    QWidget *m_content = nullptr;
    SnapGuides *m_guides; // child
    std::optional<QPointF> m_grip;
    QPointF m_lastPointer; // global, from the last mouse event the panel saw
    quint64 m_holdTimer = 0;
    bool m_isMoving = false;
    bool m_stickyAsked = false;
    SnapState m_snap;
};

} // namespace tandro

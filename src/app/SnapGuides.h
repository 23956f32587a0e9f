// SnapGuides: the overlay that shows, while the quick panel is moved, where it can snap: a dim backdrop over the
// screen's usable area, a dot grid anchored on its centre, the outline of the panel's home slot, the centre column
// and the home and centre lines, the one the panel sits on in the accent colour.
#pragma once

#include "app/PanelGeometry.h"
#include "platform/Async.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPropertyAnimation;

namespace tandro {

// The centres of the guide grid's dots over a rectangle: every 32 px, anchored on the rectangle's centre. Each is
// drawn as a 2 × 2 dot; stamping a ready dot is many times cheaper than filling thousands of little ellipses.
std::vector<QPointF> guideGridPoints(const QRectF &area);
// The overlay's drawing for one screen: backdrop, grid, home slot and the three lines, lit as `state` says.
void drawSnapGuides(QPainter &painter, const ScreenFrames &screen, const QRectF &homeSlot, const SnapState &state,
                    const std::vector<QPointF> &grid, const QColor &accent);

// The overlay's window and drawing. Setting an equal value does nothing; a new screen drops the cached grid. Every
// redraw it asks for is counted, so a move step that changes nothing can be seen to cost no drawing.
class SnapGuidesView final : public QWidget
{
    Q_OBJECT

public:
    explicit SnapGuidesView(QWidget *parent = nullptr);

    void setScreen(const ScreenFrames &screen);
    void setHomeSlot(const QRectF &slot);
    void setState(const SnapState &state);

    const ScreenFrames &screen() const { return m_screen; }
    const SnapState &state() const { return m_state; }
    GuideHighlights highlights() const;
    bool hasCachedGrid() const { return m_grid.has_value(); }
    quint64 redrawRequests() const { return m_redrawRequests; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void requestRedraw();
    const std::vector<QPointF> &grid();

    ScreenFrames m_screen;
    QRectF m_homeSlot;
    SnapState m_state;
    std::optional<std::vector<QPointF>> m_grid; // in the view's coordinates
    quint64 m_redrawRequests = 0;
};

// Owned by the quick panel, on the main thread. The overlay never takes input: clicks go to what lies beneath. A
// fade-out hides the window only if no show came in meanwhile (each show raises the generation), so ending a move
// and starting the next within the fade leaves the guides up. The fade's end is timed on `clock`.
class SnapGuides final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds FadeIn{150};
    static constexpr std::chrono::milliseconds FadeOut{200};

    explicit SnapGuides(SteadyClock &clock = SteadyClock::system(), QObject *parent = nullptr);
    ~SnapGuides() override;

    // Shows the overlay on `screen` just below `panel`, nothing highlighted.
    void show(QWidget *panel, const ScreenFrames &screen);
    // Follows the panel to `screen` and shows what it is snapped to; nothing while the overlay is hidden.
    void update(const SnapState &state, const ScreenFrames &screen);
    // Fades the overlay out.
    void hide();

    quint64 generation() const { return m_generation; }
    bool isShown() const;
    SnapGuidesView *view() const { return m_view.get(); }

private:
    void layout(const ScreenFrames &screen);
    void cancelFadeOut();

    SteadyClock &m_clock;
    std::unique_ptr<SnapGuidesView> m_view; // the overlay window, made on first show
    QPointer<QPropertyAnimation> m_fade;
    quint64 m_generation = 0;
    quint64 m_fadeOutTimer = 0;
};

} // namespace tandro

// The snap guides overlay and its drawing.
#include "app/SnapGuides.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <cmath>

namespace tandro {
namespace {

// Draws the snap guides and runs the window they appear in. SnapGuides makes one SnapGuidesView on
// first show, feeds it the screen, home slot and snap state, and animates its opacity. The view's
// setters store a changed value and ask for a repaint; paintEvent then passes the stored values to
// drawSnapGuides, which asks guideHighlights what to light. Rectangles arrive in desktop
// coordinates and are shifted by the screen frame's top left corner before drawing. A generation
// counter ties each delayed hide to the show it belongs to.
constexpr double GridStep = 32;
constexpr double DotSize = 2;
constexpr double SlotMargin = 4;
constexpr double SlotRadius = 26;

QPen guidePen(bool highlighted, const QColor &accent)
{
    if (highlighted) {
        QPen pen(accent, 1.5);
        pen.setStyle(Qt::SolidLine);
        return pen;
    }
    QPen pen(QColor(255, 255, 255, qRound(0.4 * 255)), 1);
    pen.setDashPattern({4, 4}); // in units of the pen's width, which is 1
    pen.setDashOffset(0);
    return pen;
}

void drawGuideLine(QPainter &painter, bool highlighted, QPointF from, QPointF to, const QColor &accent)
{
    painter.setPen(guidePen(highlighted, accent));
    painter.drawLine(from, to);
}

// One grid dot, 2 × 2 in a 4 × 4 image so its antialiased edge fits, centred at (2, 2).
QImage gridDot()
{
    QImage dot(4, 4, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, qRound(0.34 * 255)));
    painter.drawEllipse(QRectF(1, 1, DotSize, DotSize));
    return dot;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

std::vector<QPointF> guideGridPoints(const QRectF &area)
{
    std::vector<QPointF> points;
    if (area.isEmpty()) {
        return points;
    }
    const QPointF centre = area.center();
    // Steps back from the centre by whole grid steps to the first column inside the area. For an
    // area from 0 to 100 the centre is 50, one step of 32 fits, and x0 is 18, giving columns at
    // 18, 50 and 82.
    const double x0 = centre.x() - std::floor((centre.x() - area.left()) / GridStep) * GridStep;
    const double y0 = centre.y() - std::floor((centre.y() - area.top()) / GridStep) * GridStep;
    // The casts drop the fraction: (100 - 18) / 32 + 1 is 3.56, so three columns are reserved.
    points.reserve(std::size_t((area.right() - x0) / GridStep + 1) * std::size_t((area.bottom() - y0) / GridStep + 1));
    for (double x = x0; x <= area.right(); x += GridStep) {
        for (double y = y0; y <= area.bottom(); y += GridStep) {
            points.emplace_back(x, y);
        }
    }
    return points;
}

SnapGuidesView::SnapGuidesView(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    // Lets the desktop show through wherever the drawing leaves pixels transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(false);
}

void SnapGuidesView::setScreen(const ScreenFrames &screen)
{
    if (screen == m_screen) {
        return;
    }
    m_screen = screen;
    // The grid depends on the screen alone, so slot and state changes keep it; the next paint
    // rebuilds it.
    m_grid.reset();
    requestRedraw();
}

void SnapGuidesView::setHomeSlot(const QRectF &slot)
{
    if (slot == m_homeSlot) {
        return;
    }
    m_homeSlot = slot;
    requestRedraw();
}

void SnapGuidesView::setState(const SnapState &state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    requestRedraw();
}

GuideHighlights SnapGuidesView::highlights() const
{
    return guideHighlights(m_screen, m_homeSlot, m_state);
}

void SnapGuidesView::requestRedraw()
{
    // Counts requests, not paints: Qt may merge several updates into one paint event.
    ++m_redrawRequests;
    QWidget::update();
}

const std::vector<QPointF> &SnapGuidesView::grid()
{
    if (!m_grid) {
        m_grid = guideGridPoints(m_screen.visible.translated(-m_screen.frame.topLeft()));
    }
    return *m_grid;
}

void drawSnapGuides(QPainter &painter, const ScreenFrames &screen, const QRectF &slotFrame, const SnapState &state,
                    const std::vector<QPointF> &grid, const QColor &accent)
{
    if (screen.visible.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF offset = -screen.frame.topLeft();
    const QRectF local = screen.visible.translated(offset);
    const GuideHighlights lit = guideHighlights(screen, slotFrame, state);

    // Alpha is given in 8 bits here: 0.14 * 255 is 35.7, which rounds to 36.
    painter.fillRect(local, QColor(0, 0, 0, qRound(0.14 * 255)));
    static const QImage dot = gridDot();
    for (const QPointF &point : grid) {
        // drawImage takes the top left corner, and the dot's centre lies at (2, 2) in its image,
        // so a point at (50, 50) puts the image at (48, 48).
        painter.drawImage(point - QPointF(DotSize, DotSize), dot);
    }

    // The outline stands 4 px outside the slot on each side, so a slot 300 wide is outlined 308
    // wide.
    const QRectF slot = slotFrame.translated(offset).adjusted(-SlotMargin, -SlotMargin, SlotMargin, SlotMargin);
    QPainterPath slotPath;
    slotPath.addRoundedRect(slot, SlotRadius, SlotRadius);
    if (lit.homeSlot) {
        painter.fillPath(slotPath, withAlpha(accent, 0.16));
        painter.strokePath(slotPath, guidePen(true, accent));
    } else {
        painter.fillPath(slotPath, QColor(255, 255, 255, qRound(0.05 * 255)));
        QPen pen = guidePen(false, accent);
        pen.setColor(QColor(255, 255, 255, qRound(0.45 * 255)));
        painter.strokePath(slotPath, pen);
    }

    // The home line crosses the middle of the slot, while the centre line crosses the middle of
    // the usable area.
    const double homeY = slotFrame.translated(offset).center().y();
    drawGuideLine(painter, lit.centreColumn, {local.center().x(), local.top()}, {local.center().x(), local.bottom()},
                  accent);
    drawGuideLine(painter, lit.homeLine, {local.left(), homeY}, {local.right(), homeY}, accent);
    drawGuideLine(painter, lit.centreLine, {local.left(), local.center().y()}, {local.right(), local.center().y()},
                  accent);
    painter.restore();
}

void SnapGuidesView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source mode overwrites the old pixels with transparent ones; blending a transparent colour
    // over them would change nothing. The guides themselves are translucent and need SourceOver
    // again.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawSnapGuides(painter, m_screen, m_homeSlot, m_state, grid(), palette().color(QPalette::Highlight));
}

SnapGuides::SnapGuides(SteadyClock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{}

SnapGuides::~SnapGuides()
{
    cancelFadeOut();
}

bool SnapGuides::isShown() const
{
    return m_view && m_view->isVisible();
}

void SnapGuides::show(QWidget *panel, const ScreenFrames &screen)
{
    if (!m_view) {
        m_view = std::make_unique<SnapGuidesView>();
    }
    // A fade-out timer may still be pending and is not cancelled here. If hide captured generation
    // 1, this makes it 2, and the callback then leaves the window up.
    ++m_generation;
    layout(screen);
    m_view->setState({});
    // Two running fades would both write the window's opacity.
    if (m_fade) {
        m_fade->stop();
    }
    const bool wasShown = m_view->isVisible();
    // Only a hidden window starts from zero. One caught halfway through its fade-out keeps its
    // opacity, say 0.4, and the new fade climbs from there without a flicker.
    if (!wasShown) {
        m_view->setWindowOpacity(0);
        m_view->show();
    }
    // Below the panel: both float above other windows, so the panel is raised over the overlay.
    if (panel != nullptr) {
        panel->raise();
    }
    auto *fade = new QPropertyAnimation(m_view.get(), "windowOpacity", this);
    fade->setDuration(int(FadeIn.count()));
    fade->setStartValue(m_view->windowOpacity());
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    m_fade = fade;
}

void SnapGuides::update(const SnapState &state, const ScreenFrames &screen)
{
    // Also covers the time before the first show, when there is no view yet.
    if (!isShown()) {
        return;
    }
    layout(screen);
    m_view->setState(state);
}

void SnapGuides::hide()
{
    if (!isShown()) {
        return;
    }
    const quint64 generation = m_generation;
    if (m_fade) {
        m_fade->stop();
    }
    // Starts from the current opacity, so hiding during a fade-in does not jump to full strength
    // first.
    auto *fade = new QPropertyAnimation(m_view.get(), "windowOpacity", this);
    fade->setDuration(int(FadeOut.count()));
    fade->setStartValue(m_view->windowOpacity());
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    m_fade = fade;
    // The window stays visible while it fades, so hide can run again before the timer fires; the
    // earlier timer is dropped and the window goes down with the latest fade.
    cancelFadeOut();
    const QPointer<SnapGuides> self(this);
    // Opacity 0 alone would leave the window visible to isShown, so it is really hidden once the
    // fade's time is up.
    m_fadeOutTimer = m_clock.schedule(m_clock.now() + FadeOut, [self, generation] {
        if (!self) {
            return;
        }
        self->m_fadeOutTimer = 0;
        // A show since this fade began keeps its overlay up.
        if (self->m_generation == generation && self->m_view) {
            self->m_view->hide();
        }
    });
}

void SnapGuides::layout(const ScreenFrames &screen)
{
    // Window geometry is in whole pixels; toAlignedRect gives the smallest such rectangle that
    // contains the frame.
    if (m_view->geometry() != screen.frame.toAlignedRect()) {
        m_view->setGeometry(screen.frame.toAlignedRect());
    }
    m_view->setScreen(screen);
    m_view->setHomeSlot(homeSlot(screen.visible));
}

void SnapGuides::cancelFadeOut()
{
    // Zero means no timer is pending; the callback resets it too, so a timer that has fired is not
    // unscheduled.
    if (m_fadeOutTimer != 0) {
        m_clock.unschedule(m_fadeOutTimer);
        m_fadeOutTimer = 0;
    }
}

} // namespace tandro

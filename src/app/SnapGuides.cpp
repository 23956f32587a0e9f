// The snap guides overlay and its drawing.
#include "app/SnapGuides.h"

#include <QPainter>
#include <QPropertyAnimation>

#include <cmath>

namespace tandro {
namespace {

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

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

QPainterPath guideGridPath(const QRectF &area)
{
    QPainterPath path;
    if (area.isEmpty()) {
        return path;
    }
    const QPointF centre = area.center();
    const double x0 = centre.x() - std::floor((centre.x() - area.left()) / GridStep) * GridStep;
    const double y0 = centre.y() - std::floor((centre.y() - area.top()) / GridStep) * GridStep;
    for (double x = x0; x <= area.right(); x += GridStep) {
        for (double y = y0; y <= area.bottom(); y += GridStep) {
            path.addEllipse(QRectF(x - DotSize / 2, y - DotSize / 2, DotSize, DotSize));
        }
    }
    return path;
}

SnapGuidesView::SnapGuidesView(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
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
    ++m_redrawRequests;
    QWidget::update();
}

const QPainterPath &SnapGuidesView::grid()
{
    if (!m_grid) {
        m_grid = guideGridPath(m_screen.visible.translated(-m_screen.frame.topLeft()));
    }
    return *m_grid;
}

void SnapGuidesView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_screen.visible.isEmpty()) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF offset = -m_screen.frame.topLeft();
    const QRectF local = m_screen.visible.translated(offset);
    const QColor accent = palette().color(QPalette::Highlight);
    const GuideHighlights lit = highlights();

    painter.fillRect(local, QColor(0, 0, 0, qRound(0.14 * 255)));
    painter.fillPath(grid(), QColor(255, 255, 255, qRound(0.34 * 255)));

    const QRectF slot = m_homeSlot.translated(offset).adjusted(-SlotMargin, -SlotMargin, SlotMargin, SlotMargin);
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

    const double homeY = m_homeSlot.translated(offset).center().y();
    drawGuideLine(painter, lit.centreColumn, {local.center().x(), local.top()}, {local.center().x(), local.bottom()},
                  accent);
    drawGuideLine(painter, lit.homeLine, {local.left(), homeY}, {local.right(), homeY}, accent);
    drawGuideLine(painter, lit.centreLine, {local.left(), local.center().y()}, {local.right(), local.center().y()},
                  accent);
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
    ++m_generation;
    layout(screen);
    m_view->setState({});
    if (m_fade) {
        m_fade->stop();
    }
    const bool wasShown = m_view->isVisible();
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
    auto *fade = new QPropertyAnimation(m_view.get(), "windowOpacity", this);
    fade->setDuration(int(FadeOut.count()));
    fade->setStartValue(m_view->windowOpacity());
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    m_fade = fade;
    cancelFadeOut();
    const QPointer<SnapGuides> self(this);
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
    if (m_view->geometry() != screen.frame.toAlignedRect()) {
        m_view->setGeometry(screen.frame.toAlignedRect());
    }
    m_view->setScreen(screen);
    m_view->setHomeSlot(homeSlot(screen.visible));
}

void SnapGuides::cancelFadeOut()
{
    if (m_fadeOutTimer != 0) {
        m_clock.unschedule(m_fadeOutTimer);
        m_fadeOutTimer = 0;
    }
}

} // namespace tandro

// Scope pills and their shared sliding glass.
#include "ui/Pill.h"

#include "ui/Appearance.h"
#include "ui/CheckAction.h"
#include "ui/PanelGlass.h"
#include "ui/SpringAnimation.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace tandro {
namespace {

// Draws capsule-shaped toggle buttons and, on a widget beneath them, one glass shape per id that
// springs from pill to pill. A pill that switches, moves, resizes or changes glass calls
// PillGlass::pillChanged, which compares it with the recorded holder and then releases the shape,
// moves it at once or lets it slide. A shape without a holder is not painted but is kept until
// control returns to the event loop. So the slide works whether the old pill turns off before or
// after the new one turns on.
constexpr qreal PaddingX = 10;
constexpr qreal PaddingY = 4;
constexpr qreal DotSide = 6;
constexpr qreal DotSpacing = 5;
constexpr double HoverOpacity = 0.45;
// How much more solid the pill's glass is than the panel's, so it reads as a raised chip.
constexpr double GlassBoost = 0.35;

QPainterPath capsule(const QRectF &bounds)
{
    QPainterPath path;
    // A radius of half the height turns both ends into half circles.
    const qreal radius = bounds.height() / 2;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

} // namespace

PillGlass::PillGlass(QWidget *parent, AppearanceSettings *settings, ReduceMotion *motion)
    : QWidget(parent)
    , m_settings(settings)
    , m_motion(motion)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // Puts the glass beneath the siblings that exist already; children added later are stacked
    // above it anyway.
    lower();
    if (parent != nullptr) {
        // Covering the parent exactly makes the parent's coordinates valid for painting here; the
        // event filter keeps it so when the parent is resized.
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

std::optional<QRectF> PillGlass::glassRect(const QString &glassId) const
{
    const auto found = m_glasses.constFind(glassId);
    if (found == m_glasses.cend() || found->holder == nullptr) {
        return std::nullopt;
    }
    // The animated value of the moment, so during a slide it lies between the two pills.
    return found->rect->value().toRectF();
}

Pill *PillGlass::holder(const QString &glassId) const
{
    const auto found = m_glasses.constFind(glassId);
    return found == m_glasses.cend() ? nullptr : found->holder.data();
}

// Brings the glasses in line with one pill's current state, so callers must change the pill first
// and report afterwards. It may be called repeatedly: an unchanged holder is just placed again.
void PillGlass::pillChanged(Pill *pill)
{
    // An off pill that holds no glass changes nothing here: a rename in a long row of pills moves all those after it.
    if (!pill->isOn() && std::none_of(m_glasses.cbegin(), m_glasses.cend(),
                                      [pill](const Glass &glass) { return glass.holder == pill; })) {
        return;
    }
    // A pill may have given up another id it held.
    for (auto glass = m_glasses.begin(); glass != m_glasses.end(); ++glass) {
        // Happens when setGlass gives an on pill a new id within the same PillGlass: it must let
        // go of the old id before taking the new one below.
        if (glass->holder == pill && (!pill->isOn() || glass.key() != pill->glassId())) {
            glass->holder = nullptr;
        }
    }
    if (pill->isOn() && parentWidget() != nullptr) {
        // mapTo needs the glass's parent to be an ancestor of the pill, though not its direct
        // parent.
        const QRectF place(QRectF(pill->mapTo(parentWidget(), QPoint(0, 0)), QSizeF(pill->size())));
        Glass &glass = m_glasses[pill->glassId()];
        // A new id starts right at its pill, as there is no earlier place to slide from.
        if (glass.rect == nullptr) {
            glass.rect = new SpringAnimation(this, Spring::standard(), place, m_motion);
            connect(glass.rect, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        } else if (glass.holder == pill) {
            glass.rect->jumpTo(place); // the holder only moved or resized with the layout: follow it at once
        } else {
            glass.rect->animateTo(place); // another pill takes the glass: it slides over
        }
        // Set only after the comparison above, which needs the previous holder to choose between
        // jumping and sliding.
        glass.holder = pill;
    }
    // An id left without a holder waits for this round of changes: the pill that takes it over may turn on next.
    if (!m_dropScheduled) {
        m_dropScheduled = true;
        QTimer::singleShot(0, this, &PillGlass::dropUnheld);
    }
    update();
}

// Removes the ids nobody took over. A pill that turns on for such an id later gets a fresh shape
// in place instead of a slide from the old spot.
void PillGlass::dropUnheld()
{
    // Cleared first, so that a later change can schedule the next round.
    m_dropScheduled = false;
    for (auto glass = m_glasses.begin(); glass != m_glasses.end();) {
        if (glass->holder == nullptr) {
            // The animation is a child of this widget and would otherwise stay until the widget
            // goes.
            delete glass->rect;
            // erase returns the next entry, which is why the loop head has no increment.
            glass = m_glasses.erase(glass);
        } else {
            ++glass;
        }
    }
    update();
}

void PillGlass::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without settings the default transparency applies.
    const double transparency =
        m_settings != nullptr ? m_settings->glassTransparency() : AppearanceSettings::DefaultGlassTransparency;
    const ColorScheme scheme = colorSchemeOf(palette());
    const PanelGlassLook look = panelGlassLook(transparency, GlassBoost, scheme);
    const QColor surface =
        scheme == ColorScheme::dark ? palette().color(QPalette::Button) : palette().color(QPalette::Base);
    for (const Glass &glass : std::as_const(m_glasses)) {
        if (glass.holder == nullptr) {
            continue;
        }
        const QRectF bounds = glass.rect->value().toRectF();
        const qreal radius = bounds.height() / 2;
        // A soft shadow beneath, then the glass with a breath of the text colour (so it shows on a white panel
        // too), then a hairline edge.
        painter.fillPath(capsule(bounds.translated(0, 0.75)), Theme::withOpacity(Qt::black, 0.08));
        paintPanelGlass(painter, bounds, radius, look, surface);
        painter.fillPath(capsule(bounds), Theme::withOpacity(palette().color(QPalette::Text), 0.05));
        painter.setPen(QPen(Theme::label(palette(), Hierarchy::quaternary), 0.75));
        painter.setBrush(Qt::NoBrush);
        // The 0.4 inset holds the 0.75 wide line, 0.375 to each side, within the bounds.
        painter.drawPath(capsule(bounds.adjusted(0.4, 0.4, -0.4, -0.4)));
    }
}

bool PillGlass::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

Pill::Pill(const QString &title, QWidget *parent, ReduceMotion *motion)
    : SoftButton(parent, motion)
    , m_hover(new SpringAnimation(this, Spring::quick(), 0.0, motion))
{
    setCheckedByOwner(); // the owner decides what a click turns on (a click may combine, or leave the pill as it was)
    setText(title);
    setAccessibleName(title);
    connect(m_hover, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QFont Pill::font()
{
    return Theme::font(TextStyle::caption, QFont::Medium);
}

// Computes the size without needing a pill. A title 40 wide with a dot takes 20 + 40 + 11 = 71,
// and the extra pixel makes 72. toSize rounds to the nearest integer, so 71.4 would become 71 and
// clip the title without that pixel.
QSize Pill::sizeFor(const QString &title, bool hasDot)
{
    const QFontMetricsF metrics(font());
    const qreal width = 2 * PaddingX + metrics.horizontalAdvance(title) + (hasDot ? DotSide + DotSpacing : 0);
    return QSizeF(width, 2 * PaddingY + metrics.height()).toSize() + QSize(1, 0);
}

void Pill::setTitle(const QString &title)
{
    if (title == text()) {
        return;
    }
    setText(title);
    setAccessibleName(title);
    updateGeometry();
}

// The checked state changes before tellGlass, because pillChanged reads it to decide who holds the
// glass.
void Pill::setOn(bool on)
{
    if (on == isChecked()) {
        return;
    }
    setCheckedQuietly(this, on);
    // The hover fill gives way when the pill turns on and comes back when it turns off with the
    // pointer still over it.
    m_hover->animateTo(m_hovered && !on ? HoverOpacity : 0.0);
    tellGlass();
    update();
}

void Pill::setDot(std::optional<QColor> dot)
{
    if (dot == m_dot) {
        return;
    }
    m_dot = std::move(dot);
    updateGeometry();
    update();
}

void Pill::setGlass(PillGlass *glass, const QString &glassId)
{
    if (glass == m_glass && glassId == m_glassId) {
        return;
    }
    // Poses as off for a moment so that the old glass releases this pill through its usual path,
    // then restores the state for the new glass to read. A mere change of id needs none of this,
    // since pillChanged drops other ids itself.
    if (m_glass != nullptr && m_glass != glass) {
        const bool wasOn = isChecked();
        setCheckedQuietly(this, false);
        m_glass->pillChanged(this);
        setCheckedQuietly(this, wasOn);
    }
    m_glass = glass;
    m_glassId = glassId;
    // Glass and id must both be set by now: pillChanged looks the shape up by the pill's id.
    tellGlass();
    update();
}

double Pill::hoverOpacity() const
{
    return m_hover->value().toDouble();
}

QSize Pill::sizeHint() const
{
    return sizeFor(text(), m_dot.has_value());
}

void Pill::paintLabel(QPainter &painter, const QRectF &bounds)
{
    const QPainterPath shape = capsule(bounds);
    // An on pill with a glass paints no background of its own, because the glass beneath shows
    // through.
    if (isOn() && m_glass == nullptr) {
        painter.fillPath(shape, Theme::label(palette(), Hierarchy::quaternary));
    } else if (!isOn() && hoverOpacity() > 0) {
        painter.fillPath(shape, Theme::withOpacity(Theme::label(palette(), Hierarchy::quaternary), hoverOpacity()));
    }
    qreal x = bounds.left() + PaddingX;
    if (m_dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_dot);
        painter.drawEllipse(QRectF(x, bounds.center().y() - DotSide / 2, DotSide, DotSide));
        x += DotSide + DotSpacing;
    }
    painter.setFont(font());
    painter.setPen(Theme::label(palette(), isOn() ? Hierarchy::primary : Hierarchy::secondary));
    // Leaves the right padding free, plus one pixel: for bounds from 0 to 72 with a dot, x is 21
    // and the text gets 42.
    painter.drawText(QRectF(x, bounds.top(), bounds.right() - PaddingX - x + 1, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

QPainterPath Pill::focusShape() const
{
    return capsule(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void Pill::enterEvent(QEnterEvent *event)
{
    // Remembered for setOn, which may be called while the pointer rests on the pill.
    m_hovered = true;
    m_hover->animateTo(isOn() ? 0.0 : HoverOpacity);
    SoftButton::enterEvent(event);
}

void Pill::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_hover->animateTo(0.0);
    SoftButton::leaveEvent(event);
}

void Pill::moveEvent(QMoveEvent *event)
{
    SoftButton::moveEvent(event);
    // The holder's glass jumps rather than slides here, so it stays under the pill while the
    // layout moves it.
    tellGlass();
}

void Pill::resizeEvent(QResizeEvent *event)
{
    SoftButton::resizeEvent(event);
    tellGlass();
}

void Pill::tellGlass()
{
    if (m_glass != nullptr) {
        m_glass->pillChanged(this);
    }
}

} // namespace tandro

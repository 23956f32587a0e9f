// The soft press feedback and the button that draws with it.
#include "ui/SoftButtonStyle.h"

#include "ui/CheckAction.h"
#include "ui/SpringAnimation.h"
#include "ui/Symbols.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tandro {

// Turns two spring values, one for pressing and one for coming and going, into the size and
// opacity of a button's label. Button signals and setRevealed only set the springs' targets; each
// new spring value requests a repaint, and painting reads the current values. The focus ring is
// drawn first, then the reveal is applied to the painter, then the press on top of it, and last
// the label.
double SoftButtonStyle::scale(double press)
{
    return 1 - (1 - PressedScale) * std::clamp(press, 0.0, 1.0);
}

double SoftButtonStyle::opacity(double press)
{
    // Half pressed gives 1 - 0.2 * 0.5 = 0.9.
    return 1 - (1 - PressedOpacity) * std::clamp(press, 0.0, 1.0);
}

void SoftButtonStyle::apply(QPainter &painter, const QRectF &bounds, double press)
{
    const double factor = scale(press);
    painter.translate(bounds.center());
    painter.scale(factor, factor);
    painter.translate(-bounds.center());
    // Multiplied, not set, so that it combines with the reveal: half revealed and fully pressed
    // gives 0.5 * 0.8 = 0.4. The painter keeps the changed transform and opacity afterwards.
    painter.setOpacity(painter.opacity() * opacity(press));
}

SoftButton::SoftButton(QWidget *parent, ReduceMotion *motion)
    : QAbstractButton(parent)
    , m_press(new SpringAnimation(this, Spring::quick(), 0.0, motion))
    , m_reveal(new SpringAnimation(this, Spring::quick(), 1.0, motion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    connect(m_press, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_reveal, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_reveal, &QAbstractAnimation::finished, this, [this] {
        // The spring also finishes after growing in, and then the button must stay.
        if (!m_revealed) {
            hide();
        }
    });
    connect(this, &QAbstractButton::pressed, this, [this] { m_press->animateTo(1.0); });
    connect(this, &QAbstractButton::released, this, [this] { m_press->animateTo(0.0); });
}

void SoftButton::setCheckedByOwner()
{
    // A second call would connect the handler again, and one toggle would be reported twice.
    if (m_checkedByOwner) {
        return;
    }
    m_checkedByOwner = true;
    setCheckable(true);
    // If a toggle turns the state from off to on, the handler sets it back to off and emits
    // clicked(false).
    whenToggled(this, this, [this](bool on) {
        setCheckedQuietly(this, !on);
        emit clicked(isChecked());
    });
}

void SoftButton::nextCheckState()
{
    // A click on an owner-checked button therefore leaves the state alone and emits no toggle;
    // other buttons keep Qt's usual behaviour.
    if (!m_checkedByOwner) {
        QAbstractButton::nextCheckState();
    }
}

void SoftButton::setSymbol(const QString &name, qreal size, Hierarchy style)
{
    m_symbol = name;
    m_symbolSize = size;
    m_symbolStyle = style;
    updateGeometry();
    update();
}

double SoftButton::pressProgress() const
{
    return m_press->value().toDouble();
}

void SoftButton::setRevealed(bool revealed)
{
    if (revealed == m_revealed) {
        return;
    }
    m_revealed = revealed;
    if (revealed) {
        // Must precede animateTo, which jumps straight to the end while the widget is not visible.
        show();
        m_reveal->animateTo(1.0);
    } else {
        m_reveal->animateTo(0.0);
        if (m_reveal->state() != QAbstractAnimation::Running) {
            hide(); // nothing to watch go: hidden, or motion reduced
        }
    }
}

double SoftButton::revealProgress() const
{
    // The spring overshoots 1, and the result serves as an opacity.
    return std::clamp(m_reveal->value().toDouble(), 0.0, 1.0);
}

QSize SoftButton::sizeHint() const
{
    const int side = qCeil(m_symbolSize) + 8;
    return {side, side};
}

void SoftButton::paintLabel(QPainter &painter, const QRectF &bounds)
{
    if (!m_symbol.isEmpty()) {
        Symbols::paint(painter, m_symbol, bounds, m_symbolSize, Theme::label(palette(), m_symbolStyle));
    }
}

QPainterPath SoftButton::focusShape() const
{
    QPainterPath shape;
    // The inset of 1 leaves room for the outer half of the ring's 2-wide pen.
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = std::min(bounds.width(), bounds.height()) / 2;
    shape.addRoundedRect(bounds, radius, radius);
    return shape;
}

void SoftButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn before the painter is scaled or faded, so the ring keeps its size and strength while
    // the label moves.
    if (hasKeyboardFocus()) {
        painter.setPen(QPen(Theme::withOpacity(Theme::accent(palette()), 0.8), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(focusShape());
    }
    const QRectF bounds(rect());
    const double reveal = revealProgress();
    if (reveal < 1) {
        const double scale = 0.6 + 0.4 * reveal;
        painter.translate(bounds.center());
        painter.scale(scale, scale);
        painter.translate(-bounds.center());
        // Has to come before SoftButtonStyle::apply, which multiplies into the opacity set here.
        painter.setOpacity(reveal);
    }
    SoftButtonStyle::apply(painter, bounds, pressProgress());
    paintLabel(painter, bounds);
}

void SoftButton::focusInEvent(QFocusEvent *event)
{
    // Focus gained for another reason, such as a plain setFocus() call, shows no ring.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void SoftButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

} // namespace tandro

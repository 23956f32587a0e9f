// The prominent button.
#include "onboarding/ProminentButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tandro {
namespace {

// Draws a capsule button of fixed size over the behaviour of its SoftButton base, supplying the
// label painting and the focus outline. This factor fades the whole button while it is disabled.
constexpr double DisabledOpacity = 0.45;

} // namespace

ProminentButton::ProminentButton(const QString &title, QWidget *parent, ReduceMotion *motion)
    : SoftButton(parent, motion)
{
    setText(title);
    setFont(Theme::font(TextStyle::body, QFont::Medium));
    setFixedSize(ProminentSize);
}

QSize ProminentButton::sizeHint() const
{
    return ProminentSize;
}

void ProminentButton::paintLabel(QPainter &painter, const QRectF &bounds)
{
    if (!isEnabled()) {
        // Multiplied, not set, so an opacity already on the painter is kept: 0.8 becomes 0.36.
        painter.setOpacity(painter.opacity() * DisabledOpacity);
    }
    const QPalette &colors = palette();
    const QColor fill = Theme::accent(colors);
    QPainterPath capsule;
    const QRectF body = bounds.adjusted(2, 2, -2, -2);
    // A radius of half the height makes the ends semicircles: bounds of 280 × 32 give a 276 × 28
    // body with radius 14.
    capsule.addRoundedRect(body, body.height() / 2, body.height() / 2);
    painter.fillPath(capsule, isDown() ? fill.darker(112) : fill);
    // The active group is named outright, so the title keeps its colour in an inactive window.
    painter.setPen(colors.color(QPalette::Active, QPalette::HighlightedText));
    painter.setFont(font());
    // The title sits in a label 20 px narrower than the capsule, elided rather than running into its ends.
    const QRectF label = body.adjusted(8, 0, -8, 0);
    painter.drawText(label, Qt::AlignCenter,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(label.width())));
}

QPainterPath ProminentButton::focusShape() const
{
    QPainterPath shape;
    // Half a pixel in, so a 1 px outline along this path stays inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    return shape;
}

} // namespace tandro

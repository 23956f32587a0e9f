// The link button.
#include "onboarding/LinkButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace tandro {
namespace {

// Sizes and paints a link-like button from its own text and font alone. The size hint and the
// drawing read the same two values, so a change of font must also ask for a new layout.
constexpr int LinkPadding = 2;

} // namespace

LinkButton::LinkButton(const QString &title, QWidget *parent, ReduceMotion *motion)
    : SoftButton(parent, motion)
{
    setText(title);
    setFont(Theme::font(TextStyle::callout));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A title 80 wide and 15 high gives 92 by 19: 6 on each side, 2 above and below.
    return {metrics.horizontalAdvance(text()) + 2 * (LinkPadding + 4), metrics.height() + 2 * LinkPadding};
}

void LinkButton::paintLabel(QPainter &painter, const QRectF &bounds)
{
    const QPalette &colors = palette();
    painter.setPen(isEnabled() ? colors.color(QPalette::Active, QPalette::Link)
                               : Theme::label(colors, Hierarchy::tertiary));
    painter.setFont(font());
    painter.drawText(bounds, Qt::AlignCenter, text());
}

void LinkButton::changeEvent(QEvent *event)
{
    SoftButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The fixed size policy takes the hint as the size, and the hint follows the font.
        updateGeometry();
    }
}

} // namespace tandro

// DropShadow: the soft shadow a floating card casts on what lies under it, painted by the widget the card sits in
// rather than through a graphics effect, so a card's shadow is never drawn inside another effect's paint and costs
// one small picture per look and pixel ratio, however large the card.
#pragma once

#include <QMargins>
#include <QRectF>

class QPainter;

namespace tandro {

// A black shadow of `opacity`, blurred over `blur` pixels, `drop` pixels down, under a card whose corners have
// `radius`.
struct DropShadow
{
    double opacity = 0.18;
    int blur = 24;
    int drop = 10;
    int radius = 12;

    bool operator==(const DropShadow &) const = default;

    // How far the shadow reaches beyond each edge of the card: the room the widget that paints it must leave
    // around the card, or the shadow is cut with a hard edge.
    QMargins reach() const;
};

// Paints `shadow` for a card at `card`, fading to nothing at the edge of its reach. `shown` scales its opacity (a
// card on its way in or out). Main thread; the blurred picture is cached per look and pixel ratio.
void paintDropShadow(QPainter &painter, const QRectF &card, const DropShadow &shadow, double shown = 1.0);

} // namespace tandro

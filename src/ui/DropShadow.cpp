// The floating cards' shadow: a blurred rounded square cut in nine pieces, its middle stretched to the card.
#include "ui/DropShadow.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tandro {
namespace {

// One pass of a box blur over an 8-bit alpha image, along rows (`across`) or columns.
void boxBlur(QImage &image, int radius, bool across)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = across ? height : width;
    const int length = across ? width : height;
    std::vector<uchar> line(static_cast<size_t>(length), 0);
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> uchar & { return across ? image.scanLine(l)[i] : image.scanLine(i)[l]; };
        for (int i = 0; i < length; ++i) {
            line[size_t(i)] = at(i);
        }
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) {
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
        }
        for (int i = 0; i < length; ++i) {
            at(i) = uchar(sum / window);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            sum -= (leaving >= 0) ? line[size_t(leaving)] : 0;
            sum += (entering < length) ? line[size_t(entering)] : 0;
        }
    }
}

// A rounded square `blur` pixels in from each side of the tile, blurred so it fades out just at the tile's edge.
QPixmap shadowTile(const DropShadow &shadow, qreal ratio)
{
    const QString key = QStringLiteral("tandro-drop-shadow-%1-%2-%3").arg(shadow.blur).arg(shadow.radius).arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    const int side = 2 * (shadow.blur + shadow.radius) + 2;
    QImage image(QSize(side, side) * ratio, QImage::Format_Alpha8);
    image.fill(0);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(shadow.blur, shadow.blur, side - 2 * shadow.blur, side - 2 * shadow.blur),
                                shadow.radius, shadow.radius);
    }
    // Three box passes come close to a Gaussian, and together spread exactly as far as the margin.
    const int radius = std::max(1, int(std::round(shadow.blur / 3.0 * ratio)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(image, radius, true);
        boxBlur(image, radius, false);
    }
    cached = QPixmap::fromImage(image);
    cached.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, cached);
    return cached;
}

} // namespace

QMargins DropShadow::reach() const
{
    return {blur, std::max(0, blur - drop), blur, blur + drop};
}

void paintDropShadow(QPainter &painter, const QRectF &card, const DropShadow &shadow, double shown)
{
    const double opacity = shadow.opacity * std::clamp(shown, 0.0, 1.0);
    if (opacity <= 0 || card.isEmpty()) {
        return;
    }
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap tile = shadowTile(shadow, ratio);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    // The tile's corners and edges stay as drawn; its two middle pixels stretch along the card's sides.
    const int edge = shadow.blur + shadow.radius;
    const QRect target =
        card.toRect().adjusted(-shadow.blur, -shadow.blur + shadow.drop, shadow.blur, shadow.blur + shadow.drop);
    qDrawBorderPixmap(&painter, target, QMargins(edge, edge, edge, edge), tile);
    painter.restore();
}

} // namespace tandro

// Painting a scene's items, the fork's path and its trim, and the spring's progress through a stage.
#include "onboarding/SceneKit.h"

#include "ui/AgentLogo.h"
#include "ui/BrevantiMark.h"
#include "ui/DelegatedStatus.h"
#include "ui/SpringAnimation.h"
#include "ui/StatusIcon.h"
#include "ui/Symbols.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QStringBuilder>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tandro {
namespace {

// Turns a list of scene items into painting. paintScene goes through the items in order, sets each
// one's opacity and scale on the painter, and hands it to paintItem, which picks the drawing by
// kind. Surfaces, fills and agent logos go through ItemPictures, a shared store of ready-made
// images, while the other kinds are drawn anew each time. Colours are resolved against the palette
// at paint time. The fork is built by forkPath and cut to length by trimmedPath, and
// SceneMoment::progress turns elapsed time into a value from 0 to 1.
constexpr double SurfaceFill = 0.045;
constexpr double SurfaceEdge = 0.06;
constexpr double ForkLineWidth = 1.2;

void paintText(QPainter &painter, const SceneItem &item, const QPalette &palette)
{
    QFont font = item.font;
    font.setStrikeOut(item.struck);
    painter.setFont(font);
    painter.setPen(resolve(item.color, palette));
    if (item.wraps) {
        painter.drawText(item.rect, int(item.alignment) | Qt::TextWordWrap, item.text);
        return;
    }
    // The extra half pixel keeps text whose measured width is a rounding error over its box from
    // losing its end to an ellipsis.
    const QString shown =
        QFontMetricsF(font).elidedText(item.text, Qt::ElideRight, item.rect.width() + 0.5, Qt::TextSingleLine);
    painter.drawText(item.rect, int(item.alignment) | Qt::TextSingleLine, shown);
}

// Pictures of items that look the same on every frame (surfaces, agent logos), by what they show and where they fall
// within a device pixel. Filling their antialiased round shapes is most of what a scene costs to paint, and the
// flow repaints a settled scene on every frame of a step change.
class ItemPictures
{
public:
    // Paints `draw` (in the painter's coordinates, around `area`) through a picture when the painter only moves
    // things, else directly.
    static void paint(QPainter &painter, const QString &key, const QRectF &area,
                      const std::function<void(QPainter &)> &draw)
    {
        const QTransform world = painter.worldTransform();
        const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatio() : 1.0;
        // A stored picture is made for one pixel grid and copied unscaled, so it fits only under a
        // pure translation. A scaled or rotated painter draws the shape itself, which keeps its
        // edges sharp.
        if (world.type() > QTransform::TxTranslate || ratio <= 0) {
            draw(painter);
            return;
        }
        // One logical pixel more on each side holds the antialiased edges and strokes.
        const QRectF bounds = area.adjusted(-1, -1, 1, 1);
        const QPointF device = world.map(bounds.topLeft()) * ratio;
        // The offset within the pixel, in quarters: a settled scene always finds its picture, a moving one at most
        // sixteen of each.
        QPointF whole(std::floor(device.x()), std::floor(device.y()));
        // The position splits into whole pixels, which only place the picture, and a rounded
        // remainder, which is drawn into it. At device x 10.3 the whole is 10 and the part is
        // round(1.2) / 4 = 0.25.
        QPointF part(std::round((device.x() - whole.x()) * 4) / 4, std::round((device.y() - whole.y()) * 4) / 4);
        // The part shifts the content right and down inside the image, so one pixel more keeps the
        // far edge from being cut: a width of 20 at ratio 1.25 gives 25 + 1 = 26.
        const QSize pixels(int(std::ceil(bounds.width() * ratio)) + 1, int(std::ceil(bounds.height() * ratio)) + 1);
        // The name holds the size, ratio and part but not the whole-pixel position, so equal items
        // in different places share a picture. Anything else that `draw` depends on, such as
        // colours or a radius, must be in `key`, or a picture with the old look is reused.
        const QString name = key % u'|' % QString::number(bounds.width()) % u'x' % QString::number(bounds.height()) %
                             u'@' % QString::number(ratio) % u'+' % QString::number(part.x()) % u',' %
                             QString::number(part.y());
        auto found = pictures().constFind(name);
        if (found == pictures().constEnd()) {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter picture(&image);
            picture.setRenderHints(painter.renderHints());
            // Moves the top left of the bounds to the part's offset. The part is in device pixels,
            // while this painter works in logical ones because the image carries the ratio, hence
            // the division.
            picture.translate(part / ratio - bounds.topLeft());
            draw(picture);
            picture.end();
            // A full store is emptied as a whole, before the insert, so that the iterator taken
            // from the insert stays valid for the drawing below.
            if (pictures().size() >= MaxPictures) {
                pictures().clear();
            }
            found = pictures().insert(name, image);
        }
        painter.save();
        // `whole` already includes the painter's translation, so the transform is cleared to keep
        // it from counting twice. The painter's opacity still applies to the copy, which is why a
        // fading item can use the same picture throughout.
        painter.setWorldTransform(QTransform());
        painter.drawImage(whole / ratio, *found);
        painter.restore();
    }

private:
    static constexpr qsizetype MaxPictures = 96;

    static QHash<QString, QImage> &pictures()
    {
        // One map serves all callers and has no lock, so scenes must be painted from a single
        // thread.
        static QHash<QString, QImage> kept;
        return kept;
    }
};

QString colorKey(const QColor &color)
{
    // The 64-bit value includes alpha, so colours that differ only in opacity get different keys.
    return QString::number(color.rgba64(), 16);
}

void paintSurface(QPainter &painter, const QRectF &rect, double radius, const QPalette &palette)
{
    const QColor ink = palette.color(QPalette::Text);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, Theme::withOpacity(ink, SurfaceFill));
    // The 1 px edge inside the shape, filled as a ring (the shape less its inset), which costs far less than
    // stroking the outline.
    const qreal inner = std::max(0.0, radius - 1);
    // The inset joins the path only after the first fill, which needs the full shape. Its radius
    // is one less so that the ring stays even round the corners: 8 outside gives 7 inside, and the
    // clamp holds a radius of 0 at 0.
    shape.addRoundedRect(rect.adjusted(1, 1, -1, -1), inner, inner);
    shape.setFillRule(Qt::OddEvenFill);
    painter.fillPath(shape, Theme::withOpacity(ink, SurfaceEdge));
}

void paintItem(QPainter &painter, const SceneItem &item, const QPalette &palette, std::optional<double> shimmerPhase)
{
    switch (item.kind) {
    case SceneItem::Kind::surface:
        ItemPictures::paint(
            painter, u"surface:" % colorKey(palette.color(QPalette::Text)) % u':' % QString::number(item.radius),
            item.rect, [&](QPainter &target) { paintSurface(target, item.rect, item.radius, palette); });
        return;
    case SceneItem::Kind::fill: {
        const QColor color = resolve(item.color, palette);
        ItemPictures::paint(painter, u"fill:" % colorKey(color) % u':' % QString::number(item.radius), item.rect,
                            [&](QPainter &target) {
                                QPainterPath shape;
                                shape.addRoundedRect(item.rect, item.radius, item.radius);
                                target.fillPath(shape, color);
                            });
        return;
    }
    case SceneItem::Kind::text:
        paintText(painter, item, palette);
        return;
    case SceneItem::Kind::statusIcon:
        StatusIcon::paint(painter, item.rect, item.status, item.size, palette);
        return;
    case SceneItem::Kind::agentMark:
        AgentMark::paint(painter, item.rect, item.agent, item.size, palette);
        return;
    case SceneItem::Kind::agentLogo:
        // The key names the three label colours as well as brand and size, so a palette that
        // changes one of them gets a new picture.
        ItemPictures::paint(
            painter,
            u"logo:" % QString::number(int(item.brand)) % u':' % QString::number(item.size) % u':' %
                colorKey(Theme::label(palette, Hierarchy::quaternary)) % u':' %
                colorKey(Theme::label(palette, Hierarchy::tertiary)) % u':' %
                colorKey(Theme::label(palette, Hierarchy::secondary)),
            item.rect, [&](QPainter &target) { AgentLogo::paint(target, item.rect, item.brand, item.size, palette); });
        return;
    case SceneItem::Kind::productMark: {
        // Centres the mark in the item's rectangle, with item.size as its height: a centre at y 50
        // and a size of 20 put the origin at y 40.
        const QPointF origin = item.rect.center() - QPointF(BrevantiMark::width(item.size) / 2, item.size / 2);
        BrevantiMark::paint(painter, origin, item.size, resolve(item.color, palette));
        return;
    }
    case SceneItem::Kind::symbol:
        Symbols::paint(painter, item.symbol, item.rect, item.size, resolve(item.color, palette));
        return;
    case SceneItem::Kind::fork: {
        QPen pen(resolve(item.color, palette), ForkLineWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(trimmedPath(forkPath(item.rect), item.trim));
        return;
    }
    case SceneItem::Kind::delegated:
        DelegatedStatus::paint(painter, item.rect, item.agent, item.size, item.font, shimmerPhase, palette);
        return;
    }
}

} // namespace

QColor resolve(const SceneColor &color, const QPalette &palette)
{
    QColor base;
    switch (color.ink) {
    case SceneInk::plain:
        base = palette.color(QPalette::Text);
        break;
    case SceneInk::primary:
        base = Theme::label(palette, Hierarchy::primary);
        break;
    case SceneInk::secondary:
        base = Theme::label(palette, Hierarchy::secondary);
        break;
    case SceneInk::tertiary:
        base = Theme::label(palette, Hierarchy::tertiary);
        break;
    case SceneInk::accent:
        base = Theme::accent(palette);
        break;
    case SceneInk::background:
        base = palette.color(QPalette::Base);
        break;
    }
    return Theme::withOpacity(base, color.opacity);
}

// `elapsed` and `delay` are in seconds, the settling time in milliseconds: 0.5 elapsed with a
// delay of 0.2 compares 300. Once settled the result is exactly 1, so the item comes to rest, and
// the clamp cuts off values of the spring outside 0 to 1.
double SceneMoment::progress(double delay) const
{
    const double since = elapsed - delay;
    const Spring &spring = Spring::slow();
    if (since * 1000 >= spring.settleMilliseconds()) {
        return 1;
    }
    return std::clamp(spring.value(since), 0.0, 1.0);
}

// Builds three subpaths: the stem from the top centre to mid-height, the outer bracket from bottom
// left over to bottom right, and the middle prong. With left 0 and width 60 the prongs stand at x
// 10, 30 and 50. The corners take 8 each, so below a width of 24 or a height of 16 the straight
// parts would run backwards. trimmedPath reveals the subpaths in this order.
QPainterPath forkPath(const QRectF &rect)
{
    const qreal w = rect.width();
    const qreal left = rect.left();
    const qreal midY = rect.center().y();
    const qreal bend = 8;
    QPainterPath path;
    path.moveTo(rect.center().x(), rect.top());
    path.lineTo(rect.center().x(), midY);

    path.moveTo(left + w / 6, rect.bottom());
    path.lineTo(left + w / 6, midY + bend);
    path.quadTo(QPointF(left + w / 6, midY), QPointF(left + w / 6 + bend, midY));
    path.lineTo(left + 5 * w / 6 - bend, midY);
    path.quadTo(QPointF(left + 5 * w / 6, midY), QPointF(left + 5 * w / 6, midY + bend));
    path.lineTo(left + 5 * w / 6, rect.bottom());

    path.moveTo(left + w / 2, midY);
    path.lineTo(left + w / 2, rect.bottom());
    return path;
}

// Keeps the first `fraction` of the path's length, measured across its subpaths without the jumps
// between them. With pieces of 20 and 60 and a fraction of 0.5, the budget is 40: the first piece
// stays whole and the second keeps 20. A fraction of 0 gives an empty path.
QPainterPath trimmedPath(const QPainterPath &path, double fraction)
{
    // Curves become short straight segments here, so lengths can be summed and cuts placed by
    // plain line arithmetic.
    const QList<QPolygonF> pieces = path.toSubpathPolygons();
    qreal total = 0;
    for (const QPolygonF &piece : pieces) {
        for (qsizetype i = 1; i < piece.size(); ++i) {
            total += QLineF(piece[i - 1], piece[i]).length();
        }
    }
    qreal left = std::clamp(fraction, 0.0, 1.0) * total;
    QPainterPath trimmed;
    for (const QPolygonF &piece : pieces) {
        if (left <= 0 || piece.isEmpty()) {
            break;
        }
        trimmed.moveTo(piece.first());
        for (qsizetype i = 1; i < piece.size() && left > 0; ++i) {
            const QLineF segment(piece[i - 1], piece[i]);
            if (segment.length() <= left) {
                trimmed.lineTo(piece[i]);
                left -= segment.length();
            } else {
                // The segment is longer than what is left, and that is above 0, so the division is
                // never by zero. With 5 left of a segment of 20, the line ends a quarter of the
                // way along.
                trimmed.lineTo(segment.pointAt(left / segment.length()));
                left = 0;
            }
        }
    }
    return trimmed;
}

void paintScene(QPainter &painter, const SceneDescription &items, const QPalette &palette,
                std::optional<double> shimmerPhase)
{
    // List order is stacking order: a later item covers an earlier one.
    for (const SceneItem &item : items) {
        if (!item.isVisible()) {
            continue;
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Multiplying by the painter's own opacity lets a caller fade the whole scene: 0.5 outside
        // and 0.5 on the item give 0.25. The save and restore around each item keep this from
        // building up over the list.
        painter.setOpacity(painter.opacity() * std::min(item.opacity, 1.0));
        if (item.scale != 1) {
            // Scales about the item's centre, so it grows or shrinks in place: with the centre at
            // x 100 and a scale of 0.5, x 120 lands at 110. Such an item bypasses the stored
            // pictures.
            const QPointF centre = item.rect.center();
            painter.translate(centre);
            painter.scale(item.scale, item.scale);
            painter.translate(-centre);
        }
        paintItem(painter, item, palette, shimmerPhase);
        painter.restore();
    }
}

} // namespace tandro

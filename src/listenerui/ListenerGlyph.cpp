// The glyph's geometry, drawing, images and tray icon.
#include "listenerui/ListenerGlyph.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace tandro {
namespace {

// Draws a glyph of two round-ended bars, with an optional gap, badge and count, into images. A
// Pose describes it in units of Box, from the centre and with y upwards; poses can be mixed and
// compared, which suits animation. image() and squareImage() both measure the count with
// countLayout and paint through paintGlyph, which sets up the coordinates for draw(). Parts at or
// below this threshold are not painted, and differences below it do not count.
constexpr double Visible = 0.01;
constexpr double Half = ListenerGlyph::BarWidth / 2;
constexpr double CountFontSize = 11;
// Like the font size above, given for a glyph of height Box and scaled with it.
constexpr double CountGap = 1.5;

double mix(double from, double to, double t)
{
    // Gives `from` at 0 and `to` at 1; from 4.6 to 10.6 at 0.5 it gives 7.6. `t` is not clamped,
    // so values outside that range overshoot.
    return from + (to - from) * t;
}

ListenerGlyph::Bar mixed(const ListenerGlyph::Bar &from, const ListenerGlyph::Bar &to, double t)
{
    // Angles are mixed as plain numbers, without looking for the shorter way round.
    return {mix(from.x, to.x, t), mix(from.y, to.y, t), mix(from.length, to.length, t), mix(from.angle, to.angle, t)};
}

bool close(double a, double b)
{
    return std::abs(a - b) < Visible;
}

bool close(const ListenerGlyph::Bar &a, const ListenerGlyph::Bar &b)
{
    return close(a.x, b.x) && close(a.y, b.y) && close(a.length, b.length) && close(a.angle, b.angle);
}

QColor atAlpha(QColor color, double amount)
{
    // Scales the alpha the colour already has: 0.5 at an amount of 0.4 gives 0.2. The clamp keeps
    // it in the range setAlphaF accepts.
    color.setAlphaF(float(std::clamp(color.alphaF() * amount, 0.0, 1.0)));
    return color;
}

void drawBar(QPainter &painter, const ListenerGlyph::Bar &bar, double hollow, const QColor &color)
{
    painter.save();
    painter.translate(bar.x, bar.y);
    // Poses hold radians and QPainter takes degrees, so π/4 becomes 45. With y upwards, a positive
    // angle turns the bar anticlockwise.
    painter.rotate(bar.angle * 180 / std::numbers::pi);
    // A bar's length runs between the centres of its round ends; half a bar width is added at each
    // end.
    const double length = bar.length + ListenerGlyph::BarWidth;
    const QRectF rect(-Half, -length / 2, ListenerGlyph::BarWidth, length);
    // Filling and outline fade against each other: at hollow 0.25 the filling has 0.75 of the
    // colour's alpha and the outline 0.25.
    const double fill = 1 - hollow;
    if (fill > Visible) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(atAlpha(color, fill));
        painter.drawRoundedRect(rect, Half, Half);
    }
    if (hollow > Visible) {
        // The inset is half the pen's width of 1.2, so the outline ends exactly where the filled
        // bar does.
        const QRectF inset = rect.adjusted(0.6, 0.6, -0.6, -0.6);
        painter.setPen(QPen(atAlpha(color, hollow), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inset, inset.width() / 2, inset.width() / 2);
    }
    painter.restore();
}

// Bold digits of one width, so a changing count does not jiggle.
QFont countFont(double pixels)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A pixel size must be above zero, so tiny heights still get 1.
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setBold(true);
    font.setStyleHint(QFont::Monospace, QFont::PreferAntialias);
    return font;
}

} // namespace

ListenerGlyph::Pose ListenerGlyph::Pose::mixed(const Pose &target, double t) const
{
    return {tandro::mixed(left, target.left, t), tandro::mixed(right, target.right, t), mix(hollow, target.hollow, t),
            mix(broken, target.broken, t), mix(badge, target.badge, t)};
}

bool ListenerGlyph::Pose::isClose(const Pose &other) const
{
    return close(left, other.left) && close(right, other.right) && close(hollow, other.hollow) &&
           close(broken, other.broken) && close(badge, other.badge);
}

ListenerGlyph::Pose ListenerGlyph::Pose::rest()
{
    // Each bar is x, y, length and angle; the three numbers after the bars are hollow, broken and
    // badge.
    return {{-3.1, 0, 10.6, 0}, {3.1, 0, 10.6, 0}, 0, 0, 0};
}

ListenerGlyph::Pose ListenerGlyph::Pose::runningStill()
{
    return {{-3.1, 0, 10.6, 0}, {3.1, 0, 4.6, 0}, 0, 0, 0};
}

ListenerGlyph::Pose ListenerGlyph::Pose::done()
{
    // A tick: the lower ends of both bars meet near (-1.8, -3.1), so moving one bar means moving
    // the other.
    return {{-3.5, -1.4, 4.8, std::numbers::pi / 4}, {1.8, 0.75, 10.5, -0.752}, 0, 0, 0};
}

ListenerGlyph::Pose ListenerGlyph::Pose::failed()
{
    // Both bars share the centre and lean 45 degrees either way, which makes a cross.
    return {{0, 0, 9, std::numbers::pi / 4}, {0, 0, 9, -std::numbers::pi / 4}, 0, 0, 0};
}

void ListenerGlyph::draw(QPainter &painter, const Pose &pose, const QColor &color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    drawBar(painter, pose.left, pose.hollow, color);
    drawBar(painter, pose.right, pose.hollow, color);
    if (pose.broken > Visible) {
        // Clear erases what is already painted, so the bars must come first, and anything behind
        // the glyph goes too. At broken 1 the band reaches from -1.5 to 1.5, at 0.5 from -0.75 to
        // 0.75.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(QRectF(-Box / 2, -1.5 * pose.broken, Box, 3 * pose.broken), Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (pose.badge > Visible) {
        const QPointF centre(6.3, 5.8);
        painter.setPen(Qt::NoPen);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        // Clears a larger disc before painting the badge, which leaves a ring of 1.3 units at full
        // size between badge and bars.
        painter.drawEllipse(centre, 3.8 * pose.badge, 3.8 * pose.badge);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QColor opaque = color;
        // The badge stays fully opaque even when the bars are drawn in a translucent colour.
        opaque.setAlphaF(1);
        painter.setBrush(opaque);
        painter.drawEllipse(centre, 2.5 * pose.badge, 2.5 * pose.badge);
    }
}

QString ListenerGlyph::countText(int count)
{
    // A single run shows no number: 0 and 1 give nothing, 2 to 9 the digit, and 10 or more "9+".
    if (count < 2) {
        return {};
    }
    return count >= 10 ? QStringLiteral("9+") : QString::number(count);
}

namespace {

// The count's text in its font at a glyph `height` in device pixels, and the width it takes beside the glyph.
struct CountLayout
{
    QString text;
    QFont font;
    double width = 0; // device pixels, the gap included; 0 without a text
};

CountLayout countLayout(int count, double height)
{
    CountLayout layout;
    layout.text = ListenerGlyph::countText(count);
    if (layout.text.isEmpty()) {
        // The width stays 0, so callers can add it without asking whether there is a count.
        return layout;
    }
    const double scale = height / ListenerGlyph::Box;
    // Fonts are made once per pixel size: a frame at every tray size would otherwise build a dozen of them.
    static QHash<int, std::pair<QFont, QHash<QString, double>>> fonts;
    // A glyph of height Box gets 11 pixels, one twice as high 22. The cache below is shared and
    // has no lock, so calls must not overlap on different threads.
    const int pixels = std::max(1, int(std::lround(CountFontSize * scale)));
    auto found = fonts.find(pixels);
    if (found == fonts.end()) {
        found = fonts.insert(pixels, {countFont(pixels), {}});
    }
    layout.font = found->first;
    auto advance = found->second.find(layout.text);
    if (advance == found->second.end()) {
        // Each text is measured once per font size; countText yields only a few texts, which keeps
        // the cache small.
        advance = found->second.insert(layout.text, QFontMetricsF(layout.font).horizontalAdvance(layout.text));
    }
    layout.width = CountGap * scale + *advance;
    return layout;
}

// Paints the glyph `height` device pixels high with its count beside it, from the painter's origin.
void paintGlyph(QPainter &painter, const ListenerGlyph::Pose &pose, const CountLayout &count, double height,
                const QColor &color)
{
    const double scale = height / ListenerGlyph::Box;
    painter.save();
    painter.scale(scale, scale);
    // The steps apply to a point in reverse: it is flipped, moved from the centre to the box's
    // corner, then scaled. Another order would misplace the glyph.
    painter.translate(ListenerGlyph::Box / 2, ListenerGlyph::Box / 2);
    painter.scale(1, -1); // the glyph's y grows upwards
    ListenerGlyph::draw(painter, pose, color);
    painter.restore();
    // Painted after restore(), in plain device pixels; under the glyph's transform the digits
    // would be upside down.
    if (!count.text.isEmpty()) {
        painter.setFont(count.font);
        painter.setPen(color);
        const double left = (ListenerGlyph::Box + CountGap) * scale;
        painter.drawText(QRectF(left, 0, count.width + 1, height), Qt::AlignLeft | Qt::AlignVCenter, count.text);
    }
}

} // namespace

QImage ListenerGlyph::image(const Pose &pose, int count, double height, const QColor &color, double devicePixelRatio)
{
    const double pixels = height * devicePixelRatio;
    const CountLayout layout = countLayout(count, pixels);
    QImage image(int(std::ceil(Box * pixels / Box + layout.width)), int(std::lround(pixels)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintGlyph(painter, pose, layout, pixels, color);
    painter.end();
    // Set only after painting, which worked in device pixels. A height of 22 at a ratio of 2 is
    // painted 44 pixels high and shown as 22.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QImage ListenerGlyph::squareImage(const Pose &pose, int count, int side, const QColor &color)
{
    // With a side of 22 and a count 11 wide, the width is 33 and the height below becomes 22 × 22
    // / 33, about 14.7; glyph and count then fill about 22 across.
    const double width = side + countLayout(count, side).width;
    if (std::ceil(width) <= side) {
        return image(pose, count, side, color);
    }
    // Trays show a square: the glyph and its count shrink together into it, centred, drawn at the smaller size
    // rather than scaled down.
    const double height = side * side / width;
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.translate(0, (side - height) / 2);
    // The count is laid out anew for the smaller height, so its font is picked at that size.
    paintGlyph(painter, pose, countLayout(count, height), height, color);
    painter.end();
    return square;
}

double ListenerGlyph::referenceSeconds(const QDateTime &moment)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // Counts from the start of 2001 in UTC, with milliseconds as the fraction: 90.5 stands for
    // 00:01:30.5 that day. Earlier moments are negative.
    return double(reference.msecsTo(moment)) / 1000.0;
}

const QList<int> &ListenerGlyph::traySides()
{
    static const QList<int> sides{16, 22, 24, 32, 44, 48, 64};
    return sides;
}

const QList<int> &ListenerGlyph::traySides(double devicePixelRatio)
{
    static const QList<int> single{16, 22, 24, 32};
    // Above a ratio of 1 the list also holds 44, 48 and 64, the doubles of 22, 24 and 32; the
    // double of 16 is in both lists.
    return devicePixelRatio > 1 ? traySides() : single;
}

} // namespace tandro

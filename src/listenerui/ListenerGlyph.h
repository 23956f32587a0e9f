// ListenerGlyph: the Delegate Listener's tray glyph: two rounded bars whose pose says what the listener does, drawn
// with QPainter into transparent images, with a count of running runs beside it and the tray's icon made of them.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

class QPainter;

namespace tandro {

// Stateless; images are made on the main thread (fonts). Lengths are glyph points: an 18 × 18 box whose origin is
// its centre, x to the right and y upwards.
class ListenerGlyph
{
public:
    ListenerGlyph() = delete;

    // One bar: its centre, the distance between its rounded ends' centres, and its rotation (radians,
    // counter-clockwise, 0 upright). Drawn `length` + 3.4 long and 3.4 wide.
    struct Bar
    {
        double x = 0;
        double y = 0;
        double length = 0;
        double angle = 0;

        bool operator==(const Bar &) const = default;
    };

    // One frame. `hollow` draws the bars as outlines (signed out), `broken` cuts a clear band across them
    // (reconnecting), `badge` is the attention dot in the upper right; each 0 … 1.
    struct Pose
    {
        Bar left;
        Bar right;
        double hollow = 0;
        double broken = 0;
        double badge = 0;

        bool operator==(const Pose &) const = default;
        // Every number moved `t` of the way towards `target`.
        Pose mixed(const Pose &target, double t) const;
        // Every number within 0.01 of `other`'s.
        bool isClose(const Pose &other) const;

        static Pose rest();
        static Pose runningStill();
        static Pose done();
        static Pose failed();
    };

    static constexpr double BarWidth = 3.4;
    static constexpr double Box = 18;

    // Draws the pose in `color` (its alpha scaled by each part's amount); the painter's transform already maps glyph
    // points, y upwards, with the origin at the glyph's centre. The gap and the badge's margin are erased.
    static void draw(QPainter &painter, const Pose &pose, const QColor &color);

    // What stands beside the glyph: nothing below 2, the count up to 9, "9+" from 10.
    static QString countText(int count);
    // The glyph `height` logical pixels high at `devicePixelRatio`, the count's text beside it from 2 on (the image
    // is wider then); ARGB32 premultiplied, transparent where nothing is drawn.
    static QImage image(const Pose &pose, int count, double height, const QColor &color, double devicePixelRatio = 1);
    // The image in a square of `side` pixels, as trays show one: a wider image is scaled down into it, centred.
    static QImage squareImage(const Pose &pose, int count, int side, const QColor &color);
    // Seconds from 1 January 2001 UTC to `moment`: the clock the glyph's bounce and the scan line are phased on, so
    // they move alike on every machine.
    static double referenceSeconds(const QDateTime &moment);

    // The sides of the tray's icon, in pixels: 16 to 32 at 1× and 2×.
    static const QList<int> &traySides();
    // Those a tray on screens of `devicePixelRatio` picks from: the 2× ones only where some screen is sharper.
    static const QList<int> &traySides(double devicePixelRatio);
};

} // namespace tandro

Q_DECLARE_METATYPE(tandro::ListenerGlyph::Pose)

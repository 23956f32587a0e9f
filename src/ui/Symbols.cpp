// The symbol registry, the drawn status circles and the tinted, cached pixmaps.
#include "ui/Symbols.h"

#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>

#include <array>
#include <cmath>
#include <numbers>

namespace tandro {
namespace {

// Turns a symbol name and a colour into a tinted pixmap. The name is looked up in the Entries
// table; renderMask then makes a black shape, from the bundled SVG or, where the table gives no
// icon, from drawGlyph. Symbols::pixmap recolours that shape and keeps the result in Qt's global
// pixmap cache, so later paints of the same name, pixel size, colour and ratio skip the rendering.
// Symbols::paint works out the ratio from the painter's device and places the pixmap on the pixel
// grid.
Q_LOGGING_CATEGORY(lcSymbols, "tandro.ui.symbols")

struct SymbolEntry
{
    // Both views point at string literals, so an entry owns nothing and can be copied freely. The
    // array's declared length must follow the rows: extra rows do not compile, while missing ones
    // leave entries with an empty name at the end.
    QLatin1StringView name;
    QLatin1StringView icon; // a Bootstrap Icons file name without ".svg"; empty: drawn here
};

// Keep the icon files in step with the list in src/ui/CMakeLists.txt, which bundles them.
constexpr std::array<SymbolEntry, 91> Entries{{
    {QLatin1StringView("alarm.waves.left.and.right.fill"), QLatin1StringView("alarm-fill")},
    {QLatin1StringView("arrow.clockwise"), QLatin1StringView("arrow-clockwise")},
    {QLatin1StringView("arrow.down.circle"), QLatin1StringView("arrow-down-circle")},
    {QLatin1StringView("arrow.right.circle"), QLatin1StringView("arrow-right-circle")},
    {QLatin1StringView("arrow.up.message"), QLatin1StringView("reply")},
    {QLatin1StringView("arrow.uturn.backward"), QLatin1StringView("arrow-counterclockwise")},
    {QLatin1StringView("beach.umbrella"), QLatin1StringView("umbrella")},
    {QLatin1StringView("bell"), QLatin1StringView("bell")},
    {QLatin1StringView("bubble.left"), QLatin1StringView("chat-left")},
    {QLatin1StringView("calendar"), QLatin1StringView("calendar")},
    {QLatin1StringView("calendar.badge.clock"), QLatin1StringView("calendar-event")},
    {QLatin1StringView("calendar.badge.minus"), QLatin1StringView("calendar-minus")},
    {QLatin1StringView("calendar.badge.plus"), QLatin1StringView("calendar-plus")},
    {QLatin1StringView("character.cursor.ibeam"), QLatin1StringView("cursor-text")},
    {QLatin1StringView("chart.bar"), QLatin1StringView("bar-chart")},
    {QLatin1StringView("checkmark"), QLatin1StringView("check-lg")},
    {QLatin1StringView("checkmark.circle"), QLatin1StringView("check-circle")},
    {QLatin1StringView("checkmark.circle.fill"), QLatin1StringView()},
    {QLatin1StringView("chevron.down"), QLatin1StringView("chevron-down")},
    {QLatin1StringView("chevron.left"), QLatin1StringView("chevron-left")},
    {QLatin1StringView("chevron.right"), QLatin1StringView("chevron-right")},
    {QLatin1StringView("chevron.up"), QLatin1StringView("chevron-up")},
    {QLatin1StringView("chevron.up.chevron.down"), QLatin1StringView("chevron-expand")},
    {QLatin1StringView("circle"), QLatin1StringView()},
    {QLatin1StringView("circle.dashed"), QLatin1StringView()},
    {QLatin1StringView("circle.dotted"), QLatin1StringView()},
    {QLatin1StringView("circle.fill"), QLatin1StringView("circle-fill")},
    {QLatin1StringView("circle.inset.filled"), QLatin1StringView("record-circle")},
    {QLatin1StringView("circle.lefthalf.filled"), QLatin1StringView()},
    {QLatin1StringView("clock"), QLatin1StringView("clock")},
    {QLatin1StringView("clock.arrow.circlepath"), QLatin1StringView("clock-history")},
    {QLatin1StringView("command"), QLatin1StringView("command")},
    {QLatin1StringView("curlybraces"), QLatin1StringView("braces")},
    {QLatin1StringView("doc"), QLatin1StringView("file-earmark")},
    {QLatin1StringView("doc.on.doc"), QLatin1StringView("files")},
    {QLatin1StringView("doc.richtext"), QLatin1StringView("file-earmark-richtext")},
    {QLatin1StringView("doc.text"), QLatin1StringView("file-earmark-text")},
    {QLatin1StringView("doc.text.magnifyingglass"), QLatin1StringView("search")},
    {QLatin1StringView("doc.zipper"), QLatin1StringView("file-earmark-zip")},
    {QLatin1StringView("ellipsis"), QLatin1StringView("three-dots")},
    {QLatin1StringView("exclamationmark.triangle.fill"), QLatin1StringView("exclamation-triangle-fill")},
    {QLatin1StringView("film"), QLatin1StringView("film")},
    {QLatin1StringView("folder"), QLatin1StringView("folder")},
    {QLatin1StringView("folder.badge.minus"), QLatin1StringView("folder-minus")},
    {QLatin1StringView("folder.badge.plus"), QLatin1StringView("folder-plus")},
    {QLatin1StringView("folder.fill"), QLatin1StringView("folder-fill")},
    {QLatin1StringView("gauge.with.dots.needle.50percent"), QLatin1StringView("speedometer2")},
    {QLatin1StringView("gearshape"), QLatin1StringView("gear")},
    {QLatin1StringView("hand.raised"), QLatin1StringView("sign-stop")},
    {QLatin1StringView("hand.raised.fill"), QLatin1StringView("sign-stop-fill")},
    {QLatin1StringView("info"), QLatin1StringView("info-lg")},
    {QLatin1StringView("ipad"), QLatin1StringView("tablet")},
    {QLatin1StringView("iphone"), QLatin1StringView("phone")},
    {QLatin1StringView("lightbulb.fill"), QLatin1StringView("lightbulb-fill")},
    {QLatin1StringView("line.3.horizontal"), QLatin1StringView("list")},
    {QLatin1StringView("line.3.horizontal.decrease"), QLatin1StringView("filter")},
    {QLatin1StringView("link"), QLatin1StringView("link-45deg")},
    {QLatin1StringView("list.bullet.indent"), QLatin1StringView("list-nested")},
    {QLatin1StringView("macbook"), QLatin1StringView("laptop")},
    {QLatin1StringView("minus"), QLatin1StringView("dash-lg")},
    {QLatin1StringView("minus.circle"), QLatin1StringView("dash-circle")},
    {QLatin1StringView("moon.zzz"), QLatin1StringView("moon-stars")},
    {QLatin1StringView("paperclip"), QLatin1StringView("paperclip")},
    {QLatin1StringView("paperplane"), QLatin1StringView("send")},
    {QLatin1StringView("pencil"), QLatin1StringView("pencil")},
    {QLatin1StringView("person"), QLatin1StringView("person")},
    {QLatin1StringView("person.fill"), QLatin1StringView("person-fill")},
    {QLatin1StringView("photo"), QLatin1StringView("image")},
    {QLatin1StringView("play.fill"), QLatin1StringView("play-fill")},
    {QLatin1StringView("plus"), QLatin1StringView("plus-lg")},
    {QLatin1StringView("plus.circle.fill"), QLatin1StringView("plus-circle-fill")},
    {QLatin1StringView("power"), QLatin1StringView("power")},
    {QLatin1StringView("questionmark.bubble.fill"), QLatin1StringView("question-circle-fill")},
    {QLatin1StringView("questionmark.circle"), QLatin1StringView("question-circle")},
    {QLatin1StringView("repeat"), QLatin1StringView("repeat")},
    {QLatin1StringView("slider.horizontal.3"), QLatin1StringView("sliders")},
    {QLatin1StringView("sparkles"), QLatin1StringView("stars")},
    {QLatin1StringView("stop.circle"), QLatin1StringView("stop-circle")},
    {QLatin1StringView("stop.fill"), QLatin1StringView("stop-fill")},
    {QLatin1StringView("sun.max"), QLatin1StringView("sun")},
    {QLatin1StringView("sunrise"), QLatin1StringView("sunrise")},
    {QLatin1StringView("terminal.fill"), QLatin1StringView("terminal-fill")},
    {QLatin1StringView("text.append"), QLatin1StringView("text-paragraph")},
    {QLatin1StringView("text.badge.checkmark"), QLatin1StringView("journal-check")},
    {QLatin1StringView("trash"), QLatin1StringView("trash")},
    {QLatin1StringView("tray.full"), QLatin1StringView("inboxes")},
    {QLatin1StringView("waveform"), QLatin1StringView("soundwave")},
    {QLatin1StringView("widget.small"), QLatin1StringView("app")},
    {QLatin1StringView("xmark"), QLatin1StringView("x-lg")},
    {QLatin1StringView("xmark.circle"), QLatin1StringView("x-circle")},
    {QLatin1StringView("xmark.circle.fill"), QLatin1StringView("x-circle-fill")},
}};

// A linear search for an exact, case-sensitive match. The pointer leads into the constant table,
// so it stays valid for the whole run; null means the name is unknown.
const SymbolEntry *findEntry(QStringView name)
{
    for (const SymbolEntry &entry : Entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

void warnUnknown(QStringView name)
{
    // Remembers the names already reported, since a view asking for a wrong name would otherwise
    // log again at each repaint. The set has no lock, which is one reason to stay on the main
    // thread.
    static QSet<QString> warned;
    if (!warned.contains(name.toString())) {
        warned.insert(name.toString());
        qCWarning(lcSymbols) << "no symbol named" << name;
    }
}

// The status circles share one ring: 86 % of the square, its stroke a tenth of the square, like the icon set's
// outlined circles.
struct Ring
{
    QPointF centre;
    // Measured to the middle of the stroke, so the visible outer edge lies at radius + stroke / 2.
    qreal radius;
    qreal stroke;
};

Ring ringIn(qreal side)
{
    // The stroke does not go below one pixel, which keeps small rings visible. For a side of 40
    // the stroke is 4 and the radius 17.2 - 2 = 15.2, so the outer edge is at 17.2 and the ring
    // spans 34.4, or 86 % of the side.
    const qreal stroke = std::max(1.0, side * 0.1);
    return {QPointF(side / 2, side / 2), side * 0.43 - stroke / 2, stroke};
}

void strokeRing(QPainter &painter, const Ring &ring, Qt::PenStyle style, const QList<qreal> &dashes = {})
{
    QPen pen(Qt::black, ring.stroke);
    pen.setCapStyle(Qt::RoundCap);
    // The dash lengths are read for the custom style alone; setDashPattern also switches the pen
    // to that style, so no setStyle is needed here.
    if (style == Qt::CustomDashLine) {
        pen.setDashPattern(dashes);
    } else {
        pen.setStyle(style);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring.centre, ring.radius, ring.radius);
}

// Draws a status circle in opaque black into a square of `side` device pixels; the caller tints it.
void drawGlyph(QPainter &painter, QLatin1StringView name, qreal side)
{
    // The branches below must cover each table row with an empty icon. A name without a branch
    // leaves the image transparent but not null, so a blank pixmap would be cached without a
    // warning.
    const Ring ring = ringIn(side);
    const qreal circumference = 2 * std::numbers::pi * ring.radius;
    if (name == QLatin1StringView("circle")) {
        strokeRing(painter, ring, Qt::SolidLine);
    } else if (name == QLatin1StringView("circle.dashed")) {
        // Eight dashes with gaps of half their length, in pen widths as Qt counts dash patterns.
        const qreal segment = circumference / 8 / ring.stroke;
        // One dash and one gap add up to an eighth of the circumference, so the pattern closes
        // without a cut dash. For a side of 40 the circumference is about 95.5; an eighth of it is
        // 11.9 pixels or 2.98 pen widths, split into a dash of 1.85 and a gap of 1.13.
        strokeRing(painter, ring, Qt::CustomDashLine, {segment * 0.62, segment * 0.38});
    } else if (name == QLatin1StringView("circle.dotted")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        constexpr int Dots = 12;
        // This is the radius of a dot, which makes the dots 1.24 strokes wide, a little heavier
        // than the plain ring. For a side of 40 they are about 5 pixels wide and their centres 7.9
        // apart, so they stay separate.
        const qreal dot = ring.stroke * 0.62;
        for (int i = 0; i < Dots; ++i) {
            // Steps of 30 degrees, starting at the right; y grows downwards, so the dots run
            // clockwise.
            const qreal angle = 2 * std::numbers::pi * i / Dots;
            painter.drawEllipse(ring.centre + QPointF(std::cos(angle), std::sin(angle)) * ring.radius, dot, dot);
        }
    } else if (name == QLatin1StringView("circle.lefthalf.filled")) {
        strokeRing(painter, ring, Qt::SolidLine);
        QPainterPath half;
        half.moveTo(ring.centre);
        // Qt counts angles anticlockwise from three o'clock, so 90 with a sweep of 180 goes from
        // the top through the left to the bottom. The path starts at the centre, and closing it
        // there leaves exactly the left half. The arc follows the middle of the stroke, so the
        // filling overlaps the ring and shows no seam.
        half.arcTo(QRectF(ring.centre - QPointF(ring.radius, ring.radius), QSizeF(2 * ring.radius, 2 * ring.radius)),
                   90, 180);
        half.closeSubpath();
        painter.fillPath(half, Qt::black);
    } else if (name == QLatin1StringView("checkmark.circle.fill")) {
        // Fills out to the outer edge of the ring's stroke, so the disc is as large as the
        // outlined circles and a change of status does not change the mark's size.
        const qreal outer = ring.radius + ring.stroke / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(ring.centre, outer, outer);
        // The tick is erased from the disc, so it shows whatever lies beneath.
        QPainterPath tick;
        // The points are fractions of the disc's radius from its centre, with y downwards, so the
        // tick scales with the disc. With a radius of 17.2 they are about (-7.2, 0.3), (-2.1, 5.5)
        // and (7.6, -5.2).
        tick.moveTo(ring.centre + QPointF(-0.42, 0.02) * outer);
        tick.lineTo(ring.centre + QPointF(-0.12, 0.32) * outer);
        tick.lineTo(ring.centre + QPointF(0.44, -0.3) * outer);
        QPen pen(Qt::black, std::max(1.0, side * 0.11));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        // Clear sets the covered pixels to transparent whatever the pen's colour. It needs a
        // target with an alpha channel, and it would also erase anything drawn there earlier, so
        // the glyph belongs on an image of its own, as in renderMask. The normal mode is restored
        // afterwards for any later drawing.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.strokePath(tick, pen);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

// Gives the shape on a transparent square of `side` device pixels, or a null image when the SVG
// does not load. What counts is the alpha, because pixmap replaces the colour afterwards.
QImage renderMask(const SymbolEntry &entry, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so without this fill stray values would show around the
    // shape.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (entry.icon.isEmpty()) {
        drawGlyph(painter, entry.name, side);
    } else {
        QSvgRenderer renderer(QStringLiteral(":/tandro/symbols/") + entry.icon + QStringLiteral(".svg"));
        if (!renderer.isValid()) {
            qCWarning(lcSymbols) << "the bundled icon of" << entry.name << "did not load";
            return {};
        }
        renderer.render(&painter, QRectF(0, 0, side, side));
    }
    return image;
}

} // namespace

QStringList Symbols::names()
{
    QStringList names;
    names.reserve(qsizetype(Entries.size()));
    for (const SymbolEntry &entry : Entries) {
        names.append(entry.name);
    }
    return names;
}

bool Symbols::isKnown(QStringView name)
{
    return findEntry(name) != nullptr;
}

bool Symbols::isDrawn(QStringView name)
{
    const SymbolEntry *entry = findEntry(name);
    // An unknown name also gives false, so false alone does not mean that an icon file exists.
    return entry != nullptr && entry->icon.isEmpty();
}

QString Symbols::resourcePath(QStringView name)
{
    const SymbolEntry *entry = findEntry(name);
    if (entry == nullptr || entry->icon.isEmpty()) {
        return {};
    }
    // renderMask builds the same path for itself, so a change of prefix or suffix has to be made
    // in both places.
    return QStringLiteral(":/tandro/symbols/") + entry->icon + QStringLiteral(".svg");
}

QPixmap Symbols::pixmap(QStringView name, qreal size, const QColor &color, qreal devicePixelRatio)
{
    // The lookup comes first, so an unknown name reaches neither the cache nor the renderer.
    const SymbolEntry *entry = findEntry(name);
    if (entry == nullptr) {
        warnUnknown(name);
        return {};
    }
    // Rounded up to whole device pixels: size 15 at ratio 1.5 is 22.5 and becomes 23. The lower
    // bound of 1 keeps a zero or negative size from producing a null image.
    const int side = std::max(1, int(std::ceil(size * devicePixelRatio)));
    // Holds everything the pixels depend on, with the colour as eight hex digits including its
    // alpha. The ratio is needed beside the side: size 16 at ratio 2 and size 32 at ratio 1 both
    // give 32 pixels, but the two pixmaps must report different logical sizes.
    const QString key = QStringLiteral("tandro-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(side)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    QImage image = renderMask(*entry, side);
    // A failed load is not cached, so the next call tries the file again and logs again.
    if (image.isNull()) {
        return {};
    }
    {
        // SourceIn puts the colour in place of the black and multiplies the alphas: an edge pixel
        // at 0.5 tinted with a colour at 0.5 ends at 0.25, and empty pixels stay empty. The block
        // ends the painter before the image is moved into the pixmap; a painter must not be active
        // on an image that is given away.
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Makes Qt treat the pixels as dense ones, so 32 pixels at ratio 2 draw as 16 logical.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // The cache has a size limit and may drop the entry at any time; the symbol is then simply
    // rendered again.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void Symbols::paint(QPainter &painter, QStringView name, const QRectF &area, qreal size, const QColor &color)
{
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap image = pixmap(name, size, color, ratio);
    if (image.isNull()) {
        return;
    }
    // On whole device pixels, so the symbol stays as crisp as it was made.
    const QSizeF logical = image.deviceIndependentSize();
    // Rounds to the nearest device pixel: at ratio 2, 3.3 becomes 6.6, then 7, then 3.5. It works
    // in the painter's own coordinates, so a painter shifted by a fraction of a pixel or scaled
    // still blurs the symbol. Centring uses the pixmap's real logical size, since rounding up can
    // make it larger than `size`: 23 pixels at ratio 1.5 are 15.33, not 15.
    const auto snap = [ratio](qreal value) { return std::round(value * ratio) / ratio; };
    painter.drawPixmap(
        QPointF(snap(area.center().x() - logical.width() / 2), snap(area.center().y() - logical.height() / 2)), image);
}

} // namespace tandro

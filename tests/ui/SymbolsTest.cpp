// The symbol registry: every name the views use resolves to a bundled icon or a glyph drawn here, is painted in the
// asked colour at the screen's pixel ratio, and the icons travel with their licence.
#include "ui/Symbols.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Counts the pixels a pixmap paints and checks that each is `color` (alpha aside).
struct Coverage
{
    int painted = 0;
    int offColor = 0;
};

// Pixels with an alpha of at least 128 count as painted, and offColor is the part of them in
// another colour. A null pixmap gives an image of no height, so both counts stay 0: offColor alone
// cannot tell a correct glyph from an absent one.
Coverage coverage(const QPixmap &pixmap, const QColor &color)
{
    Coverage result;
    // A pixmap's own format depends on the platform; ARGB32 holds the colour channels
    // unmultiplied, ready to compare with the asked colour.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint edge pixels are left out because premultiplying costs them their colour. At
            // alpha 10 a red of 32 is stored as 1 and comes back as about 26, already outside the
            // tolerance of 4; from alpha 128 up the error is about 1.
            if (pixel.alpha() < 128) {
                continue;
            }
            ++result.painted;
            // Premultiplied edges come back a shade off; anything further is another colour.
            if (std::abs(pixel.red() - color.red()) > 4 || std::abs(pixel.green() - color.green()) > 4 ||
                std::abs(pixel.blue() - color.blue()) > 4) {
                ++result.offColor;
            }
        }
    }
    return result;
}

TEST(Symbols, EveryNameResolvesToABundledIconOrADrawnGlyph)
{
    // The names the list, its rows, the detail, the run views, the settings panes and the palette ask for.
    const QStringList used = {"alarm.waves.left.and.right.fill",
                              "arrow.clockwise",
                              "arrow.down.circle",
                              "arrow.right.circle",
                              "arrow.up.message",
                              "arrow.uturn.backward",
                              "beach.umbrella",
                              "bell",
                              "bubble.left",
                              "calendar",
                              "calendar.badge.clock",
                              "calendar.badge.minus",
                              "calendar.badge.plus",
                              "character.cursor.ibeam",
                              "chart.bar",
                              "checkmark",
                              "checkmark.circle",
                              "checkmark.circle.fill",
                              "chevron.down",
                              "chevron.left",
                              "chevron.right",
                              "chevron.up",
                              "chevron.up.chevron.down",
                              "circle",
                              "circle.dashed",
                              "circle.dotted",
                              "circle.fill",
                              "circle.inset.filled",
                              "circle.lefthalf.filled",
                              "clock",
                              "clock.arrow.circlepath",
                              "command",
                              "curlybraces",
                              "doc",
                              "doc.on.doc",
                              "doc.richtext",
                              "doc.text",
                              "doc.text.magnifyingglass",
                              "doc.zipper",
                              "ellipsis",
                              "exclamationmark.triangle.fill",
                              "film",
                              "folder",
                              "folder.badge.minus",
                              "folder.badge.plus",
                              "folder.fill",
                              "gauge.with.dots.needle.50percent",
                              "gearshape",
                              "hand.raised",
                              "hand.raised.fill",
                              "info",
                              "ipad",
                              "iphone",
                              "lightbulb.fill",
                              "line.3.horizontal",
                              "line.3.horizontal.decrease",
                              "link",
                              "list.bullet.indent",
                              "macbook",
                              "minus",
                              "minus.circle",
                              "moon.zzz",
                              "paperclip",
                              "paperplane",
                              "pencil",
                              "person",
                              "person.fill",
                              "photo",
                              "play.fill",
                              "plus",
                              "plus.circle.fill",
                              "power",
                              "questionmark.bubble.fill",
                              "questionmark.circle",
                              "repeat",
                              "slider.horizontal.3",
                              "sparkles",
                              "stop.circle",
                              "stop.fill",
                              "sun.max",
                              "sunrise",
                              "terminal.fill",
                              "text.append",
                              "text.badge.checkmark",
                              "trash",
                              "tray.full",
                              "waveform",
                              "widget.small",
                              "xmark",
                              "xmark.circle",
                              "xmark.circle.fill"};
    // Together with the isKnown check in the loop, equal counts mean the registry holds no name
    // that this list lacks. A symbol added to the registry has to be added here too.
    EXPECT_EQ(Symbols::names().size(), used.size());
    // The names with no icon file. The loop compares in both directions: these must report
    // themselves as drawn, and the others must not.
    const QStringList drawn = {"circle", "circle.dashed", "circle.dotted", "circle.lefthalf.filled",
                               "checkmark.circle.fill"};
    for (const QString &name : used) {
        SCOPED_TRACE(name.toStdString());
        // Fatal, because the checks below mean nothing for an unknown name; the names after it are
        // then not tried.
        ASSERT_TRUE(Symbols::isKnown(name));
        EXPECT_EQ(Symbols::isDrawn(name), drawn.contains(name));
        if (!Symbols::isDrawn(name)) {
            const QString path = Symbols::resourcePath(name);
            ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
            // A file can exist and still not parse; the renderer is valid only once it has loaded
            // the SVG.
            EXPECT_TRUE(QSvgRenderer(path).isValid());
        } else {
            // A drawn glyph has no file behind it, so its path is empty.
            EXPECT_TRUE(Symbols::resourcePath(name).isEmpty());
        }
        // The three channels differ (32, 128 and 64), so a mix-up of red and blue shows as a
        // difference of 32, well past the tolerance.
        const Coverage painted =
            coverage(Symbols::pixmap(name, 16, QColor(0x20, 0x80, 0x40), 1), QColor(0x20, 0x80, 0x40));
        // Keeps the colour check below from passing on an empty pixmap, while a low bound leaves
        // room for thin glyphs such as "minus".
        EXPECT_GT(painted.painted, 4);
        EXPECT_EQ(painted.offColor, 0);
    }
}

TEST(Symbols, TheIconsTravelWithTheirLicence)
{
    // The ":/" prefix reads from Qt's resource system, so the licence has to be built into the
    // binary and not merely lie beside the sources.
    QFile licence(QStringLiteral(":/tandro/symbols/LICENSE"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    const QByteArray text = licence.readAll();
    EXPECT_TRUE(text.contains("Bootstrap"));
    EXPECT_TRUE(text.contains("MIT"));
    EXPECT_TRUE(text.contains("Permission is hereby granted"));
}

TEST(Symbols, PaintedAtThePixelRatioInTheAskedColour)
{
    // The size is given in points and the last argument is the pixel ratio: 11 points at ratio 2
    // make 22 pixels a side, while the device-independent size stays 11.
    const QPixmap crisp = Symbols::pixmap(u"bell", 11, Qt::red, 2);
    EXPECT_EQ(crisp.size(), QSize(22, 22));
    EXPECT_EQ(crisp.devicePixelRatio(), 2);
    EXPECT_EQ(crisp.deviceIndependentSize(), QSizeF(11, 11));
    EXPECT_EQ(coverage(crisp, Qt::red).offColor, 0);
    // Another colour is another pixmap, not the cached red one.
    EXPECT_EQ(coverage(Symbols::pixmap(u"bell", 11, Qt::blue, 2), Qt::blue).offColor, 0);

    // 40 pixels at ratio 2 make a canvas of 20 by 20 points. The ratio is set before the painter
    // opens, so the painter works in points.
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    // A new QImage holds uninitialised memory; without this fill the corner checks would read
    // whatever was there.
    target.fill(Qt::transparent);
    QPainter painter(&target);
    Symbols::paint(painter, u"circle.fill", QRectF(0, 0, 20, 20), 10, Qt::black);
    // Painting is finished before the pixels are read back.
    painter.end();
    // A 10-point disc centred in the 20-point square: the centre is painted, the corners are not.
    EXPECT_GT(target.pixelColor(20, 20).alpha(), 200);
    // pixelColor counts in pixels, not points. The disc covers points 5 to 15, which is pixels 10
    // to 30, so (2, 2) and (37, 37) both lie outside it.
    EXPECT_EQ(target.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(target.pixelColor(37, 37).alpha(), 0);
}

TEST(Symbols, TheDoneMarkShowsWhatLiesBeneathItsTick)
{
    // At ratio 1 a pixel is a point, so the positions below are places in a 40-point glyph with
    // its centre at (20, 20). Only alpha is compared, so the colour does not matter.
    const QImage done = Symbols::pixmap(u"checkmark.circle.fill", 40, Qt::black, 1).toImage();
    const QImage todo = Symbols::pixmap(u"circle", 40, Qt::black, 1).toImage();
    // The tick is erased from the disc: transparent where it runs, opaque beside it.
    EXPECT_LT(done.pixelColor(18, 26).alpha(), 40);
    // Ten pixels above the centre: inside the disc and clear of the tick.
    EXPECT_GT(done.pixelColor(20, 10).alpha(), 200);
    // The plain circle is a ring: its middle is empty.
    EXPECT_EQ(todo.pixelColor(20, 20).alpha(), 0);
    // The top of the ring. The bound is lower than the disc's 200 because a thin stroke may cover
    // an edge pixel only partly.
    EXPECT_GT(todo.pixelColor(20, 4).alpha(), 100);
}

TEST(Symbols, AnUnknownNamePaintsNothing)
{
    // A name in the same style as the real ones but absent from the list of used names above.
    EXPECT_FALSE(Symbols::isKnown(u"star.fill"));
    // The result is a null pixmap, not a transparent one of 12 by 12, so a caller can detect it
    // with isNull().
    EXPECT_TRUE(Symbols::pixmap(u"star.fill", 12, Qt::black, 1).isNull());
}

} // namespace
} // namespace tandro

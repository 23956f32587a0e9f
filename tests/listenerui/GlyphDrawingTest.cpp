// The glyph's drawing: easing arithmetic, count texts, image sizes, the parts that must be clear or filled, and the
// pixels of the named poses against small checked-in images (TANDRO_WRITE_GLYPH_FIXTURES=1 writes them anew) and
// where their count's text stands.
#include "listenerui/ListenerGlyph.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tandro {
namespace {

using Pose = ListenerGlyph::Pose;

const QColor Ink(0x1d, 0x1d, 0x1f);

// The pixel at glyph point (x, y), y upwards, of a glyph drawn `side` pixels high.
int alphaAt(const QImage &image, double x, double y)
{
    const double scale = image.height() / ListenerGlyph::Box;
    const int px = int(std::floor((x + ListenerGlyph::Box / 2) * scale));
    const int py = int(std::floor((ListenerGlyph::Box / 2 - y) * scale));
    return qAlpha(image.pixel(px, py));
}

Pose withParts(Pose pose, double hollow, double broken, double badge)
{
    pose.hollow = hollow;
    pose.broken = broken;
    pose.badge = badge;
    return pose;
}

TEST(GlyphPose, MixesAndComparesEveryNumber)
{
    const Pose a = Pose::rest();
    const Pose b = withParts(Pose::failed(), 1, 0.5, 0.25);
    const Pose half = a.mixed(b, 0.5);
    EXPECT_DOUBLE_EQ(half.left.x, -1.55);
    EXPECT_DOUBLE_EQ(half.left.length, (10.6 + 9) / 2);
    EXPECT_DOUBLE_EQ(half.right.angle, -std::numbers::pi / 8);
    EXPECT_DOUBLE_EQ(half.hollow, 0.5);
    EXPECT_DOUBLE_EQ(half.broken, 0.25);
    EXPECT_DOUBLE_EQ(half.badge, 0.125);
    EXPECT_EQ(a.mixed(b, 1), b);
    EXPECT_EQ(a.mixed(b, 0), a);

    Pose near = a;
    near.right.y += 0.009;
    EXPECT_TRUE(near.isClose(a));
    EXPECT_FALSE(near == a);
    near.badge = 0.011;
    EXPECT_FALSE(near.isClose(a)); // one of eleven numbers is enough
}

TEST(GlyphImage, CountTextsAndWidths)
{
    struct Case
    {
        int count;
        const char *text;
    };
    const Case cases[] = {{0, ""}, {1, ""}, {2, "2"}, {9, "9"}, {10, "9+"}, {42, "9+"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(ListenerGlyph::countText(c.count), QString::fromUtf8(c.text));
        const QImage image = ListenerGlyph::image(Pose::rest(), c.count, 18, Ink);
        EXPECT_EQ(image.height(), 18);
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        if (c.count < 2) {
            EXPECT_EQ(image.width(), 18); // square without a count
        } else {
            EXPECT_GT(image.width(), 18 + 1); // 1.5 apart, then the text
        }
    }
    // At 2× the image has twice the pixels and says so.
    const QImage sharp = ListenerGlyph::image(Pose::rest(), 0, 18, Ink, 2);
    EXPECT_EQ(sharp.size(), QSize(36, 36));
    EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), 2.0);
    // Trays get squares, a count squeezed in.
    for (int side : ListenerGlyph::traySides()) {
        SCOPED_TRACE(side);
        EXPECT_EQ(ListenerGlyph::squareImage(Pose::rest(), 10, side, Ink).size(), QSize(side, side));
    }
}

TEST(GlyphImage, PartsThatAreClearOrFilled)
{
    const int side = 72; // large enough to probe single points
    const QImage rest = ListenerGlyph::image(Pose::rest(), 0, side, Ink);
    EXPECT_EQ(alphaAt(rest, -3.1, 0), 255); // the left bar's centre
    EXPECT_EQ(alphaAt(rest, 3.1, 4), 255);  // inside the right bar
    EXPECT_EQ(alphaAt(rest, 0, 0), 0);      // between the bars
    EXPECT_EQ(alphaAt(rest, -3.1, 8.6), 0); // beyond the rounded end (5.3 + 1.7 = 7.0)

    const QImage hollow = ListenerGlyph::image(withParts(Pose::rest(), 1, 0, 0), 0, side, Ink);
    EXPECT_EQ(alphaAt(hollow, -3.1, 0), 0);         // outlined: the inside is clear
    EXPECT_GT(alphaAt(hollow, -3.1 - 1.1, 0), 100); // the outline, 1.1 out from the centre line

    // The band is clear across both bars whatever they do, and only there.
    const QImage broken = ListenerGlyph::image(withParts(Pose::rest(), 0, 1, 0), 0, side, Ink);
    for (double x : {-3.1, -2.0, 2.0, 3.1}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(alphaAt(broken, x, 0.5), 0);
        EXPECT_EQ(alphaAt(broken, x, -1.2), 0);
        EXPECT_EQ(alphaAt(broken, x, 2.5), 255);
    }
    const QImage brokenCross = ListenerGlyph::image(withParts(Pose::failed(), 0, 1, 0), 0, side, Ink);
    EXPECT_EQ(alphaAt(brokenCross, 0, 0), 0);

    // The badge: a dot at (6.3, 5.8) with a clear ring around it cut into the right bar.
    const QImage badge = ListenerGlyph::image(withParts(Pose::rest(), 0, 0, 1), 0, side, Ink);
    EXPECT_EQ(alphaAt(badge, 6.3, 5.8), 255);
    EXPECT_EQ(alphaAt(badge, 6.3 - 3.2, 5.8), 0); // inside the margin, where the right bar was
    EXPECT_EQ(alphaAt(rest, 6.3 - 3.2, 5.8), 255);
    // Amounts of 0.01 or less draw nothing.
    EXPECT_EQ(ListenerGlyph::image(withParts(Pose::rest(), 0, 0, 0.005), 0, side, Ink), rest);
    EXPECT_EQ(ListenerGlyph::image(withParts(Pose::rest(), 0, 0.01, 0), 0, side, Ink), rest);
}

// The count's font as the tray draws it: the desktop's monospaced font, bold, 11 glyph points high.
QFont countFont(int height)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(std::lround(11.0 * height / ListenerGlyph::Box)));
    font.setBold(true);
    return font;
}

// The box around the pixels of `image` more than a tenth opaque, from column `fromX` on.
QRect inkBox(const QImage &image, int fromX)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = fromX; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 25) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Each named frame at 18 and 24. The bars' pixels match images checked in once they were looked at; the count's
// text, whose pixels are those of whichever monospaced font the machine has, is checked by where it stands: its
// width beside the glyph as its font measures it, its digits at that font's size, inside their box and clear of the
// gap, centred on the glyph's height.
TEST(GlyphImage, MatchesTheCheckedInFrames)
{
    struct Case
    {
        const char *name;
        Pose pose;
        int count;
    };
    const Case cases[] = {
        {"rest", Pose::rest(), 0},
        {"hollow", withParts(Pose::rest(), 1, 0, 0), 0},
        {"broken", withParts(Pose::rest(), 0, 1, 0), 0},
        {"badge", withParts(Pose::rest(), 0, 0, 1), 0},
        {"cross", Pose::failed(), 0},
        {"tick", Pose::done(), 0},
        {"count1", Pose::runningStill(), 1},
        {"count2", Pose::runningStill(), 2},
        {"count10", Pose::runningStill(), 10},
    };
    const bool write = qEnvironmentVariableIntValue("TANDRO_WRITE_GLYPH_FIXTURES") == 1;
    const QDir folder(QStringLiteral(TANDRO_GLYPH_FIXTURES));
    // A sheet of every frame, six times larger on white, for a reviewer to look at.
    constexpr int Zoom = 6;
    QImage sheet(int(std::size(cases)) * 44 * Zoom, 2 * 26 * Zoom, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    int column = 0;
    for (const Case &c : cases) {
        int line = 0;
        for (int height : {18, 24}) {
            const QImage frame = ListenerGlyph::image(c.pose, c.count, height, Qt::black);
            sheetPainter.drawImage(
                QRect(column * 44 * Zoom + 8, line * 26 * Zoom + 8, frame.width() * Zoom, frame.height() * Zoom),
                frame);
            ++line;
        }
        ++column;
    }
    sheetPainter.end();
    QDir().mkpath(QStringLiteral(TANDRO_PNG_FOLDER));
    sheet.save(QStringLiteral(TANDRO_PNG_FOLDER "/glyph-frames.png"));
    for (const Case &c : cases) {
        for (int height : {18, 24}) {
            const QString file = folder.filePath(QStringLiteral("glyph-%1-%2.png").arg(c.name).arg(height));
            SCOPED_TRACE(file.toStdString());
            const QImage drawn = ListenerGlyph::image(c.pose, c.count, height, Qt::black);
            if (write) {
                ASSERT_TRUE(drawn.save(file));
                continue;
            }
            QImage expected(file);
            ASSERT_FALSE(expected.isNull());
            expected = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_EQ(drawn.height(), expected.height());
            ASSERT_GE(drawn.width(), height);
            ASSERT_GE(expected.width(), height);
            // The glyph's square holds nothing of the count. Antialiasing may differ by a step between builds of the
            // rasteriser; shapes may not.
            int off = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < height; ++x) {
                    if (std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 24) {
                        ++off;
                    }
                }
            }
            EXPECT_LE(off, 2);

            const QString text = ListenerGlyph::countText(c.count);
            if (text.isEmpty()) {
                EXPECT_EQ(drawn.width(), height);
                continue;
            }
            const double scale = height / ListenerGlyph::Box;
            const QFontMetricsF metrics(countFont(height));
            const double left = (ListenerGlyph::Box + 1.5) * scale;
            EXPECT_EQ(drawn.width(), int(std::ceil(left + metrics.horizontalAdvance(text))));
            const QRectF glyphs = metrics.tightBoundingRect(text);
            const QRect ink = inkBox(drawn, height);
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_GE(ink.left(), int(std::floor(left)));
            EXPECT_LT(ink.right(), drawn.width());
            EXPECT_NEAR(ink.width(), glyphs.width(), 1.5);
            EXPECT_NEAR(ink.height(), glyphs.height(), 1.5);
            // Centred as a line of the font: its ascent and descent split evenly about the glyph's middle.
            const double baseline = (height - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
            EXPECT_NEAR(ink.top(), baseline + glyphs.top(), 1.5);
            EXPECT_NEAR(ink.top() + ink.height(), baseline + glyphs.bottom(), 1.5);
        }
    }
}

} // namespace
} // namespace tandro

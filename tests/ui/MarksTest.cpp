// The marks: status symbols and colours with the swap on a change, the priority bars, the chain's tree lines, the
// agent marks (neutral drawn monograms, sparkles for an unknown agent) and the strip of logos.
#include "ui/AgentLogo.h"
#include "ui/Appearance.h"
#include "ui/ChainGuide.h"
#include "ui/PriorityIcon.h"
#include "ui/StatusIcon.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include "ScriptedPortal.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Paints on a cleared image at pixel ratio 1, so a coordinate in the mark is a pixel in the
// result. Clearing matters because a new QImage is uninitialised, while the tests compare whole
// images and expect untouched pixels to have alpha 0.
QImage renderMark(const std::function<void(QPainter &)> &paint, QSize size = QSize(40, 40))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    return image;
}

TEST(StatusIcon, SymbolAndColourOfEachStatus)
{
    const QPalette palette = lightPalette();
    struct Case
    {
        TaskStatus status;
        const char *symbol;
        QColor color;
    };
    const Case cases[] = {
        {TaskStatus::backlog, "circle.dashed", Theme::label(palette, Hierarchy::secondary)},
        {TaskStatus::draft, "circle.dotted", Theme::label(palette, Hierarchy::secondary)},
        {TaskStatus::todo, "circle", Theme::label(palette, Hierarchy::secondary)},
        {TaskStatus::doing, "circle.lefthalf.filled", Theme::system(SystemColor::yellow, ColorScheme::light)},
        {TaskStatus::done, "checkmark.circle.fill", palette.color(QPalette::Highlight)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(StatusIcon::symbolName(c.status), QLatin1StringView(c.symbol));
        EXPECT_TRUE(Symbols::isKnown(StatusIcon::symbolName(c.status)));
        EXPECT_EQ(StatusIcon::color(c.status, palette), c.color);
    }
    // The widget's frame is larger than its symbol: 13 gives a 19 px square, the size the icon in
    // the next test has.
    EXPECT_EQ(StatusIcon::frameSide(13), 19);
}

TEST(StatusIcon, AChangeSwapsTheSymbolThroughACrossFade)
{
    StatusIcon icon(TaskStatus::todo, 13, nullptr, &test::usualMotion());
    icon.setPalette(lightPalette());
    EXPECT_EQ(icon.size(), QSize(19, 19));
    icon.show();
    // A hidden icon changes without a fade, as the end of this test shows, so the window must be
    // up before the status changes.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&icon));

    icon.setStatus(TaskStatus::done);
    // status() gives the new value at once; transition() lags behind it, going from near 0 to 1.
    EXPECT_EQ(icon.status(), TaskStatus::done);
    EXPECT_LT(icon.transition(), 0.2); // the old circle still shows
    ASSERT_TRUE(test::waitUntil([&] { return icon.transition() == 1; }, std::chrono::seconds(2)));
    // Settled: only the accent tick is drawn, no trace of the grey ring.
    const QImage shown = icon.grab().toImage();
    // The same mark drawn through the static painter, in the frame of a 13 px icon, is what the
    // settled widget must match pixel for pixel.
    const QImage expected = renderMark(
        [](QPainter &painter) {
            StatusIcon::paint(painter, QRectF(0, 0, 19, 19), TaskStatus::done, 13, lightPalette());
        },
        QSize(19, 19));
    // Both go to one format first, since comparing two QImages also looks at the format, and a
    // grabbed pixmap need not share the painted image's.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));

    // Hidden, a change takes effect at once: nothing animates off screen.
    icon.hide();
    icon.setStatus(TaskStatus::doing);
    EXPECT_EQ(icon.transition(), 1);
}

TEST(StatusIcon, ReducedMotionSwapsAtOnce)
{
    const std::unique_ptr<test::ReducedMotion> reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for the scripted portal";
    }
    StatusIcon icon(TaskStatus::todo, 13, nullptr, reduced->motion.get());
    icon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&icon));
    icon.setStatus(TaskStatus::done);
    // The icon is on screen here, unlike in the hidden case above, so it is the reader that makes
    // the change immediate.
    EXPECT_EQ(icon.transition(), 1);
}

TEST(PriorityIcon, BarsColoursAndLabels)
{
    const QPalette palette = darkPalette();
    struct Case
    {
        std::optional<TaskPriority> priority;
        int lit;
        QColor color;
        const char *label;
    };
    const Case cases[] = {
        {std::nullopt, 0, Theme::label(palette, Hierarchy::secondary), "No priority"},
        {TaskPriority::low, 1, Theme::label(palette, Hierarchy::secondary), "Low priority"},
        {TaskPriority::medium, 2, Theme::system(SystemColor::orange, ColorScheme::dark), "Medium priority"},
        {TaskPriority::high, 3, Theme::system(SystemColor::red, ColorScheme::dark), "High priority"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PriorityIcon::litBars(c.priority), c.lit);
        EXPECT_EQ(PriorityIcon::accessibleLabel(c.priority), QLatin1StringView(c.label));
        PriorityIcon widget(c.priority, 11);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&widget)->text(QAccessible::Name), QLatin1StringView(c.label));
        // Each bar's middle is drawn lit or in the quaternary style.
        const QImage image =
            renderMark([&](QPainter &painter) { PriorityIcon::paint(painter, {}, c.priority, 40, palette); });
        const QList<QRectF> bars = PriorityIcon::bars(40);
        // Bars light from the left: medium has a lit count of 2, so bars 0 and 1 take orange and
        // bar 2 the quaternary style.
        for (int i = 0; i < 3; ++i) {
            const QColor pixel = image.pixelColor(bars[i].center().toPoint());
            const QColor expected = i < c.lit ? c.color : Theme::label(palette, Hierarchy::quaternary);
            // Blending in 8 bits can round the alpha a little, hence the margin of 2.
            EXPECT_NEAR(pixel.alpha(), expected.alpha(), 2) << "bar " << i;
            // In a premultiplied image the colour of a translucent pixel is rounded when it is
            // read back, so the exact colour is compared for nearly opaque marks and the alpha
            // alone for the rest.
            if (expected.alpha() > 200) {
                EXPECT_EQ(pixel.rgb(), expected.rgb()) << "bar " << i;
            }
        }
    }
    // Geometry at size 20: 4 wide, 2.8 apart, 9, 14.5 and 20 high, standing on the square's floor.
    const QList<QRectF> bars = PriorityIcon::bars(20);
    ASSERT_EQ(bars.size(), 3);
    EXPECT_DOUBLE_EQ(bars[0].width(), 4);
    EXPECT_DOUBLE_EQ(bars[1].left() - bars[0].right(), 2.8);
    EXPECT_DOUBLE_EQ(bars[0].height(), 9);
    EXPECT_DOUBLE_EQ(bars[1].height(), 14.5);
    EXPECT_DOUBLE_EQ(bars[2].height(), 20);
    for (const QRectF &bar : bars) {
        EXPECT_DOUBLE_EQ(bar.bottom(), 20);
    }
    // Three bars of 4 and two gaps of 2.8 make 17.6, which leaves 1.2 on each side of a 20 px
    // square.
    EXPECT_DOUBLE_EQ(bars[0].left(), 20 - bars[2].right()); // centred across the square
}

// Each flag is a column 14 wide with its line in the middle, at x 7, 21 and 35. A true flag before
// the last draws a full-height line and a false one leaves a gap. The last column belongs to the
// row itself: its line is drawn whatever the flag says, and a connector runs from it at
// mid-height, 17 of 34, to the guide's right edge.
TEST(ChainGuide, Geometry)
{
    struct Case
    {
        const char *name;
        ChainGuide guide;
        qreal width;
        QList<QLineF> lines; // in a row 34 high
    };
    const Case cases[] = {
        {"continues, gap, own connector",
         {{true, false, true}, false, 14},
         42,
         {QLineF(7, 0, 7, 34), QLineF(35, 0, 35, 34), QLineF(35, 17, 42, 17)}},
        {"last child stops at mid-height",
         {{true, false, true}, true, 14},
         42,
         {QLineF(7, 0, 7, 34), QLineF(35, 0, 35, 17), QLineF(35, 17, 42, 17)}},
        {"the last entry is not looked at",
         {{false, false}, false, 14},
         28,
         {QLineF(21, 0, 21, 34), QLineF(21, 17, 28, 17)}},
        {"empty", {{}, false, 14}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.guide.width(), c.width);
        EXPECT_EQ(c.guide.lines(34), c.lines);
    }

    // Painted: translucent lines where the geometry says, nothing in the gap column.
    const ChainGuide guide{{true, false, true}, false, 14};
    const QImage image = renderMark([&](QPainter &painter) { guide.paint(painter, {}, 34, Qt::black); }, QSize(42, 34));
    // A 1.5-wide line on a pixel edge covers three quarters of the two pixels beside it.
    const auto across = [&image](QPoint first, QPoint second) {
        return image.pixelColor(first).alphaF() + image.pixelColor(second).alphaF();
    };
    // The line at x 7 is 1.5 wide and spans 6.25 to 7.75, so pixels 6 and 7 each get 0.75 of an
    // alpha of 0.35. Their sum is 0.525.
    EXPECT_NEAR(across({6, 5}, {7, 5}), 1.5 * 0.35, 0.03);
    // The middle column would have its line at x 21, across pixels 20 and 21, so both must stay
    // empty.
    EXPECT_EQ(image.pixelColor(21, 5).alpha(), 0);
    EXPECT_EQ(image.pixelColor(20, 5).alpha(), 0);
    // x 39 lies on the connector, between 35 and 42, and its height of 17 puts it across pixel
    // rows 16 and 17.
    EXPECT_NEAR(across({39, 16}, {39, 17}), 1.5 * 0.35, 0.03);
    // Where the connector meets its line the stroke is not laid twice: no pixel is darker than one stroke.
    float darkest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            darkest = std::max(darkest, image.pixelColor(x, y).alphaF());
        }
    }
    // Two separate strokes, each covering three quarters of the same pixel, would reach 1 - 0.7375
    // x 0.7375, about 0.456, well past the margin.
    EXPECT_NEAR(darkest, 0.35, 0.01);
    const QImage empty = renderMark([](QPainter &painter) {
        ChainGuide{{}, true, 14}.paint(painter, {}, 34, Qt::black);
    });
    // With no columns there is no row line and no connector either, whatever the second value
    // says, so the image equals one nobody painted on.
    EXPECT_EQ(empty, renderMark([](QPainter &) {}));
}

TEST(AgentMark, ABrandShowsItsMonogramElseSparkles)
{
    const QPalette palette = lightPalette();
    struct Case
    {
        std::optional<QString> label;
        std::optional<AgentBrand> brand;
    };
    // A brand is found from a word within a longer label, as in my codex bot. An unknown name, an
    // empty label and no label at all end in the same fallback.
    const Case cases[] = {
        {QStringLiteral("Claude Code"), AgentBrand::claude},
        {QStringLiteral("my codex bot"), AgentBrand::codex},
        {QStringLiteral("Cursor"), AgentBrand::cursor},
        {QStringLiteral("Bob's helper"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    const auto sparkles = renderMark([&](QPainter &painter) {
        Symbols::paint(painter, u"sparkles", QRectF(0, 0, 40, 40), 34, Theme::label(palette, Hierarchy::tertiary));
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(AgentMark::brand(c.label), c.brand);
        const QImage mark = renderMark(
            [&](QPainter &painter) { AgentMark::paint(painter, QRectF(0, 0, 40, 40), c.label, 40, palette); });
        if (c.brand) {
            EXPECT_EQ(mark, renderMark([&](QPainter &painter) {
                          AgentLogo::paint(painter, QRectF(0, 0, 40, 40), *c.brand, 40, palette);
                      }));
        } else {
            EXPECT_EQ(mark, sparkles); // the sparkles at 85 % of the size
        }
        AgentMark widget(c.label, 13);
        // Even a mark without a label has to say something to a screen reader.
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(&widget)->text(QAccessible::Name).isEmpty());
    }
    EXPECT_DOUBLE_EQ(AgentMark::fallbackSymbolSize(40), 34);
}

TEST(AgentLogo, EveryBrandHasItsOwnNeutralMonogram)
{
    QSet<QString> seen;
    for (const auto &[brand, word] : AgentBrandWords.entries) {
        SCOPED_TRACE(word.data());
        const QString monogram = AgentLogo::monogram(brand);
        EXPECT_FALSE(monogram.isEmpty());
        EXPECT_LE(monogram.size(), 2);
        EXPECT_FALSE(seen.contains(monogram));
        seen.insert(monogram);
        AgentLogo logo(brand, 24);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&logo)->text(QAccessible::Name), displayName(brand));
    }
    // Each pass adds one distinct monogram, so this is also the number of brands in the table.
    // Adding a brand means raising it.
    EXPECT_EQ(seen.size(), 17);
}

TEST(AgentLogoStrip, ScrollsSidewaysWithoutABarAndCutsLongNames)
{
    const QList<AgentBrand> brands = {AgentBrand::claude,    AgentBrand::codex,    AgentBrand::perplexity,
                                      AgentBrand::jetbrains, AgentBrand::windsurf, AgentBrand::copilot};
    AgentLogoStrip strip(brands, 24);
    // Six columns do not fit in 150 px, which is what makes the scrolling checks below mean
    // anything.
    strip.resize(150, strip.height());
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    EXPECT_FALSE(strip.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(strip.verticalScrollBar()->isVisible());
    // A hidden scroll bar keeps its range, and that range is how far the strip can be scrolled.
    EXPECT_GT(strip.horizontalScrollBar()->maximum(), 0); // more than fits: it scrolls
    const QList<QLabel *> names = strip.widget()->findChildren<QLabel *>();
    // Counts the QLabels under the strip, so a label added there for another purpose would break
    // this check.
    ASSERT_EQ(names.size(), brands.size());
    for (QLabel *name : names) {
        EXPECT_LE(name->sizeHint().width(), AgentLogoStrip::columnWidth(24) + 1);
        EXPECT_FALSE(name->text().contains(u'\n'));
    }
    EXPECT_EQ(strip.widget()->findChildren<AgentLogo *>().size(), brands.size());
}

} // namespace
} // namespace tandro

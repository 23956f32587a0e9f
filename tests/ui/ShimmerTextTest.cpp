// The shimmering line and the delegated line: where the band lies, that it lights only the glyphs, that it sweeps
// only while shown and never under reduced motion, and what screen readers hear.
#include "ui/ShimmerText.h"
#include "ui/DelegatedStatus.h"

#include "ScriptedPortal.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Draws the same text, font and palette on every call, so two images can differ only through
// `phase`. `std::nullopt` gives the line without a band, the reference the other images are
// compared with.
QImage paintLine(std::optional<double> phase)
{
    QImage image(QSize(160, 24), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels. Without this fill, equal drawings could compare
    // unequal, and an alpha above 0 would no longer mark a glyph.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ShimmerText::paint(painter, QRectF(0, 0, 160, 24), QStringLiteral("Delegated to Codex"),
                       Theme::font(TextStyle::caption), phase, lightPalette());
    return image;
}

// The band is half as wide as the text and moves evenly from x = -width at phase 0 to x =
// textWidth at phase 1. For a 100 px text at 0.5 that is -50 + 0.5 * (100 + 50) = 25.
TEST(ShimmerText, BandRunsFromJustLeftToJustRightOfTheText)
{
    struct Case
    {
        qreal textWidth;
        double phase;
        qreal x;
        qreal width;
    };
    const Case cases[] = {
        {100, 0, -50, 50},  // its right edge touches the text's left edge
        {100, 0.5, 25, 50}, // over the middle
        {100, 1, 100, 50},  // its left edge touches the text's right edge
        {0, 0, -0.5, 0.5},  // an empty text counts as 1 px wide
        {0, 1, 1, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.textWidth << " at " << c.phase);
        const ShimmerText::Band band = ShimmerText::band(c.textWidth, c.phase);
        EXPECT_DOUBLE_EQ(band.x, c.x);
        EXPECT_DOUBLE_EQ(band.width, c.width);
    }
}

TEST(ShimmerText, BandLightsOnlyTheGlyphsAndVanishesAtEitherEnd)
{
    const QImage plain = paintLine(std::nullopt);
    // At phases 0 and 1 the band only touches the text's edges, so the image must match the plain
    // one pixel for pixel and the sweep can wrap round without a jump.
    EXPECT_EQ(paintLine(0), plain);
    EXPECT_EQ(paintLine(1), plain);
    const QImage lit = paintLine(0.5);
    ASSERT_NE(lit, plain);
    int changed = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            if (lit.pixel(x, y) != plain.pixel(x, y)) {
                ++changed;
                // Soft glyph edges count as glyph too: an alpha of 1 in the plain image is enough
                // for a pixel to be allowed to change.
                EXPECT_GT(qAlpha(plain.pixel(x, y)), 0) << "lit outside a glyph at " << x << ", " << y;
            }
        }
    }
    // The loop above also passes when hardly a pixel changes, so this asks for a band that can be
    // seen.
    EXPECT_GT(changed, 10);
}

TEST(ShimmerText, SweepsWhileShownRestartsOnShowAndStopsWhenHidden)
{
    ShimmerText line(QStringLiteral("Codex is working"), nullptr, &test::usualMotion());
    // Construction alone must not start the sweep; showing the widget does.
    EXPECT_FALSE(line.sweep().isSweeping());
    EXPECT_EQ(line.sweep().duration(), 1700ms);
    line.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    EXPECT_TRUE(line.sweep().isSweeping());
    // Gets the phase well past the start, so that the check below 0.2 after the second show tells
    // a restart from a resumed sweep. `value_or(0)` lets a missing phase count as not there yet.
    ASSERT_TRUE(test::waitUntil([&] { return line.sweep().phase().value_or(0) > 0.2; }, 3s));

    line.hide();
    EXPECT_FALSE(line.sweep().isSweeping());
    EXPECT_FALSE(line.sweep().phase().has_value());

    line.show();
    // Read straight after `show()`, with no wait, so the phase is still near 0. The assertion has
    // to come before the dereference in the next check.
    ASSERT_TRUE(line.sweep().phase().has_value());
    EXPECT_LT(*line.sweep().phase(), 0.2) << "each show starts from the left";
}

TEST(ShimmerText, StaysStillUnderReducedMotion)
{
    // Declared before both widgets, and so destroyed after them: they are handed a plain pointer
    // to the motion object it holds.
    const auto reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    ShimmerText line(QStringLiteral("Delegated to an agent"), nullptr, reduced->motion.get());
    DelegatedStatus status(std::nullopt, 13, nullptr, reduced->motion.get());
    line.show();
    status.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&status));
    EXPECT_FALSE(line.sweep().isSweeping());
    EXPECT_FALSE(status.sweep().isSweeping());
    const QImage first = line.grab().toImage();
    // The condition never holds, so this simply lets 100 ms pass between the two grabs. A running
    // sweep of 1700 ms would have moved on by then.
    test::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(line.grab().toImage(), first);
}

TEST(ShimmerText, ReduceMotionTurnedOnStopsAtOnceAndTurnedOffWaitsForTheNextShow)
{
    test::PrivateBus bus;
    if (!bus.isRunning()) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    const QString key = test::ScriptedPortal::InterfaceGroup + u'/' + test::ScriptedPortal::AnimationsKey;
    test::ScriptedPortal portal(bus.connect(QStringLiteral("portal")));
    // The portal's value says whether animations are enabled, the reverse of reduced motion: true
    // here means `motion.isOn()` is false. It is set before the reader exists, so the first read
    // already finds it.
    portal.values.insert(key, true);
    ReduceMotion motion(bus.connect(QStringLiteral("reader")));
    ASSERT_TRUE(test::waitUntil([&] { return portal.reads > 0; }));

    ShimmerText line(QStringLiteral("Claude Code is working"), nullptr, &motion);
    line.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    ASSERT_TRUE(line.sweep().isSweeping());

    portal.change(test::ScriptedPortal::InterfaceGroup, test::ScriptedPortal::AnimationsKey, false);
    ASSERT_TRUE(test::waitUntil([&] { return motion.isOn(); }));
    // The line is still shown and nothing has touched it since the change, so the stop must come
    // from the motion setting itself.
    EXPECT_FALSE(line.sweep().isSweeping());

    portal.change(test::ScriptedPortal::InterfaceGroup, test::ScriptedPortal::AnimationsKey, true);
    ASSERT_TRUE(test::waitUntil([&] { return !motion.isOn(); }));
    // Motion is allowed again, yet a line already on screen stays still; only the hide and show
    // below start a new sweep.
    EXPECT_FALSE(line.sweep().isSweeping());
    line.hide();
    line.show();
    EXPECT_TRUE(line.sweep().isSweeping());
}

TEST(DelegatedStatus, NamesTheAgentOrAnAgentAndIsOneLineForScreenReaders)
{
    struct Case
    {
        const char *name;
        std::optional<QString> agent;
        QString text;
    };
    // An agent that is present but empty must read like a missing one, or the line would end in
    // "Delegated to " with no name.
    const Case cases[] = {
        {"no agent", std::nullopt, QStringLiteral("Delegated to an agent")},
        {"empty agent", QString(), QStringLiteral("Delegated to an agent")},
        {"named agent", QStringLiteral("Codex"), QStringLiteral("Delegated to Codex")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DelegatedStatus::text(c.agent), c.text);
        DelegatedStatus status(c.agent, 13, nullptr, &test::usualMotion());
        // Qt's accessibility cache owns the returned interface, so the test must not delete it.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&status);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.text + QStringLiteral(", working now"));
        EXPECT_EQ(accessible->role(), QAccessible::StaticText);
        // No children means a screen reader meets one line of static text, not separate parts to
        // step through.
        EXPECT_EQ(accessible->childCount(), 0);
        // The width must hold at least the 13 passed to the constructor plus the spacing, rounded
        // up to whole pixels.
        EXPECT_GE(status.sizeHint().width(), qCeil(13 + DelegatedStatus::Spacing));
    }
    ShimmerText line(QStringLiteral("Codex is working"), nullptr, &test::usualMotion());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&line)->text(QAccessible::Name),
              QStringLiteral("Codex is working"));
}

} // namespace
} // namespace tandro

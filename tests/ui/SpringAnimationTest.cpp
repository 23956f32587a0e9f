// The shared springs, the animation that runs along one (it stops when its widget hides and jumps when motion is
// reduced) and the Store's animation hook.
#include "ui/SpringAnimation.h"

#include "ScriptedPortal.h"
#include "store/StoreAnimation.h"
#include "support/TestSupport.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tandro {
namespace {

TEST(Spring, TheThreeSharedSprings)
{
    struct Case
    {
        const char *name;
        // A reference, so each row reads the shared object itself and not a copy of it.
        const Spring &spring;
        double response;
        double damping;
        bool overshoots;
    };
    const Case cases[] = {
        {"standard", Spring::standard(), 0.2, 0.79, true},
        {"quick", Spring::quick(), 0.14, 0.82, true},
        {"slow", Spring::slow(), 0.42, 1.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.spring.response(), c.response);
        EXPECT_EQ(c.spring.dampingFraction(), c.damping);
        EXPECT_EQ(c.spring.value(0), 0);
        double peak = 0;
        // value() takes seconds, so the millisecond count is divided by 1000.0: 250 becomes 0.25.
        // An integer 1000 would turn every sample below a second into 0.
        for (int ms = 1; ms < c.spring.settleMilliseconds(); ++ms) {
            peak = std::max(peak, c.spring.value(ms / 1000.0));
        }
        // The margin of 0.0005 keeps rounding near the target from counting as an overshoot. A
        // spring with damping 1.0 approaches 1 without crossing it.
        EXPECT_EQ(peak > 1.0005, c.overshoots);
        const double settle = c.spring.settleMilliseconds() / 1000.0;
        EXPECT_NEAR(c.spring.value(settle), 1, 0.001);
        // Asked again a second later, so that a curve merely passing through 1 at the settle time
        // does not count as settled.
        EXPECT_NEAR(c.spring.value(settle + 1), 1, 0.001);
        // Settled within a second and a half of the response; not before half of it.
        EXPECT_LT(settle, c.response * 4);
        // For the standard spring the two bounds leave 0.1 to 0.8 seconds, for the slow one 0.21
        // to 1.68.
        EXPECT_GT(settle, c.response / 2);
    }
    // Built once: the same object every time.
    EXPECT_EQ(&Spring::standard(), &Spring::standard());
    EXPECT_EQ(&Spring::of(StoreAnimation::quickSpring), &Spring::quick());
}

TEST(SpringAnimation, RunsWhileShownAndStopsAtItsLastFrameWhenHidden)
{
    QWidget widget;
    widget.resize(20, 20);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    auto *animation = new SpringAnimation(&widget, Spring::standard(), 0.0, &test::usualMotion());
    EXPECT_EQ(animation->value().toDouble(), 0);

    animation->animateTo(10.0);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->target().toDouble(), 10);
    // Passing 5 proves that frames arrive between 0 and 10, so the hide below is meant to land in
    // the middle of a run.
    ASSERT_TRUE(test::waitUntil([&] { return animation->value().toDouble() > 5; }, std::chrono::seconds(2)));
    widget.hide();
    // No event loop runs between hide() and these checks, so the stop and the jump to 10 have to
    // happen inside hide().
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(animation->value().toDouble(), 10);

    // While hidden a move lands at once.
    animation->animateTo(3.0);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(animation->value().toDouble(), 3);

    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    animation->animateTo(4.0);
    // Two seconds is ample: the standard spring settles in under 0.8. The end value is compared
    // exactly, though the curve is only within 0.001 of 1 by then, so the last frame has to be the
    // target itself.
    ASSERT_TRUE(
        test::waitUntil([&] { return animation->state() == QAbstractAnimation::Stopped; }, std::chrono::seconds(2)));
    EXPECT_EQ(animation->value().toDouble(), 4);
}

TEST(SpringAnimation, ReducedMotionJumpsToTheEnd)
{
    const std::unique_ptr<test::ReducedMotion> reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for the scripted portal";
    }
    QWidget widget;
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Declared after the widget and therefore destroyed before it, while the widget it was given
    // still exists.
    SpringAnimation animation(&widget, Spring::quick(), 0.0, reduced->motion.get());
    animation.animateTo(1.0);
    EXPECT_EQ(animation.state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(animation.value().toDouble(), 1);
}

TEST(SpringAnimation, TheStoreHookRunsAChangeOnceInsideItsSpring)
{
    installStoreAnimationHook();
    EXPECT_EQ(Spring::ambient(), nullptr);
    int runs = 0;
    const Spring *during = nullptr;
    const Spring *nested = nullptr;
    // The lambdas write to locals by reference, and the results are read as soon as the call
    // returns, so the change has to run synchronously.
    standardSpring([&] {
        ++runs;
        during = Spring::ambient();
        quickSpring([&] { nested = Spring::ambient(); });
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(during, &Spring::standard());
    EXPECT_EQ(nested, &Spring::quick());
    EXPECT_EQ(Spring::ambient(), nullptr); // back to none once the change ran
    // The hook outlives this test unless it is cleared. The checks above are EXPECTs, so a failing
    // one still reaches this line.
    setAnimationHook({});
}

} // namespace
} // namespace tandro

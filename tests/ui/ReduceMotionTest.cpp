// The reduce-motion reader against a scripted settings portal on a private bus: motion reduced when the desktop
// switched animations off, as usual when it has them on, when it has no such setting or no portal, and following a
// change while running.
#include "ui/ReduceMotion.h"
#include "ui/PortalSetting.h"

#include "ScriptedPortal.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::ScriptedPortal;

const QString Group = ScriptedPortal::InterfaceGroup;
const QString Key = ScriptedPortal::AnimationsKey;

class ReduceMotionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!bus.isRunning()) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
    }

    // Waits for the reader's first answer from the portal.
    static bool answered(const ReduceMotion &motion)
    {
        return test::waitUntil([&motion] { return motion.setting().isAnswered(); });
    }

    test::PrivateBus bus;
};

TEST_F(ReduceMotionTest, ReadsTheDesktopsAnimationSetting)
{
    struct Case
    {
        const char *name;
        std::optional<QVariant> enableAnimations; // none: the portal has no such setting
        bool reduced;
    };
    const Case cases[] = {
        {"animations off", QVariant(false), true},
        {"animations on", QVariant(true), false},
        {"no such setting", std::nullopt, false},
        {"not a boolean", QVariant(QStringLiteral("false")), false},
    };
    int connection = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPortal portal(bus.connect(QStringLiteral("portal-%1").arg(connection)));
        ++connection;
        ASSERT_TRUE(portal.registered);
        if (c.enableAnimations) {
            portal.values.insert(Group + u'/' + Key, *c.enableAnimations);
        }
        ReduceMotion motion(bus.connect(QStringLiteral("reader-%1").arg(connection)));
        ASSERT_TRUE(answered(motion));
        EXPECT_EQ(portal.reads, 1);
        EXPECT_EQ(motion.isOn(), c.reduced);
    }
}

TEST_F(ReduceMotionTest, WithoutAPortalMotionStaysAsUsual)
{
    ReduceMotion motion(bus.connect(QStringLiteral("reader")));
    ASSERT_TRUE(answered(motion));
    EXPECT_FALSE(motion.isOn());
    EXPECT_FALSE(motion.setting().value().has_value());

    ReduceMotion offline{QDBusConnection(QStringLiteral("never-connected"))};
    EXPECT_TRUE(offline.setting().isAnswered());
    EXPECT_FALSE(offline.isOn());
}

TEST_F(ReduceMotionTest, FollowsAChangeOnTheDesktop)
{
    ScriptedPortal portal(bus.connect(QStringLiteral("portal")));
    ASSERT_TRUE(portal.registered);
    portal.values.insert(Group + u'/' + Key, true);
    ReduceMotion motion(bus.connect(QStringLiteral("reader")));
    ASSERT_TRUE(answered(motion));
    ASSERT_FALSE(motion.isOn());

    QSignalSpy changed(&motion, &ReduceMotion::isOnChanged);
    portal.change(Group, Key, false);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(motion.isOn());

    portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("cursor-size"), 48);
    portal.change(Group, Key, true);
    ASSERT_TRUE(test::waitUntil([&] { return !motion.isOn(); }));
    EXPECT_EQ(changed.count(), 2); // the other key told nothing
}

} // namespace
} // namespace tandro

// The global hot key's registration: replace, refuse, suspend and resume, one listener, and the session notice.
#include "ui/HotKeyCenter.h"
#include "FakeKeyGrab.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using enum ModifierKey;
using test::FakeKeyGrab;

// Drives a HotKeyCenter over a FakeKeyGrab and compares what the center reports with what the grab
// was asked to do. The grab's state belongs to the test, so after the center has taken the grab a
// test can still read the held combination, mark one as held elsewhere or send a press. The center
// keeps the wanted shortcut apart from whether it is registered, which is why resume can take a
// refused or suspended one again. The last test uses the grab made for the running session and
// reads the reason it gives.
const Shortcut SuperSpace{49, QString(), {control}};
const Shortcut CtrlAltK{40, QStringLiteral("k"), {option, command}};

class HotKeyCenterTest : public ::testing::Test
{
protected:
    // The state must be declared before the center: members are destroyed in reverse order, so it
    // outlives the grab that refers to it.
    test::FakeKeyGrabState m_grab;
    HotKeyCenter m_center{std::make_unique<FakeKeyGrab>(m_grab)};
    int m_pressed = 0;
};

TEST_F(HotKeyCenterTest, SetShortcutReplacesTheKey)
{
    // Clearing the shortcut counts as success and asks the grab for nothing.
    EXPECT_TRUE(m_center.setShortcut(std::nullopt));
    EXPECT_FALSE(m_center.isRegistered());
    EXPECT_EQ(m_grab.grabCalls, 0);

    EXPECT_TRUE(m_center.setShortcut(SuperSpace));
    EXPECT_TRUE(m_center.setShortcut(SuperSpace)); // given back and taken again
    EXPECT_EQ(m_grab.grabCalls, 2);
    EXPECT_EQ(m_grab.held, SuperSpace);

    EXPECT_TRUE(m_center.setShortcut(CtrlAltK));
    EXPECT_EQ(m_grab.held, CtrlAltK);
    EXPECT_TRUE(m_center.setShortcut(std::nullopt));
    EXPECT_EQ(m_grab.held, std::nullopt);
    EXPECT_EQ(m_center.shortcut(), std::nullopt);
}

TEST_F(HotKeyCenterTest, ARefusedKeyIsKeptAndTriedAgainOnResume)
{
    m_grab.heldElsewhere = {SuperSpace};
    EXPECT_FALSE(m_center.setShortcut(SuperSpace));
    EXPECT_FALSE(m_center.isRegistered());
    EXPECT_EQ(m_center.shortcut(), SuperSpace);

    m_grab.heldElsewhere.clear();
    m_center.resume();
    EXPECT_TRUE(m_center.isRegistered());
    EXPECT_EQ(m_grab.held, SuperSpace);
}

TEST_F(HotKeyCenterTest, SuspendGivesTheKeyBackUntilResume)
{
    m_center.registerHotKey(SuperSpace, [this] { ++m_pressed; });
    m_center.suspend();
    EXPECT_EQ(m_grab.held, std::nullopt);
    EXPECT_EQ(m_center.shortcut(), SuperSpace);
    // A press is delivered only while a combination is held, so the count staying at 0 shows that
    // the key was given back.
    FakeKeyGrab::press(m_grab);
    EXPECT_EQ(m_pressed, 0);

    m_center.resume();
    EXPECT_EQ(m_grab.held, SuperSpace);
    FakeKeyGrab::press(m_grab);
    EXPECT_EQ(m_pressed, 1);

    // A binding set while suspended is registered at once; resume leaves it alone.
    m_center.suspend();
    EXPECT_TRUE(m_center.setShortcut(CtrlAltK));
    // Counted after the new binding was grabbed, so a second grab by resume would show.
    const int grabs = m_grab.grabCalls;
    m_center.resume();
    EXPECT_EQ(m_grab.grabCalls, grabs);
    EXPECT_EQ(m_grab.held, CtrlAltK);
}

TEST_F(HotKeyCenterTest, RegisteringTwiceListensOnceAndReplacesTheAction)
{
    int first = 0;
    int second = 0;
    m_center.registerHotKey(SuperSpace, [&first] { ++first; });
    m_center.registerHotKey(CtrlAltK, [&second] { ++second; });
    // The press below goes through this one listener and still has to reach the newer action, not
    // the one registered first.
    EXPECT_EQ(m_grab.listenCalls, 1);
    EXPECT_EQ(m_grab.held, CtrlAltK);
    FakeKeyGrab::press(m_grab);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(HotKeyCenterSession, WithoutX11EveryKeyIsRefusedWithAReason)
{
    // Tests run offscreen: no X connection for Qt, so the session cannot hold global keys.
    HotKeyCenter center(HotKeyCenter::grabForThisSession());
    // Having no shortcut is fine even where keys cannot be held; a real one is refused but still
    // remembered.
    EXPECT_TRUE(center.setShortcut(std::nullopt));
    EXPECT_FALSE(center.setShortcut(SuperSpace));
    EXPECT_EQ(center.shortcut(), SuperSpace);
    const QString reason = center.unavailableReason().value_or(QString());
    EXPECT_EQ(reason, QStringLiteral("Global shortcuts need an X11 session, so the show/hide shortcut is off here. "
                                     "Open Tandro from its launcher or tray."));
    EXPECT_EQ(center.takeNotice(), reason); // shown once at start-up
    EXPECT_EQ(center.takeNotice(), std::nullopt);
    EXPECT_EQ(center.unavailableReason(), reason); // the shortcuts pane still asks

    // A grab that gives no reason leaves nothing to announce, so the notice is empty from the
    // start.
    test::FakeKeyGrabState state;
    HotKeyCenter working(std::make_unique<FakeKeyGrab>(state));
    EXPECT_EQ(working.unavailableReason(), std::nullopt);
    EXPECT_EQ(working.takeNotice(), std::nullopt);
}

} // namespace
} // namespace tandro

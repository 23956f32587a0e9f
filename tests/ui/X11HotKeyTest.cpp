// The hot key against a real X server. The test starts Xvfb and runs this binary's X11HotKeyChild cases in a
// child process on Qt's X11 platform (this process runs offscreen); the child checks its grabs from a second X
// client and sends key presses with xdotool.
#include "app/XvfbChild.h"
#include "support/TestSupport.h"
#include "ui/HotKeyCenter.h"
#include "ui/X11KeyGrab.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>

namespace tandro {
namespace {

using enum ModifierKey;

constexpr char ChildVariable[] = "TANDRO_X11_CHILD";

const Shortcut GrabbedSuperSpace{49, QString(), {control}};
const Shortcut GrabbedCtrlAltK{40, QStringLiteral("k"), {option, command}};

bool isChild()
{
    return qEnvironmentVariableIsSet(ChildVariable);
}

TEST(X11KeyGrab, MasksFollowTheServersModifierMap)
{
    // The usual server: Command is Control, Control is Super on Mod4, Option is Alt on Mod1.
    const std::pair<ShortcutModifiers, quint16> usual[] = {
        {{}, 0},      {{control}, 64}, {{option, command}, 4 | 8},
        {{shift}, 1}, {{command}, 4},  {{control, option, shift, command}, 64 | 8 | 1 | 4},
    };
    for (const auto &[modifiers, mask] : usual) {
        SCOPED_TRACE(modifiers.names().toStdString());
        EXPECT_EQ(x11ModifierMask(modifiers), mask);
    }
    // A server with Super on Mod3 and NumLock on Mod5.
    const X11ModifierBits bits{.alt = 1 << 3, .numLock = 1 << 7, .super = 1 << 5};
    EXPECT_EQ(x11ModifierMask({control, option}, bits), (1 << 5) | (1 << 3));
    const std::array<quint16, 4> variants = x11GrabMasks(64, X11ModifierBits());
    EXPECT_EQ(variants, (std::array<quint16, 4>{64, 64 | 16, 64 | 2, 64 | 16 | 2}));
    EXPECT_EQ(x11GrabMasks(4, bits), (std::array<quint16, 4>{4, 4 | 128, 4 | 2, 4 | 128 | 2}));
}

TEST(X11HotKey, UnderXvfb)
{
    if (isChild()) {
        GTEST_SKIP() << "this is the child; its cases are X11HotKeyChild";
    }
    test::runChildUnderXvfb(ChildVariable, QStringLiteral("X11HotKeyChild.*"));
}

// Runs only inside the child: Qt on X11, a second X client beside it.
class X11HotKeyChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!isChild()) {
            GTEST_SKIP() << "runs inside X11HotKey.UnderXvfb's child process";
        }
        std::unique_ptr<X11KeyGrab> grab = X11KeyGrab::onQtConnection();
        ASSERT_TRUE(grab) << "Qt does not run on X11 here";
        m_center = std::make_unique<HotKeyCenter>(std::move(grab));

        int screen = 0;
        m_other = xcb_connect(nullptr, &screen);
        ASSERT_EQ(xcb_connection_has_error(m_other), 0);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_other));
        for (int i = 0; i < screen; ++i) {
            xcb_screen_next(&screens);
        }
        m_root = screens.data->root;
        m_bits = readX11ModifierBits(m_other);
        m_space = x11KeycodeForKeysym(m_other, XKB_KEY_space).value_or(0);
        m_k = x11KeycodeForKeysym(m_other, XKB_KEY_k).value_or(0);
        ASSERT_NE(m_space, 0);
        ASSERT_NE(m_k, 0);
    }

    void TearDown() override
    {
        m_center.reset();
        if (m_other) {
            xcb_disconnect(m_other);
        }
    }

    // Whether the second client could grab the key; it then holds it until otherUngrab.
    bool otherGrabs(quint8 keycode, quint16 mask)
    {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(m_other, 0, m_root, mask, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t *error = xcb_request_check(m_other, cookie);
        std::free(error);
        return error == nullptr;
    }
    void otherUngrab(quint8 keycode, quint16 mask)
    {
        // Checked: the ungrab has reached the server before the hot key center asks for the key.
        std::free(xcb_request_check(m_other, xcb_ungrab_key_checked(m_other, keycode, m_root, mask)));
    }

    std::unique_ptr<HotKeyCenter> m_center;
    xcb_connection_t *m_other = nullptr;
    xcb_window_t m_root = 0;
    X11ModifierBits m_bits;
    quint8 m_space = 0;
    quint8 m_k = 0;
};

TEST_F(X11HotKeyChild, AHeldKeyIsRefusedToOtherClients)
{
    const quint16 super = m_bits.super;
    m_center->registerHotKey(GrabbedSuperSpace, [] {});
    ASSERT_TRUE(m_center->isRegistered());
    // With NumLock or CapsLock on the key is still ours.
    EXPECT_FALSE(otherGrabs(m_space, super));
    EXPECT_FALSE(otherGrabs(m_space, super | m_bits.numLock));
    EXPECT_FALSE(otherGrabs(m_space, super | XCB_MOD_MASK_LOCK));
    EXPECT_TRUE(otherGrabs(m_space, super | XCB_MOD_MASK_SHIFT)); // another combination is free
    otherUngrab(m_space, super | XCB_MOD_MASK_SHIFT);

    EXPECT_TRUE(m_center->setShortcut(std::nullopt));
    EXPECT_TRUE(otherGrabs(m_space, super));
    otherUngrab(m_space, super);

    EXPECT_TRUE(m_center->setShortcut(GrabbedCtrlAltK));
    EXPECT_FALSE(otherGrabs(m_k, XCB_MOD_MASK_CONTROL | m_bits.alt));
    EXPECT_TRUE(otherGrabs(m_space, super)); // the old key was given back
    otherUngrab(m_space, super);

    EXPECT_TRUE(m_center->setShortcut(GrabbedSuperSpace));
    m_center->suspend();
    EXPECT_TRUE(otherGrabs(m_space, super)); // and now holds it
}

TEST_F(X11HotKeyChild, AKeyAnotherClientHoldsIsRefusedAndTriedAgainOnResume)
{
    const quint16 super = m_bits.super;
    ASSERT_TRUE(otherGrabs(m_space, super | m_bits.numLock)); // one of the lock variants is enough to refuse
    EXPECT_FALSE(m_center->setShortcut(GrabbedSuperSpace));
    EXPECT_FALSE(m_center->isRegistered());
    EXPECT_EQ(m_center->shortcut(), GrabbedSuperSpace);
    // Nothing of the refused grab stays behind.
    EXPECT_TRUE(otherGrabs(m_space, super));
    otherUngrab(m_space, super);

    m_center->resume();
    EXPECT_FALSE(m_center->isRegistered());
    otherUngrab(m_space, super | m_bits.numLock);
    m_center->resume();
    EXPECT_TRUE(m_center->isRegistered());
    EXPECT_FALSE(otherGrabs(m_space, super));
}

TEST_F(X11HotKeyChild, APressRunsTheAction)
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed, so no key press is sent";
    }
    int first = 0;
    int second = 0;
    m_center->registerHotKey(GrabbedSuperSpace, [&first] { ++first; });
    m_center->registerHotKey(GrabbedSuperSpace, [&second] { ++second; }); // one filter, the newer action

    ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("super+space")}), 0);
    EXPECT_TRUE(test::waitUntil([&second] { return second == 1; }, std::chrono::seconds(5)));

    // With NumLock on, the same combination still arrives.
    ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("Num_Lock")}), 0);
    ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("super+space")}), 0);
    EXPECT_TRUE(test::waitUntil([&second] { return second == 2; }, std::chrono::seconds(5)));
    QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("Num_Lock")});
    EXPECT_EQ(first, 0);

    // Another binding: the old key no longer runs anything, the new one does.
    ASSERT_TRUE(m_center->setShortcut(GrabbedCtrlAltK));
    ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}), 0);
    EXPECT_TRUE(test::waitUntil([&second] { return second == 3; }, std::chrono::seconds(5)));
}

// Keeps the binding of every key press the field gets.
class PressedKeys final : public QObject
{
public:
    QList<std::optional<Shortcut>> pressed;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() != Qt::Key_Shift && key->key() != Qt::Key_Control && key->key() != Qt::Key_Alt &&
                key->key() != Qt::Key_Meta) {
                pressed.append(Shortcut::fromEvent(key));
            }
        }
        return false;
    }
};

TEST_F(X11HotKeyChild, RealKeyEventsGiveTheirBindings)
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed, so no key press is sent";
    }
    QLineEdit field;
    PressedKeys keys;
    field.installEventFilter(&keys);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    ASSERT_EQ(QProcess::execute(
                  xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(field.winId())}),
              0);
    ASSERT_TRUE(test::waitUntil([&field] { return field.hasFocus(); }, std::chrono::seconds(5)));

    struct Case
    {
        const char *keys;
        Shortcut expected;
    };
    const Case cases[] = {
        {"ctrl+shift+t", {17, QStringLiteral("t"), {shift, command}}},
        {"ctrl+shift+1", {18, QStringLiteral("1"), {shift, command}}}, // the unshifted symbol, not "!"
        {"ctrl+KP_Enter", {36, QString(), {command}}},
        {"super+space", {49, QString(), {control}}},
        {"shift+Tab", {48, QString(), {shift}}},
        {"alt+Escape", {53, QString(), {option}}},
        {"F5", {96, QString(), {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        keys.pressed.clear();
        ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), QString::fromLatin1(c.keys)}), 0);
        ASSERT_TRUE(test::waitUntil([&keys] { return !keys.pressed.isEmpty(); }, std::chrono::seconds(5)));
        ASSERT_TRUE(keys.pressed.first().has_value());
        EXPECT_EQ(keys.pressed.first()->keyCode, c.expected.keyCode);
        EXPECT_EQ(keys.pressed.first()->character, c.expected.character);
        EXPECT_EQ(keys.pressed.first()->modifiers, c.expected.modifiers);
    }

    // While the hot key is held, its press goes to the hot key and not to the focused window.
    int toggles = 0;
    m_center->registerHotKey(GrabbedSuperSpace, [&toggles] { ++toggles; });
    keys.pressed.clear();
    ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("super+space"), QStringLiteral("F5")}),
              0);
    ASSERT_TRUE(test::waitUntil([&keys] { return !keys.pressed.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(toggles, 1);
    ASSERT_EQ(keys.pressed.size(), 1);
    EXPECT_EQ(keys.pressed.first()->keyCode, 96);
}

} // namespace
} // namespace tandro

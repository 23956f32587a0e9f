// Recording a binding: what each key means, what the window still sees, the modifiers shown live, and the hot key
// given up while recording and given back after.
#include "ui/ShortcutRecorder.h"
#include "FakeKeyGrab.h"
#include "ui/HotKeyCenter.h"
#include "ui/ShortcutStore.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using enum ModifierKey;
using Input = ShortcutRecorder::Input;
using test::FakeKeyGrab;

const Shortcut RecordedSuperSpace{49, QString(), {control}};

Input recorded(quint16 keyCode, const char *character, ShortcutModifiers modifiers)
{
    return Input{Input::Kind::shortcut, Shortcut{keyCode, QString::fromUtf8(character), modifiers}};
}

// A settings window with a text field that has the focus and a menu action on Ctrl+K.
class ShortcutRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_center.registerHotKey(RecordedSuperSpace, [this] { ++m_toggles; });
        auto *column = new QVBoxLayout(&m_window);
        m_field = new QLineEdit(&m_window);
        m_other = new QLineEdit(&m_window);
        column->addWidget(m_field);
        column->addWidget(m_other);
        m_menuAction = new QAction(&m_window);
        m_menuAction->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_K));
        m_window.addAction(m_menuAction);
        m_window.show();
        QApplication::setActiveWindow(&m_window);
        m_field->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }

    void TearDown() override { m_recorder.stop(); }

    // One key event to the focused field, through the application as a real one goes.
    void sendKey(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event(type, key, modifiers);
        QApplication::sendEvent(m_field, &event);
    }

    // Starts recording newTask; the handler keeps recording while `keepGoing` says so.
    void start(bool keepGoing = false)
    {
        m_recorder.start(ShortcutAction::newTask, [this, keepGoing](const Input &input) {
            m_inputs.append(input);
            return keepGoing;
        });
    }

    test::FakeKeyGrabState m_grab;
    HotKeyCenter m_center{std::make_unique<FakeKeyGrab>(m_grab)};
    ShortcutRecorder m_recorder{m_center};
    QWidget m_window;
    QLineEdit *m_field = nullptr;
    QLineEdit *m_other = nullptr;
    QAction *m_menuAction = nullptr;
    QList<Input> m_inputs;
    int m_toggles = 0;
};

TEST_F(ShortcutRecorderTest, EachKeyMeansOneInput)
{
    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Input expected;
    };
    const Case cases[] = {
        {"Esc alone cancels", Qt::Key_Escape, Qt::NoModifier, {Input::Kind::cancel, std::nullopt}},
        {"Alt+Esc is recorded", Qt::Key_Escape, Qt::AltModifier, recorded(53, "", {option})},
        {"Backspace clears", Qt::Key_Backspace, Qt::NoModifier, {Input::Kind::clear, std::nullopt}},
        {"Delete clears", Qt::Key_Delete, Qt::NoModifier, {Input::Kind::clear, std::nullopt}},
        {"Ctrl+Backspace is recorded", Qt::Key_Backspace, Qt::ControlModifier, recorded(51, "", {command})},
        {"Ctrl+Shift+T", Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, recorded(17, "t", {shift, command})},
        {"a menu's own key", Qt::Key_K, Qt::ControlModifier, recorded(40, "k", {command})},
        {"F5 alone", Qt::Key_F5, Qt::NoModifier, recorded(96, "", {})},
        {"a letter alone", Qt::Key_A, Qt::NoModifier, recorded(0, "a", {})},
    };
    QSignalSpy triggered(m_menuAction, &QAction::triggered);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_inputs.clear();
        start();
        QTest::keyClick(m_field, c.key, c.modifiers);
        ASSERT_EQ(m_inputs.size(), 1);
        EXPECT_EQ(m_inputs.first(), c.expected);
        // The handler said stop; the key never reached the window or its menu.
        EXPECT_EQ(m_recorder.action(), std::nullopt);
        EXPECT_FALSE(isRecordingShortcut());
    }
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_TRUE(m_field->text().isEmpty());
}

TEST_F(ShortcutRecorderTest, TheShowHideKeyIsRecordedInsteadOfToggling)
{
    start();
    EXPECT_TRUE(isRecordingShortcut());
    EXPECT_EQ(m_grab.held, std::nullopt);
    FakeKeyGrab::press(m_grab); // the desktop has nothing to deliver
    QTest::keyClick(m_field, Qt::Key_Space, Qt::MetaModifier);
    EXPECT_EQ(m_toggles, 0);
    ASSERT_EQ(m_inputs.size(), 1);
    EXPECT_EQ(m_inputs.first(), recorded(49, "", {control}));
    // Stopping gives the key back.
    EXPECT_EQ(m_grab.held, RecordedSuperSpace);
    FakeKeyGrab::press(m_grab);
    EXPECT_EQ(m_toggles, 1);
}

TEST_F(ShortcutRecorderTest, HeldModifiersShowLive)
{
    start();
    QSignalSpy changed(&m_recorder, &ShortcutRecorder::modifiersChanged);
    // As X11 reports them: each event carries the state from before it.
    sendKey(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    sendKey(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier);
    EXPECT_EQ(m_recorder.modifiers(), (ShortcutModifiers{shift, command}));
    EXPECT_EQ(m_recorder.modifiers().names(), QStringLiteral("Ctrl+Shift"));
    sendKey(QEvent::KeyRelease, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(m_recorder.modifiers(), ShortcutModifiers{shift});
    sendKey(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(m_recorder.modifiers().isEmpty());
    EXPECT_EQ(changed.count(), 4);
    // X11 names the Super keys apart from Meta; holding one still shows.
    sendKey(QEvent::KeyPress, Qt::Key_Super_L, Qt::NoModifier);
    EXPECT_EQ(m_recorder.modifiers(), ShortcutModifiers{control});
    sendKey(QEvent::KeyRelease, Qt::Key_Super_L, Qt::MetaModifier);
    EXPECT_TRUE(m_recorder.modifiers().isEmpty());
    EXPECT_TRUE(m_inputs.isEmpty());
    EXPECT_EQ(m_recorder.action(), ShortcutAction::newTask);
}

TEST_F(ShortcutRecorderTest, AClickElsewhereStopsAndGivesTheHotKeyBack)
{
    start();
    QTest::keyPress(m_field, Qt::Key_Shift);
    QSignalSpy actionChanged(&m_recorder, &ShortcutRecorder::actionChanged);
    QTest::mouseClick(m_other, Qt::LeftButton);
    EXPECT_EQ(m_recorder.action(), std::nullopt);
    EXPECT_TRUE(m_recorder.modifiers().isEmpty());
    EXPECT_EQ(actionChanged.count(), 1);
    EXPECT_FALSE(isRecordingShortcut());
    EXPECT_EQ(m_grab.held, RecordedSuperSpace);
    EXPECT_TRUE(m_inputs.isEmpty());
    // Recording is over: keys reach the window again.
    QTest::keyClick(m_field, Qt::Key_A);
    EXPECT_EQ(m_field->text(), QStringLiteral("a"));
}

TEST_F(ShortcutRecorderTest, ASecondStartEndsTheFirst)
{
    QList<Input> first;
    m_recorder.start(ShortcutAction::newTask, [&first](const Input &input) {
        first.append(input);
        return false;
    });
    const int grabs = m_grab.grabCalls;
    m_recorder.start(ShortcutAction::find, [this](const Input &input) {
        m_inputs.append(input);
        return false;
    });
    // The first recording gave the hot key back before the second took it away again.
    EXPECT_EQ(m_grab.grabCalls, grabs + 1);
    EXPECT_EQ(m_grab.held, std::nullopt);
    EXPECT_EQ(m_recorder.action(), ShortcutAction::find);
    QTest::keyClick(m_field, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(m_inputs, QList<Input>{recorded(3, "f", {command})});
}

TEST_F(ShortcutRecorderTest, ARejectedKeyKeepsRecording)
{
    start(true);
    QTest::keyClick(m_field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(m_recorder.action(), ShortcutAction::newTask);
    EXPECT_TRUE(isRecordingShortcut());
    EXPECT_EQ(m_grab.held, std::nullopt);

    // A key that types nothing usable gives no input, is swallowed, and recording goes on.
    QTest::keyClick(m_field, Qt::Key_MediaPlay);
    EXPECT_EQ(m_inputs.size(), 1);

    QTest::keyClick(m_field, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(m_inputs, (QList<Input>{recorded(12, "q", {command}), recorded(38, "j", {command})}));
    EXPECT_TRUE(m_field->text().isEmpty());
}

TEST_F(ShortcutRecorderTest, AKeyForAnotherWindowStopsAndPassesOn)
{
    start();
    QLineEdit elsewhere;
    elsewhere.show();
    QTest::keyClick(&elsewhere, Qt::Key_B);
    EXPECT_EQ(m_recorder.action(), std::nullopt);
    EXPECT_EQ(m_grab.held, RecordedSuperSpace);
    EXPECT_TRUE(m_inputs.isEmpty());
    EXPECT_EQ(elsewhere.text(), QStringLiteral("b"));
}

TEST_F(ShortcutRecorderTest, LettingGoWhileRecordingGivesTheHotKeyBack)
{
    {
        ShortcutRecorder recorder(m_center);
        recorder.start(ShortcutAction::undo, [](const Input &) { return false; });
        EXPECT_EQ(m_grab.held, std::nullopt);
    }
    EXPECT_FALSE(isRecordingShortcut());
    EXPECT_EQ(m_grab.held, RecordedSuperSpace);
    QTest::keyClick(m_field, Qt::Key_A);
    EXPECT_EQ(m_field->text(), QStringLiteral("a"));
}

} // namespace
} // namespace tandro

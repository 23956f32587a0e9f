// A window's keys offered to its views before the focused widget: once for a press and the override announcing it,
// newest handler first, following the focus within the window, ahead of the widget's own filters and the window's
// menu shortcuts, and never for keys typed into another window.
#include "ui/WindowKeys.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tandro {
namespace {

// Counts the keys a widget's own event filter sees.
class KeyCounter final : public QObject
{
public:
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            ++presses;
        }
        return false;
    }
};

class WindowKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *column = new QVBoxLayout(&window);
        first = new QLineEdit(&window);
        second = new QLineEdit(&window);
        column->addWidget(first);
        column->addWidget(second);
        menuAction = new QAction(QStringLiteral("Palette"), &window);
        menuAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        menuAction->setShortcutContext(Qt::WindowShortcut);
        window.addAction(menuAction);
        QObject::connect(menuAction, &QAction::triggered, [this] { ++menuFired; });
        first->installEventFilter(&counter);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        ASSERT_TRUE(first->hasFocus());
        keys = &WindowKeys::of(first);
        keys->add(&owner, [this](QKeyEvent *event) {
            asked.append({event->key(), event->type()});
            return takes.contains(event->key());
        });
    }

    QWidget window;
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;
    QAction *menuAction = nullptr;
    int menuFired = 0;
    KeyCounter counter;
    QObject owner;
    WindowKeys *keys = nullptr;
    QList<std::pair<int, QEvent::Type>> asked;
    QList<int> takes;
};

TEST_F(WindowKeysTest, EachKeyIsOfferedOnceBeforeTheFocusedWidget)
{
    EXPECT_EQ(&WindowKeys::of(second), keys) << "one per window";
    EXPECT_EQ(keys->watched(), first);

    // Left alone, a key is typed into the field; its override and press were offered once, at the override.
    QTest::keyClick(first, Qt::Key_A);
    EXPECT_EQ(first->text(), QStringLiteral("a"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), std::pair(int(Qt::Key_A), QEvent::ShortcutOverride));
    EXPECT_EQ(counter.presses, 1);

    // Taken, it never reaches the field nor the field's own filter.
    takes = {Qt::Key_B};
    QTest::keyClick(first, Qt::Key_B);
    EXPECT_EQ(first->text(), QStringLiteral("a"));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(counter.presses, 1);

    // An override and its press sent by code (Qt announces such a press once more) are one stroke too.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    QApplication::sendEvent(first, &override);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    QApplication::sendEvent(first, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    QApplication::sendEvent(first, &release);
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(first->text(), QStringLiteral("ac"));
    // The same key again, after its release, is a new stroke.
    QTest::keyClick(first, Qt::Key_C);
    EXPECT_EQ(asked.size(), 4);
    EXPECT_EQ(first->text(), QStringLiteral("acc"));
}

TEST_F(WindowKeysTest, ATakenKeyFiresNoMenuShortcut)
{
    const auto timesAskedForK = [this] {
        return std::count_if(asked.cbegin(), asked.cend(), [](const auto &key) { return key.first == Qt::Key_K; });
    };
    QTest::keyClick(first, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(menuFired, 1) << "left alone, the menu's shortcut fires";
    EXPECT_EQ(timesAskedForK(), 1);
    takes = {Qt::Key_K};
    QTest::keyClick(first, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(menuFired, 1);
    EXPECT_EQ(timesAskedForK(), 2);
}

// A stroke whose press never reached the window's keys (a shortcut took it) answers no later stroke of the same keys:
// that one is asked about afresh, whether it comes from the event loop later or in the same delivery with a time of
// its own.
TEST_F(WindowKeysTest, AStrokeWhosePressNeverCameAnswersNoLaterOne)
{
    const auto timesAsked = [this](int key) {
        return std::count_if(asked.cbegin(), asked.cend(), [key](const auto &each) { return each.first == key; });
    };

    // The menu's shortcut takes Ctrl+K and moves the focus on, so even the key's release goes elsewhere.
    QObject::connect(menuAction, &QAction::triggered, second, [this] { second->setFocus(); });
    QTest::keyClick(first, Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(menuFired, 1);
    ASSERT_EQ(keys->watched(), second);
    EXPECT_EQ(timesAsked(Qt::Key_K), 1);
    test::drainEvents();
    takes = {Qt::Key_K};
    QTest::keyClick(second, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(timesAsked(Qt::Key_K), 2) << "asked again";
    EXPECT_EQ(menuFired, 1) << "and taken this time";

    // Announced by the window system with its time, its press taken by something else: the next stroke, with a time
    // of its own, comes before the event loop runs again.
    QKeyEvent lost(QEvent::ShortcutOverride, Qt::Key_J, Qt::NoModifier, QStringLiteral("j"));
    lost.setTimestamp(1000);
    QApplication::sendEvent(second, &lost);
    EXPECT_EQ(timesAsked(Qt::Key_J), 1);
    takes = {Qt::Key_J};
    QKeyEvent next(QEvent::ShortcutOverride, Qt::Key_J, Qt::NoModifier, QStringLiteral("j"));
    next.setTimestamp(1250);
    QApplication::sendEvent(second, &next);
    EXPECT_EQ(timesAsked(Qt::Key_J), 2) << "asked again";
    QKeyEvent press(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, QStringLiteral("j"));
    press.setTimestamp(1250);
    QApplication::sendEvent(second, &press);
    EXPECT_EQ(timesAsked(Qt::Key_J), 2) << "its press is the same stroke";
    EXPECT_EQ(second->text(), QString()) << "taken, so not typed";
}

TEST_F(WindowKeysTest, TheFocusIsFollowedWithinTheWindowAndNoOtherWindowIsHeard)
{
    second->setFocus();
    EXPECT_EQ(keys->watched(), second);
    takes = {Qt::Key_Down};
    QTest::keyClick(second, Qt::Key_Down);
    EXPECT_EQ(asked.size(), 1);
    // The filter left the widget that lost the focus.
    QKeyEvent stray(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(first, &stray);
    EXPECT_EQ(asked.size(), 1);

    // Keys typed into another window are that window's.
    QLineEdit other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.setFocus();
    QTest::keyClick(&other, Qt::Key_Down);
    QTest::keyClicks(&other, QStringLiteral("typed"));
    EXPECT_EQ(other.text(), QStringLiteral("typed"));
    EXPECT_EQ(asked.size(), 1);

    // Back in the window, with no widget focused: the window itself is watched.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    second->clearFocus();
    EXPECT_EQ(keys->watched(), &window);
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(WindowKeysTest, TheNewestHandlerIsAskedFirstUntilItsOwnerGoes)
{
    QList<QString> order;
    auto palette = std::make_unique<QObject>();
    keys->add(palette.get(), [&order](QKeyEvent *event) {
        order.append(QStringLiteral("palette"));
        return event->key() == Qt::Key_Return;
    });
    keys->add(&owner, [&order](QKeyEvent *) {
        order.append(QStringLiteral("panel"));
        return false;
    });
    // Adding again for an owner puts it first.
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_EQ(order, (QList<QString>{"panel", "palette"}));
    order.clear();
    keys->remove(&owner);
    keys->add(&owner, [&order](QKeyEvent *) {
        order.append(QStringLiteral("panel"));
        return false;
    });
    keys->add(palette.get(), [&order](QKeyEvent *event) {
        order.append(QStringLiteral("palette"));
        return event->key() == Qt::Key_Return;
    });
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(order, QList<QString>{"palette"}) << "a taken key goes no further";
    order.clear();
    palette.reset();
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(order, QList<QString>{"panel"}) << "a handler whose owner went is not asked";
}

} // namespace
} // namespace tandro

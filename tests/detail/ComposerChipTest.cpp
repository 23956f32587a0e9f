// The composer's chip and the pickers' option row: the fill for each pair of on and hover, hover followed through
// real enter and leave events, the checkmark kept in place while off, a click reported without changing anything,
// and the fill coming and going along its spring on the stepped animation clock, at once under reduced motion.
#include "detail/ComposerChip.h"
#include "support/TestSupport.h"
#include "ui/ScriptedPortal.h"
#include "ui/SpringAnimation.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// One pair of on and hover with the fill expected of each control. Chip and row differ just when
// hovered while off, because each has its own hover opacity.
struct FillCase
{
    bool isOn;
    bool isHovered;
    double chip;
    double row;
};

TEST(ToggleFill, OnIsFullHoverIsFaintOtherwiseNothing)
{
    const FillCase cases[] = {
        {false, false, 0, 0},
        {false, true, 0.45, 0.4},
        {true, false, 1, 1},
        {true, true, 1, 1},
    };
    for (const FillCase &each : cases) {
        SCOPED_TRACE(testing::Message() << "on " << each.isOn << ", hovered " << each.isHovered);
        // Being on wins over hover and the two are not added: on and hovered gives 1, not 1.45.
        // The hover opacity is passed in, so one rule serves both controls.
        EXPECT_DOUBLE_EQ(ToggleFill::opacity(each.isOn, each.isHovered, ComposerChip::HoverOpacity), each.chip);
        EXPECT_DOUBLE_EQ(ToggleFill::opacity(each.isOn, each.isHovered, OptionRow::HoverOpacity), each.row);
    }
}

void enter(QWidget &widget)
{
    // The event is sent by hand, so hover does not depend on where the platform's pointer is. The
    // widgets here are windows of their own, so the same point serves as widget and window
    // position.
    QEnterEvent event(QPointF(4, 4), QPointF(4, 4), widget.mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(&widget, &event);
}

void leave(QWidget &widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

TEST(ComposerChip, FollowsThePointerAndReportsTheClickOnly)
{
    // This test reads fillOpacity(), the fill that belongs to the current state and changes with
    // it at once. The motion tests below read shownFillOpacity(), which runs along the spring.
    ComposerChip chip(QStringLiteral("Options"), QStringLiteral("slider.horizontal.3"));
    chip.resize(chip.sizeHint());
    chip.show();
    EXPECT_EQ(chip.height(), 24);
    EXPECT_EQ(chip.fillOpacity(), 0);
    enter(chip);
    EXPECT_DOUBLE_EQ(chip.fillOpacity(), 0.45);
    chip.setOn(true);
    EXPECT_DOUBLE_EQ(chip.fillOpacity(), 1);
    leave(chip);
    EXPECT_DOUBLE_EQ(chip.fillOpacity(), 1) << "on shows the full fill without the pointer";

    // Attached after setOn(), so the count holds clicks alone.
    QSignalSpy clicked(&chip, &QAbstractButton::clicked);
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(chip.isOn()) << "the owner decides what a click changes";
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("Options"));
}

TEST(OptionRow, KeepsTheCheckmarkInPlaceAndIsChosenByKeyboard)
{
    // Declared before the row, whose paint callback refers to it, so the counter outlives the row.
    int painted = 0;
    OptionRow row(QStringLiteral("Today"), QStringLiteral("Thu 17"),
                  [&painted](QPainter &, const QRectF &area, const QPalette &) {
                      EXPECT_DOUBLE_EQ(area.width(), 18);
                      ++painted;
                  });
    row.resize(224, int(OptionRow::Height));
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // grab() paints the row while off; the picture is kept to compare with the one taken while on.
    const QImage off = row.grab().toImage();
    EXPECT_GT(painted, 0) << "the owner's icon is drawn";
    EXPECT_EQ(row.checkmarkOpacity(), 0);
    EXPECT_DOUBLE_EQ(row.checkmarkScale(), 0.6);
    row.setOn(true);
    EXPECT_EQ(row.checkmarkOpacity(), 1);
    EXPECT_EQ(row.checkmarkScale(), 1);
    EXPECT_NE(row.grab().toImage(), off) << "the fill and the checkmark show when on";
    // The row that is on is measured against a fresh one that is off. Equal widths mean the
    // checkmark's place is reserved even while its opacity is 0.
    EXPECT_EQ(row.sizeHint().width(),
              OptionRow(QStringLiteral("Today"), QStringLiteral("Thu 17"), {}).sizeHint().width())
        << "being on does not move anything";

    enter(row);
    // The pointer is still over the row when it is turned off, so the fill falls from 1 to the
    // hover's 0.4 and not to 0.
    row.setOn(false);
    EXPECT_DOUBLE_EQ(row.fillOpacity(), 0.4);

    QSignalSpy clicked(&row, &QAbstractButton::clicked);
    row.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&row, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Today"));
}

// A row says whether it is the choice as its checked state and what it stands for (its detail) as its description; a
// chip says so once its owner makes it checkable. A click or a screen reader's Toggle only reports itself: the owner
// decides what is on.
TEST(ToggleAccessibility, TheStateIsHeardAsCheckedAndLeftToTheOwner)
{
    OptionRow row(QStringLiteral("Tomorrow morning"), QStringLiteral("Tomorrow 9:00 AM"), {});
    ComposerChip chip(QStringLiteral("Options"), QStringLiteral("slider.horizontal.3"));
    chip.setCheckedByOwner();
    // Row and chip are both driven as QAbstractButton, and each case carries a function that calls
    // its own class's setOn().
    const struct
    {
        const char *name;
        QAbstractButton *button;
        std::function<void(bool)> setOn;
    } cases[] = {
        {"row", &row, [&row](bool on) { row.setOn(on); }},
        {"chip", &chip, [&chip](bool on) { chip.setOn(on); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.button->resize(c.button->sizeHint());
        c.button->show();
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(c.button);
        EXPECT_EQ(face->role(), QAccessible::CheckBox);
        EXPECT_FALSE(face->state().checked);
        c.setOn(true);
        EXPECT_TRUE(face->state().checked);

        QSignalSpy clicked(c.button, &QAbstractButton::clicked);
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(clicked.count(), 1) << "the Toggle is the click it stands for";
        // An ordinary checkable Qt button flips its own state when clicked. These must still be
        // checked after the Toggle and after the mouse click, until setOn(false) changes them.
        EXPECT_TRUE(face->state().checked) << "and turns nothing off by itself";
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 2);
        EXPECT_TRUE(face->state().checked);
        c.setOn(false);
        EXPECT_FALSE(face->state().checked);
        EXPECT_EQ(clicked.count(), 2) << "the owner's change is no click";
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&row)->text(QAccessible::Description),
              QStringLiteral("Tomorrow 9:00 AM"));
    // This chip skips setCheckedByOwner(), so even while it is on it is announced as a button.
    ComposerChip plain(QStringLiteral("Now"), QStringLiteral("clock"));
    plain.setOn(true);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&plain)->role(), QAccessible::Button)
        << "a chip left as it is stays a button";
}

// The chip and the row, each with the faint fill of its hover.
struct Toggle
{
    const char *name;
    // Makes a control without a parent and gives up ownership; the tests put the result straight
    // into a unique_ptr.
    std::function<SoftButton *(ReduceMotion *)> make;
    // A null spring means that the change happens at once instead of along a curve.
    std::function<void(SoftButton *, bool, const Spring *)> setOn;
    std::function<double(SoftButton *)> fill;
    double hover;
};

QList<Toggle> toggles()
{
    // The casts hold because an entry's functions are handed just the button that the same entry's
    // make built. Mixing functions of two entries would cast to the wrong class.
    return {
        {"chip",
         [](ReduceMotion *motion) {
             return new ComposerChip(QStringLiteral("Options"), QStringLiteral("slider.horizontal.3"), nullptr, motion);
         },
         [](SoftButton *button, bool on, const Spring *spring) {
             static_cast<ComposerChip *>(button)->setOn(on, spring);
         },
         [](SoftButton *button) { return static_cast<ComposerChip *>(button)->shownFillOpacity(); },
         ComposerChip::HoverOpacity},
        {"row",
         [](ReduceMotion *motion) { return new OptionRow(QStringLiteral("Today"), std::nullopt, {}, nullptr, motion); },
         [](SoftButton *button, bool on, const Spring *spring) { static_cast<OptionRow *>(button)->setOn(on, spring); },
         [](SoftButton *button) { return static_cast<OptionRow *>(button)->shownFillOpacity(); },
         OptionRow::HoverOpacity},
    };
}

TEST(ToggleMotion, TheFillComesAlongItsSpring)
{
    for (const Toggle &toggle : toggles()) {
        SCOPED_TRACE(toggle.name);
        // Set up before the button and so destroyed after it. While it lives the test moves the
        // animations with step(), which is why the fill can be checked at a chosen moment.
        test::ManualAnimationDriver animations;
        std::unique_ptr<SoftButton> button(toggle.make(&test::usualMotion()));
        button->resize(200, 34);
        button->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(button.get()));
        // The pointer's hover along the quick spring, both ways.
        enter(*button);
        // The hover has begun but no time has passed, so the shown fill is still 0. After 20 ms it
        // is somewhere between, and a further second is enough to settle it.
        EXPECT_EQ(toggle.fill(button.get()), 0);
        animations.step(20ms);
        EXPECT_GT(toggle.fill(button.get()), 0);
        EXPECT_LT(toggle.fill(button.get()), toggle.hover);
        animations.step(1s);
        EXPECT_DOUBLE_EQ(toggle.fill(button.get()), toggle.hover);
        leave(*button);
        animations.step(1s);
        EXPECT_EQ(toggle.fill(button.get()), 0);
        // Turned on inside a spring, along it; turned off by a change from elsewhere, at once.
        toggle.setOn(button.get(), true, &Spring::standard());
        animations.step(30ms);
        EXPECT_GT(toggle.fill(button.get()), 0);
        EXPECT_LT(toggle.fill(button.get()), 1);
        animations.step(1s);
        EXPECT_EQ(toggle.fill(button.get()), 1);
        // There is no step between this call and the next check, so the full fill must drop to 0
        // within the call itself.
        toggle.setOn(button.get(), false, nullptr);
        EXPECT_EQ(toggle.fill(button.get()), 0);
    }
}

TEST(ToggleMotion, UnderReducedMotionTheFillIsThereAtOnce)
{
    const auto reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    for (const Toggle &toggle : toggles()) {
        SCOPED_TRACE(toggle.name);
        test::ManualAnimationDriver animations;
        // The reader belongs to `reduced`, which lives outside the loop, so it outlasts the
        // buttons that point at it.
        std::unique_ptr<SoftButton> button(toggle.make(reduced->motion.get()));
        button->resize(200, 34);
        button->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(button.get()));
        enter(*button);
        // No step() is taken in this test. With the usual motion the fill would still read 0 here.
        EXPECT_DOUBLE_EQ(toggle.fill(button.get()), toggle.hover);
        toggle.setOn(button.get(), true, &Spring::standard());
        EXPECT_EQ(toggle.fill(button.get()), 1);
    }
}

} // namespace
} // namespace tandro

// The composer's chip and the pickers' option row: the fill for each pair of on and hover, hover followed through
// real enter and leave events, the checkmark kept in place while off, and a click reported without changing anything.
#include "detail/ComposerChip.h"

#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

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
        EXPECT_DOUBLE_EQ(ToggleFill::opacity(each.isOn, each.isHovered, ComposerChip::HoverOpacity), each.chip);
        EXPECT_DOUBLE_EQ(ToggleFill::opacity(each.isOn, each.isHovered, OptionRow::HoverOpacity), each.row);
    }
}

void enter(QWidget &widget)
{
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

    QSignalSpy clicked(&chip, &QAbstractButton::clicked);
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(chip.isOn()) << "the owner decides what a click changes";
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("Options"));
}

TEST(OptionRow, KeepsTheCheckmarkInPlaceAndIsChosenByKeyboard)
{
    int painted = 0;
    OptionRow row(QStringLiteral("Today"), QStringLiteral("Thu 17"),
                  [&painted](QPainter &, const QRectF &area, const QPalette &) {
                      EXPECT_DOUBLE_EQ(area.width(), 18);
                      ++painted;
                  });
    row.resize(224, int(OptionRow::Height));
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    const QImage off = row.grab().toImage();
    EXPECT_GT(painted, 0) << "the owner's icon is drawn";
    EXPECT_EQ(row.checkmarkOpacity(), 0);
    EXPECT_DOUBLE_EQ(row.checkmarkScale(), 0.6);
    row.setOn(true);
    EXPECT_EQ(row.checkmarkOpacity(), 1);
    EXPECT_EQ(row.checkmarkScale(), 1);
    EXPECT_NE(row.grab().toImage(), off) << "the fill and the checkmark show when on";
    EXPECT_EQ(row.sizeHint().width(),
              OptionRow(QStringLiteral("Today"), QStringLiteral("Thu 17"), {}).sizeHint().width())
        << "being on does not move anything";

    enter(row);
    row.setOn(false);
    EXPECT_DOUBLE_EQ(row.fillOpacity(), 0.4);

    QSignalSpy clicked(&row, &QAbstractButton::clicked);
    row.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&row, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Today"));
}

} // namespace
} // namespace tandro

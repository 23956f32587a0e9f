// The chart kit: the colour set, the layout of each chart as tables, and the real widgets offscreen (clicks, keys,
// names for screen readers, a picture of each in light and dark).
#include "analytics/ChartCard.h"
#include "analytics/ChartColors.h"
#include "analytics/ChartKey.h"
#include "analytics/DayBars.h"
#include "analytics/ShareRow.h"
#include "analytics/SplitBar.h"
#include "analytics/WeekdayBars.h"
#include "platform/TimeContext.h"
#include "ui/SpringAnimation.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace tandro {
namespace {

// The anchor date of the day bar tests: the last bar built by fourteenDays falls on it. Moving it
// means changing the spelled out texts as well, such as "Monday, Mar 3: 15 done" and "Feb 18".
const QDate Monday(2025, 3, 3);

// Turns pairs of (user's count, agents' count) into consecutive days, oldest first, with the last
// pair on Monday. The length follows the list: 14 pairs start at March 3 minus 13 days, February
// 18, so index i is Monday.addDays(i - 13). An empty list skips the loop and gives no bars.
QList<Analytics::DayBar> fourteenDays(const QList<std::pair<qint64, qint64>> &counts)
{
    QList<Analytics::DayBar> bars;
    const QDate first = Monday.addDays(-(counts.size() - 1));
    for (int i = 0; i < counts.size(); ++i) {
        bars.append(Analytics::DayBar{first.addDays(i), counts[i].first, counts[i].second});
    }
    return bars;
}

QString pictureFolder()
{
    // The path comes from the running application object, so a QCoreApplication must exist before
    // this is called.
    return QCoreApplication::applicationDirPath();
}

TEST(ChartColors, RampsAndFixedColours)
{
    // The ramp darkens with the level in light and brightens in dark.
    for (int level = 1; level < 4; ++level) {
        SCOPED_TRACE(level);
        // Level 4 is reached through level + 1, which is why the loop stops at 3. The comparisons
        // are strict, so two neighbouring levels of equal lightness fail too.
        EXPECT_GT(ChartColors::heat(level, ColorScheme::light).lightness(),
                  ChartColors::heat(level + 1, ColorScheme::light).lightness());
        EXPECT_LT(ChartColors::heat(level, ColorScheme::dark).lightness(),
                  ChartColors::heat(level + 1, ColorScheme::dark).lightness());
    }
    EXPECT_EQ(ChartColors::heat(1, ColorScheme::light), QColor(0x9E, 0xA6, 0xE6));
    EXPECT_EQ(ChartColors::heat(4, ColorScheme::dark), QColor(0xB4, 0xBA, 0xF0));
    // Zero and negative levels are expected to give a fixed colour outside the ramp, and levels
    // above 4 the colour of level 4, so out of range input still yields a defined colour.
    EXPECT_EQ(ChartColors::level(0, ColorScheme::light), QColor(0xE4, 0xE4, 0xEC));
    EXPECT_EQ(ChartColors::level(-3, ColorScheme::dark), QColor(0x3A, 0x3A, 0x41));
    EXPECT_EQ(ChartColors::level(7, ColorScheme::light), ChartColors::level(4, ColorScheme::light));
    EXPECT_EQ(ChartColors::level(6, ColorScheme::dark), ChartColors::level(4, ColorScheme::dark));
    EXPECT_EQ(ChartColors::cardBackground(lightPalette()), QColor(0xF2, 0xF2, 0xF7));
    EXPECT_EQ(ChartColors::cardBackground(darkPalette()), QColor(0x2A, 0x2A, 0x2D));
    EXPECT_EQ(ChartColors::agents().name(), QStringLiteral("#d95926"));
    // The user's colour follows the palette's highlight, so an arbitrary accent must come back
    // unchanged. The agents' colour takes no palette and stays the same in both schemes.
    QPalette accented = darkPalette();
    accented.setColor(QPalette::Highlight, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(ChartColors::you(accented), QColor(0x12, 0x34, 0x56));
}

TEST(SplitBar, Layout)
{
    struct Case
    {
        const char *name;
        qint64 you;
        qint64 agents;
        // A side without tasks has no rectangle at all, which is different from one of zero width.
        // Comparing the optionals therefore also checks that the segment is absent.
        std::optional<QRectF> youRect;
        std::optional<QRectF> agentsRect;
    };
    // The expected numbers come from a bar of 200 by 8 with a gap of 2 when both sides are
    // present. For 1 and 1, the remaining 198 points split into 99 each and the second starts at
    // 101. For 1 and 999, the user's share would be about 0.2, so it is raised to 3 and the agents
    // get 200 - 3 - 2 = 195. A lone side fills all 200 without a gap.
    const Case cases[] = {
        {"nothing", 0, 0, std::nullopt, std::nullopt},
        {"only the user", 7, 0, QRectF(0, 0, 200, 8), std::nullopt},
        {"only agents", 0, 7, std::nullopt, QRectF(0, 0, 200, 8)},
        {"a tiny share stays 3 wide", 1, 999, QRectF(0, 0, 3, 8), QRectF(5, 0, 195, 8)},
        {"halves with a gap", 1, 1, QRectF(0, 0, 99, 8), QRectF(101, 0, 99, 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SplitBarLayout layout = splitBarLayout(c.you, c.agents, QSizeF(200, 8));
        EXPECT_EQ(layout.you, c.youRect);
        EXPECT_EQ(layout.agents, c.agentsRect);
    }
    EXPECT_EQ(splitBarAccessibleName(3, 12), QStringLiteral("3 finished by you, 12 by agents"));
}

TEST(ShareRow, FillIsClampedWithASliver)
{
    struct Case
    {
        double fraction;
        double width;
    };
    // On a track of 200, 0.25 gives 50, while 0.01 would give 2 and is raised to the minimum of 4.
    // Fractions below 0 or above 1 end at 4 and 200. NaN has its own case because it fails every
    // ordered comparison, so a plain clamp would pass it on as a width.
    const Case cases[] = {{-0.5, 4}, {0, 4}, {0.01, 4}, {0.25, 50}, {1, 200}, {3, 200}, {std::nan(""), 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_DOUBLE_EQ(shareBarFillWidth(200, c.fraction), c.width);
    }
    // The fraction 1.7 is out of range on purpose: the widget must apply the same limit as the
    // free function, so its fill ends exactly where the track does. There is no parent layout, so
    // the row is sized by hand before its rectangles are read.
    ShareRow row(QStringLiteral("Website"), 12, 1.7, Qt::red, QStringLiteral("40%"));
    row.resize(240, row.sizeHint().height());
    EXPECT_EQ(row.fillRect(), row.trackRect());
    EXPECT_EQ(row.trackRect().height(), 6);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&row)->text(QAccessible::Name), QStringLiteral("Website, 40%, 12"));
}

TEST(DayBars, Layout)
{
    const ScopedTimeContext time;
    // Each chosen day exercises one rule: index 2 sets the scale, index 12 is too small to draw at
    // its true height, index 13 is stacked, and the rest stay at zero.
    QList<std::pair<qint64, qint64>> tallest(14, {0, 0});
    tallest[2] = {57, 0};
    tallest[12] = {1, 0};
    tallest[13] = {10, 5};
    const QList<Analytics::DayBar> bars = fourteenDays(tallest);
    const DayBarsLayout layout = dayBarsLayout(bars, std::nullopt, 300, 120, 12);
    // The tallest day fills 114 of the 120 points, so 57 tasks give 114 / 57 = 2 points a task.
    EXPECT_DOUBLE_EQ(layout.scale, 2);
    ASSERT_EQ(layout.columns.size(), 14);
    // The 14 columns share what 13 gaps of 4 leave: 300 - 52 = 248, about 17.7 each. The widths
    // are fractional, so expected positions are computed and not written as whole numbers.
    const double columnWidth = (300 - 13 * 4) / 14.0;
    EXPECT_DOUBLE_EQ(layout.columns[1].slot.left(), columnWidth + 4);
    EXPECT_EQ(layout.columns[1].slot.height(), 120);
    // One task at 2 points a task is drawn 4 tall, rounded on top, at the bottom.
    EXPECT_EQ(layout.columns[12].you, QRectF(layout.columns[12].slot.left(), 116, columnWidth, 4));
    EXPECT_TRUE(layout.columns[12].isYouTopRounded);
    EXPECT_FALSE(layout.columns[12].agents);
    // Stacked: the user's 20 below, 2 apart, the agents' 10 above; only the top segment is rounded.
    EXPECT_EQ(layout.columns[13].you->top(), 100);
    EXPECT_FALSE(layout.columns[13].isYouTopRounded);
    // The user's segment starts at 100, so the agents' one ends at 98 and, being 5 * 2 = 10 tall,
    // starts at 88. QRectF's bottom is top plus height, without the off by one of QRect.
    EXPECT_EQ(layout.columns[13].agents->bottom(), 98);
    EXPECT_EQ(layout.columns[13].agents->height(), 10);
    EXPECT_EQ(layout.columns[2].you->height(), 114);
    // A day without tasks gets a stub 2 tall standing on the bottom edge, held in a separate
    // optional so that it cannot be mistaken for a segment.
    EXPECT_EQ(layout.columns[0].empty, QRectF(0, 118, columnWidth, 2));
    EXPECT_EQ(layout.baseline, QRectF(0, 119, 300, 1));
    // The labels sit below the chart area of 120: a gap of 8 and then a line of 12, the label
    // height passed as the last argument.
    EXPECT_EQ(layout.labelLine, QRectF(0, 128, 300, 12));
    EXPECT_EQ(layout.firstLabel, QStringLiteral("Feb 18"));
    EXPECT_EQ(layout.lastLabel, QStringLiteral("Today"));
    EXPECT_EQ(layout.columns[13].accessibleName, QStringLiteral("Monday, Mar 3: 15 done"));

    // Without bars the baseline and the right label remain. Only the left label goes blank, as it
    // takes its date from the first bar.
    const DayBarsLayout empty = dayBarsLayout({}, std::nullopt, 300, 120, 12);
    EXPECT_TRUE(empty.columns.isEmpty());
    EXPECT_EQ(empty.baseline, QRectF(0, 119, 300, 1));
    EXPECT_EQ(empty.firstLabel, QString());
    EXPECT_EQ(empty.lastLabel, QStringLiteral("Today"));

    const DayBarsLayout zero =
        dayBarsLayout(fourteenDays(QList<std::pair<qint64, qint64>>(14, {0, 0})), std::nullopt, 300, 120, 12);
    // With every day at zero the scale is that of a tallest day of 1, 114 / 1, which avoids
    // dividing by zero.
    EXPECT_DOUBLE_EQ(zero.scale, 114);
    for (const DayBarsLayout::Column &column : zero.columns) {
        EXPECT_FALSE(column.you);
        EXPECT_FALSE(column.agents);
        // This has to be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(column.empty);
        EXPECT_EQ(column.empty->height(), 2);
        EXPECT_EQ(column.opacity, 1);
    }
}

TEST(DayBars, SelectionOpacity)
{
    const ScopedTimeContext time;
    const QList<Analytics::DayBar> bars = fourteenDays(QList<std::pair<qint64, qint64>>(14, {1, 0}));
    // A selection made from any moment of a day, in the user's zone, picks that day's bar: 23:30 in New York is
    // already the next day in UTC.
    const AnalyticsCalendar calendar = AnalyticsCalendar::current();
    const QDateTime lateEvening(Monday.addDays(-3), QTime(23, 30), QTimeZone("America/New_York"));
    // Guards the premise of the test. 23:30 on February 28 in New York is 04:30 on March 1 in UTC;
    // if the two dates were equal, a wrong conversion through UTC would go unnoticed.
    ASSERT_NE(lateEvening.toUTC().date(), Monday.addDays(-3));
    const DayBarsLayout layout = dayBarsLayout(bars, calendar.dayOf(lateEvening), 300, 120, 12);
    for (int i = 0; i < layout.columns.size(); ++i) {
        // February 28 is three days before the last bar, so its index is 13 - 3 = 10. That column
        // keeps full opacity and the others drop to 0.45.
        EXPECT_EQ(layout.columns[i].opacity, i == 10 ? 1 : 0.45) << i;
    }
    // A selected day that has no bar still counts as a selection, so the first column is dimmed
    // although nothing is highlighted.
    const DayBarsLayout outside = dayBarsLayout(bars, Monday.addDays(30), 300, 120, 12);
    EXPECT_EQ(outside.columns[0].opacity, 0.45);
}

TEST(WeekdayBars, Layout)
{
    // Two days tie at 6 so that both must carry a number, while the zeros and the 1 test the short
    // bars. The width of 188 passed below is seven columns of 20 and six gaps of 8.
    const QList<Analytics::WeekdayShare> tied{{1, "S", 0}, {2, "M", 6}, {3, "T", 3}, {4, "W", 6},
                                              {5, "T", 0}, {6, "F", 1}, {7, "S", 0}};
    const WeekdayBarsLayout layout = weekdayBarsLayout(tied, 7 * 20 + 6 * 8, 110, 12, 12);
    ASSERT_EQ(layout.columns.size(), 7);
    // The tallest bar is 110 − 22 points; its count and the two gaps need 14 more above the 110.
    EXPECT_EQ(layout.headroom, 14);
    QStringList numbers;
    for (const WeekdayBarsLayout::Column &column : layout.columns) {
        numbers.append(column.countText);
        EXPECT_EQ(column.slot.width(), 20);
        // The slot is the requested 110 plus the headroom of 14. From the bottom up it holds the
        // letter of 12, a gap of 6, the bar of up to 88, another gap of 6 and the count of 12,
        // which adds up to 124.
        EXPECT_EQ(column.slot.height(), 124);
        EXPECT_EQ(column.letterRect.bottom(), 124);
        EXPECT_EQ(column.bar.bottom(), 124 - 12 - 6);
        EXPECT_EQ(column.countRect.bottom(), column.bar.top() - 6);
        EXPECT_GE(column.countRect.top(), 0) << "no count stands above the view";
    }
    // Days below the top hold a single space rather than an empty string, so code that looks for a
    // shown number has to compare with " ".
    EXPECT_EQ(numbers, (QStringList{" ", "6", " ", "6", " ", " ", " "}));
    EXPECT_EQ(layout.columns[1].countRect.top(), 0);
    EXPECT_EQ(layout.columns[1].bar.height(), 88);
    // Heights are relative to the top day: 3 of 6 gives half of 88. A zero is drawn as a stub of 3
    // and is not filled, while a count of 1 already is.
    EXPECT_EQ(layout.columns[2].bar.height(), 44);
    EXPECT_EQ(layout.columns[0].bar.height(), 3);
    EXPECT_FALSE(layout.columns[0].isFilled);
    EXPECT_TRUE(layout.columns[5].isFilled);
    EXPECT_EQ(layout.columns[1].accessibleName, QStringLiteral("M: 6 done"));

    // In an empty week all seven days tie for the top at zero. They must not be treated as top
    // days, so no number appears and every bar is an unfilled stub.
    QList<Analytics::WeekdayShare> zeros = tied;
    for (Analytics::WeekdayShare &share : zeros) {
        share.count = 0;
    }
    for (const WeekdayBarsLayout::Column &column : weekdayBarsLayout(zeros, 188, 110, 12, 12).columns) {
        EXPECT_EQ(column.bar.height(), 3);
        EXPECT_FALSE(column.isFilled);
        EXPECT_EQ(column.countText, QStringLiteral(" "));
    }
}

TEST(WeekdayBars, EveryTopDayShowsItsNumberInsideTheView)
{
    QWidget window;
    // The palette is set explicitly and the background filled, because the pixel check further
    // down tells ink from background by this one colour.
    window.setPalette(lightPalette());
    window.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bars = new WeekdayBars(144);
    bars->setDays({{2, "M", 6}, {3, "T", 3}, {4, "W", 6}, {5, "T", 0}, {6, "F", 1}, {7, "S", 0}, {1, "S", 2}});
    column->addWidget(bars);
    window.resize(300, window.sizeHint().height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The headroom can be fractional while widget heights are whole pixels. Rounding up keeps the
    // top of the count inside the widget; rounding down could cut it off.
    EXPECT_EQ(bars->height(), int(std::ceil(144 + bars->layout().headroom)));

    const QImage image = bars->grab().toImage();
    const QColor background = window.palette().color(QPalette::Window);
    // Counts the days actually examined. Without the check after the loop, a layout that showed no
    // numbers would skip every day and still pass.
    int shown = 0;
    for (const WeekdayBarsLayout::Column &day : bars->layout().columns) {
        if (day.countText == QStringLiteral(" ")) {
            continue;
        }
        SCOPED_TRACE(day.accessibleName.toStdString());
        ++shown;
        EXPECT_TRUE(QRectF(bars->rect()).contains(day.countRect));
        // Something of the number is drawn there.
        const QRect area = day.countRect.toAlignedRect().intersected(bars->rect());
        int inked = 0;
        // The area was widened to whole pixels and cut to the widget, so no pixel outside it is
        // asked for. QRect's bottom and right are the last pixels inside, hence the inclusive
        // bounds.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                inked += image.pixelColor(x, y) != background ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 0);
    }
    EXPECT_EQ(shown, 2) << "Monday and Wednesday tie for the top";
}

TEST(DayBars, ClicksAndKeysToggleTheSelection)
{
    const ScopedTimeContext time;
    DayBars bars(120);
    bars.setBars(fourteenDays(QList<std::pair<qint64, qint64>>(14, {2, 1})));
    bars.resize(300, bars.sizeHint().height());
    bars.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
    // The spy starts after setBars, so it records only the changes made by the steps below.
    QSignalSpy changed(&bars, &DayBars::selectionChanged);
    const auto clickColumn = [&bars](int index) {
        // Empty space above the bar is part of the column's target.
        const QRectF slot = bars.layout().columns.at(index).slot;
        QTest::mouseClick(&bars, Qt::LeftButton, {}, QPoint(int(slot.center().x()), 3));
    };

    clickColumn(13);
    EXPECT_EQ(bars.selection(), Monday);
    clickColumn(4);
    EXPECT_EQ(bars.selection(), Monday.addDays(-9));
    // Moving from one bar to another is a single change. Clearing the old selection and then
    // setting the new one would give three signals here.
    ASSERT_EQ(changed.size(), 2);
    // The drawn opacity is animated towards the layout's value, so the fade is finished at once
    // before exact values are compared.
    bars.fade()->jumpToEnd();
    EXPECT_DOUBLE_EQ(bars.drawnOpacity(4), 1);
    EXPECT_DOUBLE_EQ(bars.drawnOpacity(13), 0.45);
    // A click on the bar that is already selected clears the selection, and with none left every
    // bar returns to full opacity.
    clickColumn(4);
    EXPECT_EQ(bars.selection(), std::nullopt);
    bars.fade()->jumpToEnd();
    for (int i = 0; i < 14; ++i) {
        EXPECT_DOUBLE_EQ(bars.drawnOpacity(i), 1);
    }

    // The keyboard goes on from the bar last clicked; Left moves, Space clicks.
    bars.setFocus();
    // Focus may arrive only after the window system has activated the window, so the test polls
    // for it. Keys sent earlier could miss the widget.
    ASSERT_TRUE(QTest::qWaitFor([&bars] { return bars.hasFocus(); }));
    // Bar 4 keeps the keyboard position even though the last click on it cleared the selection.
    // Left then moves to 3, which is Monday.addDays(-10), and Space selects it.
    EXPECT_EQ(bars.focusedElement(), 4);
    QTest::keyClick(&bars, Qt::Key_Left);
    QTest::keyClick(&bars, Qt::Key_Space);
    EXPECT_EQ(bars.selection(), Monday.addDays(-10));
    QTest::keyClick(&bars, Qt::Key_Return);
    EXPECT_EQ(bars.selection(), std::nullopt);

    // A selection set by the card is read, not written back.
    changed.clear();
    bars.setSelection(Monday.addDays(-2));
    EXPECT_EQ(changed.size(), 1);
    // Setting the same day again emits nothing, so a listener that writes the value back does not
    // start a loop.
    bars.setSelection(Monday.addDays(-2));
    EXPECT_EQ(changed.size(), 1);
}

TEST(DayBars, KeyboardStartsOnTodayOrTheSelection)
{
    const ScopedTimeContext time;
    DayBars bars(120);
    bars.setBars(fourteenDays(QList<std::pair<qint64, qint64>>(14, {1, 0})));
    bars.resize(300, bars.sizeHint().height());
    bars.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
    bars.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&bars] { return bars.hasFocus(); }));
    // With no selection and no earlier click, the keyboard starts on the last bar, which is today.
    EXPECT_EQ(bars.focusedElement(), 13);
    QTest::keyClick(&bars, Qt::Key_Right); // already the last: stays
    EXPECT_EQ(bars.focusedElement(), 13);
    QTest::keyClick(&bars, Qt::Key_Return);
    EXPECT_EQ(bars.selection(), Monday);
}

TEST(DayBars, NamesForScreenReaders)
{
    const ScopedTimeContext time;
    DayBars bars(120);
    QList<Analytics::DayBar> days = fourteenDays(QList<std::pair<qint64, qint64>>(14, {0, 0}));
    days[13] = {Monday, 1, 1};
    bars.setBars(days);
    bars.resize(300, bars.sizeHint().height());
    // The interface belongs to Qt's accessibility cache, so the test must not delete it. The chart
    // is never shown here: names, children and actions have to work without a visible window.
    QAccessibleInterface *chart = QAccessible::queryAccessibleInterface(&bars);
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->childCount(), 14);
    QAccessibleInterface *today = chart->child(13);
    EXPECT_EQ(today->text(QAccessible::Name), QStringLiteral("Monday, Mar 3: 2 done"));
    EXPECT_EQ(today->role(), QAccessible::Button);
    // The tree has to agree in both directions: the index leads back to the same child, and the
    // child to the same chart.
    EXPECT_EQ(chart->indexOfChild(today), 13);
    EXPECT_EQ(today->parent(), chart);
    ASSERT_NE(today->actionInterface(), nullptr);
    // Pressing through the accessibility interface must have the effect of a click on that bar, so
    // it selects the day.
    today->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(bars.selection(), Monday);
    EXPECT_EQ(chart->child(0)->text(QAccessible::Name), QStringLiteral("Tuesday, Feb 18: 0 done"));

    // Keeps only the last two days, so index 13 no longer exists. A screen reader may still hold
    // the old child; it must remain callable and report itself invalid instead of reading past the
    // end of the bars.
    bars.setBars(days.mid(12));
    EXPECT_EQ(chart->childCount(), 2);
    EXPECT_FALSE(today->isValid());
}

TEST(Charts, NamesOfSingleElements)
{
    WeekdayBars weekdays(110);
    weekdays.setDays({{1, "S", 0}, {2, "M", 4}, {3, "T", 0}, {4, "W", 1}, {5, "T", 0}, {6, "F", 0}, {7, "S", 0}});
    QAccessibleInterface *chart = QAccessible::queryAccessibleInterface(&weekdays);
    ASSERT_EQ(chart->childCount(), 7);
    EXPECT_EQ(chart->child(1)->text(QAccessible::Name), QStringLiteral("M: 4 done"));
    // Weekday bars can be read but not pressed, unlike day bars, so their children offer no action
    // interface.
    EXPECT_EQ(chart->child(1)->actionInterface(), nullptr);

    SplitBar split(4, 9, 8);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&split)->text(QAccessible::Name),
              QStringLiteral("4 finished by you, 9 by agents"));
    // The name must follow the new counts and not keep the text built at construction.
    split.setCounts(5, 9);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&split)->text(QAccessible::Name),
              QStringLiteral("5 finished by you, 9 by agents"));
    ChartKey key(ChartColors::agents(), QStringLiteral("Agents"), QStringLiteral("12"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&key)->text(QAccessible::Name), QStringLiteral("Agents, 12"));
}

// Every primitive in one sheet, light and dark, saved beside the test binary.
void saveSheet(ColorScheme scheme, const QString &name)
{
    const ScopedTimeContext time;
    QWidget sheet;
    // The palette is set before the children are built, because some of their colours are read
    // from sheet.palette() as they are constructed.
    sheet.setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
    sheet.setAutoFillBackground(true);
    // Only the width matters here. The height of 10 is a placeholder that the layout's minimum
    // size enlarges when the sheet is shown.
    sheet.resize(420, 10);
    auto *column = new QVBoxLayout(&sheet);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    tiles->addWidget(new StatTile(QStringLiteral("This week"), QStringLiteral("12"), QStringLiteral("3 today")));
    tiles->addWidget(new StatTile(QStringLiteral("Streak"), QStringLiteral("5 days")));
    column->addLayout(tiles);

    auto *split = new QWidget;
    auto *splitColumn = new QVBoxLayout(split);
    splitColumn->setContentsMargins(0, 0, 0, 0);
    splitColumn->setSpacing(8);
    splitColumn->addWidget(new SplitBar(30, 12, 8));
    auto *keys = new QHBoxLayout;
    keys->setSpacing(14);
    keys->addWidget(new ChartKey(ChartColors::you(sheet.palette()), QStringLiteral("You"), QStringLiteral("30")));
    keys->addWidget(new ChartKey(ChartColors::agents(), QStringLiteral("Agents"), QStringLiteral("12")));
    keys->addStretch();
    splitColumn->addLayout(keys);
    // A second bar with an extreme split, so the picture also shows the narrowest segment next to
    // a nearly full one.
    splitColumn->addWidget(new SplitBar(1, 999, 8));
    column->addWidget(new ChartCard(QStringLiteral("Who finished"), QStringLiteral("All time"), split));

    auto *bars = new DayBars(90);
    // The sample mixes empty days, days of one side only and stacked days. The tallest, 6 + 2 at
    // index 11, is also the one selected below, as Monday.addDays(-2) is index 13 - 2.
    QList<std::pair<qint64, qint64>> counts{{1, 0}, {0, 0}, {3, 1}, {2, 2}, {0, 1}, {5, 0}, {0, 0},
                                            {1, 1}, {4, 3}, {2, 0}, {0, 0}, {6, 2}, {1, 0}, {3, 1}};
    bars->setBars(fourteenDays(counts));
    bars->setSelection(Monday.addDays(-2));
    // Without this the picture could catch the bars halfway through the fade and differ from run
    // to run.
    bars->fade()->jumpToEnd();
    column->addWidget(new ChartCard(QStringLiteral("Last 14 days"), std::nullopt, bars));

    auto *shares = new QWidget;
    auto *shareColumn = new QVBoxLayout(shares);
    shareColumn->setContentsMargins(0, 0, 0, 0);
    shareColumn->setSpacing(10);
    auto *dot = new QLabel(QStringLiteral("●"));
    dot->setStyleSheet(QStringLiteral("color: #30b0c7"));
    shareColumn->addWidget(new ShareRow(QStringLiteral("Website redesign with a very long name that elides"), 24, 0.6,
                                        Theme::project(ProjectColor::teal, sheet.palette()), QStringLiteral("60%"),
                                        dot));
    // A row with no tasks, percentage or dot, to show how the optional parts are left out and what
    // a fraction of 0 looks like.
    shareColumn->addWidget(
        new ShareRow(QStringLiteral("No project"), 0, 0, Theme::project(ProjectColor::gray, sheet.palette())));
    column->addWidget(new ChartCard(QStringLiteral("Projects"), std::nullopt, shares));

    auto *weekdays = new WeekdayBars(100);
    weekdays->setDays({{2, "M", 6}, {3, "T", 3}, {4, "W", 6}, {5, "T", 0}, {6, "F", 1}, {7, "S", 0}, {1, "S", 2}});
    column->addWidget(new ChartCard(QStringLiteral("Weekdays"), std::nullopt, weekdays));

    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Nothing spills out of the sheet or overlaps its neighbour.
    QRect previous;
    // The cards are direct children of the sheet, so their geometry shares its coordinates, and
    // they come in the order they were added, top to bottom. Comparing each with the one before is
    // therefore enough. The first meets a null rectangle, which intersects nothing.
    for (ChartCard *card : sheet.findChildren<ChartCard *>()) {
        EXPECT_TRUE(sheet.rect().contains(card->geometry()));
        EXPECT_FALSE(previous.intersects(card->geometry()));
        previous = card->geometry();
    }
    EXPECT_GT(bars->width(), 200);
    // The format follows from the .png suffix, and save returns false if the file cannot be
    // written, which fails the test. Each run replaces the earlier picture.
    ASSERT_TRUE(sheet.grab().save(QDir(pictureFolder()).filePath(name + QStringLiteral(".png"))));
}

TEST(Charts, SavesAPictureOfEachPrimitiveInLightAndDark)
{
    // A failed ASSERT inside saveSheet leaves only that function, so the dark sheet is still built
    // and saved when the light one fails.
    saveSheet(ColorScheme::light, QStringLiteral("charts-light"));
    saveSheet(ColorScheme::dark, QStringLiteral("charts-dark"));
}

} // namespace
} // namespace tandro

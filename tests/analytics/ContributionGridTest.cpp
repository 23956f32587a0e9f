// The heat map: its layout as tables (row labels, month names, missing and future days), and the real widget
// offscreen: clicks and keys on squares, names for screen readers, the scroll to the newest week, pictures.
#include "analytics/ContributionGrid.h"
#include "analytics/ChartCard.h"
#include "analytics/ChartColors.h"
#include "platform/TimeContext.h"
#include "ui/SpringAnimation.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandro {
namespace {

const QDate GridToday(2025, 3, 5); // a Wednesday; the last week begins on Sunday, March 2

// `count` weeks ending with the week of Today, Sunday first, with day counts from `countOf`.
QList<Analytics::Week> weeksEndingToday(int count, const std::function<qint64(QDate)> &countOf)
{
    QList<Analytics::Week> weeks;
    const QDate last(2025, 3, 2);
    for (int i = count - 1; i >= 0; --i) {
        Analytics::Week week;
        week.start = last.addDays(-7 * i);
        for (int d = 0; d < 7; ++d) {
            const QDate date = week.start.addDays(d);
            const qint64 n = countOf(date);
            week.days.append(Analytics::Day{date, n, heatLevel(n, 4), date > GridToday});
        }
        if (weeks.isEmpty() || weeks.last().start.month() != week.start.month()) {
            week.monthLabel = QLocale(QLocale::English).standaloneMonthName(week.start.month(), QLocale::ShortFormat);
        }
        weeks.append(week);
    }
    return weeks;
}

qint64 sampleCount(QDate date)
{
    return (date.day() * 7 + date.month()) % 6;
}

int squareIndex(const ContributionGridLayout &layout, QDate date)
{
    for (int i = 0; i < layout.squares.size(); ++i) {
        if (layout.squares[i].date == date) {
            return i;
        }
    }
    return -1;
}

TEST(ContributionGrid, RowLabels)
{
    const QStringList symbols{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    struct Case
    {
        int firstWeekday;
        QStringList labels;
    };
    const Case cases[] = {
        {1, {"", "Mon", "", "Wed", "", "Fri", ""}},
        {2, {"Mon", "", "Wed", "", "Fri", "", ""}},
        {7, {"", "", "Mon", "", "Wed", "", "Fri"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firstWeekday);
        EXPECT_EQ(weekdayRowLabels(c.firstWeekday, symbols), c.labels);
    }
    EXPECT_EQ(weekdayRowLabels(1, {}), QStringList(7, QString()));
}

TEST(ContributionGrid, Layout)
{
    const ScopedTimeContext time;
    const QFontMetricsF metrics(Theme::font(TextStyle::caption2));
    QList<Analytics::Week> weeks = weeksEndingToday(3, [](QDate date) { return date.day() == 20 ? 6 : 1; });
    weeks[0].monthLabel = QStringLiteral("September");
    weeks[1].days.resize(4); // a week the calendar could not fill
    weeks[1].days[2].level = 6;
    const ContributionGridLayout layout = contributionGridLayout(weeks, GridToday.addDays(-1), 11, 3, 13, metrics);

    // Three columns and 2 after them, or as far as a month's name runs.
    EXPECT_EQ(layout.contentSize,
              QSizeF(std::max({3 * 11 + 2 * 3 + 2.0, metrics.horizontalAdvance(QStringLiteral("September")),
                               28 + metrics.horizontalAdvance(QStringLiteral("Mar"))}),
                     13 + 7 * 14));
    // The first week's name runs on past its slot, uncut; the last week starts March and has its own label.
    ASSERT_EQ(layout.months.size(), 2);
    EXPECT_EQ(layout.months[0].text, QStringLiteral("September"));
    EXPECT_GT(layout.months[0].rect.width(), 11 + 3 + 11);
    EXPECT_EQ(layout.months[1].rect.topLeft(), QPointF(28, 0));
    // 7 + 4 + the 4 days of this week up to today; Thursday to Saturday lie ahead.
    EXPECT_EQ(layout.squares.size(), 7 + 4 + 4);
    const int picked = squareIndex(layout, GridToday.addDays(-1));
    ASSERT_GE(picked, 0);
    EXPECT_TRUE(layout.squares[picked].isSelected);
    EXPECT_EQ(layout.squares[picked].rect, QRectF(28, 13 + 3 + 2 * 14, 11, 11));
    EXPECT_EQ(squareIndex(layout, GridToday.addDays(1)), -1);
    EXPECT_EQ(squareIndex(layout, weeks[1].start.addDays(5)), -1);
    int selected = 0;
    for (const ContributionGridLayout::Square &square : layout.squares) {
        selected += square.isSelected ? 1 : 0;
    }
    EXPECT_EQ(selected, 1);

    const ContributionGridLayout outside = contributionGridLayout(weeks, QDate(2024, 1, 1), 11, 3, 13, metrics);
    for (const ContributionGridLayout::Square &square : outside.squares) {
        EXPECT_FALSE(square.isSelected);
    }
    // A name in the newest column widens the content to its end rather than being cut off there.
    weeks[2].monthLabel = QStringLiteral("September");
    EXPECT_EQ(contributionGridLayout(weeks, std::nullopt, 11, 3, 13, metrics).contentSize.width(),
              28 + metrics.horizontalAdvance(QStringLiteral("September")));
    weeks[0].monthLabel = QStringLiteral("S");
    weeks[2].monthLabel.reset();
    EXPECT_EQ(contributionGridLayout(weeks, std::nullopt, 11, 3, 13, metrics).contentSize.width(), 41);
    const ContributionGridLayout none = contributionGridLayout({}, std::nullopt, 11, 3, 13, metrics);
    EXPECT_TRUE(none.squares.isEmpty());
    EXPECT_TRUE(none.months.isEmpty());
    EXPECT_EQ(none.contentSize.width(), 2);
}

TEST(ContributionGrid, SquareNames)
{
    const ScopedTimeContext time;
    EXPECT_EQ(contributionSquareLabel({QDate(2025, 3, 3), 0, 0, false}), QStringLiteral("Nothing on Monday, March 3"));
    EXPECT_EQ(contributionSquareLabel({QDate(2025, 3, 3), 1, 1, false}), QStringLiteral("1 task on Monday, March 3"));
    EXPECT_EQ(contributionSquareLabel({QDate(2025, 3, 3), 3, 3, false}), QStringLiteral("3 tasks on Monday, March 3"));
}

struct ShownGrid
{
    ShownGrid(QList<Analytics::Week> weeks, ColorScheme scheme = ColorScheme::light, int width = 320)
    {
        window.setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        grid = new ContributionGrid(11, 3, 13);
        grid->setWeeks(std::move(weeks));
        column->addWidget(grid);
        window.resize(width, window.sizeHint().height());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(QTest::qWaitFor([this] { return grid->canvas()->visibleRegion().isEmpty() == false; }));
        QCoreApplication::processEvents();
    }

    void click(QDate date)
    {
        const int index = squareIndex(grid->canvas()->layout(), date);
        ASSERT_GE(index, 0);
        grid->scrollArea()->ensureVisible(int(grid->canvas()->layout().squares[index].rect.center().x()), 0, 20, 0);
        QTest::mouseClick(grid->canvas(), Qt::LeftButton, {},
                          grid->canvas()->layout().squares[index].rect.center().toPoint());
    }

    const ScopedTimeContext time;
    QWidget window;
    ContributionGrid *grid;
};

TEST(ContributionGrid, ClicksToggleTheSelection)
{
    ShownGrid shown(weeksEndingToday(14, sampleCount));
    ContributionGrid *grid = shown.grid;
    QSignalSpy changed(grid, &ContributionGrid::selectionChanged);

    shown.click(GridToday.addDays(-2));
    EXPECT_EQ(grid->selection(), GridToday.addDays(-2));
    shown.click(GridToday.addDays(-9));
    EXPECT_EQ(grid->selection(), GridToday.addDays(-9));
    EXPECT_EQ(changed.size(), 2); // moved in one step
    shown.click(GridToday.addDays(-9));
    EXPECT_EQ(grid->selection(), std::nullopt);
    EXPECT_EQ(changed.size(), 3);

    // A future day is transparent and not a target.
    const QRectF future(grid->canvas()->layout().squares.last().rect.translated(0, 14));
    QTest::mouseClick(grid->canvas(), Qt::LeftButton, {}, future.center().toPoint());
    EXPECT_EQ(grid->selection(), std::nullopt);
    EXPECT_EQ(changed.size(), 3);

    // The card's own selection, at any moment of the day it names, outlines that day.
    grid->setSelection(AnalyticsCalendar::current().dayOf(
        QDateTime(GridToday.addDays(-3), QTime(23, 45), QTimeZone("America/New_York"))));
    grid->canvas()->outlineFade()->jumpToEnd();
    const ContributionGridLayout &layout = grid->canvas()->layout();
    EXPECT_TRUE(layout.squares[squareIndex(layout, GridToday.addDays(-3))].isSelected);
    EXPECT_DOUBLE_EQ(grid->canvas()->outlineOpacity(), 1);
}

TEST(ContributionGrid, KeyboardMovesAndClicks)
{
    QList<Analytics::Week> weeks = weeksEndingToday(14, sampleCount);
    weeks[12].days.resize(5); // Thursday and Friday missing in the week before this one
    ShownGrid shown(weeks);
    ContributionGridCanvas *canvas = shown.grid->canvas();
    canvas->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([canvas] { return canvas->hasFocus(); }));
    const auto focusedDate = [canvas] { return canvas->layout().squares.at(canvas->focusedElement()).date; };
    EXPECT_EQ(focusedDate(), GridToday); // the newest past day

    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_EQ(focusedDate(), GridToday.addDays(-7));
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Down); // Thursday lies ahead: stays
    EXPECT_EQ(focusedDate(), GridToday);
    QTest::keyClick(canvas, Qt::Key_Up);
    EXPECT_EQ(focusedDate(), GridToday.addDays(-1));
    QTest::keyClick(canvas, Qt::Key_Space);
    EXPECT_EQ(shown.grid->selection(), GridToday.addDays(-1));
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_EQ(focusedDate(), GridToday.addDays(-8));
    QTest::keyClick(canvas, Qt::Key_Return);
    EXPECT_EQ(shown.grid->selection(), GridToday.addDays(-8));
    QTest::keyClick(canvas, Qt::Key_Return);
    EXPECT_EQ(shown.grid->selection(), std::nullopt);
    // The week before lacks its Friday and Saturday: Down from its Thursday stays.
    QTest::keyClick(canvas, Qt::Key_Down);
    QTest::keyClick(canvas, Qt::Key_Down);
    QTest::keyClick(canvas, Qt::Key_Down);
    EXPECT_EQ(focusedDate(), GridToday.addDays(-6));
    // Left walks back to the first week and stops there.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(canvas, Qt::Key_Left);
    }
    EXPECT_EQ(focusedDate(), weeks.first().start.addDays(4));
    // The focused square is brought into view.
    const QRectF rect = canvas->layout().squares.at(canvas->focusedElement()).rect;
    EXPECT_EQ(shown.grid->scrollArea()->horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(canvas->visibleRegion().boundingRect().contains(rect.toRect()));
}

TEST(ContributionGrid, NamesForScreenReaders)
{
    const ScopedTimeContext time;
    ContributionGrid grid;
    grid.setWeeks(weeksEndingToday(14, [](QDate date) -> qint64 {
        return date == QDate(2025, 3, 3) ? 3 : date == QDate(2025, 3, 4) ? 1 : 0;
    }));
    QAccessibleInterface *canvas = QAccessible::queryAccessibleInterface(grid.canvas());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->childCount(), 13 * 7 + 4);
    const auto nameOf = [&](QDate date) {
        return canvas->child(squareIndex(grid.canvas()->layout(), date))->text(QAccessible::Name);
    };
    EXPECT_EQ(nameOf(QDate(2025, 3, 3)), QStringLiteral("3 tasks on Monday, March 3"));
    EXPECT_EQ(nameOf(QDate(2025, 3, 4)), QStringLiteral("1 task on Tuesday, March 4"));
    EXPECT_EQ(nameOf(QDate(2025, 3, 2)), QStringLiteral("Nothing on Sunday, March 2"));
    QAccessibleInterface *square = canvas->child(squareIndex(grid.canvas()->layout(), QDate(2025, 3, 3)));
    EXPECT_EQ(square->role(), QAccessible::Button);
    square->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(grid.selection(), QDate(2025, 3, 3));
}

TEST(ContributionGrid, OpensAtTheNewestWeekOnceEachTimeItIsShown)
{
    ShownGrid shown(weeksEndingToday(53, sampleCount));
    QScrollBar *bar = shown.grid->scrollArea()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The mark at the end: the newest week's squares are in view.
    const QRectF newest = shown.grid->canvas()->layout().squares.last().rect;
    EXPECT_TRUE(shown.grid->canvas()->visibleRegion().boundingRect().contains(newest.toRect()));

    // The user scrolls; new data and a wider window leave the position alone.
    bar->setValue(0);
    QList<Analytics::Week> more = weeksEndingToday(53, [](QDate) { return 1; });
    shown.grid->setWeeks(more);
    shown.window.resize(shown.window.width() + 40, shown.window.height());
    QCoreApplication::processEvents();
    shown.grid->canvas()->repaint();
    EXPECT_EQ(bar->value(), 0);

    // Coming on screen again opens at the newest week again.
    shown.window.hide();
    shown.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->value() == bar->maximum(); }));
}

TEST(ContributionGrid, AScreenHiddenInsideItsWindowKeepsTheScrollAndThePickedDay)
{
    // The grid on a screen inside the window, as the analytics screen lies in the panel.
    const ScopedTimeContext time;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(16, 16, 16, 16);
    auto *screen = new QWidget;
    auto *inside = new QVBoxLayout(screen);
    inside->setContentsMargins(0, 0, 0, 0);
    auto *grid = new ContributionGrid(11, 3, 13);
    grid->setWeeks(weeksEndingToday(53, sampleCount));
    inside->addWidget(grid);
    column->addWidget(screen);
    window.resize(320, window.sizeHint().height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = grid->scrollArea()->horizontalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

    // The user scrolls back to an older week and picks a day there, then opens a task from it: the screen steps
    // aside for the task's pane and comes back when it closes.
    bar->setValue(40);
    const QDate picked(2024, 6, 12);
    grid->setSelection(picked);
    grid->canvas()->outlineFade()->jumpToEnd();
    screen->hide();
    screen->show();
    QCoreApplication::processEvents();
    grid->canvas()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(grid->selection(), picked);
    const ContributionGridLayout &layout = grid->canvas()->layout();
    const int index = squareIndex(layout, picked);
    ASSERT_GE(index, 0);
    EXPECT_TRUE(layout.squares[index].isSelected);
    EXPECT_TRUE(grid->canvas()->visibleRegion().boundingRect().contains(layout.squares[index].rect.toRect()))
        << "the picked day's outline is still in view";

    // The window going away and coming back is a new stay: the newest week again.
    window.hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->value() == bar->maximum(); }));
}

TEST(ContributionGrid, TheSquaresSitOnTheCard)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(int(scheme));
        const ScopedTimeContext time;
        QWidget window;
        window.setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        auto *grid = new ContributionGrid(11, 3, 13);
        grid->setWeeks(weeksEndingToday(14, sampleCount));
        auto *card = new ChartCard(QStringLiteral("Day by day"), std::nullopt, grid);
        column->addWidget(card);
        window.resize(360, window.sizeHint().height());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // Between two squares, under the month row and past the last week, only the card shows.
        const QImage image = card->grab().toImage();
        const ContributionGridLayout &layout = grid->canvas()->layout();
        const QRectF first = layout.squares.first().rect;
        const QPointF gapPoints[] = {QPointF(first.center().x(), first.bottom() + 1.5),
                                     QPointF(first.right() + 1.5, first.center().y()),
                                     QPointF(layout.contentSize.width() + 20, first.center().y())};
        for (const QPointF &point : gapPoints) {
            const QPoint onCard = grid->canvas()->mapTo(card, point.toPoint());
            ASSERT_TRUE(card->rect().contains(onCard));
            EXPECT_EQ(image.pixelColor(onCard), ChartColors::cardBackground(scheme)) << onCard.x() << "," << onCard.y();
        }
    }
}

TEST(ContributionGrid, LevelSixIsDrawnInTheLevelFourColour)
{
    QList<Analytics::Week> weeks = weeksEndingToday(14, [](QDate) { return 0; });
    weeks.last().days[1].level = 6; // Monday
    weeks.last().days[2].level = 2; // Tuesday
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ShownGrid shown(weeks, scheme);
        const QImage image = shown.grid->canvas()->grab().toImage();
        const auto colourAt = [&](QDate date) {
            const ContributionGridLayout &layout = shown.grid->canvas()->layout();
            return image.pixelColor(layout.squares[squareIndex(layout, date)].rect.center().toPoint());
        };
        EXPECT_EQ(colourAt(QDate(2025, 3, 3)), ChartColors::level(4, scheme));
        EXPECT_EQ(colourAt(QDate(2025, 3, 4)), ChartColors::level(2, scheme));
        EXPECT_EQ(colourAt(QDate(2025, 3, 2)), ChartColors::emptyCell(scheme));
    }
}

TEST(ContributionGrid, RepaintsInTheOtherAppearance)
{
    ShownGrid shown(weeksEndingToday(14, [](QDate) { return 0; }));
    const auto emptyColour = [&shown] {
        return shown.grid->canvas()->grab().toImage().pixelColor(
            shown.grid->canvas()->layout().squares.first().rect.center().toPoint());
    };
    EXPECT_EQ(emptyColour(), ChartColors::emptyCell(ColorScheme::light));
    shown.window.setPalette(darkPalette());
    EXPECT_EQ(emptyColour(), ChartColors::emptyCell(ColorScheme::dark));
}

TEST(ContributionGrid, SavesPicturesInLightAndDark)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ShownGrid shown(weeksEndingToday(53, sampleCount), scheme, 420);
        shown.grid->setSelection(QDate(2025, 2, 20));
        shown.grid->canvas()->outlineFade()->jumpToEnd();
        // The labels and legend sit inside the grid, beside and under the squares.
        EXPECT_TRUE(shown.window.rect().contains(shown.grid->geometry()));
        EXPECT_EQ(shown.grid->scrollArea()->geometry().left(), 36);
        EXPECT_GE(shown.grid->height(), shown.grid->scrollArea()->height() + 10 + 9);
        const QString name = scheme == ColorScheme::dark ? QStringLiteral("grid-dark") : QStringLiteral("grid-light");
        ASSERT_TRUE(shown.window.grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(name + ".png")));
    }
}

} // namespace
} // namespace tandro

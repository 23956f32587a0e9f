// The analytics cards' texts and the cards themselves on real widgets.

#include "analytics/AnalyticsCards.h"
#include "analytics/AnalyticsTexts.h"
#include "analytics/AnalyticsView.h"
#include "analytics/ChartCard.h"
#include "analytics/ContributionGrid.h"
#include "analytics/DayBars.h"
#include "analytics/ShareRow.h"
#include "platform/TimeContext.h"
#include "ui/TextLabel.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Checks the sentences and numbers the analytics cards show, first through the text functions
// alone and then through the card widgets. The fixture fixes locale and time zone before each
// test, since the texts format dates through `TimeContext`. Statistics are filled in by hand
// rather than computed, so a failure here points at wording or widgets and not at the counting.
// The card tests hand a value to `setAnalytics`, change the selection as a click would, and then
// hand over a changed value to see what the card keeps and what it rebuilds.
class AnalyticsTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TimeContext::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        TimeContext::setTimeZone(QTimeZone::utc());
    }
    // HeroCaption switches to German halfway through. Clearing the locale here undoes that even
    // when a test ends early on a failed assertion.
    void TearDown() override { TimeContext::setLocale(std::nullopt); }
};

// Every completion shares the time 15:05 UTC, which the row test later looks for as "3:05". The
// index goes into the title, and the agent flag also picks the name, so flag and name can't
// disagree.
Analytics::Completion completion(int index, bool isAgent = false)
{
    return Analytics::Completion{QUuid::createUuid(),
                                 QStringLiteral("Task %1").arg(index),
                                 QDateTime(QDate(2025, 3, 5), QTime(15, 5), QTimeZone::utc()),
                                 isAgent,
                                 isAgent ? QStringLiteral("Claude") : QStringLiteral("You"),
                                 std::nullopt};
}

TEST_F(AnalyticsTexts, HeroCaption)
{
    struct Case
    {
        qint64 total;
        std::optional<QDate> since;
        const char *expected;
    };
    // Only a total of 1 takes the singular; 0 reads as plural. The day of the month is dropped
    // from the date, so March 9 becomes "March 2025".
    const Case cases[] = {
        {1, std::nullopt, "task done"},
        {2, std::nullopt, "tasks done"},
        {0, std::nullopt, "tasks done"},
        {1, QDate(2025, 3, 9), "task done since March 2025"},
        {2, QDate(2024, 12, 31), "tasks done since December 2024"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(analyticsHeroCaption(c.total, c.since), QString::fromUtf8(c.expected));
    }
    // Another locale writes the month in its own words and order.
    TimeContext::setLocale(QLocale(QLocale::German, QLocale::Germany));
    // Only the month follows the locale; the sentence around it stays English.
    EXPECT_EQ(analyticsHeroCaption(3, QDate(2025, 3, 1)), QStringLiteral("tasks done since M\u00e4rz 2025"));
}

TEST_F(AnalyticsTexts, Tiles)
{
    Analytics analytics;
    analytics.thisWeek = 4;
    // Both streaks get the same number, so one expected caption serves two tiles. A streak of 1
    // reads "day", while 0 goes with the plural wording.
    for (const auto &[streak, caption] : std::initializer_list<std::pair<qint64, const char *>>{
             {0, "days in a row"}, {1, "day"}, {2, "days in a row"}}) {
        analytics.currentStreak = streak;
        analytics.longestStreak = streak;
        const QList<AnalyticsTileText> tiles = analyticsTiles(analytics);
        EXPECT_EQ(tiles[1], (AnalyticsTileText{QStringLiteral("Current streak"), QString::number(streak),
                                               QString::fromUtf8(caption)}));
        EXPECT_EQ(tiles[2], (AnalyticsTileText{QStringLiteral("Longest streak"), QString::number(streak),
                                               QString::fromUtf8(caption)}));
    }
    QList<AnalyticsTileText> tiles = analyticsTiles(analytics);
    EXPECT_EQ(tiles[0],
              (AnalyticsTileText{QStringLiteral("This week"), QStringLiteral("4"), QStringLiteral("so far")}));
    // Without a busiest day the tile still appears, with 0 and a dash, so the row keeps its four
    // tiles.
    EXPECT_EQ(tiles[3],
              (AnalyticsTileText{QStringLiteral("Busiest day"), QStringLiteral("0"), QStringLiteral("\u2014")}));
    analytics.busiest = Analytics::Day{QDate(2025, 3, 5), 12, 4, false};
    tiles = analyticsTiles(analytics);
    EXPECT_EQ(tiles[3],
              (AnalyticsTileText{QStringLiteral("Busiest day"), QStringLiteral("12"), QStringLiteral("Mar 5")}));
}

TEST_F(AnalyticsTexts, PickedDay)
{
    const QDate day(2025, 3, 5);
    struct Case
    {
        int count;
        const char *countText;
        int rows;
        std::optional<QString> overflow;
    };
    // At most eight rows are listed and the rest become a number: 9 completions give 8 rows and
    // "and 1 more", 12 give "and 4 more". Exactly 8 has no overflow text, which guards the
    // boundary.
    const Case cases[] = {
        {0, "Nothing", 0, std::nullopt},
        {1, "1 done", 1, std::nullopt},
        {8, "8 done", 8, std::nullopt},
        {9, "9 done", 8, QStringLiteral("and 1 more")},
        {12, "12 done", 8, QStringLiteral("and 4 more")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        Analytics analytics;
        QList<Analytics::Completion> completions;
        for (int i = 0; i < c.count; ++i) {
            completions.append(completion(i));
        }
        // A day with nothing finished gets no entry at all, rather than an empty list, so the text
        // function has to cope with a missing key.
        if (c.count > 0) {
            analytics.byDay.insert(day, completions);
        }
        // The neighbouring day holds one completion, which would show up in the count or the rows
        // if the lookup used the wrong day.
        analytics.byDay.insert(day.addDays(-1), {completion(99)});
        const PickedDayText text = pickedDayText(analytics, day);
        EXPECT_EQ(text.title, QStringLiteral("Wednesday, March 5"));
        EXPECT_EQ(text.count, QString::fromUtf8(c.countText));
        EXPECT_EQ(text.isDayOff, c.count == 0);
        EXPECT_EQ(text.rows, completions.mid(0, c.rows)); // the first ones, in the day's order
        EXPECT_EQ(text.overflow, c.overflow);
    }
}

TEST_F(AnalyticsTexts, FortnightSubtitle)
{
    const QDate day(2025, 3, 5);
    // The numbers after the date are the user's count and the agents' count. The four bars cover
    // user only, both, neither and agents only.
    const QList<Analytics::DayBar> bars{
        {day.addDays(-1), 2, 0}, {day, 4, 3}, {day.addDays(1), 0, 0}, {day.addDays(2), 0, 5}};
    const QString fixed = QStringLiteral("Two weeks of finished work, a column a day.");
    struct Case
    {
        std::optional<QDate> picked;
        QString expected;
    };
    // The fixed sentence is the fallback both for no pick and for a pick that matches no bar. A
    // picked day with zero on both sides gets its own words instead of "0 done".
    const Case cases[] = {
        {std::nullopt, fixed},
        {QDate(2025, 1, 1), fixed}, // no bar on that day
        {day, QStringLiteral("Wed, Mar 5 \u00b7 7 done \u00b7 4 by you, 3 by agents")},
        {day.addDays(1), QStringLiteral("Thu, Mar 6 \u00b7 nothing finished")},
        {day.addDays(2), QStringLiteral("Fri, Mar 7 \u00b7 5 done \u00b7 0 by you, 5 by agents")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(fortnightSubtitle(bars, c.picked), c.expected);
    }
    EXPECT_EQ(fortnightSubtitle({}, day), fixed);
    // The sums run over all bars: 2 + 4 + 0 + 0 by the user and 0 + 3 + 0 + 5 by agents.
    EXPECT_EQ(fortnightSums(bars), std::make_pair(qint64(6), qint64(8)));
}

TEST_F(AnalyticsTexts, RhythmSubtitle)
{
    const QString fixed = QStringLiteral("Which day of the week your work lands on.");
    auto week = [](QList<qint64> counts) {
        // Monday first, as a calendar whose weeks begin on Monday orders them.
        QList<Analytics::WeekdayShare> shares;
        for (int i = 0; i < counts.size(); ++i) {
            // Turns a Monday-first position into the Sunday = 1 numbering: position 0 gives 2 for
            // Monday, 5 gives 7 for Saturday, and 6 wraps round to 1 for Sunday.
            shares.append(Analytics::WeekdayShare{(i + 1) % 7 + 1, QString(), counts[i]});
        }
        return shares;
    };
    EXPECT_EQ(rhythmSubtitle({}), fixed);
    // Seven zeros are treated like no data. Otherwise the tie rule would name Monday as the
    // favourite of somebody who has finished nothing.
    EXPECT_EQ(rhythmSubtitle(week({0, 0, 0, 0, 0, 0, 0})), fixed);
    EXPECT_EQ(rhythmSubtitle(week({0, 3, 1, 0, 0, 0, 0})), QStringLiteral("Tuesday is your day."));
    // A tie goes to the day that comes first in the week's order: Sunday last here, so Friday wins.
    EXPECT_EQ(rhythmSubtitle(week({0, 0, 0, 0, 5, 0, 5})), QStringLiteral("Friday is your day."));
    EXPECT_EQ(rhythmSubtitle(week({0, 0, 0, 0, 0, 0, 1})), QStringLiteral("Sunday is your day."));
}

TEST_F(AnalyticsTexts, ContributorsSubtitleAndFractions)
{
    struct Case
    {
        qint64 total;
        qint64 agents;
        const char *expected;
    };
    // A total of 0 must not reach the division, and it shares its sentence with an account without
    // agent work. 3 of 7 is 42.86 and rounds to 43. The two exact halves go opposite ways, 12.5
    // down and 37.5 up, which plain rounding half up would not do.
    const Case cases[] = {
        {0, 0, "Every one of them yours, so far."},
        {5, 0, "Every one of them yours, so far."},
        {4, 4, "100% of everything finished was an agent's."},
        {7, 3, "43% of everything finished was an agent's."},
        {8, 1, "12% of everything finished was an agent's."}, // 12.5 to the even neighbour
        {8, 3, "38% of everything finished was an agent's."}, // 37.5 to the even neighbour
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        Analytics analytics;
        analytics.total = c.total;
        analytics.agentTotal = c.agents;
        analytics.youTotal = c.total - c.agents;
        EXPECT_EQ(contributorsSubtitle(analytics), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(shareFractions({}), QList<double>{});
    EXPECT_EQ(shareFractions({4, 2, 1}), (QList<double>{1.0, 0.5, 0.25})); // against the largest, not the sum
    // When the largest count is 0 the fractions are 0 and not the result of dividing zero by zero.
    EXPECT_EQ(shareFractions({0, 0}), (QList<double>{0.0, 0.0}));
}

// Cards on real widgets

TEST_F(AnalyticsTexts, DayCardPicksAndOpensOnlyLiveTasks)
{
    const QDate day(2025, 3, 5);
    Analytics analytics;
    analytics.weeks = {Analytics::Week{day.addDays(-2), {}, std::nullopt}};
    for (int i = 0; i < 7; ++i) {
        // The week starts two days before the picked Wednesday, so index 2 is that day and the
        // only square with a count. Its 9 matches the nine completions added below.
        analytics.weeks[0].days.append(Analytics::Day{day.addDays(i - 2), i == 2 ? 9 : 0, i == 2 ? 4 : 0, false});
    }
    QList<Analytics::Completion> completions;
    for (int i = 0; i < 9; ++i) {
        completions.append(completion(i, i == 0));
    }
    analytics.byDay.insert(day, completions);
    const QUuid deleted = completions[1].taskId;

    QList<QUuid> opened;
    // The first callback answers whether a task still exists and the second receives the task to
    // open. The card has to ask the first before calling the second, which the click on the
    // deleted task's row checks.
    AnalyticsDayCard card([&](const QUuid &id) { return id != deleted; }, [&](const QUuid &id) { opened.append(id); });
    card.setAnalytics(analytics);
    card.resize(520, 400);
    card.show();
    // `isVisibleTo` asks whether the section would show along with the card, so the answer doesn't
    // depend on the window system having mapped the window yet.
    EXPECT_FALSE(card.pickedSection()->isVisibleTo(&card));

    card.grid()->setSelection(day); // as a click on the square does
    ASSERT_TRUE(card.pickedSection()->isVisibleTo(&card));
    EXPECT_EQ(card.pickedCount()->text(), QStringLiteral("9 done"));
    ASSERT_EQ(card.rows().size(), 8);
    EXPECT_TRUE(card.overflowLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.overflowLabel()->text(), QStringLiteral("and 1 more"));
    EXPECT_FALSE(card.dayOffLabel()->isVisibleTo(&card));
    EXPECT_TRUE(card.rows()[0]->timeText().contains(QStringLiteral("3:05")));
    // Completion 0 is the one made by an agent, so the spoken name carries "Claude". The time is
    // taken from the row itself because its exact format belongs to the locale.
    EXPECT_EQ(card.rows()[0]->accessibleName(), QStringLiteral("Task 0, Claude, ") + card.rows()[0]->timeText());

    QTest::mouseClick(card.rows()[2], Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUuid>{completions[2].taskId});
    QTest::mouseClick(card.rows()[1], Qt::LeftButton); // deleted since: nothing happens
    EXPECT_EQ(opened, QList<QUuid>{completions[2].taskId});

    // The screen recomputes as the store moves; the same day keeps its rows, so a press made before that still
    // opens the task on release and the keyboard stays on the row it was on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
    // A `QPointer` turns null when its widget is destroyed, so it can tell a row that was kept
    // from a new one in the same place.
    const QPointer<CompletionRow> third = card.rows()[2];
    third->setFocus();
    QTest::mousePress(third, Qt::LeftButton);
    // The value is equal to the one already shown and arrives between press and release. Had the
    // card rebuilt its rows, the pressed button would be gone, the release would open nothing and
    // the focus would be lost.
    card.setAnalytics(analytics);
    ASSERT_FALSE(third.isNull());
    EXPECT_EQ(card.rows()[2], third.data());
    QTest::mouseRelease(third, Qt::LeftButton);
    EXPECT_EQ(opened, (QList<QUuid>{completions[2].taskId, completions[2].taskId}));
    EXPECT_TRUE(third->hasFocus());
    // A completion that changes is shown anew.
    analytics.byDay[day][2].title = QStringLiteral("Renamed");
    card.setAnalytics(analytics);
    // The pointer is null as soon as `setAnalytics` returns, so the outdated row is really
    // destroyed by then and not merely hidden.
    EXPECT_TRUE(third.isNull());
    EXPECT_EQ(card.rows()[2]->completion().title, QStringLiteral("Renamed"));

    // A new value keeps the pick and looks the day up again.
    analytics.byDay.clear();
    card.setAnalytics(analytics);
    // The pick belongs to the card and not to the value, so it outlives a value without that day.
    // The card then shows the day-off text in place of rows.
    EXPECT_EQ(card.pickedDay(), day);
    EXPECT_EQ(card.pickedCount()->text(), QStringLiteral("Nothing"));
    EXPECT_TRUE(card.dayOffLabel()->isVisibleTo(&card));
    EXPECT_TRUE(card.rows().isEmpty());
    EXPECT_FALSE(card.overflowLabel()->isVisibleTo(&card));

    card.setPickedDay(std::nullopt);
    EXPECT_FALSE(card.pickedSection()->isVisibleTo(&card));
}

TEST_F(AnalyticsTexts, FortnightCardFollowsItsPick)
{
    const QDate day(2025, 3, 5);
    Analytics analytics;
    for (int i = 0; i < 14; ++i) {
        // Bar i lies 13 - i days before the picked day and counts i for the user. The last one is
        // the day itself, with 13 by the user and 3 by agents, hence the 16 in the subtitle.
        analytics.recent.append(Analytics::DayBar{day.addDays(i - 13), i, i == 13 ? 3 : 0});
    }
    AnalyticsFortnightCard card;
    card.setAnalytics(analytics);
    card.resize(360, 240);
    card.show();
    EXPECT_EQ(card.card()->subtitleLabel()->text(), QStringLiteral("Two weeks of finished work, a column a day."));
    card.bars()->setSelection(day);
    EXPECT_EQ(card.card()->subtitleLabel()->text(),
              QStringLiteral("Wed, Mar 5 \u00b7 16 done \u00b7 13 by you, 3 by agents"));
    // The pick survives a value whose bars no longer hold its day, and the subtitle falls back.
    for (Analytics::DayBar &bar : analytics.recent) {
        // Moves the whole fortnight back, so that its last bar ends 20 days before the picked day
        // and the pick matches none.
        bar.date = bar.date.addDays(-20);
    }
    card.setAnalytics(analytics);
    EXPECT_EQ(card.pickedBar(), day);
    EXPECT_EQ(card.card()->subtitleLabel()->text(), QStringLiteral("Two weeks of finished work, a column a day."));
}

TEST_F(AnalyticsTexts, EmptyStateAndBreakdownRows)
{
    AnalyticsEmptyState empty;
    empty.show();
    EXPECT_EQ(empty.headline()->text(), QStringLiteral("Loading\u2026"));
    // The widget has been shown first, since `isVisible` is false for any child of a hidden parent
    // and the check would prove nothing.
    EXPECT_FALSE(empty.explanation()->isVisible());
    empty.setLoading(false);
    EXPECT_EQ(empty.headline()->text(), QStringLiteral("Nothing finished yet"));
    EXPECT_TRUE(empty.explanation()->isVisible());

    Analytics analytics;
    analytics.total = 7;
    analytics.youTotal = 4;
    analytics.agentTotal = 3;
    analytics.contributors = {{QStringLiteral("You"), false, 4, 4.0 / 7}, {QStringLiteral("Claude"), true, 3, 3.0 / 7}};
    analytics.projects = {{QStringLiteral("none"), QStringLiteral("No project"), ProjectColor::gray, 7}};
    AnalyticsContributorsCard contributors;
    contributors.setAnalytics(analytics);
    EXPECT_EQ(contributors.rowCount(), 2);
    EXPECT_EQ(contributors.card()->subtitleLabel()->text(),
              QStringLiteral("43% of everything finished was an agent's."));
    // The totals stay as they were and only the list shrinks, so the row count has to follow the
    // list. Rows left over from the first call would make it three.
    analytics.contributors.removeLast();
    contributors.setAnalytics(analytics); // rows are rebuilt, not added to
    EXPECT_EQ(contributors.rowCount(), 1);
    AnalyticsProjectsCard projects;
    projects.setAnalytics(analytics);
    EXPECT_EQ(projects.rowCount(), 1);
}

// The screen takes the keyboard when it shows; its buttons press with Return and Enter as with Space, and not with
// a modifier held.
TEST_F(AnalyticsTexts, TheScreenTakesTheKeyboardAndItsButtonsPressWithReturn)
{
    int closes = 0;
    QWidget window;
    window.resize(720, 480);
    window.show();
    // Keyboard focus is given only within an active window, so without this wait the focus check
    // on the back button would depend on timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The parent window owns the view and destroys it at the end of the test. `closes` is captured
    // by reference and declared before the window, so it outlives the view that may call back.
    auto *view = new AnalyticsView(
        nullptr, [&closes] { ++closes; }, {}, &window);
    view->resize(window.size());
    view->show();
    EXPECT_TRUE(view->backButton()->hasFocus());

    // The row has no parent and is never shown. `QTest::keyClick` delivers the key straight to the
    // widget, so focus is not needed.
    CompletionRow row(completion(1));
    QSignalSpy rowClicks(&row, &QAbstractButton::clicked);
    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool presses;
    };
    // The keypad's Enter arrives with the keypad modifier set. A check for no modifiers at all
    // would reject it, so that one flag must be let through while Ctrl is refused.
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, true}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Space", Qt::Key_Space, Qt::NoModifier, true},   {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false},
        {"A", Qt::Key_A, Qt::NoModifier, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counters run on through all the cases, so each case compares against the value
        // before its own key.
        const int before = closes;
        const qsizetype rowBefore = rowClicks.size();
        QTest::keyClick(view->backButton(), c.key, c.modifiers);
        QTest::keyClick(&row, c.key, c.modifiers);
        EXPECT_EQ(closes - before, c.presses ? 1 : 0);
        EXPECT_EQ(rowClicks.size() - rowBefore, c.presses ? 1 : 0);
    }
}

} // namespace
} // namespace tandro

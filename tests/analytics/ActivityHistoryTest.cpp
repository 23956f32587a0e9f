// The activity feed's grouping by day, its day titles, the actor icon and the row.

#include "analytics/ActivityHistory.h"
#include "platform/TimeContext.h"
#include "ui/Appearance.h"
#include "ui/Symbols.h"

#include <QAccessible>
#include <QDir>
#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Checks how activities are grouped into local days, how those days are titled, which symbol
// stands for the actor, and how a row reads and draws. The day tests pass zone, clock and locale
// as arguments and touch no shared state. The row test instead sets the process-wide
// `TimeContext`, because the row and its delegate take their time from there, and puts it back at
// the end. Activities come from one helper and are told apart by their ids.
const QTimeZone Berlin("Europe/Berlin");
const QLocale English(QLocale::English, QLocale::UnitedStates);

// Gives each activity a fresh id, so two with the same title and time can still be told apart.
// Actor, source and device keep their defaults, and a test that depends on them sets them itself.
Activity activityAt(const QDateTime &at, const QString &title = QStringLiteral("Buy milk"))
{
    Activity activity;
    activity.id = QUuid::createUuid();
    activity.title = title;
    activity.action = Activity::Action::created;
    activity.createdAt = at;
    return activity;
}

// Reduces a day to its ids in order, so a comparison covers both membership and sequence.
QList<QUuid> ids(const QList<Activity> &activities)
{
    QList<QUuid> result;
    for (const Activity &activity : activities) {
        result.append(activity.id);
    }
    return result;
}

TEST(ActivityDay, GroupsByTheDayOfTheZoneNewestFirst)
{
    EXPECT_TRUE(ActivityDay::group({}, Berlin).isEmpty());

    const Activity late = activityAt(QDateTime(QDate(2025, 3, 4), QTime(23, 59), Berlin));
    const Activity early = activityAt(QDateTime(QDate(2025, 3, 5), QTime(0, 1), Berlin));
    const QDateTime noon(QDate(2025, 3, 5), QTime(12, 0), Berlin);
    const Activity first = activityAt(noon, QStringLiteral("first"));
    const Activity second = activityAt(noon, QStringLiteral("second"));
    // The input is shuffled on purpose: March 4 comes first and the 00:01 entry stands between the
    // two noon ones. The result therefore proves sorting of days and of entries, and a stable
    // order for equal times.
    const QList<ActivityDay> days = ActivityDay::group({late, first, early, second}, Berlin);
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].day, QDateTime(QDate(2025, 3, 5), QTime(0, 0), Berlin));
    EXPECT_EQ(ids(days[0].entries), (QList<QUuid>{first.id, second.id, early.id})) << "equal times keep their order";
    EXPECT_EQ(ids(days[1].entries), QList<QUuid>{late.id});

    // The same instants seen from New York, six hours behind, fall on one day.
    const QList<ActivityDay> west = ActivityDay::group({late, early}, QTimeZone("America/New_York"));
    // 23:59 on March 4 and 00:01 on March 5 in Berlin are 17:59 and 18:01 on March 4 in New York,
    // so the midnight between them vanishes.
    ASSERT_EQ(west.size(), 1);
    // The day is converted to New York before its date is read, so the check doesn't depend on the
    // zone the returned value is expressed in.
    EXPECT_EQ(west[0].day.toTimeZone(QTimeZone("America/New_York")).date(), QDate(2025, 3, 4));
}

TEST(ActivityDay, Titles)
{
    const QDateTime newYearsDay(QDate(2026, 1, 1), QTime(9, 0), Berlin);
    const QDateTime midsummer(QDate(2025, 6, 21), QTime(9, 0), Berlin);
    struct Case
    {
        QDateTime now;
        QDate day;
        const char *expected;
    };
    // New Year's Day puts yesterday in another year, yet the word wins over the date. Two days
    // back the year is written because it differs from the current one. Within the same year the
    // title has the weekday and no year, and the same June date a year earlier swaps these around.
    const Case cases[] = {
        {newYearsDay, QDate(2026, 1, 1), "Today"},          {newYearsDay, QDate(2025, 12, 31), "Yesterday"},
        {newYearsDay, QDate(2025, 12, 30), "Dec 30, 2025"}, {midsummer, QDate(2025, 6, 19), "Thursday, Jun 19"},
        {midsummer, QDate(2024, 6, 19), "Jun 19, 2024"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        const ActivityDay day{c.day.startOfDay(Berlin), {activityAt(c.day.startOfDay(Berlin))}};
        EXPECT_EQ(day.title(c.now, Berlin, English), QString::fromUtf8(c.expected));
    }
}

TEST(ActorIcon, PicksWhoMadeTheChange)
{
    Activity byAgent = activityAt(QDateTime::currentDateTimeUtc());
    byAgent.actor = Activity::Actor::agent;
    byAgent.source = Activity::Source::widget;
    byAgent.agentLabel = QStringLiteral("Claude Code");
    // The agent rule is tested against a widget source, which would otherwise give a symbol. No
    // symbol here means that the caller draws the agent's own mark.
    EXPECT_EQ(ActorIcon::symbol(byAgent), std::nullopt) << "an agent through the widget shows its mark";

    Activity mine = activityAt(QDateTime::currentDateTimeUtc());
    mine.source = Activity::Source::widget;
    mine.device = DeviceKind::iphone;
    // The device is set to an iPhone as well, so this shows that the widget source outranks the
    // device. Once the source is the app, the device decides, and a missing device falls back to
    // the person.
    EXPECT_EQ(ActorIcon::symbol(mine), QStringLiteral("widget.small"));
    mine.source = Activity::Source::app;
    const std::pair<std::optional<DeviceKind>, const char *> devices[] = {{DeviceKind::mac, "macbook"},
                                                                          {DeviceKind::iphone, "iphone"},
                                                                          {DeviceKind::ipad, "ipad"},
                                                                          {std::nullopt, "person"}};
    for (const auto &[device, name] : devices) {
        mine.device = device;
        EXPECT_EQ(ActorIcon::symbol(mine), QString::fromUtf8(name));
        // The names are plain strings, so a symbol renamed or dropped from the set would otherwise
        // only show up as a missing icon.
        EXPECT_TRUE(Symbols::isKnown(QString::fromUtf8(name)));
    }
    EXPECT_TRUE(Symbols::isKnown(QStringLiteral("widget.small")));

    ActorIcon icon(mine, 18);
    EXPECT_EQ(icon.size(), QSize(24, 24));
    // The glyph is smaller than the size asked for and the widget larger: 18 gives a 14.4 symbol
    // inside a 24 by 24 widget.
    EXPECT_DOUBLE_EQ(ActorIcon::symbolSize(18), 14.4);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&icon)->text(QAccessible::Name), activityActorLabel(mine));
}

TEST(ActivityRow, ReadsTheClockAndDrawsInAList)
{
    TimeContext::setLocale(English);
    const QDateTime now = QDateTime(QDate(2025, 3, 5), QTime(12, 0), QTimeZone::utc());
    // Freezing the clock keeps "2 hours ago" exact however long the test takes. The row is built
    // with a time 30 days earlier, so a text based on that argument would come out different.
    TimeContext::setFixedNow(now);
    Activity activity = activityAt(now.addSecs(-2 * 3600));
    activity.actor = Activity::Actor::agent;
    activity.agentLabel = QStringLiteral("Codex");
    activity.source = Activity::Source::agent;

    // The time is relative to the clock, not to when the row was made.
    ActivityRow row(activity, now.addDays(-30));
    EXPECT_EQ(ActivityRowLook::detailLine(activity, TimeContext::now()),
              activityActorLabel(activity) + QStringLiteral(" \u00b7 2 hours ago"));
    EXPECT_TRUE(row.accessibleName().endsWith(QStringLiteral("2 hours ago")));

    // A long sentence takes two lines at most.
    Activity wordy = activityAt(now, QString(QStringLiteral("a very long task title ")).repeated(20));
    EXPECT_GT(ActivityRowLook::height(wordy, 360), ActivityRowLook::height(activity, 360));
    // The title is 23 characters repeated 20 times, 460 in all, which overflows two lines at
    // either width. Equal heights at 360 and 200 thus show the cap at work; without it the
    // narrower row would be taller.
    EXPECT_EQ(ActivityRowLook::height(wordy, 360), ActivityRowLook::height(wordy, 200));

    QStandardItemModel model;
    for (const Activity &each : {activity, wordy, activityAt(now.addDays(-1))}) {
        auto *item = new QStandardItem;
        // The activity is stored under the same role the delegate is constructed with below. The
        // two must agree, or the delegate finds nothing to draw.
        item->setData(QVariant::fromValue(each), Qt::UserRole);
        model.appendRow(item);
    }
    for (const bool dark : {false, true}) {
        QListView list;
        list.setPalette(dark ? darkPalette() : lightPalette());
        list.setModel(&model);
        list.setItemDelegate(new ActivityRowDelegate(Qt::UserRole, &list));
        list.resize(380, 220);
        list.show();
        // Row 1 is the wordy one, so the delegate's size hint has to follow the two-line height.
        // The floor and the one pixel of slack absorb the rounding from a fractional height to
        // whole pixels.
        EXPECT_GE(list.visualRect(model.index(1, 0)).height(), qFloor(ActivityRowLook::height(wordy, 380)) - 1);
        const QString path =
            QDir(QCoreApplication::applicationDirPath())
                .filePath(dark ? QStringLiteral("activity-rows-dark.png") : QStringLiteral("activity-rows-light.png"));
        // The picture lands beside the test executable for a person to look at. Only the saving is
        // checked, not the pixels.
        EXPECT_TRUE(list.grab().save(path));
    }
    // The clock and the locale outlive the test, so both overrides are dropped here for the tests
    // that run later in the same process.
    TimeContext::setFixedNow(QDateTime());
    TimeContext::setLocale(std::nullopt);
}

} // namespace
} // namespace tandro

// The History pane: "Loading…" until the Store's first history load has succeeded, then "Nothing yet" for an empty
// account; days under upper-case headings, newest first; a change added while the pane is open arrives as one
// inserted row at the top of today; signed out no load starts. Pictures in light and dark.
#include "SettingsFixture.h"

#include "settings/HistoryPane.h"
#include "store/StoreTestSeam.h"
#include "ui/TextLabel.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Makes one activity with fresh random ids, so two changes with the same title still count as
// different ones. An agent's change carries a source and a label, a user's change a device
// instead.
Activity change(const QString &title, const QDateTime &at, Activity::Actor actor = Activity::Actor::user)
{
    Activity activity;
    activity.id = QUuid::createUuid();
    activity.userId = QUuid::createUuid();
    activity.entityId = QUuid::createUuid();
    activity.title = title;
    activity.action = Activity::Action::created;
    activity.actor = actor;
    if (actor == Activity::Actor::agent) {
        activity.source = Activity::Source::agent;
        activity.agentLabel = QStringLiteral("Claude Code");
    } else {
        activity.device = DeviceKind::mac;
    }
    activity.createdAt = at;
    return activity;
}

class HistoryPaneTest : public test::SettingsFixture
{
protected:
    // Opens a new window and moves it to History. open() replaces the window of an earlier call,
    // so a pane reference from before must not be used after calling this again.
    HistoryPane &openHistory(ColorScheme scheme = ColorScheme::light)
    {
        open(scheme);
        window->choose(SettingsPane::history);
        auto *history = qobject_cast<HistoryPane *>(window->paneView());
        EXPECT_NE(history, nullptr);
        return *history;
    }
    // Flattens the model into one list, headings included, so a single comparison checks the order
    // of the days, their headings and the rows below them. A heading is told apart first because
    // its text comes from the item itself and not from an activity.
    QStringList lines(const HistoryPane &history) const
    {
        QStringList texts;
        for (const HistoryItem &item : history.model()->items()) {
            texts.append(item.isHeading() ? item.title : item.activity->title);
        }
        return texts;
    }
};

TEST_F(HistoryPaneTest, LoadingThenNothingYetForAnEmptyAccount)
{
    signUp();
    HistoryPane &history = openHistory();
    // Checked straight after the pane is chosen, before the test waits for the store, while the
    // load has not yet succeeded.
    EXPECT_EQ(history.placeholder()->text(), QStringLiteral("Loading…")) << "before the load's answer";
    EXPECT_TRUE(history.placeholder()->isVisibleTo(&history));
    ASSERT_TRUE(test::waitUntil([&] { return controller->store()->hasLoadedHistory(); }, 10s));
    EXPECT_EQ(history.placeholder()->text(), QStringLiteral("Nothing yet"));
    EXPECT_FALSE(history.list()->isVisibleTo(&history));
}

TEST_F(HistoryPaneTest, SignedOutShowsLoadingAndStartsNoLoad)
{
    HistoryPane &history = openHistory();
    EXPECT_FALSE(history.load().isRunning());
    // A load that had already finished would also report that it is not running; the id of 0 tells
    // that none was started.
    EXPECT_EQ(history.load().id(), 0u) << "no load was started";
    EXPECT_EQ(history.placeholder()->text(), QStringLiteral("Loading…"));
}

TEST_F(HistoryPaneTest, DaysNewestFirstAndAChangeArrivesAsOneInsertedRow)
{
    // 18:00 UTC is 10:00 in Los Angeles on this date, so the changes from one minute, two hours
    // and three hours earlier (09:59, 08:00 and 07:00) share the local day, and one day earlier is
    // yesterday.
    const QDateTime now = test::utc("2026-03-04T18:00:00Z");
    const ScopedTimeContext time("America/Los_Angeles", QLocale(QLocale::English, QLocale::UnitedStates), now);
    signUp();
    Store &store = *controller->store();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(test::schemeName(scheme).toStdString());
        HistoryPane &history = openHistory(scheme);
        // Both conditions are needed: in the dark pass the store may still count as loaded from
        // the light pass, and a load still running could put the server's rows over those set
        // below.
        ASSERT_TRUE(test::waitUntil([&] { return store.hasLoadedHistory() && !history.load().isRunning(); }, 10s));
        QAbstractItemModelTester tester(history.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
        // Handed over out of order on purpose: the agent's change from 07:00 comes before the bank
        // call from 08:00, and the expected lines have them the other way round.
        StoreTestSeam(store).setHistory(
            {change(QStringLiteral("Water the plants"), now.addSecs(-60)),
             change(QStringLiteral("Fix the login bug"), now.addSecs(-3 * 3600), Activity::Actor::agent),
             change(QStringLiteral("Call the bank"), now.addSecs(-2 * 3600)),
             change(QStringLiteral("Plan the trip"), now.addDays(-1))});
        EXPECT_EQ(lines(history), (QStringList{"TODAY", "Water the plants", "Call the bank", "Fix the login bug",
                                               "YESTERDAY", "Plan the trip"}));
        EXPECT_FALSE(history.placeholder()->isVisibleTo(&history));
        EXPECT_TRUE(history.list()->isVisibleTo(&history));
        EXPECT_EQ(test::accessibleName(history.list()), QStringLiteral("History"));

        // The spies start after the first rows are in place, so they count what the added change
        // causes and nothing earlier.
        QSignalSpy inserted(history.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(history.model(), &QAbstractItemModel::modelReset);
        QList<Activity> more = store.history();
        more.prepend(change(QStringLiteral("Answer Ada"), now));
        StoreTestSeam(store).setHistory(more);
        // An assertion that ends the test, because front() below needs a recorded signal.
        ASSERT_EQ(inserted.size(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last new row. Both are 1: row 0 is
        // the TODAY heading, which was there already and stays.
        EXPECT_EQ(inserted.front().at(1).toInt(), 1);
        EXPECT_EQ(inserted.front().at(2).toInt(), 1);
        // A reset would give the same lines in the end, but views drop their selection and scroll
        // position on one.
        EXPECT_TRUE(reset.isEmpty());
        EXPECT_EQ(lines(history).mid(0, 3), (QStringList{"TODAY", "Answer Ada", "Water the plants"}));

        // The rows lie inside the list, headings above their rows.
        const QRect first = history.list()->visualRect(history.model()->index(0));
        const QRect second = history.list()->visualRect(history.model()->index(1));
        EXPECT_LE(first.bottom(), second.top());
        EXPECT_TRUE(history.list()->viewport()->rect().contains(second));
        savePicture(QStringLiteral("settings-history-rows-") + test::schemeName(scheme));
    }
}

} // namespace
} // namespace tandro

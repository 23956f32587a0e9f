// Delegating from the palette against the local service in-process: a send now and a scheduled send reach the site
// with the trimmed instructions, a refused send shows the site's sentence, and a Store that goes mid-send is left
// alone.
#include "palette/PaletteFixture.h"
#include "palette/StorePaletteActions.h"

#include "model/Activity.h"
#include "model/BackendDates.h"
#include "model/Reminder.h"
#include "model/delegation/RouteDraft.h"
#include "platform/SiteLinks.h"
#include "platform/Text.h"
#include "store/StoreTestSeam.h"
#include "workspace/TwoDevices.h"

#include <QJsonArray>
#include <QPointer>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using Kind = PaletteMode::Kind;

// Runs palette rows, and the action object behind them, against a Store that talks to a local
// backend, then checks the result in that Store and in the tables. SetUp leaves one route and one
// task under the cursor, and the tests rely on both. Sends are started without being awaited, so
// each outcome is polled for up to ten seconds. Server rows are read through the second device's
// client, which keeps them independent of what the panel holds locally.
class PaletteSends : public test::TwoDevices
{
protected:
    // The order matters: the Store has to be attached before it can be pointed at the local
    // service, the listener has to exist before a route names it, and the task has to be listed
    // before it can be selected.
    void SetUp() override
    {
        controller->attachStore(userId);
        panel = controller->store();
        StoreTestSeam(*panel).setAgentAPIURL(SiteLinks::appendingPath(backend->url(), QStringLiteral("api/agent")));
        test::run(panel->refresh(true), 10s);

        // One id ties the listener row to the route draft below. The row is inserted through the
        // client directly, with a last-seen time of now.
        const QUuid macId = QUuid::createUuid();
        test::run(panelClient->from(QStringLiteral("delegate_listeners"))
                      .insert(QJsonArray{QJsonObject{
                          {QStringLiteral("id"), uuidTextLower(macId)},
                          {QStringLiteral("user_id"), uuidTextLower(userId)},
                          {QStringLiteral("name"), QStringLiteral("Studio")},
                          {QStringLiteral("enabled"), true},
                          {QStringLiteral("health"), QJsonObject()},
                          {QStringLiteral("last_seen_at"), formatBackendTimestamp(QDateTime::currentDateTimeUtc())}}})
                      .execute(CancelToken()));
        RouteDraft draft;
        draft.name = QStringLiteral("Claude on the Studio");
        draft.kind = Webhook::Kind::mac;
        draft.listenerId = macId;
        route = test::run(panel->createWebhook(draft), 10s);
        // The first test depends on this count: with a single route the palette skips the route
        // list.
        ASSERT_EQ(panel->webhooks().size(), 1);

        task.id = QUuid::createUuid();
        task.userId = userId;
        task.title = QStringLiteral("Write the release notes");
        task.status = TaskStatus::todo;
        task.createdBy = QStringLiteral("user");
        task.createdAt = TimeContext::now();
        task.updatedAt = task.createdAt;
        panel->insertTask(task, {}, Activity::Action::created);
        // The insert has to finish before a test sends the task, or the server could be asked
        // about a task it does not have yet.
        ASSERT_TRUE(test::waitUntil([this] { return panel->isIdle(); }, 10s));
        controller->setFilter(TaskFilter::all());
        controller->selectRow(task.id.toString(QUuid::WithoutBraces).toUpper());
        ASSERT_EQ(controller->selectedTask()->id, task.id);
    }

    // Runs the visible row titled `title` of the mode for the query, closing the palette after a row that closes.
    bool choose(const PaletteMode &mode, const QString &title, const QString &query = QString())
    {
        // The mode is set before the row runs, so a row that leads on can replace it with the next
        // step, while a closing row leaves it empty.
        controller->setPalette(mode);
        const QList<PaletteItem> items = PaletteLists(*panel, *controller, actions).items(mode, query);
        return test::runRowTitled(items, title, [this] { controller->setPalette(std::nullopt); });
    }

    QJsonArray serverRows(const QString &table)
    {
        return test::run(otherClient->from(table).select().execute(CancelToken()), 10s).rows();
    }

    // Borrowed from the controller. It dangles once the controller lets the Store go, as the last
    // test does.
    Store *panel = nullptr;
    Webhook route;
    TaskItem task;
    // Built together with the fixture, before SetUp attaches a Store, so the base class must
    // already have made the controller and the Store has to be looked up at the time of each
    // action.
    StorePaletteActions actions{*controller, [] {}, [] {}};
};

TEST_F(PaletteSends, ASendNowGoesWithTheTrimmedInstructionsAndNoTime)
{
    ASSERT_TRUE(choose(PaletteMode::of(Kind::actions), QStringLiteral("Delegate to AI")));
    ASSERT_EQ(controller->palette(), PaletteMode::delegateMessage(route.id)) << "the only route: no route list";

    // The query has spaces before it and a space and a newline after it, yet both the row's title
    // and the prompt carry just the two words.
    ASSERT_TRUE(choose(PaletteMode::delegateMessage(route.id), QStringLiteral("Send \u201CShip it\u201D"),
                       QStringLiteral("  Ship it \n")));
    EXPECT_EQ(controller->palette(), std::nullopt) << "closed before the answer";

    ASSERT_TRUE(test::waitUntil([this] { return panel->delegation(*panel->task(task.id)).has_value(); }, 10s));
    EXPECT_EQ(panel->delegation(*panel->task(task.id))->webhookId, route.id);
    const QJsonArray dispatches = serverRows(QStringLiteral("delegate_dispatches"));
    ASSERT_EQ(dispatches.size(), 1);
    // The blank lines on both sides pin the instructions as a paragraph of their own, so
    // whitespace left over from the query would fail the match.
    EXPECT_TRUE(dispatches[0][QLatin1StringView("prompt")].toString().contains(u"\n\nInstructions: Ship it\n\n"))
        << qPrintable(dispatches[0][QLatin1StringView("prompt")].toString());
    EXPECT_TRUE(serverRows(QStringLiteral("scheduled_delegations")).isEmpty()) << "no send time went with it";
    EXPECT_EQ(panel->errorMessage(), std::nullopt);

    // Blank instructions go as none: the follow-up is titled after the route.
    ASSERT_TRUE(choose(PaletteMode::delegateMessage(route.id), QStringLiteral("Follow up with Claude on the Studio"),
                       QStringLiteral("   ")));
    // The Store already shows a delegation from the first send, so the second one is recognised by
    // the server's row count going from 1 to 2.
    ASSERT_TRUE(test::waitUntil([this] { return serverRows(QStringLiteral("delegate_dispatches")).size() == 2; }, 10s));
    // Counted over both prompts because the select asks for no order: 1 from the first send plus 0
    // from the follow-up.
    qsizetype instructed = 0;
    for (const QJsonValue dispatch : serverRows(QStringLiteral("delegate_dispatches"))) {
        instructed += dispatch[QLatin1StringView("prompt")].toString().count(QStringLiteral("Instructions:"));
    }
    EXPECT_EQ(instructed, 1) << "the follow-up went without instructions";
}

TEST_F(PaletteSends, AScheduledSendCarriesItsTimeAndIsReloaded)
{
    // Taken from the same presets the palette lists, so the expected time need not be worked out
    // here.
    QDateTime tomorrowMorning;
    for (const ReminderPreset &preset : reminderPresets(TimeContext::now())) {
        if (preset.title == u"Tomorrow morning") {
            tomorrowMorning = preset.date;
        }
    }
    ASSERT_TRUE(choose(PaletteMode::of(Kind::actions), QStringLiteral("Schedule delegate")));
    ASSERT_TRUE(choose(PaletteMode::of(Kind::scheduleDelegate), QStringLiteral("Tomorrow morning")));
    // With one route, choosing the time leads straight to the instructions, and the mode carries
    // the time along.
    const PaletteMode instructions = PaletteMode::delegateMessage(route.id, tomorrowMorning);
    ASSERT_EQ(controller->palette(), instructions);

    ASSERT_TRUE(
        choose(instructions, QStringLiteral("Schedule \u201CTidy up first\u201D"), QStringLiteral(" Tidy up first ")));

    ASSERT_TRUE(test::waitUntil([this] { return !panel->scheduledDelegations().isEmpty(); }, 10s))
        << "the scheduled sends are read again";
    const ScheduledDelegation scheduled = panel->scheduledDelegations().first();
    EXPECT_EQ(scheduled.taskId, task.id);
    EXPECT_EQ(scheduled.webhookId, route.id);
    // The time has been to the server and back and must still be the same instant.
    EXPECT_EQ(scheduled.sendAt, tomorrowMorning);
    EXPECT_EQ(scheduled.message, QStringLiteral("Tidy up first"));
    EXPECT_TRUE(serverRows(QStringLiteral("delegate_dispatches")).isEmpty()) << "nothing went out yet";
    EXPECT_EQ(panel->errorMessage(), std::nullopt);
}

TEST_F(PaletteSends, ARefusedSendShowsTheSitesSentence)
{
    // Another device deleted the route; this one still lists it.
    test::run(otherClient->from(QStringLiteral("webhooks"))
                  .remove()
                  .eq(QStringLiteral("id"), route.id)
                  .execute(CancelToken()),
              10s);
    // The actions are called directly with the fixture's own copy of the route, which still holds
    // the deleted id.
    actions.sendNow(task, route, QStringLiteral("Ship it"));
    ASSERT_TRUE(test::waitUntil([this] { return panel->errorMessage().has_value(); }, 10s));
    EXPECT_EQ(panel->errorMessage(), QStringLiteral("There's no such route."));

    // Cleared so that the next wait can end only on the second refusal, not on the message left by
    // the first.
    panel->setErrorMessage(std::nullopt);
    actions.scheduleSend(task, route, std::nullopt, TimeContext::now().addSecs(3600));
    ASSERT_TRUE(test::waitUntil([this] { return panel->errorMessage().has_value(); }, 10s));
    EXPECT_EQ(panel->errorMessage(), QStringLiteral("There's no such route."));
    // Neither refused call may leave a scheduled send or a delegation behind.
    EXPECT_TRUE(panel->scheduledDelegations().isEmpty());
    EXPECT_FALSE(panel->delegation(*panel->task(task.id)).has_value());
}

TEST_F(PaletteSends, AStoreClosedMidSendIsLeftAlone)
{
    // Both calls are started and the Store is closed without waiting in between, so the answers
    // come to a closed Store.
    actions.sendNow(task, route, QStringLiteral("Ship it"));
    actions.scheduleSend(task, route, std::nullopt, TimeContext::now().addSecs(3600));
    // Becomes null when the Store is destroyed, which the raw pointer could not show.
    const QPointer<Store> closing = panel;
    panel->close();
    ASSERT_TRUE(test::waitUntil([this] { return panel->isIdle(); }, 10s));
    // Late answers get their turn before the checks, so an error or a delegation they wrote would
    // be seen. The Store is closed but still exists, so it can be read.
    test::drainEvents();
    EXPECT_EQ(panel->errorMessage(), std::nullopt);
    EXPECT_FALSE(panel->delegation(*panel->task(task.id)).has_value());

    // Then let go, as signing out does: whatever is still out finds no Store.
    controller->attachStore(std::nullopt);
    test::drainEvents();
    EXPECT_EQ(closing, nullptr);
}

} // namespace
} // namespace tandro

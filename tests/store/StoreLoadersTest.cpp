// The loaders against the local service: which failures reach the user, the runs' shorter column lists for an
// older schema only, default notification rules written at most once, and notifications read on this device.
#include "StoreServiceFixture.h"

#include "platform/Text.h"
#include "store/StoreTestSeam.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::ProxiedRequest;
using test::ServiceProxy;
using test::uid;
using test::utc;

// Builds a whole HTTP response as the proxy sends it. The length counts the encoded bytes, and the
// blank line ends the headers. `QJsonDocument` takes arrays and objects through separate
// constructors, and a value that is neither is sent as an empty object.
QByteArray jsonAnswer(const QJsonValue &body)
{
    const QByteArray bytes = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(bytes.size()) +
           "\r\n\r\n" + bytes;
}

class StoreLoaders : public test::StoreServiceFixture
{
protected:
    // Makes the Store on the system clock and loads nothing, so each test decides which loader
    // runs first and what it is answered.
    void SetUp() override { store = makeServiceStore(signedInClient(SteadyClock::system())); }

    // Answers every read of `table` with `answer`; everything else reaches the service.
    void answerReadsOf(const QString &table, QByteArray answer)
    {
        // The table and answer are captured by value, because the rule is used after this method
        // has returned.
        proxy->setRule([table, answer](const ProxiedRequest &request) {
            // Only GETs are answered here, so a POST to the same table still reaches the service
            // and can be counted.
            if (request.method == "GET" && request.table() == table) {
                return ServiceProxy::Action::answer(answer);
            }
            return ServiceProxy::Action::forward();
        });
    }
};

TEST_F(StoreLoaders, FailuresReachTheUserOnlyWhereTheyMatter)
{
    struct Case
    {
        const char *table;
        // A pointer to the loader, so that one loop can run them all. Each loader must therefore
        // be callable with just a `CancelToken`.
        QCoro::Task<> (Store::*load)(CancelToken);
        // Listeners and scheduled delegations fail without a message, while a failure of the other
        // five is shown.
        bool reports;
    };
    const Case cases[] = {
        {"agent_keys", &Store::loadAgentKeys, true},
        {"webhooks", &Store::loadWebhooks, true},
        {"delegate_listeners", &Store::loadListeners, false},
        {"scheduled_delegations", &Store::loadScheduledDelegations, false},
        {"delegate_dispatches", &Store::loadRuns, true},
        {"notification_rules", &Store::loadNotificationRules, true},
        {"notifications", &Store::loadNotifications, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        // Clears the message of the case before, which would otherwise pass for a report by a
        // loader that stays silent.
        store->setErrorMessage(std::nullopt);
        answerReadsOf(c.table, test::restRefusal(503, QString(), "The database is restarting."));
        test::run(((*store).*c.load)(CancelToken()));
        EXPECT_EQ(store->errorMessage().has_value(), c.reports);
    }

    // Notifications and rules report only until they loaded once.
    proxy->setRule({});
    // With the rule gone both loads succeed for the first time. The failures in the loop did not
    // count as loading, so up to here both loaders still reported.
    test::run(store->loadNotifications(CancelToken()));
    test::run(store->loadNotificationRules(CancelToken()));
    store->setErrorMessage(std::nullopt);
    answerReadsOf("notifications", test::restRefusal(503, QString(), "The database is restarting."));
    test::run(store->loadNotifications(CancelToken()));
    answerReadsOf("notification_rules", test::restRefusal(503, QString(), "The database is restarting."));
    test::run(store->loadNotificationRules(CancelToken()));
    // One check covers both failed loads, since either of them would have left a message.
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    // A failed reload does not take back the fact that the list was loaded before.
    EXPECT_TRUE(store->hasLoadedNotifications());
    EXPECT_TRUE(store->hasLoadedNotificationRules());
}

TEST_F(StoreLoaders, RunsFallBackToShorterColumnListsOnlyForAMissingColumn)
{
    proxy->setRule([](const ProxiedRequest &request) {
        // Refuses each query that names this column. The full list and the second one both do, so
        // the loader has to go down to the third, which the service answers.
        if (request.table() == "delegate_dispatches" && request.query().contains("cancel_requested_at")) {
            return ServiceProxy::Action::answer(
                test::restRefusal(400, "42703", "column delegate_dispatches.cancel_requested_at does not exist"));
        }
        return ServiceProxy::Action::forward();
    });
    test::run(store->loadRuns());
    const QList<ProxiedRequest> reads = requestsTo("GET", "delegate_dispatches");
    ASSERT_EQ(reads.size(), 3) << "full list, without the two newest columns, then the twenty base ones";
    // `waiting_on` is in the first list only and `cancel_requested_at` in the first two, so these
    // checks show the order in which the lists are tried.
    EXPECT_TRUE(reads.at(0).query().contains("waiting_on"));
    EXPECT_FALSE(reads.at(1).query().contains("waiting_on"));
    EXPECT_FALSE(reads.at(2).query().contains("cancel_requested_at"));
    EXPECT_EQ(store->errorMessage(), std::nullopt);

    // A failure of another kind keeps the full list and is shown.
    proxy->clearRequests();
    answerReadsOf("delegate_dispatches", test::restRefusal(504, QString(), "The server didn't answer in time."));
    test::run(store->loadRuns());
    // One read means that no shorter list was tried. A timeout says nothing about the columns, and
    // falling back would lose some for no reason.
    EXPECT_EQ(requestsTo("GET", "delegate_dispatches").size(), 1);
    EXPECT_TRUE(store->errorMessage().has_value());
}

TEST_F(StoreLoaders, DefaultNotificationRulesAreWrittenAtMostOncePerStore)
{
    test::run(store->loadNotificationRules());
    EXPECT_EQ(store->notificationRules().size(), 3) << "a user without rules gets the three defaults";
    // The user starts with no rules, so the loader writes the defaults, in a single request for
    // all three.
    EXPECT_EQ(proxy->count("POST", "notification_rules"), 1);

    // A server that takes the rules but never reads any back is not written to again and again.
    std::unique_ptr<Store> other = makeServiceStore(signedInClient(SteadyClock::system()));
    // The rules written above are in the service by now, but this answer hides them, so each read
    // looks like that of a user without rules.
    answerReadsOf("notification_rules", jsonAnswer(QJsonArray()));
    proxy->clearRequests();
    test::run(other->loadNotificationRules());
    // The second load finds no rules either, yet must not post again.
    test::run(other->loadNotificationRules());
    EXPECT_EQ(proxy->count("POST", "notification_rules"), 1);
    // An empty answer still counts as loaded.
    EXPECT_TRUE(other->hasLoadedNotificationRules());
}

TEST_F(StoreLoaders, ANotificationReadHereStaysReadUntilTheServerRecordsIt)
{
    const auto notification = [this](int n, std::optional<QDateTime> readAt) {
        AppNotification row;
        row.id = uid(6, n);
        row.userId = userId;
        row.event = "task.completed";
        row.title = "Done";
        row.entityId = uid(1, n);
        row.readAt = readAt;
        // A higher number is an older row, so notification 1 comes before notification 2 and the
        // positions checked below are fixed.
        row.createdAt = utc("2025-03-01T10:00:00Z").addSecs(-n);
        return row;
    };
    const QDateTime readHere = utc("2025-03-02T08:00:00Z");
    const QDateTime readOnServer = utc("2025-03-02T09:00:00Z");
    // Both were read here at 08:00, before the service's own time of 09:00 for the second, so the
    // two sources can be told apart.
    StoreTestSeam(*store).setLocalReads({{uid(6, 1), readHere}, {uid(6, 2), readHere}});
    // The service still has notification 1 as unread and already has notification 2 as read.
    answerReadsOf("notifications", jsonAnswer(QJsonArray{notification(1, std::nullopt).toJson(),
                                                         notification(2, readOnServer).toJson()}));
    test::run(store->loadNotifications());
    ASSERT_EQ(store->notifications().size(), 2);
    // The time kept on this device fills in for the missing one, so the row does not turn unread
    // again on a reload.
    EXPECT_EQ(store->notifications().at(0).readAt, readHere);
    // Once the service has a time of its own, that one is used and not the local 08:00.
    EXPECT_EQ(store->notifications().at(1).readAt, readOnServer);
    // The entry for notification 2 is dropped because the service has recorded it. The one for
    // notification 1 must stay, or the next load would show it as unread.
    EXPECT_EQ(store->localReads().keys(), (QList<QUuid>{uid(6, 1)}));
}

} // namespace
} // namespace tandro

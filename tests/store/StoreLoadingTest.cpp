// The Store's load and refresh against the local service: the first load, coalesced and forced refreshes, the
// retry and the load-failed state, cancellation during the retry's wait, metadata with pending and deleted rows,
// and the delayed refresh.
#include "StoreServiceFixture.h"

#include "platform/Text.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::idsOf;
using test::Pending;
using test::ServiceProxy;
using test::taskId;
using test::waitUntil;

class StoreLoading : public test::StoreServiceFixture
{
protected:
    // The requests one refresh sends to the three metadata tables and the two synced ones.
    int refreshRequests() const
    {
        return proxy->count("GET", "projects") + proxy->count("GET", "custom_filters") +
               proxy->count("GET", "user_settings") + proxy->count("GET", "tasks") +
               proxy->count("GET", "task_attachments");
    }
};

TEST_F(StoreLoading, FirstLoadFillsTheStoreAndWritesItsSnapshot)
{
    BackendClient &writer = signedInClient();
    insertTasks(writer, {serviceTask(1), serviceTask(2), serviceTask(3)});
    QJsonObject project{{"id", uuidText(test::uid(2, 1))},
                        {"user_id", uuidText(userId)},
                        {"name", "Home"},
                        {"color", "blue"},
                        {"position", 1},
                        {"created_at", "2025-01-01T00:00:00.000Z"},
                        {"updated_at", "2025-01-01T00:00:00.000Z"}};
    insertRows(writer, "projects", QJsonArray{project});
    insertRows(writer, "task_attachments", QJsonArray{serviceAttachment(1, 2).toJson()});

    std::unique_ptr<Store> store = makeServiceStore(signedInClient());
    test::run(store->refresh(true));

    EXPECT_TRUE(store->hasLoaded());
    EXPECT_EQ(store->loadError(), std::nullopt);
    EXPECT_EQ(idsOf(store->tasks()), (QList<QUuid>{taskId(1), taskId(2), taskId(3)}));
    ASSERT_EQ(store->projects().size(), 1);
    EXPECT_EQ(store->projects().first().name, "Home");
    EXPECT_EQ(store->attachments().size(), 1);
    EXPECT_TRUE(store->sync().tasksThrough.has_value());
    EXPECT_TRUE(store->sync().attachmentsThrough.has_value());
    EXPECT_TRUE(store->sync().verifiedAt.has_value());
    EXPECT_TRUE(flushWrites(*store)) << "a successful refresh schedules the snapshot write";
}

TEST_F(StoreLoading, UnforcedCallersJoinTheRunningRefreshAndAForcedOneSendsItsOwn)
{
    std::unique_ptr<Store> store = makeServiceStore(signedInClient());
    test::run(store->refresh(true));
    proxy->clearRequests();
    test::run(store->refresh(true));
    const int forcedAlone = refreshRequests();
    proxy->clearRequests();
    test::run(store->refresh(false));
    const int unforcedAlone = refreshRequests();
    ASSERT_GT(unforcedAlone, 0);
    proxy->clearRequests();

    const auto refreshThenNote = [](Store *target, QList<int> *order, int n) -> QCoro::Task<> {
        co_await target->refresh(false);
        order->append(n);
    };
    Pending<void> running(store->refresh(false));
    QList<int> resumed;
    std::vector<std::unique_ptr<Pending<void>>> joiners;
    for (int i = 0; i < 3; ++i) {
        joiners.push_back(std::make_unique<Pending<void>>(refreshThenNote(store.get(), &resumed, i)));
    }
    EXPECT_TRUE(resumed.isEmpty()) << "nobody returns before the running refresh ends";
    running.get();
    for (const auto &joiner : joiners) {
        joiner->get();
    }
    EXPECT_EQ(refreshRequests(), unforcedAlone) << "the joiners sent nothing of their own";
    EXPECT_EQ(resumed, (QList<int>{0, 1, 2})) << "waiters resume in the order they came";

    proxy->clearRequests();
    Pending<void> first(store->refresh(false));
    Pending<void> forced(store->refresh(true));
    first.get();
    forced.get();
    EXPECT_EQ(refreshRequests(), unforcedAlone + forcedAlone) << "a forced refresh sends a complete set of its own";
}

} // namespace
} // namespace tandro

// Reading rows again by id against the local service: chunks of 100 in order, a missing id as a delete, rows with
// a write in flight left alone, a failed chunk turned into a refresh, and the refetch a burst of undecodable
// realtime changes starts.
#include "StoreServiceFixture.h"

#include "platform/Text.h"
#include "store/StoreTestSeam.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::idsOf;
using test::ProxiedRequest;
using test::ServiceProxy;
using test::taskId;
using test::uid;

// No feed is started here: the tests call `refetch` themselves or queue changes by hand, so the
// requests the proxy records come from the Store's own reads and the writer alone.
class StoreRefetch : public test::StoreServiceFixture
{
protected:
    void SetUp() override { openStoreAndWriter(); }

    // Tells reads by id from the reads of a refresh on the same table. The comparison works on
    // plain text because `query()` has already undone the percent encoding.
    QList<ProxiedRequest> idBatches(const QString &table) const
    {
        return requestsTo("GET", table, [](const QString &query) { return query.contains("id=in.("); });
    }
    // Takes a request that `idBatches` returned; without the marker the position would be
    // meaningless. The 7 is the length of `id=in.(`, so `select=*&id=in.(a,b)` gives the list a,
    // b.
    static QStringList idsIn(const ProxiedRequest &batch)
    {
        const QString query = batch.query();
        const qsizetype start = query.indexOf("id=in.(") + 7;
        return query.mid(start, query.indexOf(')', start) - start).split(',');
    }
};

TEST_F(StoreRefetch, TwoHundredFiftyIdsGoInThreeRequestsInTheirOrder)
{
    QList<QUuid> ids = insertNumberedTasks(250);
    // Reversed, so that the order given differs from the order of the ids: task 250 must come
    // first and task 1 last, which sorting on the way would break.
    std::reverse(ids.begin(), ids.end());
    proxy->clearRequests();

    test::run(store->refetch(ids, {}));
    const QList<ProxiedRequest> batches = idBatches("tasks");
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(idsIn(batches.at(0)).size(), 100);
    EXPECT_EQ(idsIn(batches.at(1)).size(), 100);
    EXPECT_EQ(idsIn(batches.at(2)).size(), 50);
    EXPECT_EQ(idsIn(batches.at(0)).first(), uuidText(taskId(250)));
    EXPECT_EQ(idsIn(batches.at(2)).last(), uuidText(taskId(1)));
    // The second list holds attachment ids; it is empty, so that table is not asked at all.
    EXPECT_TRUE(idBatches("task_attachments").isEmpty());
    EXPECT_EQ(store->tasks().size(), 250);
}

TEST_F(StoreRefetch, AnIdTheServerNoLongerHasIsRemovedUnlessAWriteIsInFlight)
{
    insertTasks(*writer, {serviceTask(1), serviceTask(2), serviceTask(3)});
    insertRows(*writer, "task_attachments",
               QJsonArray{serviceAttachment(1, 2).toJson(), serviceAttachment(2, 2).toJson()});
    // Fills the Store with all three tasks and both attachments. The flush after it settles the
    // snapshot, so that later cache writes belong to the refetch.
    test::run(store->refresh(true));
    ASSERT_TRUE(flushWrites(*store));
    deleteRow(*writer, "tasks", taskId(2));
    deleteRow(*writer, "tasks", taskId(3));
    // Pretends that one write of task 3 is still under way. The server's missing row then says
    // nothing final, and the local one has to stay.
    StoreTestSeam(*store).setPendingTasks({{taskId(3), 1}});
    const qint64 attachmentRevision = store->attachmentRevision();
    QSignalSpy cacheWrites(store.get(), &Store::cacheTaskChanged);

    // Task 2 is gone and removed here, task 3 is gone but protected, task 1 is still there. That
    // leaves 1 and 3.
    test::run(store->refetch({taskId(2), taskId(3), taskId(1)}, {}));
    EXPECT_EQ(idsOf(store->tasks()), (QList<QUuid>{taskId(1), taskId(3)}));
    EXPECT_TRUE(store->attachments().isEmpty()) << "the removed task's attachments go with it";
    // Two attachments go in one step, so the revision rises by one and not by two.
    EXPECT_EQ(store->attachmentRevision(), attachmentRevision + 1);
    EXPECT_EQ(cacheWrites.count(), 1);

    cacheWrites.clear();
    test::run(store->refetch({taskId(1)}, {}));
    EXPECT_EQ(cacheWrites.count(), 0) << "an answer equal to the local row writes nothing";
}

TEST_F(StoreRefetch, AFailedChunkAppliesNothingAndSchedulesARefresh)
{
    const QList<QUuid> ids = insertNumberedTasks(250);
    int batches = 0;
    proxy->setRule([&batches](const ProxiedRequest &request) {
        // `++batches` is reached only by requests that read tasks by id, so the second chunk is
        // refused and nothing else. The full refresh later reads without an id list and passes.
        if (request.table() == "tasks" && request.query().contains("id=in.(") && ++batches == 2) {
            return ServiceProxy::Action::answer(test::restRefusal(503, QString(), "The database is restarting."));
        }
        return ServiceProxy::Action::forward();
    });
    proxy->clearRequests();

    // The attachment id is there to show that a failed task chunk also stops the attachment part.
    test::run(store->refetch(ids, {uid(3, 1)}));
    EXPECT_EQ(idBatches("tasks").size(), 2) << "no third request";
    EXPECT_TRUE(idBatches("task_attachments").isEmpty()) << "no attachment request";
    EXPECT_TRUE(store->tasks().isEmpty()) << "the first chunk's rows are dropped";
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    // The scheduled refresh counts as running during its 300 ms delay, so it can be checked before
    // any request goes out.
    ASSERT_TRUE(store->refreshTask().isRunning());
    advance(299ms);
    EXPECT_EQ(proxy->count("GET", "projects"), 0);
    advance(1ms);
    ASSERT_TRUE(test::waitUntil([this] { return !store->refreshTask().isRunning(); }));
    EXPECT_EQ(proxy->count("GET", "projects"), 1) << "a full refresh 0.3 s later";
    EXPECT_EQ(store->tasks().size(), 250);
}

TEST_F(StoreRefetch, ABurstOfOnlyUndecodableChangesStartsOneRefetchOfThoseIds)
{
    insertTasks(*writer, {serviceTask(1), serviceTask(2)});
    // Such an event carries an id and no row. The Store has not been refreshed and starts empty,
    // so the two tasks can only come from the refetch.
    store->enqueueIncoming(RowEvent<TaskItem>::refetch(taskId(1)));
    store->enqueueIncoming(RowEvent<TaskItem>::refetch(taskId(2)));
    proxy->clearRequests();
    advance(100ms);
    ASSERT_TRUE(test::waitUntil([this] { return store->tasks().size() == 2; }));
    ASSERT_EQ(idBatches("tasks").size(), 1);
    EXPECT_EQ(idsIn(idBatches("tasks").first()), (QStringList{uuidText(taskId(1)), uuidText(taskId(2))}));
}

TEST_F(StoreRefetch, NoIdsNoRequest)
{
    proxy->clearRequests();
    test::run(store->refetch({}, {}));
    EXPECT_TRUE(proxy->requests().isEmpty());
}

} // namespace
} // namespace tandro

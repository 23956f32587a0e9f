// The incremental sync against the local service: pages of changed rows, the cost of an unchanged account, remote
// deletions found by the row count, rows with a local write in flight, the fallback for attachments without update
// stamps, and watermarks without the server's clock.
#include "StoreServiceFixture.h"

#include "model/BackendDates.h"
#include "platform/Text.h"
#include "store/StoreTestSeam.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::idsOf;
using test::ProxiedRequest;
using test::ServiceProxy;
using test::taskId;

// The store under test syncs through the proxy, while `writer` changes the server's rows directly
// and so plays another device. The predicates tell the kinds of read apart by query text alone.
class StoreSync : public test::StoreServiceFixture
{
protected:
    void SetUp() override { openStoreAndWriter(); }

    static bool isStampRead(const QString &query) { return query.contains("select=id,updated_at"); }
    static bool isIdBatch(const QString &query) { return query.contains("id=in.("); }
    // The bound is inclusive, so a row stamped exactly at the watermark is asked for again rather
    // than lost.
    static bool isChangedRead(const QString &query) { return query.contains("updated_at=gte."); }
};

TEST_F(StoreSync, TwentyFiveHundredChangedRowsArriveInThreePagesById)
{
    // Loading the empty account first leaves a watermark, so the 2500 rows inserted next arrive as
    // changes and not as a first load.
    test::run(store->refresh(true));
    insertNumberedTasks(2500);
    proxy->clearRequests();

    test::run(store->refresh(false));

    EXPECT_EQ(store->tasks().size(), 2500);
    const QList<ProxiedRequest> pages = requestsTo("GET", "tasks", isChangedRead);
    // Pages hold 1000 rows: 1000, 1000 and 500, and the short third page ends the reading without
    // a fourth request. The assertion also protects the `at(0)` to `at(2)` calls below.
    ASSERT_EQ(pages.size(), 3);
    const QJsonArray server = serverRows(*writer, "tasks");
    // Index 999 is the last row of page one only because `serverRows` lists by id. The cursor
    // carries ids in upper case, hence the conversion before comparing.
    const QString lastOfFirst = server.at(999).toObject().value("id").toString().toUpper();
    const QString lastOfSecond = server.at(1999).toObject().value("id").toString().toUpper();
    EXPECT_FALSE(pages.at(0).query().contains("id=gt."));
    EXPECT_TRUE(pages.at(1).query().contains("id=gt." + lastOfFirst)) << pages.at(1).query().toStdString();
    EXPECT_TRUE(pages.at(2).query().contains("id=gt." + lastOfSecond)) << pages.at(2).query().toStdString();
    EXPECT_TRUE(requestsTo("GET", "tasks", isStampRead).isEmpty()) << "the counts agree: no stamp comparison";
}

TEST_F(StoreSync, AnUnchangedAccountCostsAnEmptyReadAndACountPerTableAndAForcedOneStampRead)
{
    insertNumberedTasks(10);
    test::run(store->refresh(true));
    const SyncState loaded = store->sync();
    proxy->clearRequests();

    test::run(store->refresh(false));
    // No predicate is given here, so a count of one also rules out a stamp read or an id batch
    // beside the changed read.
    EXPECT_EQ(requestsTo("GET", "tasks").size(), 1);
    EXPECT_EQ(requestsTo("HEAD", "tasks").size(), 1);
    EXPECT_EQ(requestsTo("GET", "task_attachments").size(), 1);
    EXPECT_EQ(requestsTo("HEAD", "task_attachments").size(), 1);
    // Agreeing counts do not amount to a verification: the time moves on only when stamps were
    // compared, so an unforced refresh leaves it as it was.
    EXPECT_EQ(store->sync().verifiedAt, loaded.verifiedAt);

    proxy->clearRequests();
    test::run(store->refresh(true));
    EXPECT_EQ(requestsTo("GET", "tasks", isStampRead).size(), 1) << "a forced refresh always compares stamps, once";
    EXPECT_TRUE(requestsTo("GET", "tasks", isIdBatch).isEmpty()) << "and fetches nothing when they all agree";
    EXPECT_EQ(store->tasks().size(), 10);
}

TEST_F(StoreSync, ACountMismatchFindsATaskDeletedWhileTheFeedWasAway)
{
    insertTasks(*writer, {serviceTask(1), serviceTask(2), serviceTask(3)});
    test::run(store->refresh(true));
    // A deleted row has no stamp left for the changed read to find. The server now counts 2 rows
    // against 3 here, and that difference is the one sign of the deletion.
    deleteRow(*writer, "tasks", taskId(2));

    test::run(store->refresh(false));
    EXPECT_EQ(idsOf(store->tasks()), (QList<QUuid>{taskId(1), taskId(3)}));
}

TEST_F(StoreSync, ATaskWithAWriteInFlightIsNeitherFetchedNorDeleted)
{
    insertTasks(*writer, {serviceTask(1), serviceTask(2)});
    test::run(store->refresh(true));
    // Task 9 is an insert of this device still on its way; task 2 has a local edit on its way.
    TaskItem edited = store->task(taskId(2)).value();
    edited.title = "Edited here";
    QList<TaskItem> local = store->tasks();
    local[1] = edited;
    local.append(serviceTask(9));
    StoreTestSeam(*store).setTasks(local);
    // The marks are set directly, with no write behind them that could finish and release them
    // during the refresh.
    StoreTestSeam(*store).setPendingTasks({{taskId(9), 1}, {taskId(2), 1}});
    updateRows(*writer, "tasks", taskId(2), QJsonObject{{"title", "Edited elsewhere"}});
    proxy->clearRequests();

    test::run(store->refresh(false));
    // The store holds tasks 1, 2 and 9 while the server holds 1 and 2. Without its mark, task 9
    // would look like a row deleted remotely.
    EXPECT_EQ(requestsTo("GET", "tasks", isStampRead).size(), 1) << "the counts differ, so stamps are compared";
    for (const ProxiedRequest &batch : requestsTo("GET", "tasks", isIdBatch)) {
        EXPECT_FALSE(batch.query().contains(uuidText(taskId(2)))) << "a pending task is not fetched";
    }
    EXPECT_EQ(idsOf(store->tasks()), (QList<QUuid>{taskId(1), taskId(2), taskId(9)})) << "nor deleted";
    EXPECT_EQ(store->task(taskId(2))->title, "Edited here");
}

TEST_F(StoreSync, AttachmentsWithoutUpdateStampsAreReadWholeForTheRestOfTheStore)
{
    // Code 42703 is PostgreSQL's undefined column. Requests for tasks are still forwarded, so just
    // the attachments lose their stamps.
    proxy->setRule([](const ProxiedRequest &request) {
        if (request.table() == "task_attachments" && request.query().contains("updated_at")) {
            return ServiceProxy::Action::answer(
                test::restRefusal(400, "42703", "column task_attachments.updated_at does not exist"));
        }
        return ServiceProxy::Action::forward();
    });
    insertTasks(*writer, {serviceTask(1)});
    test::run(store->refresh(true));
    insertRows(*writer, "task_attachments", QJsonArray{serviceAttachment(1, 1).toJson()});
    proxy->clearRequests();

    test::run(store->refresh(false));
    EXPECT_EQ(store->attachments().size(), 1) << "the same sync read the table whole";
    EXPECT_FALSE(store->attachmentsHaveStamps());
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    // The forced refresh ran under the same rule, yet the changed read is still tried once here.
    // Its refusal is what switches the store to whole reads, and it is not retried.
    EXPECT_EQ(requestsTo("GET", "task_attachments", isChangedRead).size(), 1);

    proxy->clearRequests();
    test::run(store->refresh(false));
    EXPECT_TRUE(requestsTo("GET", "task_attachments", isChangedRead).isEmpty()) << "the fallback sticks";
    EXPECT_EQ(requestsTo("GET", "task_attachments").size(), 1);
}

TEST_F(StoreSync, OtherRefusalsOfTheChangedAttachmentsFailTheSync)
{
    test::run(store->refresh(true));
    // The wait below expects exactly one timer on the clock, so work left over from the first
    // refresh has to be finished beforehand.
    ASSERT_TRUE(flushWrites(*store));
    proxy->setRule([](const ProxiedRequest &request) {
        if (request.table() == "task_attachments" && request.query().contains("updated_at")) {
            return ServiceProxy::Action::answer(test::restRefusal(500, "XX000", "internal error"));
        }
        return ServiceProxy::Action::forward();
    });
    test::Pending<void> refreshing(store->refresh(false));
    // The retry waits on the test clock, which moves only when told to. Advancing before the timer
    // is registered would leave the refresh waiting for good.
    ASSERT_TRUE(test::waitUntil([this] { return clock.pendingCount() == 1; }));
    advance(800ms);
    refreshing.get();
    EXPECT_TRUE(store->attachmentsHaveStamps()) << "only the unknown column falls back";
    // One refused read and one retry 800 ms later, after which the refresh ends.
    EXPECT_EQ(requestsTo("GET", "task_attachments", isChangedRead).size(), 2);
}

TEST_F(StoreSync, WithoutTheServersClockTheWatermarksComeFromTheRowStamps)
{
    insertTasks(*writer, {serviceTask(1), serviceTask(2)});
    insertRows(*writer, "task_attachments", QJsonArray{serviceAttachment(1, 1).toJson()});
    proxy->setRule([](const ProxiedRequest &) { return ServiceProxy::Action::withoutDate(); });

    test::run(store->refresh(true));
    // Gives the newest readable `updated_at` of a table, or nothing when no row has one.
    const auto latest = [this](const QString &table) {
        std::optional<QDateTime> newest;
        for (const QJsonValue row : serverRows(*writer, table)) {
            const std::optional<QDateTime> stamp = parseBackendTimestamp(row.toObject().value("updated_at").toString());
            if (stamp && (!newest || *newest < *stamp)) {
                newest = stamp;
            }
        }
        return newest;
    };
    // Two empty optionals compare equal, so without this check a store that set no watermark could
    // pass.
    ASSERT_TRUE(latest("tasks").has_value());
    EXPECT_EQ(store->sync().tasksThrough, latest("tasks"));
    EXPECT_EQ(store->sync().attachmentsThrough, latest("task_attachments"))
        << "the attachments' stamps are read beside their records";
}

TEST_F(StoreSync, AnAttachmentOfATaskDeletedHereIsNotBroughtBack)
{
    insertTasks(*writer, {serviceTask(1), serviceTask(2)});
    insertRows(*writer, "task_attachments",
               QJsonArray{serviceAttachment(1, 1).toJson(), serviceAttachment(2, 2).toJson()});
    StoreTestSeam(*store).setDeletedIds({taskId(1)});
    test::run(store->refresh(true));
    // Attachment 1 and its task are both still on the server; the local deletion alone keeps the
    // attachment out.
    EXPECT_EQ(idsOf(store->attachments()), (QList<QUuid>{test::uid(3, 2)}));
    // This one arrives through the changed read instead of the first load, so the filter has to
    // hold on both paths.
    insertRows(*writer, "task_attachments", QJsonArray{serviceAttachment(3, 1).toJson()});
    test::run(store->refresh(false));
    EXPECT_EQ(idsOf(store->attachments()), (QList<QUuid>{test::uid(3, 2)}));
}

} // namespace
} // namespace tandro

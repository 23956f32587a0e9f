// The Store's writes end to end against the local service, with the real refresh, refetch and realtime feed: a
// second Store of the user sees every kind of change through the feed; a remote change held while a task was pending
// is read again once; and a write the server refuses or never receives ends, after the recovery refresh, with memory,
// snapshot and server alike and one message for the user.
#include "StoreServiceFixture.h"

#include "model/BackendDates.h"
#include "store/SessionController.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::restRefusal;
using test::ServiceProxy;
using test::taskId;
using test::waitUntil;

// What a user sees of each task, in one comparable line per task, ordered by id.
QStringList visible(const QList<TaskItem> &tasks)
{
    // The Store and the server may hand the rows over in different orders, so a copy is sorted
    // here; without it two equal sets of tasks could compare as different lists.
    QList<TaskItem> sorted = tasks;
    std::sort(sorted.begin(), sorted.end(), [](const TaskItem &a, const TaskItem &b) { return a.id < b.id; });
    QStringList lines;
    for (const TaskItem &task : sorted) {
        // The many-argument form of arg fills all places in one pass, so a title that itself
        // contains "%1" stays as it is. An open task with no date and no blocker ends in "due -
        // done no blocked by -". Notes, completion notes and updatedAt are left out, so equal
        // lists say nothing about those; tests that care about them compare the fields directly.
        lines.append(QStringLiteral("%1 %2 %3 due %4 done %5 blocked by %6")
                         .arg(task.id.toString(), task.title, QString::number(int(task.status)),
                              task.dueDate.value_or(QStringLiteral("-")),
                              task.completedAt ? QStringLiteral("yes") : QStringLiteral("no"),
                              task.blockedBy ? task.blockedBy->toString() : QStringLiteral("-")));
    }
    return lines;
}

// Helpers for tests in which time moves only in steps. A patch waits for a delay and the feed for
// its buffer, so a test has to advance the time as well as wait for the answers that come over the
// network.
class StoreWriteService : public test::StoreServiceFixture
{
protected:
    // Reads the rows afresh on each call and decodes them as the Store's own type, so that
    // visible() can compare both sides.
    QList<TaskItem> serverTasks(BackendClient &client)
    {
        QList<TaskItem> tasks;
        for (const QJsonValue &row : serverRows(client, QStringLiteral("tasks"))) {
            tasks.append(TaskItem::fromJson(row.toObject()));
        }
        return tasks;
    }
    qsizetype serverAttachmentCount(BackendClient &client)
    {
        return serverRows(client, QStringLiteral("task_attachments")).size();
    }
    // Lets the feed's buffer go out, a tenth of a second at a time, until `done` holds (capped).
    bool advanceUntil(const std::function<bool()> &done)
    {
        // The time moves inside the polled condition, so each poll costs a tenth of a second of
        // test time. Patches waiting in any Store on this clock can go out meanwhile; use it only
        // where that does no harm.
        return waitUntil([&] {
            advance(100ms);
            return done();
        });
    }
    // Lets every waiting patch go out and waits (capped) until the Store has nothing under way.
    bool settle(Store &target)
    {
        // One step of 350ms is enough for a patch to leave. The wait after it moves no time, so
        // work that needs a further delay, such as a recovery refresh, has to be awaited in a loop
        // that advances, as the tests with refused writes do.
        advance(350ms);
        return waitUntil([&target] { return target.isIdle(); });
    }
};

// Store A makes one change of each kind, the server's rows are then taken as the reference, and
// Store B has to arrive at the same lines without reading on request.
TEST_F(StoreWriteService, ASecondStoreSeesEditsInsertsDeletesAndCompletionsThroughTheFeed)
{
    BackendClient &clientA = signedInClient();
    BackendClient &clientB = signedInClient();
    TaskItem repeating = serviceTask(3);
    repeating.recurrence = Recurrence::daily;
    // Two days overdue and repeating daily, so completing it has a later date to move to.
    repeating.dueDate = formatDay(TimeContext::now().addDays(-2));
    TaskItem waiting = serviceTask(5);
    // Task 5 waits on task 2, which is deleted below; this and the attachment on task 2 check what
    // the server does to dependent rows and whether Store B hears of it.
    waiting.blockedBy = taskId(2);
    insertTasks(clientA, {serviceTask(1), serviceTask(2), repeating, waiting});
    insertRows(clientA, QStringLiteral("task_attachments"), QJsonArray{serviceAttachment(1, 2).toJson()});
    std::unique_ptr<Store> storeA = makeServiceStore(clientA);
    std::unique_ptr<Store> storeB = makeServiceStore(clientB);
    auto loadA = startLoad(*storeA);
    auto loadB = startLoad(*storeB);
    // Store B must hold the four rows before the first write, otherwise its load could pick up the
    // changes and the test would pass without the feed.
    ASSERT_EQ(storeB->tasks().size(), 4);

    TaskItem renamed = *storeA->task(taskId(1));
    renamed.title = QStringLiteral("Renamed here");
    storeA->updateTask(renamed);
    storeA->deleteTask(*storeA->task(taskId(2)));
    storeA->insertTask(serviceTask(4), {}, Activity::Action::created);
    // Completing a repeating task yields two rows: a done copy under the returned id, and task 3
    // itself, which keeps its id and moves on to its next date.
    const std::optional<QUuid> copyId = storeA->completeTask(*storeA->task(taskId(3)));
    ASSERT_TRUE(copyId);
    ASSERT_TRUE(settle(*storeA));
    EXPECT_EQ(storeA->errorMessage(), std::nullopt);

    // Taken once Store A has settled, so the target that Store B is compared with no longer moves.
    const QStringList server = visible(serverTasks(clientA));
    EXPECT_EQ(visible(storeA->tasks()), server) << "the writes reached the server as made";
    ASSERT_TRUE(advanceUntil([&] { return visible(storeB->tasks()) == server; }))
        << qPrintable(visible(storeB->tasks()).join(QLatin1Char('\n')));
    EXPECT_EQ(storeB->task(taskId(1))->title, QStringLiteral("Renamed here"));
    EXPECT_FALSE(storeB->task(taskId(2)));
    EXPECT_EQ(storeB->task(taskId(5))->blockedBy, std::nullopt) << "the server unblocks what waited on it";
    EXPECT_EQ(storeB->task(*copyId)->status, TaskStatus::done);
    // Both sides are optionals, and an empty optional is less than any value, so a due date that
    // was lost would fail here too.
    EXPECT_GT(storeB->task(taskId(3))->dueDate, repeating.dueDate) << "the next occurrence";
    EXPECT_TRUE(storeB->task(taskId(4)));
    EXPECT_EQ(serverAttachmentCount(clientA), 0) << "the deleted task's attachment went with it";
    EXPECT_TRUE(storeB->attachments().isEmpty());
}

// The order matters: the local edit comes first so that the task is pending when the feed's change
// arrives. The change is then held instead of merged, and the end of the write triggers a single
// read that brings it in.
TEST_F(StoreWriteService, ARemoteChangeHeldWhileATaskWasPendingIsReadOnceWhenItsWriteEnds)
{
    BackendClient &client = signedInClient();
    writer = &signedInClient(SteadyClock::system());
    TaskItem done = serviceTask(1, TaskStatus::done);
    done.completedAt = done.createdAt;
    insertTasks(client, {done});
    store = makeServiceStore(client);
    auto load = startLoad(*store);

    // A rename here while another device adds a completion note, which this device's patch leaves alone.
    TaskItem edited = *store->task(taskId(1));
    edited.title = QStringLiteral("Local title");
    store->updateTask(edited);
    updateRows(*writer, QStringLiteral("tasks"), taskId(1), QJsonObject{{"completion_note", "Written elsewhere"}});
    // The event has to be in the Store's buffer before time moves, or the step below would flush
    // an empty buffer. That step is 100ms, short of the 350ms that settle() uses to send patches,
    // so the edit is still pending when the buffer goes out.
    ASSERT_TRUE(waitUntil([&] { return !store->incomingTasks().isEmpty(); }));
    advance(100ms);
    ASSERT_TRUE(store->heldTaskChanges().contains(taskId(1)));
    EXPECT_EQ(store->task(taskId(1))->title, QStringLiteral("Local title")) << "the pending edit is kept";
    EXPECT_EQ(store->task(taskId(1))->completionNote, std::nullopt);

    // Forgets the requests of the load, so the counts below cover just the patch and the read that
    // follows it.
    proxy->clearRequests();
    ASSERT_TRUE(settle(*store));
    EXPECT_FALSE(store->pendingTasks().contains(taskId(1)));
    EXPECT_TRUE(store->heldTaskChanges().isEmpty());
    EXPECT_EQ(requestsTo("PATCH", QStringLiteral("tasks")).size(), 1);
    EXPECT_EQ(requestsTo("GET", QStringLiteral("tasks")).size(), 1) << "one read of the held row, no more";
    EXPECT_EQ(store->task(taskId(1))->title, QStringLiteral("Local title"));
    // Title and note come from different devices. The note survives on the server because the
    // patch carried only the title, and it arrives here through the read after the patch.
    EXPECT_EQ(store->task(taskId(1))->completionNote, QStringLiteral("Written elsewhere"));

    // The feed brings this device's own write back; merged while nothing is pending, it holds nothing.
    ASSERT_TRUE(waitUntil([&] { return !store->incomingTasks().isEmpty(); }));
    // Flushes the echo while no edit is pending. Had it stayed in the buffer, it would meet the
    // next edit, be held and cause a read that the last check forbids.
    advance(100ms);
    proxy->clearRequests();
    edited = *store->task(taskId(1));
    edited.title = QStringLiteral("Again");
    store->updateTask(edited);
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(requestsTo("PATCH", QStringLiteral("tasks")).size(), 1);
    EXPECT_TRUE(requestsTo("GET", QStringLiteral("tasks")).isEmpty()) << "a release with nothing held reads nothing";
}

// Writes, undo and redo work by column. Sending or restoring a whole row would put one device's
// older copy over the other device's edit.
TEST_F(StoreWriteService, TwoDevicesEditingDifferentColumnsOfOneTaskBothKeepTheirEditAndSoDoesUndo)
{
    BackendClient &clientA = signedInClient();
    BackendClient &clientB = signedInClient();
    insertTasks(clientA, {serviceTask(1)});
    std::unique_ptr<Store> storeA = makeServiceStore(clientA);
    std::unique_ptr<Store> storeB = makeServiceStore(clientB);
    auto loadA = startLoad(*storeA);
    auto loadB = startLoad(*storeB);
    // Kept to compare the notes after undo. Its title is older than B's, so it also differs from
    // what the whole task should look like by then.
    const TaskItem original = *storeA->task(taskId(1));

    // Each device edits the copy it holds, before it has heard of the other's edit.
    TaskItem notes = *storeA->task(taskId(1));
    notes.notes = QStringLiteral("Notes from A");
    storeA->updateTask(notes);
    TaskItem renamed = *storeB->task(taskId(1));
    renamed.title = QStringLiteral("Title from B");
    storeB->updateTask(renamed);
    ASSERT_TRUE(settle(*storeA));
    ASSERT_TRUE(settle(*storeB));
    // Reads the server on each call, so the same expression can be checked after each step. If the
    // row is gone it returns an empty task, whose title fails the comparisons.
    const auto serverTask = [&] {
        for (const TaskItem &task : serverTasks(clientA)) {
            if (task.id == taskId(1)) {
                return task;
            }
        }
        return TaskItem();
    };
    // B's patch went out while its copy still had the old notes. If it had sent all columns, A's
    // notes would be lost here.
    EXPECT_EQ(serverTask().notes, QStringLiteral("Notes from A"));
    EXPECT_EQ(serverTask().title, QStringLiteral("Title from B"));
    ASSERT_TRUE(advanceUntil([&] {
        return storeA->task(taskId(1))->title == QStringLiteral("Title from B") &&
               storeB->task(taskId(1))->notes == QStringLiteral("Notes from A");
    })) << "both devices end with both edits";

    // Undo on A takes back A's notes only; B's title stays, here and on the server.
    storeA->undo();
    // By now A has merged B's title, which came after the edit being undone. Undo therefore has to
    // change the notes in the current task and not put back the task as it was before the edit.
    EXPECT_EQ(storeA->task(taskId(1))->notes, original.notes);
    EXPECT_EQ(storeA->task(taskId(1))->title, QStringLiteral("Title from B"));
    ASSERT_TRUE(settle(*storeA));
    EXPECT_EQ(serverTask().notes, original.notes);
    EXPECT_EQ(serverTask().title, QStringLiteral("Title from B"));
    // And redo puts the notes back, again alone.
    storeA->redo();
    ASSERT_TRUE(settle(*storeA));
    EXPECT_EQ(serverTask().notes, QStringLiteral("Notes from A"));
    EXPECT_EQ(serverTask().title, QStringLiteral("Title from B"));
    EXPECT_EQ(storeA->errorMessage(), std::nullopt);
}

// Two edits of one task are in its queue when the first is refused. The recovery must drop the
// first without touching the second, at any moment and not just at the end.
TEST_F(StoreWriteService, AFailedEditLeavesTheEditQueuedBehindItOnScreenAndItReachesTheServer)
{
    BackendClient &client = signedInClient();
    insertTasks(client, {serviceTask(1)});
    store = makeServiceStore(client);
    auto load = startLoad(*store);
    const TaskItem original = *store->task(taskId(1));
    int patches = 0;
    proxy->setRule([&patches](const test::ProxiedRequest &request) {
        // The counter stands last in the condition, so only patches of tasks are counted. The
        // first sees 0 and is refused; the second sees 1 and is forwarded.
        if (request.method == "PATCH" && request.table() == u"tasks" && patches++ == 0) {
            return ServiceProxy::Action::answer(
                restRefusal(500, QStringLiteral("XX000"), QStringLiteral("the disk failed")));
        }
        return ServiceProxy::Action::forward();
    });

    // The rename's patch is queued (and will be refused) before the notes are edited.
    TaskItem renamed = original;
    renamed.title = QStringLiteral("Renamed");
    store->updateTask(renamed);
    // Takes the rename past its delay before the notes are edited, so the two go out as separate
    // patches and the refusal hits the rename alone.
    clock.advance(350ms);
    TaskItem noted = *store->task(taskId(1));
    noted.notes = QStringLiteral("Noted");
    store->updateTask(noted);
    bool notesReverted = false;
    // Looks at the task at each change signal. A refresh that overwrote the notes and a later
    // write that restored them would leave the final state right, and only this would show it.
    QObject::connect(store.get(), &Store::tasksChanged, [&] {
        notesReverted = notesReverted || store->task(taskId(1))->notes != QStringLiteral("Noted");
    });

    // Time has to go on during the wait, as the recovery refresh comes after the refusal with a
    // delay of its own.
    ASSERT_TRUE(waitUntil([&] {
        advance(100ms);
        return store->isIdle();
    }));
    EXPECT_EQ(store->recoveryRefreshes(), 1);
    EXPECT_TRUE(store->errorMessage()) << "the refused rename is shown";
    EXPECT_FALSE(notesReverted) << "the recovery refresh left the edit queued behind the failed one alone";
    EXPECT_TRUE(store->pendingTasks().isEmpty());
    // One refused rename and one patch for the notes: the rename is not sent again.
    EXPECT_EQ(patches, 2);
    for (const TaskItem &task : serverTasks(client)) {
        EXPECT_EQ(task.notes, QStringLiteral("Noted"));
        EXPECT_EQ(task.title, original.title) << "the refused rename never reached the server";
    }
    // The rename was still on screen while the notes were pending, because the recovery leaves a
    // pending task alone; the server's title replaces it afterwards.
    EXPECT_EQ(store->task(taskId(1))->title, original.title) << "and was taken back here once the notes were written";
    EXPECT_EQ(store->task(taskId(1))->notes, QStringLiteral("Noted"));
}

// A search kept between keystrokes on one device while another renames, adds and deletes tasks: each change shows
// in the next search, also in one narrowed from an earlier text.
TEST_F(StoreWriteService, ASearchShowsAnotherDevicesRenameInsertAndDeleteAtItsNextKeystroke)
{
    BackendClient &clientA = signedInClient();
    BackendClient &clientB = signedInClient();
    TaskItem report = serviceTask(1);
    report.title = QStringLiteral("Quarterly report");
    TaskItem other = serviceTask(2);
    other.title = QStringLiteral("Water the plants");
    TaskItem draft = serviceTask(3);
    draft.title = QStringLiteral("Report draft");
    insertTasks(clientA, {report, other, draft});
    std::unique_ptr<Store> storeA = makeServiceStore(clientA);
    std::unique_ptr<Store> storeB = makeServiceStore(clientB);
    auto loadA = startLoad(*storeA);
    auto loadB = startLoad(*storeB);
    ASSERT_EQ(storeB->tasks().size(), 3);
    // Gathers ids in a set, since the order of the results is not what is tested.
    const auto found = [&storeB](const char *text) {
        QSet<QUuid> ids;
        for (const TaskItem &task : storeB->search(QString::fromUtf8(text))) {
            ids.insert(task.id);
        }
        return ids;
    };
    // These two searches leave behind an earlier result of tasks 1 and 3, on which the next,
    // longer text could build.
    ASSERT_EQ(found("rep"), (QSet<QUuid>{taskId(1), taskId(3)}));
    ASSERT_EQ(found("repo"), (QSet<QUuid>{taskId(1), taskId(3)}));

    TaskItem renamed = *storeA->task(taskId(2));
    renamed.title = QStringLiteral("Plants report");
    storeA->updateTask(renamed);
    ASSERT_TRUE(settle(*storeA));
    ASSERT_TRUE(advanceUntil([&] { return storeB->task(taskId(2))->title == renamed.title; }));
    // Task 2 was in neither earlier result. A search that only narrowed the result for "repo"
    // would miss it, so the rename must have reached the kept search as well.
    EXPECT_EQ(found("repor"), (QSet<QUuid>{taskId(1), taskId(2), taskId(3)})) << "a rename elsewhere";

    TaskItem added = serviceTask(4);
    added.title = QStringLiteral("Send the report");
    storeA->insertTask(added, {}, Activity::Action::created);
    storeA->deleteTask(*storeA->task(taskId(1)));
    ASSERT_TRUE(settle(*storeA));
    // The insert and the delete are separate events and may be merged in separate steps, so both
    // are awaited before searching.
    ASSERT_TRUE(advanceUntil([&] { return storeB->task(taskId(4)) && !storeB->task(taskId(1)); }));
    EXPECT_EQ(found("report"), (QSet<QUuid>{taskId(2), taskId(3), taskId(4)})) << "an insert and a delete elsewhere";
}

// Two rules on the order of reads: a row older than the one in memory is not merged, and a second
// forced refresh does not overlap the first.
TEST_F(StoreWriteService, AReadThatLandsAfterANewerChangeDoesNotTakeItBack)
{
    BackendClient &client = signedInClient();
    writer = &signedInClient(SteadyClock::system());
    insertTasks(client, {serviceTask(1)});
    store = makeServiceStore(client);
    auto load = startLoad(*store);
    // Taken before the rename, so these rows carry the old title with the old updated_at. They
    // serve below as the late answer.
    const QJsonArray before = serverRows(*writer, QStringLiteral("tasks"));

    // Another device renames the task; the feed brings the rename here.
    updateRows(*writer, QStringLiteral("tasks"), taskId(1), QJsonObject{{"title", "Renamed elsewhere"}});
    ASSERT_TRUE(advanceUntil([&] { return store->task(taskId(1))->title == QStringLiteral("Renamed elsewhere"); }));

    // A refresh's read of the changed rows that the server answered before the rename lands only now.
    int staleReads = 0;
    proxy->setRule([&](const test::ProxiedRequest &request) {
        // The filter on updated_at marks a refresh's read of changed rows; other reads of tasks,
        // and other tables, are forwarded.
        if (request.method == "GET" && request.table() == u"tasks" && request.query().contains(u"updated_at=gte.")) {
            ++staleReads;
            return ServiceProxy::Action::answer(test::restRows(before));
        }
        return ServiceProxy::Action::forward();
    });
    bool reverted = false;
    const QMetaObject::Connection watch = QObject::connect(store.get(), &Store::tasksChanged, [&] {
        reverted = reverted || store->task(taskId(1))->title != QStringLiteral("Renamed elsewhere");
    });
    test::run(store->refresh(true));
    QObject::disconnect(watch);
    // Shows that the old rows were really served. Without it the next check would also pass if the
    // refresh had sent no such read.
    EXPECT_EQ(staleReads, 1);
    EXPECT_FALSE(reverted) << "the older row was never merged, not even for a moment";
    EXPECT_EQ(store->task(taskId(1))->title, QStringLiteral("Renamed elsewhere"));

    // A forced refresh asked for while another runs follows it: its reads start once the first one's have ended.
    const auto changedReads = [&] {
        return requestsTo("GET", QStringLiteral("tasks"),
                          [](const QString &query) { return query.contains(u"updated_at=gte."); })
            .size();
    };
    proxy->clearRequests();
    proxy->setRule([](const test::ProxiedRequest &request) {
        return request.method == "GET" && request.table() == u"tasks" && request.query().contains(u"updated_at=gte.")
                   ? ServiceProxy::Action::hold()
                   : ServiceProxy::Action::forward();
    });
    test::Pending<void> first(store->refresh(true));
    // The first refresh is now known to be under way, with its read held at the proxy, before the
    // second is asked for.
    ASSERT_TRUE(waitUntil([&] { return changedReads() == 1; }));
    test::Pending<void> second(store->refresh(true));
    // Nothing signals a request that is never sent: the second refresh gets half a second to send its first read.
    EXPECT_FALSE(waitUntil([&] { return requestsTo("GET", QStringLiteral("projects")).size() > 1; }, 500ms))
        << "the second refresh waits for the first";
    EXPECT_EQ(changedReads(), 1);
    // The rule goes before the held read is released. In the other order the second refresh's read
    // could be held by the same rule, and the wait below would run out.
    proxy->setRule({});
    proxy->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return first.isDone() && second.isDone(); }));
    // One read for each refresh: the second was neither dropped nor answered with the first one's
    // result.
    EXPECT_EQ(changedReads(), 2);
}

// No time is advanced between the edit and the sign-out, so the patch is still waiting for its
// delay and signing out has to send it first.
TEST_F(StoreWriteService, AnEditMadeJustBeforeSigningOutReachesTheServer)
{
    BackendClient &client = signedInClient();
    // A client of its own, because the first one is signed out by the time the server's row is
    // read.
    writer = &signedInClient(SteadyClock::system());
    insertTasks(client, {serviceTask(1)});
    store = makeServiceStore(client);
    auto load = startLoad(*store);
    SessionController session(SessionOptions{&client, store->dataFolder(), {}});
    session.setCurrentStore(store.get());

    TaskItem edited = *store->task(taskId(1));
    edited.title = QStringLiteral("Last words");
    store->updateTask(edited);
    test::run(session.signOut());
    EXPECT_TRUE(store->isClosed());
    const QJsonArray rows = serverRows(*writer, QStringLiteral("tasks"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(TaskItem::fromJson(rows.first().toObject()).title, QStringLiteral("Last words"));
}

TEST_F(StoreWriteService, TheQueuesOfRowsWithNothingUnderWayGoAndAFeedRefetchCountsAsWork)
{
    BackendClient &client = signedInClient();
    insertTasks(client, {serviceTask(1), serviceTask(2), serviceTask(3)});
    store = makeServiceStore(client);
    auto load = startLoad(*store);
    // Each edit settles before the next begins, so no two rows have work under way together.
    for (int n = 1; n <= 3; ++n) {
        TaskItem edited = *store->task(taskId(n));
        edited.title = QStringLiteral("Edited");
        store->updateTask(edited);
        ASSERT_TRUE(settle(*store));
    }
    // A queue may outlive its own write, as that of task 3 does; those of tasks 1 and 2 are gone
    // once later rows have been written. Without this the map would grow with each row edited in a
    // session.
    EXPECT_EQ(store->writeQueues().keys(), QList<QUuid>{taskId(3)}) << "only the latest row's queue is left";

    // A row the feed could not carry is read again; until that read ends the Store is not idle.
    proxy->setRule([](const test::ProxiedRequest &request) {
        return request.method == "GET" && request.table() == u"tasks" && request.query().contains(u"id=in.")
                   ? ServiceProxy::Action::hold()
                   : ServiceProxy::Action::forward();
    });
    proxy->clearRequests();
    // Put into the buffer by hand in the form that has only an id and no row, so the Store must
    // fetch the row itself.
    store->enqueueIncoming(RowEvent<TaskItem>::refetch(taskId(1)));
    advance(100ms);
    // The read must have reached the proxy and be held there before isIdle() is asked; the answer
    // false then speaks of this read.
    ASSERT_TRUE(waitUntil([&] { return proxy->count("GET", QStringLiteral("tasks")) == 1; }));
    EXPECT_FALSE(store->isIdle());
    proxy->setRule({});
    proxy->releaseHeld();
    EXPECT_TRUE(waitUntil([&] { return store->isIdle(); }));
}

// Each round lets an edit, a delete and an insert fail together, then compares memory, server and
// a Store reopened from the snapshot with the lines taken before the writes.
TEST_F(StoreWriteService, ARefusedWriteEndsWithMemorySnapshotAndServerAlikeAndOneMessage)
{
    enum class Refusal { serverError, rowSecurity, serviceDown };
    struct Case
    {
        const char *name;
        Refusal refusal;
    };
    const Case cases[] = {
        {"the database fails (500)", Refusal::serverError},
        {"row security refuses (42501)", Refusal::rowSecurity},
        {"the service is down", Refusal::serviceDown},
    };
    BackendClient &client = signedInClient();
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // Three tasks of this round; the third waits on the second, which has an attachment.
        const int first = round * 10;
        TaskItem waiting = serviceTask(first + 3);
        waiting.blockedBy = taskId(first + 2);
        insertTasks(client, {serviceTask(first + 1), serviceTask(first + 2), waiting});
        insertRows(client, QStringLiteral("task_attachments"),
                   QJsonArray{serviceAttachment(first + 1, first + 2).toJson()});
        // A new Store for each round, so the count of recoveries and the error message start
        // afresh.
        std::unique_ptr<Store> target = makeServiceStore(client);
        const QString folder = storeFolders.back()->path();
        auto load = startLoad(*target);
        const QStringList before = visible(serverTasks(client));
        ASSERT_EQ(visible(target->tasks()), before);

        proxy->clearRequests();
        switch (c.refusal) {
        case Refusal::serverError:
        case Refusal::rowSecurity:
            // Only writes to tasks are refused. Reads pass, as the recovery refresh needs them to
            // fetch the true rows. The case is captured by value because the rule is called after
            // this statement has ended.
            proxy->setRule([refusal = c.refusal](const test::ProxiedRequest &request) {
                const bool write = request.method == "POST" || request.method == "PATCH" || request.method == "DELETE";
                if (request.table() != QStringLiteral("tasks") || !write) {
                    return ServiceProxy::Action::forward();
                }
                return ServiceProxy::Action::answer(
                    refusal == Refusal::serverError
                        ? restRefusal(500, QStringLiteral("XX000"), QStringLiteral("the disk failed"))
                        : restRefusal(403, QStringLiteral("42501"),
                                      QStringLiteral("new row violates row-level security policy")));
            });
            break;
        case Refusal::serviceDown:
            proxy->refuse();
            break;
        }
        // Attached after the load and before the writes, so it counts the changes of message that
        // this burst causes.
        QSignalSpy messages(target.get(), &Store::errorMessageChanged);
        TaskItem edited = *target->task(taskId(first + 1));
        edited.title = QStringLiteral("Never saved");
        target->updateTask(edited);
        target->deleteTask(*target->task(taskId(first + 2)));
        target->insertTask(serviceTask(first + 4), {}, Activity::Action::created);
        advance(350ms);
        // Waits for the failure itself, before any recovery. With the service down, accepting
        // connections sooner could let one of the writes through.
        ASSERT_TRUE(waitUntil([&] { return target->pendingTasks().isEmpty() && target->errorMessage(); }));
        if (c.refusal == Refusal::serviceDown) {
            proxy->accept(); // back before the recovery refresh
        }
        ASSERT_TRUE(waitUntil([&] {
            advance(100ms);
            return target->isIdle();
        }));
        proxy->setRule({});

        EXPECT_EQ(messages.count(), 1) << "one burst, one message";
        ASSERT_TRUE(target->errorMessage());
        EXPECT_FALSE(target->errorMessage()->isEmpty());
        EXPECT_EQ(target->recoveryRefreshes(), 1);
        // The comparison covers all three writes: the old title, task two still present and task
        // four absent.
        EXPECT_EQ(visible(serverTasks(client)), before) << "nothing of the refused writes reached the server";
        EXPECT_EQ(visible(target->tasks()), before) << "memory is the server's again, the deleted task back";
        EXPECT_EQ(target->task(taskId(first + 3))->blockedBy, taskId(first + 2));
        EXPECT_EQ(target->attachments().size(), 1);
        // An id left in this set would go on marking as deleted a task that is back in the list.
        EXPECT_FALSE(target->deletedIds().contains(taskId(first + 2)));
        // The snapshot write the recovery scheduled, not one that took the rows earlier and ended late.
        advance(400ms);
        ASSERT_TRUE(waitUntil([&] { return !target->cacheTask().isRunning(); }));
        settleWrites();
        // Opened on the same folder and never loaded from the server, so its rows can only be
        // those of the snapshot.
        const Store reopened(userId, StoreOptions{folder, &clock, &client});
        EXPECT_EQ(visible(reopened.tasks()), before) << "and so is the snapshot";
        EXPECT_EQ(reopened.attachments().size(), 1);

        load.reset();
        target->close();
        ASSERT_TRUE(waitUntil([&] { return target->isIdle(); }));
        // The round's rows go, because the next round expects exactly one attachment; deleting the
        // second task takes its attachment along. The fourth task never reached the server and
        // needs no delete.
        deleteRow(client, QStringLiteral("tasks"), taskId(first + 1));
        deleteRow(client, QStringLiteral("tasks"), taskId(first + 2));
        deleteRow(client, QStringLiteral("tasks"), taskId(first + 3));
    }
}

} // namespace
} // namespace tandro

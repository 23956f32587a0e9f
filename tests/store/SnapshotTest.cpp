// The offline snapshot: its JSON form, reading at creation, coalesced background writes, pruning and closing.
#include "StoreTestSupport.h"

#include "platform/AsyncPool.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "store/Snapshot.h"
#include "store/SnapshotWriter.h"
#include "store/StoreTestSeam.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace tandro {
namespace {

using test::makeAttachment;
using test::makeTask;
using test::object;
using test::taskId;
using test::uid;
using test::UserId;
using test::utc;

// Rows with every optional field filled, so a round trip would notice a field that is lost.
Snapshot fullSnapshot()
{
    TaskItem full = makeTask(1, TaskStatus::doing, 1.25);
    full.projectId = uid(2, 1);
    // Quotes, letters outside ASCII and a line break all need escaping or encoding in JSON, so
    // this one string covers the text handling of the round trip.
    full.notes = QStringLiteral("Notes with \"quotes\" and ünïcode\nover lines");
    full.dueDate = QStringLiteral("2025-03-12");
    full.priority = TaskPriority::high;
    full.recurrence = Recurrence::weekly;
    // The quarter second shows whether milliseconds survive; the other times here are whole
    // seconds.
    full.remindAt = utc("2025-03-12T08:00:00.250Z");
    full.reminderKind = ReminderKind::alarm;
    // Refers to the second row below, so the snapshot holds a link between two of its own tasks.
    full.blockedBy = taskId(2);
    full.agentKeyId = uid(7, 1);
    full.agentLabel = QStringLiteral("Claude");
    full.createdBy = QStringLiteral("agent");
    // The second task carries the completion fields, which the first leaves empty because it is
    // still being done.
    TaskItem done = makeTask(2, TaskStatus::done);
    done.completedAt = utc("2025-03-09T10:00:00Z");
    done.completionNote = QStringLiteral("Shipped");

    Project project;
    project.id = uid(2, 1);
    project.userId = UserId;
    project.name = QStringLiteral("Home");
    project.color = QStringLiteral("blue");
    project.position = 2;
    project.createdAt = utc("2025-01-01T00:00:00Z");
    project.updatedAt = utc("2025-02-01T00:00:00Z");

    // This one fills the storage and image fields. A plain attachment from makeAttachment() goes
    // into the list beside it, so both filled and unfilled fields are covered.
    Attachment file = makeAttachment(2, 1);
    file.kind = AttachmentKind::file;
    file.faviconURL = QStringLiteral("https://example.com/icon.png");
    file.storagePath = QStringLiteral("user/task/file.png");
    file.contentType = QStringLiteral("image/png");
    file.byteSize = 2048;
    file.width = 640;
    file.height = 480;

    CustomFilter filter;
    filter.id = uid(6, 1);
    filter.userId = UserId;
    filter.name = QStringLiteral("Urgent");
    filter.query.due = DueRule::todayOrOverdue;
    filter.query.sort = SortRule::title;
    filter.createdAt = utc("2025-01-02T00:00:00Z");
    filter.updatedAt = utc("2025-01-03T00:00:00Z");

    UserSettings settings = UserSettings::defaults(UserId);
    // The custom filter's id is taken from the row above, so the order names a filter that is in
    // the same snapshot.
    settings.filterOrder = {QStringLiteral("all"), TaskFilter::custom(filter.id).id()};
    settings.hiddenFilters = {QStringLiteral("backlog")};
    settings.timeZone = QStringLiteral("Europe/Berlin");
    settings.rollover = true;
    // Like the filter order, the rule points at a row of this snapshot: its project list holds the
    // project built above.
    RolloverRule rule;
    rule.id = uid(11, 1);
    rule.projectIds = {project.id};
    rule.skipDays = {6, 7};
    settings.rolloverRules = {rule};

    // The three sync times all differ, so a mix-up of two watermarks would show up in a
    // comparison.
    return Snapshot{{full, done},
                    {project},
                    {makeAttachment(1, 1), file},
                    {filter},
                    settings,
                    SyncState{utc("2025-03-10T12:00:00Z"), utc("2025-03-10T12:00:01Z"), utc("2025-03-10T00:00:00Z")}};
}

// Replaces whatever the file held. The bytes reach the disk when the QFile closes at the end of
// the function. A failed ASSERT_TRUE returns from this helper alone, so the calling test is marked
// as failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that can't be opened gives an empty array, the same as an empty file. Callers that must
// tell the two apart check QFile::exists() instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts the rows of a snapshot into a store through the test seam. Tests call scheduleCacheWrite()
// themselves afterwards. A snapshot without sync data sets a default SyncState, as the seam is
// given a value and not an optional.
void fill(Store &store, const Snapshot &snapshot)
{
    StoreTestSeam(store).setTasks(snapshot.tasks);
    StoreTestSeam(store).setProjects(snapshot.projects);
    StoreTestSeam(store).setAttachments(snapshot.attachments);
    StoreTestSeam(store).setCustomFilters(snapshot.customFilters);
    StoreTestSeam(store).setSettings(snapshot.settings);
    StoreTestSeam(store).setSync(snapshot.sync.value_or(SyncState()));
}

using StoreSnapshot = test::StoreFixture;

// One store writes the file and a second one, made afterwards, reads it back, so what is compared
// has been through the disk and not just through the encoder.
TEST_F(StoreSnapshot, RoundTripOfEveryKindOfRow)
{
    const Snapshot snapshot = fullSnapshot();
    {
        Store &store = openStore();
        fill(store, snapshot);
        store.scheduleCacheWrite();
        ASSERT_TRUE(flushWrites(store));
    }
    // Qt reports the current user's rights in separate flags beside the owner's. Those are masked
    // out, and what is left must be exactly the owner's two; a right for the group or for others
    // would fail the comparison.
    EXPECT_EQ(QFileInfo(cachePath()).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner)
        << "readable and writable by the user alone";

    // The file is read while the store is being created, so no load or refresh comes before the
    // checks.
    std::unique_ptr<Store> reopened = makeStore();
    EXPECT_EQ(reopened->tasks(), snapshot.tasks);
    EXPECT_EQ(reopened->projects(), snapshot.projects);
    EXPECT_EQ(reopened->attachments(), snapshot.attachments);
    EXPECT_EQ(reopened->customFilters(), snapshot.customFilters);
    EXPECT_EQ(reopened->settings(), snapshot.settings);
    EXPECT_EQ(reopened->sync(), *snapshot.sync);
    // Taking rows from the file counts as one change. A rejected file leaves the revision at 0, as
    // NullAndMissingMembers checks.
    EXPECT_EQ(reopened->taskRevision(), 1);
    EXPECT_EQ(reopened->attachmentRevision(), 1);
    EXPECT_FALSE(reopened->hasLoaded()) << "data from the snapshot does not count as loaded";

    // The same round trip without a store or a file: if this passes and the checks above fail, the
    // fault lies in the store or its writing, not in the JSON form.
    EXPECT_EQ(decodeSnapshot(encodeSnapshot(snapshot)), snapshot);
}

// One encoder serves all three encode() calls, so anything it keeps from an earlier call must not
// stand in for a row that has changed since. Each result is decoded and compared with the snapshot
// as it is at that moment.
TEST(SnapshotEncoder, ReusedRowsNeverHideAChange)
{
    // Enough rows to be encoded in several chunks side by side.
    Snapshot snapshot = fullSnapshot();
    // Numbers start at 10 to stay clear of tasks 1 and 2 from fullSnapshot(). That adds 2590 rows,
    // 2592 in all, and the row at index 1500 is task 1508.
    for (int n = 10; n < 2600; ++n) {
        snapshot.tasks.append(makeTask(n));
    }
    SnapshotEncoder encoder;
    EXPECT_EQ(decodeSnapshot(encoder.encode(snapshot)), snapshot);

    snapshot.tasks[1500].updatedAt = snapshot.tasks[1500].updatedAt.addMSecs(1); // only the stamp moves
    // The reverse of the line above: here the text changes and the stamp stays, so comparing
    // stamps alone would miss it. The text mixes a line separator, a tab, a character outside the
    // basic plane, a backslash and a control character, which test the escaping.
    snapshot.tasks[7].notes = QStringLiteral("Changed \u2028 \"notes\"\t\U0001F600 \\ \x01");
    // Removing a row moves each later one down by one place, and the append brings the count back
    // to 2592. Neither the position of a row nor the length of the list is enough to tell what
    // changed.
    snapshot.tasks.removeAt(2000);
    snapshot.tasks.append(makeTask(9000));
    snapshot.attachments[0].title = QStringLiteral("Renamed");
    std::swap(snapshot.tasks[3], snapshot.tasks[2400]); // order is kept too
    EXPECT_EQ(decodeSnapshot(encoder.encode(snapshot)), snapshot);

    // The two lists become empty while projects, filters and settings stay, so rows encoded
    // earlier must not turn up again.
    snapshot.tasks.clear();
    snapshot.attachments.clear();
    EXPECT_EQ(decodeSnapshot(encoder.encode(snapshot)), snapshot);
}

// The broken row sits at index 1700 of 2500, far from either end. Its error has to come out of the
// chunk it was met in and reach the caller as a DecodeError, rather than yield a snapshot with
// that row left out.
TEST(SnapshotDecoding, OneBadRowInALongListRejectsTheWholeFile)
{
    Snapshot snapshot;
    for (int n = 0; n < 2500; ++n) {
        snapshot.tasks.append(makeTask(n));
    }
    // The rows are damaged in the parsed JSON, since a TaskItem could not hold a bad time. The
    // undamaged form is decoded first, so the failures below can be put down to the damage.
    QJsonObject json = json::parseObject(encodeSnapshot(snapshot));
    EXPECT_EQ(Snapshot::fromJson(json).tasks, snapshot.tasks) << "decoded in chunks, in order";
    QJsonArray tasks = json.value(QLatin1StringView("tasks")).toArray();
    tasks[1700] = test::withKey(tasks[1700].toObject(), "updated_at", QStringLiteral("later"));
    // Qt's JSON containers are values: changing the array leaves the object as it was until the
    // array is inserted again.
    json.insert(QLatin1StringView("tasks"), tasks);
    EXPECT_THROW(Snapshot::fromJson(json), DecodeError);
    // The first damage was an object with a bad field; this is an element that is no object at
    // all. It takes the place of the earlier one, so the array still has a single bad row.
    tasks[1700] = 7;
    json.insert(QLatin1StringView("tasks"), tasks);
    EXPECT_THROW(Snapshot::fromJson(json), DecodeError);
}

TEST_F(StoreSnapshot, LargeAccountWithAOneThreadPool)
{
    // The write runs as a job on the pool and splits its rows into chunks: with one thread, that job holds the only
    // thread the chunks could have. A read made by a job on the pool is in the same place.
    using namespace std::chrono_literals;
    // Held by a local variable to the end of the test, so both the store's write and the read
    // further down run under the limit.
    const test::ScopedPoolLimit oneThread(1);
    Snapshot account;
    for (int n = 0; n < 10000; ++n) {
        account.tasks.append(makeTask(n));
    }
    for (int n = 0; n < 2000; ++n) {
        account.attachments.append(makeAttachment(n, n * 5));
    }
    Store &store = openStore();
    fill(store, account);
    // The spy is connected before the write is scheduled, so the signal can't slip by unseen.
    QSignalSpy written(&store, &Store::snapshotWritten);
    store.scheduleCacheWrite();
    clock.advance(SnapshotWriter::QuietPeriod);
    // wait() runs the event loop, which a signal from a write on another thread may need to
    // arrive. A write stuck for want of a thread ends here as a failure after 30 seconds and does
    // not hang the test run.
    ASSERT_TRUE(written.wait(30000)) << "the snapshot was not written";

    std::unique_ptr<Store> reopened = makeStore();
    EXPECT_EQ(reopened->tasks(), account.tasks);
    EXPECT_EQ(reopened->attachments(), account.attachments);

    // A promise can't be copied, and the job may still be running if the wait below times out and
    // the test returns. Shared ownership lets the job finish with a promise that still exists.
    const auto decoded = std::make_shared<std::promise<Snapshot>>();
    // The file is read here, on the test's own thread, as the capture is made. The job on the pool
    // does the decoding alone.
    startInThreadPool([decoded, bytes = readFile(cachePath())] {
        try {
            decoded->set_value(decodeSnapshot(bytes));
        } catch (...) {
            // Carries a failure over to read.get(), where it fails the test, instead of letting it
            // escape inside a pool thread.
            decoded->set_exception(std::current_exception());
        }
    });
    std::future<Snapshot> read = decoded->get_future();
    ASSERT_EQ(read.wait_for(30s), std::future_status::ready) << "the read on the pool did not end";
    const Snapshot fromPool = read.get();
    EXPECT_EQ(fromPool.tasks, account.tasks);
    EXPECT_EQ(fromPool.attachments, account.attachments);
}

TEST_F(StoreSnapshot, AReaderFindsTheOldFileOrTheNewOneNeverAPart)
{
    // The file is replaced in one step, so neither a reader nor the next start after a process that ended mid-write
    // (a quit leaves a write it gave up behind) meets a file of which only a part is written.
    Store &store = openStore();
    QList<TaskItem> tasks;
    for (int n = 0; n < 2000; ++n) {
        tasks.append(makeTask(n));
    }
    // The first write is finished before the reader starts. Without a file, readFile() would give
    // empty bytes, which would be counted as a part.
    StoreTestSeam(store).setTasks(tasks);
    store.scheduleCacheWrite();
    ASSERT_TRUE(flushWrites(store));

    // Shared with the reader thread, hence atomic. They are declared outside the block below, so
    // they outlive the thread that uses them.
    std::atomic<bool> stop = false;
    std::atomic<int> whole = 0;
    std::atomic<int> parts = 0;
    {
        // The reader just counts, and the test thread judges the counts after the join. An
        // exception other than DecodeError would leave the thread's function and end the process.
        std::thread reader([this, &stop, &whole, &parts] {
            while (!stop) {
                try {
                    json::parseObject(readFile(cachePath()));
                    ++whole;
                } catch (const DecodeError &) {
                    ++parts;
                }
            }
        });
        // Runs on each way out of the block, including the return that a failed ASSERT_TRUE makes
        // inside the loop. Destroying a thread that has not been joined ends the process, so the
        // guard is declared after the thread and is therefore destroyed before it.
        const auto joinReader = qScopeGuard([&stop, &reader] {
            stop = true;
            reader.join();
        });
        for (int round = 0; round < 8; ++round) {
            for (TaskItem &task : tasks) {
                // Each round changes all 2000 titles, so each of the eight writes has new content
                // to put in the file.
                task.title = QStringLiteral("Round %1 of task %2").arg(round).arg(task.position);
            }
            StoreTestSeam(store).setTasks(tasks);
            store.scheduleCacheWrite();
            ASSERT_TRUE(flushWrites(store));
        }
    }
    EXPECT_EQ(parts.load(), 0) << "a reader met a file being written";
    // Without this, a reader that never got to run would pass the check above with nothing read.
    EXPECT_GT(whole.load(), 0);
    // The file must hold the last round, with titles beginning "Round 7", so no earlier write has
    // replaced a later one.
    EXPECT_EQ(decodeSnapshot(readFile(cachePath())).tasks, tasks);
}

TEST_F(StoreSnapshot, NullAndMissingMembers)
{
    // One valid task, spliced into the texts below, so a file that is refused there is refused for
    // another reason than its task.
    const QByteArray task = json::compact(makeTask(1).toJson());
    struct Case
    {
        const char *name;
        QByteArray file;
        bool accepted;
    };
    // Each accepted file holds exactly one task, which is why the loop expects a size of 1 or 0.
    // The file with the bad watermark has no tasks, so its size alone could not tell a refusal
    // from an empty list.
    const Case cases[] = {
        {"only tasks and projects", R"({"tasks":[)" + task + R"(],"projects":[]})", true},
        {"null optional members",
         R"({"tasks":[)" + task +
             R"(],"projects":[],"attachments":null,"customFilters":null,"settings":null,
                                         "sync":null,"unknown":{"x":1}})",
         true},
        {"no projects", R"({"tasks":[)" + task + R"(]})", false},
        {"null tasks", R"({"tasks":null,"projects":[]})", false},
        {"an element that does not decode", R"({"tasks":[{"id":"nope"}],"projects":[]})", false},
        {"a bad watermark", R"({"tasks":[],"projects":[],"sync":{"verifiedAt":"never"}})", false},
        {"not JSON", "cache", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(cachePath(), c.file);
        // A new store for each case, made after the file is in place, because the file is read at
        // creation.
        std::unique_ptr<Store> store = makeStore();
        EXPECT_EQ(store->tasks().size(), c.accepted ? 1 : 0);
        EXPECT_TRUE(store->attachments().isEmpty());
        EXPECT_TRUE(store->customFilters().isEmpty());
        EXPECT_EQ(store->settings(), std::nullopt);
        EXPECT_EQ(store->sync(), SyncState()) << "no watermarks: the next sync starts from scratch";
        EXPECT_EQ(store->taskRevision(), c.accepted ? 1 : 0);
        EXPECT_EQ(readFile(cachePath()), c.file) << "a rejected file stays until the next write";
    }
}

TEST_F(StoreSnapshot, WrittenFileAlwaysHasSyncAndSettingsOnlyWhenThereIsARow)
{
    Store &store = openStore();
    StoreTestSeam(store).setTasks({makeTask(1)});
    store.scheduleCacheWrite();
    ASSERT_TRUE(flushWrites(store));
    // Looked at as plain JSON on purpose: decodeSnapshot() accepts a file without these members,
    // so it would hide whether they were written.
    QJsonObject written = json::parseObject(readFile(cachePath()));
    EXPECT_FALSE(written.contains(QLatin1StringView("settings")));
    // A missing key gives an undefined value, which equals neither an empty object nor an empty
    // array, so these two checks also prove that the keys are there.
    EXPECT_EQ(written.value(QLatin1StringView("sync")), QJsonValue(QJsonObject()));
    EXPECT_EQ(written.value(QLatin1StringView("attachments")), QJsonValue(QJsonArray()));

    StoreTestSeam(store).setSettings(UserSettings::defaults(UserId));
    store.scheduleCacheWrite();
    ASSERT_TRUE(flushWrites(store));
    written = json::parseObject(readFile(cachePath()));
    EXPECT_TRUE(written.value(QLatin1StringView("settings")).isObject());
}

TEST_F(StoreSnapshot, TenChangesInsideTheQuietPeriodMakeOneWrite)
{
    Store &store = openStore();
    QSignalSpy written(&store, &Store::snapshotWritten);
    for (int n = 1; n <= 10; ++n) {
        QList<TaskItem> tasks = store.tasks();
        tasks.append(makeTask(n));
        StoreTestSeam(store).setTasks(tasks);
        store.scheduleCacheWrite();
        clock.advance(std::chrono::milliseconds(100));
    }
    // The last change came at 900 ms and the loop left the clock at 1000 ms. Another 299 ms makes
    // 399 ms since that change, one short of the quiet period. Well over 400 ms have passed since
    // the first change, so a wait that was not restarted by each change would have written by now.
    clock.advance(std::chrono::milliseconds(299));
    test::drainEvents();
    EXPECT_FALSE(QFile::exists(cachePath())) << "nothing before 0.4 s after the last change";
    ASSERT_TRUE(flushWrites(store));
    // Lets signals that are still queued arrive before they are counted, so a second write would
    // be noticed.
    test::drainEvents();
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(decodeSnapshot(readFile(cachePath())).tasks.size(), 10) << "the state as of the last change";
}

TEST_F(StoreSnapshot, FileNameUsesTheLowerCaseUserId)
{
    // A QUuid holds the value and not the case of the letters it was parsed from, so the lower
    // case has to come from the way the file name is built.
    const QUuid mixed = *parseUuid(u"ABCDEF01-2345-4678-9ABC-DEF012345678");
    EXPECT_EQ(cacheFileName(mixed), QStringLiteral("cache-abcdef01-2345-4678-9abc-def012345678.json"));
    std::unique_ptr<Store> other = makeStore(mixed);
    other->scheduleCacheWrite();
    ASSERT_TRUE(flushWrites(*other));
    EXPECT_TRUE(QFile::exists(dataFolder.filePath(QStringLiteral("cache-abcdef01-2345-4678-9abc-def012345678.json"))));
    EXPECT_FALSE(QFile::exists(cachePath())) << "another user's file is untouched";

    removeCacheFile(dataFolder.path(), mixed);
    EXPECT_FALSE(QFile::exists(dataFolder.filePath(cacheFileName(mixed))));
    removeCacheFile(dataFolder.path(), mixed); // a missing file is fine
}

TEST_F(StoreSnapshot, TruncatedFileIsIgnoredAndReplacedByTheNextWrite)
{
    const QByteArray whole = encodeSnapshot(fullSnapshot());
    // Half of the bytes leaves the outer object without its closing brace, so the text is not
    // valid JSON although it begins like a real snapshot.
    writeFile(cachePath(), whole.left(whole.size() / 2));
    Store &store = openStore();
    EXPECT_TRUE(store.tasks().isEmpty());
    StoreTestSeam(store).setTasks({makeTask(7)});
    store.scheduleCacheWrite();
    ASSERT_TRUE(flushWrites(store));
    // The list must hold task 7 and nothing else: no row of the damaged file may be carried into
    // the new one.
    EXPECT_EQ(decodeSnapshot(readFile(cachePath())).tasks, QList<TaskItem>{makeTask(7)});
}

TEST_F(StoreSnapshot, PruningDelegations)
{
    const auto note = [](int n) {
        return Delegation{taskId(n), std::nullopt, QStringLiteral("Codex"), utc("2025-03-10T12:00:00Z")};
    };
    const DelegationMap all{{taskId(1), note(1)}, {taskId(2), note(2)}, {taskId(3), note(3)}};
    // Saved before the store is opened, because the store picks up the remembered delegations when
    // it is created.
    saveDelegations(all, UserId);
    Store &store = openStore();

    // Scheduling a write prunes at once, without waiting for the quiet period; that is why the
    // clock stands still in this test. With no tasks and nothing loaded, a missing task proves
    // nothing about its delegation.
    store.scheduleCacheWrite();
    EXPECT_EQ(store.delegations(), all) << "not loaded and no tasks: every delegation is kept";

    QSignalSpy delegationsChanged(&store, &Store::delegationsChanged);
    // Task 1 is open and keeps its delegation. Task 2 is done and task 3 is not in the list, so
    // both of theirs go, in one pass with one signal.
    StoreTestSeam(store).setTasks({makeTask(1), makeTask(2, TaskStatus::done)});
    store.scheduleCacheWrite();
    EXPECT_EQ(store.delegations(), (DelegationMap{{taskId(1), note(1)}}));
    EXPECT_EQ(delegationsChanged.count(), 1);
    EXPECT_EQ(loadDelegations(UserId), (DelegationMap{{taskId(1), note(1)}})) << "the saved list is rewritten";
}

TEST_F(StoreSnapshot, ClosedStoreWritesNothing)
{
    const auto note = [](int n) {
        return Delegation{taskId(n), std::nullopt, QStringLiteral("Codex"), utc("2025-03-10T12:00:00Z")};
    };
    saveDelegations(DelegationMap{{taskId(1), note(1)}, {taskId(2), note(2)}}, UserId);
    Store &store = openStore();
    // Both tasks are present and not done, so the scheduling below prunes neither delegation and
    // both are still saved when the store closes.
    StoreTestSeam(store).setTasks({makeTask(1), makeTask(2)});
    store.scheduleCacheWrite();
    store.close();
    EXPECT_TRUE(store.isClosed());
    // One second is well past the 400 ms quiet period, so a write that was still pending would
    // start now.
    clock.advance(std::chrono::seconds(1));
    settleWrites();
    EXPECT_FALSE(QFile::exists(cachePath())) << "the write scheduled just before close() is dropped";

    StoreTestSeam(store).setTasks({makeTask(1)}); // task 2's delegation would be pruned now
    store.scheduleCacheWrite();
    // Called directly as well, so the check below covers pruning on its own and not just as a part
    // of scheduling a write.
    store.pruneDelegations();
    clock.advance(std::chrono::seconds(1));
    settleWrites();
    EXPECT_FALSE(QFile::exists(cachePath()));
    EXPECT_EQ(loadDelegations(UserId).size(), 2) << "remembered delegations are not rewritten after close()";
}

TEST_F(StoreSnapshot, DroppingAStoreClosesIt)
{
    {
        // The store goes away at the end of the block with a write pending and without a call to
        // close(), so its destruction has to cancel the write.
        std::unique_ptr<Store> dropped = makeStore();
        StoreTestSeam(*dropped).setTasks({makeTask(1)});
        dropped->scheduleCacheWrite();
    }
    clock.advance(std::chrono::seconds(1));
    settleWrites();
    EXPECT_FALSE(QFile::exists(cachePath()));
}

TEST_F(StoreSnapshot, CloseDuringAWriteLeavesNoFileBehindIt)
{
    // Close right after the quiet period, while the write may already be on its worker thread: either it replaced
    // the file before close() returned, or nothing reaches the disk afterwards.
    Store &store = openStore();
    StoreTestSeam(store).setTasks({makeTask(1)});
    store.scheduleCacheWrite();
    // Exactly the quiet period, so the write is due. No events are drained before close(), which
    // leaves both outcomes possible.
    clock.advance(std::chrono::milliseconds(400));
    store.close();
    const bool existedAtClose = QFile::exists(cachePath());
    // Clears away a file written in time; if there is none, the call just returns false. A file
    // found after this point can only have been written after close() returned.
    QFile::remove(cachePath());
    settleWrites();
    EXPECT_FALSE(QFile::exists(cachePath())) << "written after close (existed at close: " << existedAtClose << ")";
}

} // namespace
} // namespace tandro

// The Store's fields and how they publish, its sync bookkeeping and its cached reads.
#include "StoreTestSupport.h"

#include "backend/BackendClient.h"
#include "model/TaskSorting.h"
#include "platform/Text.h"
#include "store/StoreAnimation.h"
#include "store/StoreTestSeam.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::idsOf;
using test::makeAttachment;
using test::makeTask;
using test::taskId;
using test::uid;
using test::UserId;
using test::utc;

using StoreState = test::StoreFixture;

// The remembered delegations go into the group defaults, not the snapshot, so they come back even
// when no snapshot file exists. The store must also write the user id into the same defaults while
// it is being built, because the test calls nothing else before reading it.
TEST_F(StoreState, NewStoreWithoutSnapshotStartsEmptyButLoadsDelegationsAndTellsTheWidget)
{
    const Delegation remembered{taskId(1), std::nullopt, QStringLiteral("Claude"), utc("2025-03-10T12:00:00Z")};
    // This has to run before openStore(), since the constructor is what reads the delegations. The
    // fixture has already pointed DefaultsStore at a temporary folder, so the save stays inside
    // the test.
    saveDelegations(DelegationMap{{taskId(1), remembered}}, UserId);

    Store &store = openStore();
    EXPECT_TRUE(store.tasks().isEmpty());
    EXPECT_TRUE(store.projects().isEmpty());
    EXPECT_TRUE(store.attachments().isEmpty());
    EXPECT_EQ(store.settings(), std::nullopt);
    EXPECT_EQ(store.sync(), SyncState());
    EXPECT_EQ(store.taskRevision(), 0);
    EXPECT_EQ(store.attachmentRevision(), 0);
    EXPECT_FALSE(store.hasLoaded());
    EXPECT_EQ(store.lastRecordedAt(), distantPast());
    EXPECT_EQ(store.lastDelegationRun(), distantPast());
    EXPECT_EQ(store.delegations(), (DelegationMap{{taskId(1), remembered}}));
    EXPECT_EQ(DefaultsStore::group().string(QStringLiteral("widget.userId")), uuidText(UserId));
    EXPECT_FALSE(QFile::exists(cachePath())) << "creating a Store writes no snapshot";
}

// Signals and revisions follow different rules. A signal is sent when the new value differs from
// the old one, while a revision counts writes, equal or not. The spies are attached after the
// store is open, so they count what the setters do and nothing from construction.
TEST_F(StoreState, EqualWritesPublishNothingButRevisionsAlwaysMove)
{
    Store &store = openStore();
    QSignalSpy tasksChanged(&store, &Store::tasksChanged);
    QSignalSpy attachmentsChanged(&store, &Store::attachmentsChanged);
    QSignalSpy settingsChanged(&store, &Store::settingsChanged);

    StoreTestSeam(store).setTasks({makeTask(1)});
    EXPECT_EQ(tasksChanged.count(), 1);
    EXPECT_EQ(store.taskRevision(), 1);
    // makeTask(1) builds its row from fixed values, so this second list is a separate object that
    // compares equal. The revision goes from 1 to 2 while the signal count stays at 1.
    StoreTestSeam(store).setTasks({makeTask(1)});
    EXPECT_EQ(tasksChanged.count(), 1) << "an equal list publishes nothing";
    EXPECT_EQ(store.taskRevision(), 2) << "but still advances the revision";

    StoreTestSeam(store).setAttachments({makeAttachment(1, 1)});
    StoreTestSeam(store).setAttachments({makeAttachment(1, 1)});
    EXPECT_EQ(attachmentsChanged.count(), 1);
    EXPECT_EQ(store.attachmentRevision(), 2);

    // Settings start absent, so the three writes go from absent to defaults (a signal), defaults
    // to equal defaults (none) and defaults to absent (a signal), which makes two.
    StoreTestSeam(store).setSettings(UserSettings::defaults(UserId));
    StoreTestSeam(store).setSettings(UserSettings::defaults(UserId));
    StoreTestSeam(store).setSettings(std::nullopt);
    EXPECT_EQ(settingsChanged.count(), 2);
}

// The lambda runs inside setTasks(), while the signal is being sent. The new rows and the new
// revision must therefore be in place before the signal goes out, or an observer would be handed
// the list cached for the old rows.
TEST_F(StoreState, ObserversOfTasksReadFreshListsAtOnce)
{
    Store &store = openStore();
    StoreTestSeam(store).setTasks({makeTask(1)});
    // This read also fills the cache with a list of one task. Without it the handler would compute
    // its list for the first time and could not show that a stale one was dropped.
    ASSERT_EQ(store.tasksForList(TaskScope::all(), TaskStatus::todo, TaskQuery()).size(), 1);
    // No list has the size -1, so a failure tells a handler that did not run (-1) from one that
    // read the old list (1).
    qsizetype seen = -1;
    QObject::connect(&store, &Store::tasksChanged,
                     [&] { seen = store.tasksForList(TaskScope::all(), TaskStatus::todo, TaskQuery()).size(); });
    StoreTestSeam(store).setTasks({makeTask(1), makeTask(2)});
    EXPECT_EQ(seen, 2);
}

// Three ways of deciding whether to notify are checked here: undo stacks skip the comparison, task
// handles compare which task they refer to, and in-place folder changes notify after the callback
// whatever it did.
TEST_F(StoreState, UndoStacksAlwaysNotifyAndTaskHandlesCompareByIdentity)
{
    Store &store = openStore();
    QSignalSpy undoChanged(&store, &Store::undoStackChanged);
    // An undo entry can carry closures, which C++ cannot compare for equality, so writing the
    // stack back onto itself has to count as a change.
    StoreTestSeam(store).setUndoStack(store.undoStack());
    EXPECT_EQ(undoChanged.count(), 1) << "its own value still notifies";

    QSignalSpy refreshChanged(&store, &Store::refreshTaskChanged);
    // Both coroutines have the same empty body, so nothing but identity can tell the two handles
    // apart. The counts below then run 1, 1, 2, 3 for first, first again, second and the empty
    // handle.
    const TaskHandle first = TaskHandle::start([](CancelToken) -> QCoro::Task<> { co_return; });
    const TaskHandle second = TaskHandle::start([](CancelToken) -> QCoro::Task<> { co_return; });
    StoreTestSeam(store).setRefreshTask(first);
    StoreTestSeam(store).setRefreshTask(first);
    EXPECT_EQ(refreshChanged.count(), 1) << "the handle it already holds publishes nothing";
    StoreTestSeam(store).setRefreshTask(second);
    EXPECT_EQ(refreshChanged.count(), 2);
    StoreTestSeam(store).setRefreshTask(TaskHandle());
    EXPECT_EQ(refreshChanged.count(), 3) << "absent over present publishes";

    QSignalSpy foldersChanged(&store, &Store::deviceProjectFoldersChanged);
    // The callback gets the map by reference and leaves it as it was, yet the signal is still
    // sent. A caller that wants no signal has to decide that before calling.
    StoreTestSeam(store).changeDeviceProjectFolders([](DeviceProjectFolders &) {});
    EXPECT_EQ(foldersChanged.count(), 1) << "an in-place change notifies without comparing";
    // The map is nested: the outer key uses the id kind these tests give to projects, the inner
    // key the kind makeListener gives to listeners. Indexing with [] creates the missing outer
    // entry on the way.
    StoreTestSeam(store).changeDeviceProjectFolders(
        [](DeviceProjectFolders &folders) { folders[uid(2, 1)][uid(10, 1)] = QStringLiteral("/work"); });
    EXPECT_EQ(store.deviceProjectFolders().value(uid(2, 1)).value(uid(10, 1)), QStringLiteral("/work"));
}

// A row with a pending local write must not be overwritten or removed by what arrives from the
// server. Each table has its own pending map, while the set of deleted ids is shared by all of
// them. A false result from a merge or reconcile means the rows passed in stay as they are.
TEST_F(StoreState, PendingTestsAndMergesUseTheRightMap)
{
    Store &store = openStore();
    const QList<TaskItem> tasks{makeTask(1), makeTask(2)};
    TaskItem remote = makeTask(1);
    remote.title = QStringLiteral("Remote");
    // A task id is put into the attachment map on purpose. If the task merge looked in the wrong
    // map, it would hold back the upsert below and return false.
    StoreTestSeam(store).setPendingAttachments({{taskId(1), 4}});
    EXPECT_TRUE(store.mergeTaskEvents({RowEvent<TaskItem>::upsert(remote)}, tasks))
        << "a task upsert is not held by a pending attachment of the same id";
    // Now the same id is in the task map, and the same upsert that was accepted a moment ago is
    // held back.
    StoreTestSeam(store).setPendingTasks({{taskId(1), 1}});
    EXPECT_FALSE(store.mergeTaskEvents({RowEvent<TaskItem>::upsert(remote)}, tasks));
    // Task 2 has no pending write. Its place among the deleted ids alone is enough to hold back
    // the remove event.
    StoreTestSeam(store).setDeletedIds({taskId(2)});
    EXPECT_FALSE(store.mergeTaskEvents({RowEvent<TaskItem>::remove(taskId(2))}, tasks));
    // The fetched side is empty, which would normally drop both local rows. Task 1 stays because
    // it is in the pending map and task 2 because it is among the deleted ids, so there is nothing
    // to change.
    EXPECT_FALSE(store.reconcileTasks(tasks, {})) << "pending and locally deleted rows stay";
    EXPECT_TRUE(store.isAttachmentPending(taskId(2))) << "a locally deleted id is pending for every table";
}

// commitTaskRows() takes the new rows together with the ids that were removed, and uses those ids
// to decide which attachments go. Attachments are written just when one of them is really dropped,
// which keeps cached attachment lists valid across ordinary task changes.
TEST_F(StoreState, CommitTaskRowsDropsOnlyAttachmentsOfRemovedTasks)
{
    Store &store = openStore();
    StoreTestSeam(store).setTasks({makeTask(1), makeTask(2), makeTask(3)});
    // Attachments 1 and 3 belong to task 1 and attachment 2 to task 2. Task 3 has none, so it can
    // be removed without touching them.
    StoreTestSeam(store).setAttachments({makeAttachment(1, 1), makeAttachment(2, 2), makeAttachment(3, 1)});
    QSignalSpy attachmentsChanged(&store, &Store::attachmentsChanged);
    // The setter above has already moved the revision, so the checks compare with this starting
    // value and not with zero.
    const qint64 revision = store.attachmentRevision();

    // One commit removes nothing and the next removes a task without attachments. An equal write
    // would still advance the revision, so the unchanged number shows that the attachments were
    // not written at all.
    store.commitTaskRows({makeTask(1), makeTask(2), makeTask(3)}, {});
    store.commitTaskRows({makeTask(1), makeTask(2)}, {taskId(3)});
    EXPECT_EQ(store.attachmentRevision(), revision) << "no attachment belonged to a removed task";
    EXPECT_EQ(attachmentsChanged.count(), 0);

    // Task 1 takes two attachments with it, yet the revision rises by one and one signal is sent:
    // both are dropped in a single write.
    store.commitTaskRows({makeTask(2)}, {taskId(1)});
    EXPECT_EQ(store.attachmentRevision(), revision + 1);
    EXPECT_EQ(attachmentsChanged.count(), 1);
    EXPECT_EQ(store.attachments(), (QList<Attachment>{makeAttachment(2, 2)}));
    EXPECT_EQ(idsOf(store.tasks()), QList<QUuid>{taskId(2)});
}

// Lookups give an absent value for an unknown id. The task lookup has to keep matching the list
// after the rows move to other places in it.
TEST_F(StoreState, LookupsById)
{
    Store &store = openStore();
    Project project;
    project.id = uid(2, 1);
    project.name = QStringLiteral("Home");
    StoreTestSeam(store).setProjects({project});
    StoreTestSeam(store).setTasks({makeTask(1), makeTask(2)});
    EXPECT_EQ(store.task(taskId(2)), makeTask(2));
    EXPECT_EQ(store.task(taskId(3)), std::nullopt);
    // Task 2 moves from the second place to the first, task 3 comes in and task 1 leaves.
    // Positions remembered from the old list would miss task 3 and would find task 2's row under
    // the id of task 1.
    StoreTestSeam(store).setTasks({makeTask(2), makeTask(3)});
    EXPECT_EQ(store.task(taskId(3)), makeTask(3)) << "the index follows a change";
    EXPECT_EQ(store.task(taskId(1)), std::nullopt);
    EXPECT_EQ(store.project(uid(2, 1)), project);
    // An absent id is accepted and gives an absent project, so a caller holding an optional id
    // need not test it first.
    EXPECT_EQ(store.project(std::nullopt), std::nullopt);
    EXPECT_EQ(store.customFilter(uid(6, 1)), std::nullopt);
}

using StoreLists = test::StoreFixture;

// A cached list is valid for one task revision and one local day. The day matters because due
// rules depend on today's date, so a list can go out of date without any edit.
TEST_F(StoreLists, ListsAreCachedPerRevisionAndDay)
{
    Store &store = openStore();
    StoreTestSeam(store).setTasks({makeTask(1), makeTask(2)});
    // This copy is kept until the end of the test. It holds the old array in memory, so a
    // recomputed list cannot be given the same address by chance, and comparing addresses below is
    // meaningful.
    const QList<TaskItem> first = store.tasksForList(TaskScope::all(), TaskStatus::todo, TaskQuery());
    const QList<TaskItem> again = store.tasksForList(TaskScope::all(), TaskStatus::todo, TaskQuery());
    // QList shares its array between copies. Equal addresses mean both calls returned the stored
    // list, whereas a recomputed one would have equal ids in another array.
    EXPECT_EQ(first.constData(), again.constData()) << "the stored array itself";

    // The fixture starts at 15:00 UTC on March 10, which is 11:00 in New York, and this is the
    // same hour a day later. No task has changed, so the new date is the sole reason to recompute.
    time.setNow(utc("2025-03-11T15:00:00Z")); // the next day in New York
    const QList<TaskItem> nextDay = store.tasksForList(TaskScope::all(), TaskStatus::todo, TaskQuery());
    EXPECT_NE(nextDay.constData(), first.constData()) << "recomputed after midnight";

    TaskItem edited = makeTask(2);
    // makeTask(1) has position 1, so 0.5 puts task 2 in front of it in the default manual order.
    edited.position = 0.5;
    StoreTestSeam(store).setTasks({makeTask(1), edited});
    EXPECT_EQ(idsOf(store.tasksForList(TaskScope::all(), TaskStatus::todo, TaskQuery())),
              (QList<QUuid>{taskId(2), taskId(1)}))
        << "recomputed after an edit";
}

TEST_F(StoreLists, SelectionCaseTable)
{
    Store &store = openStore();
    const QUuid projectId = uid(2, 1);
    TaskItem openBlocker = makeTask(1);
    TaskItem waitsOnOpen = makeTask(2);
    waitsOnOpen.blockedBy = openBlocker.id;
    TaskItem doneBlocker = makeTask(3, TaskStatus::done);
    TaskItem waitsOnDone = makeTask(4);
    waitsOnDone.blockedBy = doneBlocker.id;
    TaskItem waitsOnDeleted = makeTask(5);
    // No row has the id 99, which is how a blocker that has been deleted looks to the store.
    waitsOnDeleted.blockedBy = taskId(99);
    TaskItem byAgent = makeTask(6);
    byAgent.createdBy = QStringLiteral("agent");
    byAgent.projectId = projectId;
    StoreTestSeam(store).setTasks({openBlocker, waitsOnOpen, doneBlocker, waitsOnDone, waitsOnDeleted, byAgent});

    // Starts from a default query and lets the lambda change it, so each row of the table shows
    // just the settings that matter to it.
    const auto query = [](auto change) {
        TaskQuery q;
        change(q);
        return q;
    };
    struct Case
    {
        const char *name;
        TaskScope scope;
        TaskStatus status;
        TaskQuery query;
        QList<QUuid> expected;
    };
    const Case cases[] = {
        {"hiding chains: a done list is empty",
         TaskScope::all(),
         TaskStatus::done,
         query([](TaskQuery &q) { q.hideDependencyChains = true; }),
         {}},
        {"hiding chains: only each chain's next task",
         TaskScope::all(),
         TaskStatus::todo,
         query([](TaskQuery &q) { q.hideDependencyChains = true; }),
         {taskId(1), taskId(4), taskId(5), taskId(6)}},
        {"blocked without hiding chains: any named blocker blocks",
         TaskScope::all(),
         TaskStatus::todo,
         query([](TaskQuery &q) { q.blocking = BlockingRule::blocked; }),
         {taskId(2), taskId(4), taskId(5)}},
        {"blocked while hiding chains: a deleted or done blocker does not",
         TaskScope::all(),
         TaskStatus::todo,
         query([](TaskQuery &q) {
             // With chains hidden, just task 2 counts as blocked, and hiding chains removes that
             // very task from the list. The two settings together therefore leave nothing.
             q.blocking = BlockingRule::blocked;
             q.hideDependencyChains = true;
         }),
         {}},
        {"source agent",
         TaskScope::all(),
         TaskStatus::todo,
         query([](TaskQuery &q) { q.source = SourceRule::agent; }),
         {taskId(6)}},
        {"source user",
         TaskScope::all(),
         TaskStatus::todo,
         query([](TaskQuery &q) { q.source = SourceRule::user; }),
         {taskId(1), taskId(2), taskId(4), taskId(5)}},
        {"only with no projects lists nothing",
         TaskScope::all(),
         TaskStatus::todo,
         query([](TaskQuery &q) { q.projects = ProjectRule::only({}); }),
         {}},
        {"a project scope never lists a task without a project",
         TaskScope::project(projectId),
         TaskStatus::todo,
         TaskQuery(),
         {taskId(6)}},
        {"the query's own statuses are not consulted",
         TaskScope::all(),
         TaskStatus::done,
         query([](TaskQuery &q) { q.statuses = {TaskStatus::todo}; }),
         {taskId(3)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(store.tasksForList(c.scope, c.status, c.query)), c.expected);
    }
}

// The store sorts titles with cached keys, while sortTasks() in the model is the reference. The
// test compares the two orders instead of spelling one out, so it holds for whatever collation the
// model uses.
TEST_F(StoreLists, OrdersDoneListsByCompletionAndTitlesLikeTheModel)
{
    Store &store = openStore();
    QList<TaskItem> tasks;
    // The titles mix case, accents and leading numbers, where comparing raw characters gives a
    // different order: it would put Äpfel after zebra and 10 items before 2 items.
    const QStringList titles{QStringLiteral("banana"), QStringLiteral("Äpfel"),    QStringLiteral("apple"),
                             QStringLiteral("Apple"),  QStringLiteral("cherry"),   QStringLiteral("Ángel"),
                             QStringLiteral("zebra"),  QStringLiteral("10 items"), QStringLiteral("2 items")};
    for (int n = 0; n < titles.size(); ++n) {
        TaskItem task = makeTask(n + 1);
        task.title = titles[n];
        tasks.append(task);
    }
    // Many more, so the cache of title keys grows (and rehashes) in the middle of a sort.
    const QStringList words{QStringLiteral("Écrire"), QStringLiteral("ecrire"), QStringLiteral("Zoo"),
                            QStringLiteral("alpha"),  QStringLiteral("Öl"),     QStringLiteral("beta")};
    // These ids run from 100 to 399, clear of the nine tasks above and of the done tasks 20 and 21
    // below.
    for (int n = 0; n < 300; ++n) {
        TaskItem task = makeTask(100 + n);
        // The words repeat every 6 steps and the numbers every 101, so the pairs repeat after 606
        // and all 300 titles differ. Multiplying by 37 scatters the numbers (0, 37, 74, 10), so
        // the rows do not arrive nearly sorted.
        task.title = words[n % words.size()] + QStringLiteral(" %1").arg((n * 37) % 101);
        tasks.append(task);
    }
    const qsizetype openCount = tasks.size();
    TaskItem doneEarly = makeTask(20, TaskStatus::done);
    doneEarly.completedAt = utc("2025-03-08T00:00:00Z");
    // Task 20 was completed first but updated last, and its title and position also come before
    // those of task 21. Newest completion first is then the one order of these that yields 21, 20.
    doneEarly.updatedAt = utc("2025-03-10T00:00:00Z");
    TaskItem doneLate = makeTask(21, TaskStatus::done);
    doneLate.completedAt = utc("2025-03-09T00:00:00Z");
    tasks << doneEarly << doneLate;
    StoreTestSeam(store).setTasks(tasks);

    TaskQuery byTitle;
    byTitle.sort = SortRule::title;
    const QList<TaskItem> todo = store.tasksForList(TaskScope::all(), TaskStatus::todo, byTitle);
    EXPECT_EQ(idsOf(todo), idsOf(sortTasks(tasks.mid(0, openCount), SortRule::title)));
    EXPECT_EQ(idsOf(store.tasksForList(TaskScope::all(), TaskStatus::done, byTitle)),
              (QList<QUuid>{taskId(21), taskId(20)}))
        << "a done list ignores the sort rule";

    // A renamed task gets a new key.
    tasks[6].title = QStringLiteral("0 aardvark");
    StoreTestSeam(store).setTasks(tasks);
    // Index 6 is task 7, the former zebra, which now has to sort ahead of 2 items and 10 items. A
    // key remembered by id alone would leave it near the end.
    EXPECT_EQ(store.tasksForList(TaskScope::all(), TaskStatus::todo, byTitle).first().id, taskId(7));
}

// Counts add up the tasks of the given statuses within a scope. An empty status list counts
// nothing, it does not stand for all statuses, and the order in which statuses are named makes no
// difference.
TEST_F(StoreLists, CountsAreCachedPerStatusList)
{
    Store &store = openStore();
    TaskItem inProject = makeTask(3, TaskStatus::doing);
    inProject.projectId = uid(2, 1);
    StoreTestSeam(store).setTasks(
        {makeTask(1), makeTask(2, TaskStatus::doing), inProject, makeTask(4, TaskStatus::done)});
    EXPECT_EQ(store.count(TaskScope::all(), {}), 0);
    EXPECT_EQ(store.count(TaskScope::all(), {TaskStatus::todo, TaskStatus::doing}), 3);
    EXPECT_EQ(store.count(TaskScope::all(), {TaskStatus::doing, TaskStatus::todo}), 3);
    // Task 3 is the one row with this project, so the same statuses that gave 3 for all tasks give
    // 1 here. The scope must be part of what a cached count is stored under.
    EXPECT_EQ(store.count(TaskScope::project(uid(2, 1)), {TaskStatus::doing, TaskStatus::todo}), 1);
    StoreTestSeam(store).setTasks({makeTask(1)});
    EXPECT_EQ(store.count(TaskScope::all(), {TaskStatus::todo, TaskStatus::doing}), 1);
}

// Ranking candidates by similar titles is kept for a short time even when the rows change, unlike
// the other lists, which are recomputed after each write. The order may therefore lag behind an
// edit for up to two seconds.
TEST_F(StoreLists, BlockerRankingIsReusedForTwoSecondsAcrossAnEdit)
{
    Store &store = openStore();
    TaskItem task = makeTask(1);
    task.title = QStringLiteral("Deploy the billing server");
    TaskItem similar = makeTask(2);
    // This title shares deploy, billing and server with the task, while the third shares no word
    // with it. Task 3 is still offered, only later: similarity orders the candidates and does not
    // filter them.
    similar.title = QStringLiteral("Configure billing server deploy");
    TaskItem unrelated = makeTask(3);
    unrelated.title = QStringLiteral("Buy flowers");
    TaskItem waiting = makeTask(4);
    waiting.blockedBy = task.id;
    TaskItem chained = makeTask(5);
    // Task 5 waits on 4 and 4 waits on 1. Making either of them a blocker of task 1 would close a
    // circle in which none could start.
    chained.blockedBy = waiting.id;
    StoreTestSeam(store).setTasks({task, unrelated, similar, waiting, chained, makeTask(6, TaskStatus::done)});

    const QList<TaskItem> first = store.blockerCandidates(task);
    EXPECT_EQ(idsOf(first), (QList<QUuid>{taskId(2), taskId(3)})) << "chains, done tasks and the task are excluded";

    // Swap what the two candidates are about.
    std::swap(similar.title, unrelated.title);
    // Task 2 is now about flowers and task 3 about the billing server, so a fresh ranking would be
    // 3, 2. Seeing 2, 3 below proves the stored order was used.
    StoreTestSeam(store).setTasks({task, unrelated, similar, waiting, chained});
    time.setNow(utc("2025-03-10T15:00:01.900Z"));
    EXPECT_EQ(idsOf(store.blockerCandidates(task)), idsOf(first)) << "within 2 s the ranking is reused";
    // Exactly two seconds after the first call the ranking has already expired, so the limit
    // itself lies outside the window.
    time.setNow(utc("2025-03-10T15:00:02Z"));
    EXPECT_EQ(idsOf(store.blockerCandidates(task)), (QList<QUuid>{taskId(3), taskId(2)})) << "ranked anew";

    // The change is made to the local copy and not written to the store, so the current blocker is
    // read from the task passed in. The clock stands still since the ranking 3, 2, so task 2 leads
    // because of the blocker and not its title.
    task.blockedBy = taskId(2);
    EXPECT_EQ(store.blockerCandidates(task).first().id, taskId(2)) << "the current blocker comes first";
}

// Attachments of a task come oldest first by creation time, whatever their order in the store:
// number 2 of March 1 goes before number 1 of March 2.
TEST_F(StoreLists, AttachmentsOfATaskFollowTheirRevision)
{
    Store &store = openStore();
    StoreTestSeam(store).setAttachments(
        {makeAttachment(1, 1, "2025-03-02T00:00:00Z"), makeAttachment(2, 1, "2025-03-01T00:00:00Z")});
    EXPECT_EQ(store.attachmentsOfTask(taskId(1)), (QList<Attachment>{makeAttachment(2, 1, "2025-03-01T00:00:00Z"),
                                                                     makeAttachment(1, 1, "2025-03-02T00:00:00Z")}));
    EXPECT_TRUE(store.attachmentsOfTask(taskId(2)).isEmpty());
    // Both tasks were read before this write, so both cached answers must go: the two links of
    // task 1, and also the empty result of task 2.
    StoreTestSeam(store).setAttachments({makeAttachment(3, 2)});
    EXPECT_TRUE(store.attachmentsOfTask(taskId(1)).isEmpty());
    EXPECT_EQ(store.attachmentsOfTask(taskId(2)).size(), 1);
}

// Without a hook the body runs straight away. With one, the hook receives the kind of animation
// and the body, and is itself responsible for calling the body.
TEST(StoreAnimationHook, RunsTheBodyDirectlyOrThroughTheHook)
{
    int ran = 0;
    standardSpring([&ran] { ++ran; });
    EXPECT_EQ(ran, 1);
    QList<StoreAnimation> seen;
    setAnimationHook([&seen](StoreAnimation animation, const std::function<void()> &body) {
        seen.append(animation);
        body();
    });
    standardSpring([&ran] { ++ran; });
    quickSpring([&ran] { ++ran; });
    // The hook is global and its lambda refers to the local list of this test, so it must be
    // removed before the list goes out of scope and before other tests run.
    setAnimationHook({});
    // One run came from the direct call and two through the hook. A body run both by the hook and
    // by the function itself would give 5.
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(seen, (QList<StoreAnimation>{StoreAnimation::standardSpring, StoreAnimation::quickSpring}));
}

} // namespace
} // namespace tandro

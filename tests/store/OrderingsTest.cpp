// The orderings of derived lists, attachment grouping, id batches and the list-cache keys.
#include "StoreTestSupport.h"

#include "store/ListKeys.h"
#include "store/Orderings.h"
#include "store/StoreReads.h"

#include <QSet>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::idsOf;
using test::makeAttachment;
using test::makeTask;
using test::taskId;
using test::uid;
using test::utc;

// Leaving out completedAt keeps the field as makeTask left it. The done-list case needs that to
// get a finished task without a completion time.
TaskItem withTimes(int n, TaskStatus status, const char *updatedAt, const char *completedAt = nullptr)
{
    TaskItem task = makeTask(n, status);
    task.updatedAt = utc(updatedAt);
    if (completedAt) {
        task.completedAt = utc(completedAt);
    }
    return task;
}

TEST(Orderings, TaskListsSortStably)
{
    struct Case
    {
        const char *name;
        QList<TaskItem> input;
        bool (*before)(const TaskItem &, const TaskItem &);
        QList<QUuid> expected;
    };
    // In the search case tasks 5 and 1 changed last but are done, so they follow all the open
    // ones; 2 and 4 share a time and keep their input order. In the done list task 1 has the
    // latest updatedAt, 10 March 18:00, yet comes last, because its completion on 9 March at 12:00
    // counts; task 3 has none, so its updatedAt of 9 March 18:00 places it between the others.
    // Positions 3, 1, 3, 2 give tasks 2, 4, 1, 3.
    const Case cases[] = {
        {"search: unfinished first, each part latest change first, ties in input order",
         {withTimes(1, TaskStatus::done, "2025-03-10T12:00:00Z"),
          withTimes(2, TaskStatus::todo, "2025-03-08T12:00:00Z"),
          withTimes(3, TaskStatus::backlog, "2025-03-09T12:00:00Z"),
          withTimes(4, TaskStatus::todo, "2025-03-08T12:00:00Z"),
          withTimes(5, TaskStatus::done, "2025-03-11T12:00:00Z")},
         openFirstThenRecentOrder,
         {taskId(3), taskId(2), taskId(4), taskId(5), taskId(1)}},
        {"done list: latest completion first; updatedAt stands in for a missing completion",
         {withTimes(1, TaskStatus::done, "2025-03-10T18:00:00Z", "2025-03-09T12:00:00Z"),
          withTimes(2, TaskStatus::done, "2025-03-10T09:00:00Z", "2025-03-10T09:00:00Z"),
          withTimes(3, TaskStatus::done, "2025-03-09T18:00:00Z")},
         latestCompletionOrder,
         {taskId(2), taskId(3), taskId(1)}},
        {"blocked tasks: manual order, equal positions keep input order",
         {makeTask(1, TaskStatus::todo, 3), makeTask(2, TaskStatus::todo, 1), makeTask(3, TaskStatus::todo, 3),
          makeTask(4, TaskStatus::todo, 2)},
         positionOrder,
         {taskId(2), taskId(4), taskId(1), taskId(3)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The comparators leave ties undecided, so it is the stable sort that keeps equal rows in
        // input order. An unstable one could swap them from one run to the next.
        EXPECT_EQ(idsOf(stableSorted(c.input, c.before)), c.expected);
    }
}

TEST(Orderings, AttachmentsSendsAndEventsRunOldestFirst)
{
    // Attachments 1 and 3 share an instant and 2 is a day older, so the result 2, 1, 3 checks both
    // the direction and the handling of ties. The sends and events below repeat the same pattern.
    const QList<Attachment> attachments{makeAttachment(1, 1, "2025-03-02T00:00:00Z"),
                                        makeAttachment(2, 1, "2025-03-01T00:00:00Z"),
                                        makeAttachment(3, 1, "2025-03-02T00:00:00Z")};
    EXPECT_EQ(idsOf(stableSorted(attachments, attachmentOrder)), (QList<QUuid>{uid(3, 2), uid(3, 1), uid(3, 3)}));

    // Only the id and the time are set. The other fields are alike in all three sends, so none of
    // them can decide the order.
    auto send = [](int n, const char *at) {
        ScheduledDelegation s;
        s.id = uid(4, n);
        s.sendAt = utc(at);
        return s;
    };
    const QList<ScheduledDelegation> sends{send(1, "2025-03-12T09:00:00Z"), send(2, "2025-03-11T09:00:00Z"),
                                           send(3, "2025-03-12T09:00:00Z")};
    EXPECT_EQ(idsOf(stableSorted(sends, scheduledSendOrder)), (QList<QUuid>{uid(4, 2), uid(4, 1), uid(4, 3)}));

    auto event = [](int n, const char *at) {
        DelegationRunEvent e;
        e.id = uid(5, n);
        e.createdAt = utc(at);
        return e;
    };
    const QList<DelegationRunEvent> events{event(1, "2025-03-10T10:00:02Z"), event(2, "2025-03-10T10:00:01Z"),
                                           event(3, "2025-03-10T10:00:02Z")};
    EXPECT_EQ(idsOf(stableSorted(events, runEventOrder)), (QList<QUuid>{uid(5, 2), uid(5, 1), uid(5, 3)}));
}

TEST(Orderings, BlockerCandidatesCurrentBlockerThenRankedThenPosition)
{
    TaskItem task = makeTask(9);
    task.blockedBy = taskId(4);
    // Task 4 leads as the current blocker, despite position 9 and the last rank. Tasks 3 and 1
    // follow by rank, 0 and 1. Tasks 5 and 2 have no rank, so they come after the ranked ones by
    // position, 0.5 before 1.
    const QList<TaskItem> candidates{makeTask(1, TaskStatus::todo, 5), makeTask(2, TaskStatus::todo, 1),
                                     makeTask(3, TaskStatus::todo, 2), makeTask(4, TaskStatus::todo, 9),
                                     makeTask(5, TaskStatus::todo, 0.5)};
    // The ranking places the current blocker last and knows nothing of 2 and 5.
    const QHash<QUuid, qsizetype> ranking{{taskId(3), 0}, {taskId(1), 1}, {taskId(4), 2}};
    const QList<TaskItem> sorted = stableSorted(
        candidates, [&](const TaskItem &a, const TaskItem &b) { return blockerCandidateOrder(a, b, task, ranking); });
    EXPECT_EQ(idsOf(sorted), (QList<QUuid>{taskId(4), taskId(3), taskId(1), taskId(5), taskId(2)}));

    // The Store's keyed sort gives the same order, and keeps tasks that tie in the order they came.
    const QList<QUuid> rankedIds{taskId(3), taskId(1), taskId(4)};
    EXPECT_EQ(idsOf(orderBlockerCandidates(candidates, task, rankedIds)), idsOf(sorted));
    // None of these is ranked or the current blocker, so position alone decides and 8 comes first.
    // Tasks 7 and 6 tie at 3, and are listed with the higher id first so that a hidden tie-break
    // by id would show.
    const QList<TaskItem> ties{makeTask(7, TaskStatus::todo, 3), makeTask(6, TaskStatus::todo, 3),
                               makeTask(8, TaskStatus::todo, 2)};
    EXPECT_EQ(idsOf(orderBlockerCandidates(ties, task, rankedIds)), (QList<QUuid>{taskId(8), taskId(7), taskId(6)}));
}

TEST(GroupAttachmentsByTask, GroupsInAttachmentOrder)
{
    // The second argument is the task's number: attachments 1 and 3 belong to task 1, and 2 to
    // task 2. Attachment 3 is a day older than 1, so input order within the group would give the
    // wrong answer.
    const QList<Attachment> attachments{makeAttachment(1, 1, "2025-03-03T00:00:00Z"),
                                        makeAttachment(2, 2, "2025-03-01T00:00:00Z"),
                                        makeAttachment(3, 1, "2025-03-02T00:00:00Z")};
    const QHash<QUuid, QList<Attachment>> groups = groupAttachmentsByTask(attachments);
    EXPECT_EQ(groups.size(), 2);
    EXPECT_EQ(idsOf(groups.value(taskId(1))), (QList<QUuid>{uid(3, 3), uid(3, 1)}));
    EXPECT_EQ(idsOf(groups.value(taskId(2))), (QList<QUuid>{uid(3, 2)}));
    // A task without attachments gets no entry at all, not an empty one. Reading it with value()
    // still yields an empty list.
    EXPECT_FALSE(groups.contains(taskId(3)));
}

TEST(ChunkIds, CaseTable)
{
    // The ids are all different, so comparing the joined slices with the input reveals an id that
    // was lost, repeated or moved.
    const auto ids = [](int count) {
        QList<QUuid> list;
        for (int n = 0; n < count; ++n) {
            list.append(taskId(n));
        }
        return list;
    };
    struct Case
    {
        int count;
        qsizetype size;
        QList<qsizetype> sliceSizes;
    };
    // 250 ids by 100 leave a shorter last slice of 50. An exact fit must not add an empty slice at
    // the end, and no ids give no slices at all, not one empty slice.
    const Case cases[] = {{250, 100, {100, 100, 50}}, {100, 100, {100}}, {0, 100, {}}, {3, 1, {1, 1, 1}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " ids by " << c.size);
        const QList<QUuid> input = ids(c.count);
        const QList<QList<QUuid>> slices = chunkIds(c.size, input);
        QList<qsizetype> sizes;
        QList<QUuid> joined;
        for (const QList<QUuid> &slice : slices) {
            sizes.append(slice.size());
            joined.append(slice);
        }
        EXPECT_EQ(sizes, c.sliceSizes);
        EXPECT_EQ(joined, input) << "in input order";
    }
}

TEST(ListKeys, EqualityAndHashing)
{
    const QDateTime day = utc("2025-03-10T04:00:00Z");
    TaskQuery query;
    TaskQuery titleQuery;
    titleQuery.sort = SortRule::title;
    const ListKey base{TaskScope::all(), TaskStatus::todo, query, day};
    struct Case
    {
        const char *name;
        ListKey other;
        bool equal;
    };
    // An offset of -14400 seconds is four hours, so 04:00 UTC becomes 00:00 local time. It is
    // still the same instant, and must find the same cached list. Each of the unequal cases
    // changes a single part of the base key.
    const Case cases[] = {
        {"identical", ListKey{TaskScope::all(), TaskStatus::todo, query, day}, true},
        {"same instant in another zone",
         ListKey{TaskScope::all(), TaskStatus::todo, query, day.toOffsetFromUtc(-14400)}, true},
        {"another day", ListKey{TaskScope::all(), TaskStatus::todo, query, day.addDays(1)}, false},
        {"another status", ListKey{TaskScope::all(), TaskStatus::doing, query, day}, false},
        {"a project scope", ListKey{TaskScope::project(uid(2, 1)), TaskStatus::todo, query, day}, false},
        {"another query", ListKey{TaskScope::all(), TaskStatus::todo, titleQuery, day}, false},
        {"no query", ListKey{TaskScope::all(), TaskStatus::todo, std::nullopt, day}, false},
    };
    // A lookup in the set goes through the hash before equality. Two keys that compare equal but
    // hash differently would pass the first check below and fail the second.
    QSet<ListKey> keys{base};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.other == base, c.equal);
        EXPECT_EQ(keys.contains(c.other), c.equal);
    }
    // Both keys are built separately from the same project id, so they must be equal by value.
    EXPECT_EQ(ListKey({TaskScope::project(uid(2, 1)), TaskStatus::todo, query, day}),
              ListKey({TaskScope::project(uid(2, 1)), TaskStatus::todo, query, day}));

    const CountKey todoDoing{TaskScope::all(), QList<TaskStatus>{TaskStatus::todo, TaskStatus::doing}, std::nullopt,
                             distantPast()};
    const CountKey doingTodo{TaskScope::all(), QList<TaskStatus>{TaskStatus::doing, TaskStatus::todo}, std::nullopt,
                             distantPast()};
    // No status list and an empty one are two different keys, so a count stored under one is never
    // returned for the other.
    const CountKey noStatuses{TaskScope::all(), std::nullopt, std::nullopt, distantPast()};
    const CountKey emptyStatuses{TaskScope::all(), QList<TaskStatus>{}, std::nullopt, distantPast()};
    EXPECT_NE(todoDoing, doingTodo);
    EXPECT_NE(noStatuses, emptyStatuses);
    EXPECT_EQ(noStatuses, CountKey({TaskScope::all(), std::nullopt, std::nullopt, distantPast()}));
    const QSet<CountKey> counts{todoDoing, noStatuses};
    EXPECT_FALSE(counts.contains(doingTodo));
    EXPECT_FALSE(counts.contains(emptyStatuses));
    EXPECT_TRUE(counts.contains(todoDoing));
}

} // namespace
} // namespace tandro

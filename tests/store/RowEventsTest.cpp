// The one merge of remote rows, the full-list reconcile, removal events and the position cache.
#include "StoreTestSupport.h"

#include "store/RowEvents.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::idsOf;
using test::makeTask;
using test::taskId;
using Event = RowEvent<TaskItem>;

// Takes the task by value, so the caller's row is untouched. updatedAt stays as it was, which
// means the merge has to notice a change in the title alone.
TaskItem renamed(TaskItem task, const char *title)
{
    task.title = QString::fromUtf8(title);
    return task;
}

TEST(MergeRowEvents, CaseTable)
{
    const QList<TaskItem> rows{makeTask(1), makeTask(2), makeTask(3)};
    TaskItem newer = makeTask(2);
    // One millisecond is the smallest step a QDateTime can hold, and it must still count as a
    // change even though everything else in the row is equal.
    newer.updatedAt = newer.updatedAt.addMSecs(1);
    struct Case
    {
        const char *name;
        QList<Event> events;
        QSet<QUuid> pending;
        // No value means that the events changed nothing, which is different from an empty list,
        // where every row is gone.
        std::optional<QList<TaskItem>> expected;
    };
    // A replaced row keeps its place, even when a delete came before the upsert; only unknown ids
    // go to the end. Having a value does not prove that the rows differ: deleting 2 and upserting
    // an equal 2, or adding 4 and removing it again, gives a list equal to the original, whereas a
    // lone equal upsert gives none. Events for pending ids are passed over one by one, so removing
    // 2 and 3 with 2 pending still drops 3.
    const Case cases[] = {
        {"no events give none", {}, {}, std::nullopt},
        {"an upsert equal to the local row gives none", {Event::upsert(makeTask(2))}, {}, std::nullopt},
        {"only updatedAt changed", {Event::upsert(newer)}, {}, QList<TaskItem>{makeTask(1), newer, makeTask(3)}},
        {"an unknown id is appended",
         {Event::upsert(makeTask(4))},
         {},
         QList<TaskItem>{makeTask(1), makeTask(2), makeTask(3), makeTask(4)}},
        {"a second upsert replaces the appended row",
         {Event::upsert(makeTask(4)), Event::upsert(renamed(makeTask(4), "Again"))},
         {},
         QList<TaskItem>{makeTask(1), makeTask(2), makeTask(3), renamed(makeTask(4), "Again")}},
        {"delete then upsert keeps the upserted value",
         {Event::remove(taskId(2)), Event::upsert(renamed(makeTask(2), "Back"))},
         {},
         QList<TaskItem>{makeTask(1), renamed(makeTask(2), "Back"), makeTask(3)}},
        {"delete then upsert of an equal row keeps it",
         {Event::remove(taskId(2)), Event::upsert(makeTask(2))},
         {},
         QList<TaskItem>{makeTask(1), makeTask(2), makeTask(3)}},
        {"upsert then delete removes it",
         {Event::upsert(renamed(makeTask(2), "Gone")), Event::remove(taskId(2))},
         {},
         QList<TaskItem>{makeTask(1), makeTask(3)}},
        {"an appended row can be removed again",
         {Event::upsert(makeTask(4)), Event::remove(taskId(4))},
         {},
         QList<TaskItem>{makeTask(1), makeTask(2), makeTask(3)}},
        {"delete of an unknown id gives none", {Event::remove(taskId(7))}, {}, std::nullopt},
        {"refetch events alone give none", {Event::refetch(taskId(1)), Event::refetch(taskId(7))}, {}, std::nullopt},
        {"a pending row is not replaced", {Event::upsert(renamed(makeTask(2), "Remote"))}, {taskId(2)}, std::nullopt},
        {"a pending row is not removed", {Event::remove(taskId(2))}, {taskId(2)}, std::nullopt},
        {"a pending id is not appended", {Event::upsert(makeTask(5))}, {taskId(5)}, std::nullopt},
        {"other rows still merge around a pending one",
         {Event::remove(taskId(2)), Event::remove(taskId(3))},
         {taskId(2)},
         QList<TaskItem>{makeTask(1), makeTask(2)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result =
            mergeRowEvents<TaskItem>(c.events, rows, [&c](const QUuid &id) { return c.pending.contains(id); });
        EXPECT_EQ(result, c.expected);
    }
}

TEST(MergeRowEvents, DuplicateIdsUseTheFirstRowAndRemoveAll)
{
    const TaskItem first = makeTask(1);
    const TaskItem duplicate = renamed(makeTask(1), "Duplicate");
    // Id 1 stands at indexes 0 and 2. An upsert writes to the first of them only and leaves the
    // other as it was, while a removal takes out both, so only task 2 remains.
    const QList<TaskItem> rows{first, makeTask(2), duplicate};
    const auto noPending = [](const QUuid &) { return false; };

    const auto upserted = mergeRowEvents<TaskItem>({Event::upsert(renamed(makeTask(1), "New"))}, rows, noPending);
    // Stops the test if there is no merged list, since the lines below dereference the result.
    ASSERT_TRUE(upserted);
    EXPECT_EQ(upserted->at(0).title, QStringLiteral("New"));
    EXPECT_EQ(upserted->at(2), duplicate);

    const auto removed = mergeRowEvents<TaskItem>({Event::remove(taskId(1))}, rows, noPending);
    ASSERT_TRUE(removed);
    EXPECT_EQ(idsOf(*removed), QList<QUuid>{taskId(2)});
}

TEST(ReconcileRows, FetchedListIsTheWholeTable)
{
    const QList<TaskItem> rows{makeTask(1), makeTask(2), makeTask(3), makeTask(4)};
    struct Case
    {
        const char *name;
        QList<TaskItem> fetched;
        QSet<QUuid> pending;
        std::optional<QList<QUuid>> expectedIds;
    };
    // Rows that survive keep their local order and new ones follow: fetching 2, 5, 1 over 1, 2, 3,
    // 4 gives 1, 2, 5. A row missing from the fetch counts as deleted on the server unless its id
    // is pending, which is why 2 and 4 outlast an empty fetch.
    const Case cases[] = {
        {"the same list gives none", rows, {}, std::nullopt},
        {"an empty list removes every row", {}, {}, QList<QUuid>{}},
        {"an empty list keeps pending and locally deleted rows",
         {},
         {taskId(2), taskId(4)},
         QList<QUuid>{taskId(2), taskId(4)}},
        {"new server rows are appended, gone ones dropped",
         {makeTask(2), makeTask(5), makeTask(1)},
         {},
         QList<QUuid>{taskId(1), taskId(2), taskId(5)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result =
            reconcileRows<TaskItem>(rows, c.fetched, [&c](const QUuid &id) { return c.pending.contains(id); });
        // Once both sides are known to agree on having a value, a result guarantees that
        // expectedIds can be dereferenced too.
        ASSERT_EQ(result.has_value(), c.expectedIds.has_value());
        if (result) {
            EXPECT_EQ(idsOf(*result), *c.expectedIds);
        }
    }
}

TEST(DeleteEvents, OneRemovalPerId)
{
    const QList<Event> events = deleteEvents<TaskItem>({taskId(1), taskId(2)});
    ASSERT_EQ(events.size(), 2);
    // Collected into a set, so the order of the events is left open. Together with the size check
    // above it rules out a repeated id.
    QSet<QUuid> ids;
    for (const Event &event : events) {
        EXPECT_EQ(event.kind, Event::Kind::remove);
        ids.insert(event.id);
    }
    EXPECT_EQ(ids, (QSet<QUuid>{taskId(1), taskId(2)}));
}

TEST(RowIndex, FindsRowsAndRebuildsOnlyWhenTheRevisionMoves)
{
    RowIndex index;
    // Id 1 appears twice on purpose: a position must lead to the first such row, the same one an
    // upsert in mergeRowEvents replaces.
    QList<TaskItem> rows{makeTask(1), makeTask(2), makeTask(1)};
    EXPECT_EQ(index.position(taskId(1), rows, 0), 0) << "the first of two rows with one id";
    EXPECT_EQ(index.position(taskId(2), rows, 0), 1);

    // The current revision and an id not in the array: none, without a rebuild.
    index.positions.insert(taskId(9), 1); // a stale entry is checked against the row it points at
    // The planted entry sends id 9 to index 1, where the row has id 2. The mismatch has to give no
    // position, not the place of another task.
    EXPECT_EQ(index.position(taskId(9), rows, 0), std::nullopt);
    EXPECT_EQ(index.positions.value(taskId(2)), 1) << "not rebuilt";

    // The array changes and its revision advances: a moved row is found at its new place.
    rows = {makeTask(3), makeTask(2), makeTask(4)};
    // Passing revision 1 is what makes the index look at the new array. Whoever changes the rows
    // must advance the revision with them, or the lookup goes on using the old positions.
    EXPECT_EQ(index.position(taskId(4), rows, 1), 2);
    EXPECT_EQ(index.position(taskId(1), rows, 1), std::nullopt);
    EXPECT_EQ(index.revision, 1);
}

} // namespace
} // namespace tandro

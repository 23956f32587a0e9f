// The Store's memo of computed task lists and counts. Everything in it is valid for one revision of the task array:
// the first question after the revision moved throws every list and count away at once. A list's key also carries
// the day it was asked on, so a list is rebuilt after midnight even when no task changed.
//
// Two things outlive a revision because they depend on one task only: the title sort key of each task (a title
// sort compares precomputed collation keys rather than running the collator on every comparison), kept until the
// task's title or the user's locale changes.
#pragma once

#include "model/DayCalendar.h"
#include "model/QueryMatching.h"
#include "model/TaskItem.h"
#include "model/TaskLists.h"
#include "model/TaskQuery.h"
#include "store/ListKeys.h"

#include <QCollatorSortKey>
#include <QDateTime>
#include <QHash>
#include <QList>

#include <array>
#include <vector>

namespace tandro {

// Collation keys of task titles in the user's locale, case-insensitive, by task id.
class TitleSortKeys
{
public:
    // The key of the task's current title in the current locale.
    QCollatorSortKey keyFor(const TaskItem &task);
    // Forgets the keys of tasks that are gone once they pile up, and every key when the locale changed.
    void trim(qsizetype taskCount);
    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry
    {
        QString title;
        QCollatorSortKey key;
    };

    quint64 m_localeGeneration = 0;
    QHash<QUuid, Entry> m_entries;
};

class ListCache
{
public:
    // The tasks of `status` that `query` shows in `scope`, ordered: a done list by the latest completion, every other
    // list by the query's sort rule. `lookup` finds tasks of `tasks` by id; `now` and `calendar` judge due days, and
    // `day` (the start of now's day in that calendar) is the day of the key.
    QList<TaskItem> list(const QList<TaskItem> &tasks, qint64 revision, const TaskScope &scope, TaskStatus status,
                         const TaskQuery &query, const TaskLookup &lookup, const QDateTime &now,
                         const DayCalendar &calendar, const QDateTime &day);
    // How many tasks of `scope` have one of `statuses`; 0 for no statuses. Not tied to a day.
    qint64 count(const QList<TaskItem> &tasks, qint64 revision, const TaskScope &scope,
                 const QList<TaskStatus> &statuses);

    // The task at `position` of `tasks` was replaced in place (every other row kept its value and place), which
    // moved the array to `revision`. When the cache was current just before, its lists are brought up to date
    // instead of thrown away: the lists of the task's old and new status take the task out and, where it is
    // selected now, put it in at its sorted place; when it became or stopped being done, the tasks waiting on it are
    // placed again the same way, since whether they are blocked changed. Lists of other statuses stay as they are.
    // Otherwise the next question rebuilds everything, as after any other change. `lookup`, `now` and `calendar`
    // are those of list().
    void taskReplaced(const QList<TaskItem> &tasks, qint64 revision, qsizetype position, const TaskItem &before,
                      const TaskLookup &lookup, const QDateTime &now, const DayCalendar &calendar);

    // A task was appended at `position`, the end of `tasks` (every other row kept its value and place), which moved
    // the array to `revision`. When the cache was current just before, the lists of the task's status put it in at
    // its sorted place where it is selected, and counts are taken again from the kept positions; when tasks already
    // wait on it (a task restored after a delete) the next question rebuilds everything. The arguments are those of
    // taskReplaced().
    void taskAppended(const QList<TaskItem> &tasks, qint64 revision, qsizetype position, const TaskLookup &lookup,
                      const QDateTime &now, const DayCalendar &calendar);

    qint64 revision() const { return m_revision; }

private:
    // One computed list: its tasks, and where each stands in the task array, in list order.
    struct Content
    {
        QList<TaskItem> tasks;
        std::vector<qsizetype> positions;
    };

    void prepare(const QList<TaskItem> &tasks, qint64 revision);
    void indexStatuses(const QList<TaskItem> &tasks);
    std::vector<qsizetype> sorted(const QList<TaskItem> &tasks, std::vector<qsizetype> positions, TaskStatus status,
                                  SortRule rule);
    // Takes the task at `position` out of the list and, when `selected`, puts its new value in at its sorted place.
    void place(Content &content, const ListKey &key, const QList<TaskItem> &tasks, qsizetype position, bool selected);

    qint64 m_revision = -1;
    QHash<ListKey, QList<TaskItem>> m_lists;
    // The same lists by what decides their content: a list reads neither the query's status set nor its grouping,
    // and a done list not its sort rule, so "Active" and "All" share their todo list (one shared array).
    QHash<ListKey, Content> m_contents;
    QHash<CountKey, qint64> m_counts;
    // Where the tasks of each status stand in the array, built on the revision's first list or count: a list walks
    // only its status, and selects and sorts positions, copying each listed task once; a count of all tasks adds up
    // sizes.
    std::array<std::vector<qsizetype>, 5> m_byStatus;
    bool m_hasByStatus = false;
    TitleSortKeys m_titleKeys;
};

} // namespace tandro

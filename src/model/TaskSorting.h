// The order of a task list: one stable sort per SortRule.
#pragma once

#include "model/DayCalendar.h"
#include "model/TaskItem.h"
#include "model/TaskQuery.h"

#include <QCollatorSortKey>
#include <QList>

#include <functional>
#include <optional>
#include <vector>

namespace tandro {

// The tasks in the order `rule` asks for; tasks the rule counts as equal keep their input order.
//   manual    position, then createdAt (older first)
//   priority  high, medium, low, none; then position
//   dueDate   dated tasks first, soonest first (due days read through the day cache; a text that is not a day counts
//             as no date); then position
//   created   newest createdAt first
//   updated   newest updatedAt first
//   title     localized, case-insensitive comparison in the user's locale ("apple" and "Apple" are equal)
// Pure apart from the shared day cache; may run on any thread.
// Taken by value: a list handed over with std::move is reordered without copying its tasks.
QList<TaskItem> sortTasks(QList<TaskItem> tasks, SortRule rule);

// A task's title key for a title sort: a collation key that orders as localizedCaseInsensitiveCompare does.
using TitleSortKeyOf = std::function<QCollatorSortKey(const TaskItem &task)>;

// The same order for the tasks of `tasks` at `indices`, given as those indices, so a caller can sort a selection
// without moving or copying a task. Each task's keys are read once per sort, never per comparison. `titleKeyOf`, when
// given, supplies the title keys (a caller may keep them across sorts); otherwise they are computed here.
std::vector<qsizetype> sortedTaskIndices(const QList<TaskItem> &tasks, std::vector<qsizetype> indices, SortRule rule,
                                         const TitleSortKeyOf &titleKeyOf = {});

// The same order between two tasks, for a caller that puts one task into a list sorted already: a sort of the two
// would cost a sort's set-up for every comparison. Reads the zone once, when made for the due-date rule.
class TaskOrder
{
public:
    explicit TaskOrder(SortRule rule, TitleSortKeyOf titleKeyOf = {});

    // Whether the task at `a` of `tasks` goes before the one at `b`: by the rule, then in index order.
    bool before(const QList<TaskItem> &tasks, qsizetype a, qsizetype b) const;

private:
    SortRule m_rule;
    TitleSortKeyOf m_titleKeyOf;
    std::optional<DueDayReader> m_days;
};

} // namespace tandro

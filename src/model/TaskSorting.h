// The order of a task list: one stable sort per SortRule.
#pragma once

#include "model/TaskItem.h"
#include "model/TaskQuery.h"

#include <QCollatorSortKey>
#include <QList>

#include <functional>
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

} // namespace tandro

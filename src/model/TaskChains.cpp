// Building the rows of dependency chains.
#include "model/TaskChains.h"

#include <QHash>
#include <QHashFunctions>
#include <QUuid>

#include <vector>

namespace tandro::taskChain {
namespace {

// Tasks are known by their place in the list, so the walk never hashes an id. A task whose id occurs earlier in the
// list stands for that first occurrence: a walk reaches one of them, once.
struct Builder
{
    const QList<TaskItem> &tasks;
    std::vector<qsizetype> first;                 // per place: the place of the first task with its id
    std::vector<std::vector<qsizetype>> children; // per first place: the places of the tasks it blocks, in order
    std::vector<bool> visited;                    // per first place
    QList<Place> places;
    QList<Place> stack; // kept from walk to walk, so a list of many short chains allocates it once

    // Depth-first, pre-order. Kept off the call stack, since a chain can be as deep as the list is long.
    void visit(qsizetype root)
    {
        if (visited[first[root]]) {
            return;
        }
        stack.append(Place{root, 0, true, {}});
        while (!stack.isEmpty()) {
            Place next = stack.takeLast();
            const qsizetype place = first[next.index];
            if (visited[place]) {
                continue; // the end of a ring
            }
            visited[place] = true;
            places.append(next);
            const std::vector<qsizetype> &below = children[place];
            if (below.empty()) {
                continue;
            }
            QList<bool> childGuides = next.guides;
            childGuides.append(!next.isLast);
            // Pushed last child first, so the first child's subtree is drawn before its next sibling.
            for (qsizetype i = qsizetype(below.size()) - 1; i >= 0; --i) {
                stack.append(Place{below[size_t(i)], next.depth + 1, i == qsizetype(below.size()) - 1, childGuides});
            }
        }
    }
};

} // namespace

size_t qHash(const Row &row, size_t seed)
{
    return qHashMulti(seed, row.task, row.depth, row.isLast, row.guides);
}

QList<Place> places(const QList<TaskItem> &tasks)
{
    const qsizetype count = tasks.size();
    Builder builder{tasks,
                    std::vector<qsizetype>(size_t(count)),
                    std::vector<std::vector<qsizetype>>(size_t(count)),
                    std::vector<bool>(size_t(count), false),
                    {},
                    {}};
    QHash<QUuid, qsizetype> placeOf; // id -> first place + 1
    placeOf.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        qsizetype &place = placeOf[tasks.at(i).id];
        if (place == 0) {
            place = i + 1;
        }
        builder.first[size_t(i)] = place - 1;
    }
    // The place of the task of the list that blocks a task, or -1: none, itself, or one outside the list.
    std::vector<qsizetype> parent(size_t(count), -1);
    for (qsizetype i = 0; i < count; ++i) {
        const TaskItem &task = tasks.at(i);
        if (!task.blockedBy || *task.blockedBy == task.id) {
            continue;
        }
        if (const auto it = placeOf.constFind(*task.blockedBy); it != placeOf.constEnd()) {
            parent[size_t(i)] = it.value() - 1;
            builder.children[size_t(it.value() - 1)].push_back(i);
        }
    }

    builder.places.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        if (parent[size_t(i)] < 0) {
            builder.visit(i);
        }
    }
    for (qsizetype i = 0; i < count; ++i) {
        builder.visit(i);
    }
    return builder.places;
}

QList<Place> PlacesMemo::places(const QList<TaskItem> &tasks)
{
    const auto sameChains = [&tasks](const QList<TaskItem> &laidOut) {
        if (laidOut.size() != tasks.size()) {
            return false;
        }
        if (laidOut.constData() == tasks.constData()) {
            return true;
        }
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const TaskItem &task = tasks.at(i);
            const TaskItem &before = laidOut.at(i);
            if (task.id != before.id || task.blockedBy != before.blockedBy) {
                return false;
            }
        }
        return true;
    };
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (sameChains(entry->tasks)) {
            Entry found{tasks, entry->places};
            m_entries.erase(entry);
            m_entries.push_back(std::move(found));
            return m_entries.back().places;
        }
    }
    if (m_entries.size() == Kept) {
        m_entries.erase(m_entries.begin());
    }
    m_entries.push_back(Entry{tasks, taskChain::places(tasks)});
    return m_entries.back().places;
}

QList<Row> rows(const QList<TaskItem> &tasks)
{
    QList<Row> rows;
    rows.reserve(tasks.size());
    for (Place &place : places(tasks)) {
        rows.append(Row{tasks.at(place.index), place.depth, place.isLast, std::move(place.guides)});
    }
    return rows;
}

} // namespace tandro::taskChain

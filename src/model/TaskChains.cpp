// Building the rows of dependency chains.
#include "model/TaskChains.h"

#include <QHash>
#include <QHashFunctions>
#include <QSet>
#include <QUuid>

namespace tandro::taskChain {
namespace {

struct Builder
{
    QHash<QUuid, QList<const TaskItem *>> children;
    QSet<QUuid> visited;
    QList<Row> rows;

    // Depth-first, pre-order. Kept off the call stack, since a chain can be as deep as the list is long.
    void visit(const TaskItem &root)
    {
        struct Pending
        {
            const TaskItem *task;
            qint64 depth;
            bool isLast;
            QList<bool> guides;
        };
        QList<Pending> stack{{&root, 0, true, {}}};
        while (!stack.isEmpty()) {
            Pending next = stack.takeLast();
            if (visited.contains(next.task->id)) {
                continue; // the end of a ring
            }
            visited.insert(next.task->id);
            rows.append(Row{*next.task, next.depth, next.isLast, next.guides});
            const auto it = children.constFind(next.task->id);
            if (it == children.constEnd()) {
                continue;
            }
            QList<bool> childGuides = next.guides;
            childGuides.append(!next.isLast);
            // Pushed last child first, so the first child's subtree is drawn before its next sibling.
            for (qsizetype i = it->size() - 1; i >= 0; --i) {
                stack.append(Pending{it->at(i), next.depth + 1, i == it->size() - 1, childGuides});
            }
        }
    }
};

} // namespace

size_t qHash(const Row &row, size_t seed)
{
    return qHashMulti(seed, row.task, row.depth, row.isLast, row.guides);
}

QList<Row> rows(const QList<TaskItem> &tasks)
{
    QSet<QUuid> ids;
    ids.reserve(tasks.size());
    for (const TaskItem &task : tasks) {
        ids.insert(task.id);
    }
    const auto hangsInList = [&ids](const TaskItem &task) {
        return task.blockedBy && *task.blockedBy != task.id && ids.contains(*task.blockedBy);
    };

    Builder builder;
    builder.rows.reserve(tasks.size());
    for (const TaskItem &task : tasks) {
        if (hangsInList(task)) {
            builder.children[*task.blockedBy].append(&task);
        }
    }
    for (const TaskItem &task : tasks) {
        if (!hangsInList(task)) {
            builder.visit(task);
        }
    }
    for (const TaskItem &task : tasks) {
        builder.visit(task);
    }
    return builder.rows;
}

} // namespace tandro::taskChain

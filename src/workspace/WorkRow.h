// WorkRow: one row of the task list: a status section's header, a task with its place in a dependency chain, or the
// row that offers the typed text as a new task.
#pragma once

#include "model/TaskChains.h"
#include "model/TaskItem.h"

#include <QString>
#include <QUuid>

namespace tandro {

// A plain value. Rows are equal when they are the same kind with equal contents (for a task row the whole task,
// its depth, place among its siblings and guides). A task row keeps the list its task came from (shared, never
// copied task by task) and its place there.
class WorkRow
{
public:
    enum class Kind { header, task, create };

    static WorkRow header(TaskStatus status, qsizetype count);
    static WorkRow task(taskChain::Row row);
    // The task at `place.index` of `tasks`, laid out at the place's depth.
    static WorkRow task(const QList<TaskItem> &tasks, taskChain::Place place);
    static WorkRow create(QString text);

    Kind kind() const { return m_kind; }
    bool isHeader() const { return m_kind == Kind::header; }
    bool isTask() const { return m_kind == Kind::task; }
    bool isCreate() const { return m_kind == Kind::create; }

    // A header's status and the number of tasks in its section.
    TaskStatus status() const { return m_status; }
    qsizetype count() const { return m_count; }
    // A task row's place in its chain (with a copy of its task), and its task.
    taskChain::Row chainRow() const;
    const TaskItem &taskItem() const { return m_tasks.at(m_place.index); }
    qint64 depth() const { return m_place.depth; }
    bool isLast() const { return m_place.isLast; }
    const QList<bool> &guides() const { return m_place.guides; }
    // The create row's text, the title a new task would get.
    const QString &text() const { return m_text; }

    // Unique within one list: "h-" and the status's word for a header, the task's id in upper case for a task row,
    // "create-row" for the create row.
    QString id() const;

    bool operator==(const WorkRow &other) const;

private:
    WorkRow() = default;

    Kind m_kind = Kind::header;
    TaskStatus m_status = TaskStatus::todo;
    qsizetype m_count = 0;
    QList<TaskItem> m_tasks;
    taskChain::Place m_place;
    QString m_text;
};

// A row id read once, so a list can be searched for it without making every row's id text.
class WorkRowId
{
public:
    explicit WorkRowId(const QString &id);

    bool matches(const WorkRow &row) const;

private:
    std::optional<WorkRow::Kind> m_kind;
    TaskStatus m_status = TaskStatus::todo;
    QUuid m_taskId;
};

} // namespace tandro

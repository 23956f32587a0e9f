// Projects: created, renamed, recoloured and deleted at once here, logged in the history, undoable, and written
// through the write queue.
#include "store/Store.h"

#include "platform/TimeContext.h"
#include "store/RowWrites.h"
#include "store/StoreAnimation.h"
#include "store/TaskActivity.h"

#include <QPointer>

namespace tandro {
namespace {

// Changes projects in memory first and then hands the same change to the cache, the history and
// the server's row. Creating and restoring share insertProject, which records no undo step itself;
// createProject records its own. The undo and redo closures call back into insertProject,
// updateProject and deleteProject, so a reversal is saved and logged like a user's change. They
// hold the Store through a QPointer, which turns null once the Store is gone.
constexpr QLatin1StringView ProjectsTable("projects");

Activity projectActivity(const QUuid &userId, const Project &project, Activity::Action action)
{
    return localActivity(userId, Activity::Entity::project, project.id, project.name, action, TimeContext::now());
}

Activity projectChange(const QUuid &userId, const Project &after, Activity::Field field, QString oldValue,
                       QString newValue)
{
    return withFieldChange(projectActivity(userId, after, Activity::Action::updated), field, std::move(oldValue),
                           std::move(newValue));
}

} // namespace

// Serves both a new project and the return of a deleted one, `action` telling the history which. A
// project that is already listed is left alone, so a repeated undo or redo adds no second row.
void Store::insertProject(const Project &project, const QList<QUuid> &taskIds, Activity::Action action)
{
    if (this->project(project.id)) {
        return;
    }
    // Undoing a deletion brings a project back under its old id, which must then no longer count
    // as deleted. The signal goes out only if the id was in the set.
    if (m_deletedIds.remove(project.id)) {
        emit deletedIdsChanged();
    }
    standardSpring([&] { setProjects(m_projects + QList<Project>{project}); });
    scheduleCacheWrite();
    logActivity({projectActivity(m_userId, project, action)});
    // The row is turned into JSON here and captured by value, so edits made before the write runs
    // do not alter it.
    writeMarkedRow(project.id, &Store::m_pendingProjects, &Store::pendingProjectsChanged,
                   [client = &client(), row = project.toJson()](CancelToken token) {
                       return insertRow(client, ProjectsTable, row, std::move(token));
                   });
    // Runs after the project's own write has been issued, because the task rows then name that
    // project. Each task is read afresh and only its projectId is set, so edits made since the
    // deletion stay; tasks that are gone are skipped.
    for (const QUuid &taskId : taskIds) {
        if (std::optional<TaskItem> task = this->task(taskId)) {
            task->projectId = project.id;
            updateTask(*task);
        }
    }
}

QUuid Store::createProject(const QString &name, ProjectColor color)
{
    const QDateTime now = TimeContext::now();
    Project project;
    project.id = QUuid::createUuid();
    project.userId = m_userId;
    project.name = name;
    project.color = toWire(color);
    // Seconds since the epoch with the milliseconds as a fraction: 1700000000500 ms gives
    // 1700000000.5. A project created later thus gets a higher position.
    project.position = static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0;
    project.createdAt = now;
    project.updatedAt = now;
    insertProject(project, {}, Activity::Action::created);

    const QPointer<Store> store(this);
    recordUndo(UndoEntry::action(
        QStringLiteral("New Project"),
        [store, id = project.id] {
            if (store) {
                // Looked up again by id, so the deletion works on the project as it is now,
                // perhaps renamed, and does nothing if it is already gone.
                if (const std::optional<Project> current = store->project(id)) {
                    store->deleteProject(*current);
                }
            }
        },
        [store, project] {
            if (store) {
                store->insertProject(project, {}, Activity::Action::restored);
            }
        }));
    return project.id;
}

// Replaces the row with the same id and writes it; an unknown id is ignored. Only a new name or
// colour gives history rows and an undo step, while a changed position is written without either.
void Store::updateProject(const Project &project)
{
    const auto place = std::find_if(m_projects.cbegin(), m_projects.cend(),
                                    [&project](const Project &row) { return row.id == project.id; });
    if (place == m_projects.cend()) {
        return;
    }
    // Copied before setProjects replaces the list that `place` points into; the comparison and the
    // undo closure below still need the old values.
    const Project before = *place;
    Project after = project;
    after.updatedAt = TimeContext::now();
    QList<Project> projects = m_projects;
    projects[place - m_projects.cbegin()] = after;
    setProjects(std::move(projects));
    scheduleCacheWrite();

    QList<Activity> rows;
    if (before.name != after.name) {
        rows.append(projectChange(m_userId, after, Activity::Field::name, before.name, after.name));
    }
    if (before.color != after.color) {
        rows.append(projectChange(m_userId, after, Activity::Field::color, before.color, after.color));
    }
    logActivity(rows);
    if (!rows.isEmpty()) {
        const QPointer<Store> store(this);
        recordUndo(UndoEntry::action(
            QStringLiteral("Edit Project"),
            [store, before] {
                if (store) {
                    store->updateProject(before);
                }
            },
            [store, after] {
                if (store) {
                    store->updateProject(after);
                }
            }));
    }
    // Name, colour and position are sent together, whichever of them changed.
    const ProjectPatch patch{after.name, after.color, after.position};
    writeMarkedRow(after.id, &Store::m_pendingProjects, &Store::pendingProjectsChanged,
                   [client = &client(), id = after.id, body = patch.toJson()](CancelToken token) {
                       return updateRow(client, ProjectsTable, id, body, std::move(token));
                   });
}

void Store::deleteProject(const Project &given)
{
    // A copy: the caller may hand in an element of `projects`, which the removal below replaces.
    const Project project = given;
    const QUuid id = project.id;
    // Collected before the removal, which clears projectId on these tasks. Both the undo step and
    // the recovery after a failed delete need the list.
    QList<QUuid> taskIds;
    for (const TaskItem &task : std::as_const(m_tasks)) {
        if (task.projectId == id) {
            taskIds.append(task.id);
        }
    }
    // The project's removal and the clearing of its tasks share one spring, so they animate as one
    // change.
    standardSpring([&] {
        QList<Project> projects = m_projects;
        projects.removeIf([&id](const Project &row) { return row.id == id; });
        setProjects(std::move(projects));
        // The server takes the tasks out of the project itself when the row goes; no task row is written here.
        for (qsizetype i = 0; i < m_tasks.size(); ++i) {
            if (m_tasks.at(i).projectId == id) {
                TaskItem task = m_tasks.at(i);
                task.projectId.reset();
                replaceTaskInPlace(i, std::move(task));
            }
        }
    });
    const QPointer<Store> store(this);
    deleteMarkedRow(ProjectsTable, id, &Store::m_pendingProjects, &Store::pendingProjectsChanged, [store, taskIds] {
        // The server still holds the project and its tasks still name it: both come back with the recovery
        // refresh, so the user sees the truth and can delete it again.
        store->refetchLater(taskIds, {});
    });
    scheduleCacheWrite();
    logActivity({projectActivity(m_userId, project, Activity::Action::deleted)});

    recordUndo(UndoEntry::action(
        QStringLiteral("Delete Project"),
        [store, project, taskIds] {
            if (store) {
                store->insertProject(project, taskIds, Activity::Action::restored);
            }
        },
        [store, id] {
            if (store) {
                if (const std::optional<Project> current = store->project(id)) {
                    store->deleteProject(*current);
                }
            }
        }));
}

} // namespace tandro

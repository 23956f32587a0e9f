// Fixtures of the workspace tests: numbered tasks, projects and filters with readable defaults, the one place that
// puts rows into a Store, and a main-panel controller whose Stores keep their snapshots in a temporary folder, run
// on a test clock with zone, locale and "now" pinned, and write to no service (their writes fail quietly).
#pragma once

#include "backend/BackendClient.h"
#include "backend/SessionStorage.h"
#include "model/CustomFilter.h"
#include "model/Project.h"
#include "model/TaskItem.h"
#include "model/UserSettings.h"
#include "platform/Async.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"
#include "support/TestSupport.h"
#include "workspace/WorkspaceController.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tandro::test {

inline const QUuid WorkspaceUser = numberedId(9, 1);

inline QUuid taskNumber(int n)
{
    return numberedId(1, n);
}

inline QUuid projectNumber(int n)
{
    return numberedId(2, n);
}

inline QUuid filterNumber(int n)
{
    return numberedId(6, n);
}

// Task `n`, titled "Task n", at position n, created n seconds after 9:00 on 1 March 2025.
inline TaskItem numberedTask(int n, TaskStatus status = TaskStatus::todo)
{
    TaskItem task;
    task.id = taskNumber(n);
    task.userId = WorkspaceUser;
    task.title = QStringLiteral("Task %1").arg(n);
    task.status = status;
    task.position = n;
    task.createdBy = QStringLiteral("user");
    task.createdAt = utc("2025-03-01T09:00:00Z").addSecs(n);
    task.updatedAt = task.createdAt;
    return task;
}

// The task repeating weekly from today.
inline TaskItem repeating(TaskItem task)
{
    task.recurrence = Recurrence::weekly;
    task.dueDate = QStringLiteral("2025-03-10");
    return task;
}

inline Project numberedProject(int n, const QString &name, const QString &color = QStringLiteral("blue"))
{
    Project project;
    project.id = projectNumber(n);
    project.userId = WorkspaceUser;
    project.name = name;
    project.color = color;
    project.position = n;
    project.createdAt = utc("2025-02-01T09:00:00Z");
    project.updatedAt = project.createdAt;
    return project;
}

inline CustomFilter numberedFilter(int n, const QString &name, const TaskQuery &query = TaskQuery())
{
    CustomFilter filter;
    filter.id = filterNumber(n);
    filter.userId = WorkspaceUser;
    filter.name = name;
    filter.query = query;
    filter.position = n;
    filter.createdAt = utc("2025-02-01T09:00:00Z");
    filter.updatedAt = filter.createdAt;
    return filter;
}

inline UserSettings settingsWith(bool showChains, bool completionNotes)
{
    UserSettings settings = UserSettings::defaults(WorkspaceUser);
    settings.showChains = showChains;
    settings.completionNotes = completionNotes;
    return settings;
}

// What a test puts into a Store before it acts.
struct StoreRows
{
    QList<TaskItem> tasks = {};
    QList<Project> projects = {};
    QList<CustomFilter> filters = {};
    std::optional<UserSettings> settings = std::nullopt;
};

// The only place the workspace tests write a Store's rows directly, as a load or a change from elsewhere would have
// left them. Every write of the tasks counts as a change of them, so the others can be set alone.
inline void setStoreProjects(Store &store, const QList<Project> &projects)
{
    StoreTestSeam(store).setProjects(projects);
}

inline void setStoreFilters(Store &store, const QList<CustomFilter> &filters)
{
    StoreTestSeam(store).setCustomFilters(filters);
}

inline void setStoreSettings(Store &store, const std::optional<UserSettings> &settings)
{
    StoreTestSeam(store).setSettings(settings);
}

inline void fillStore(Store &store, const StoreRows &rows)
{
    setStoreProjects(store, rows.projects);
    setStoreFilters(store, rows.filters);
    setStoreSettings(store, rows.settings);
    StoreTestSeam(store).setTasks(rows.tasks);
}

// The ids of rows as the list shows them ("h-todo", a task's id in upper case, "create-row").
inline QStringList rowIds(const QList<WorkRow> &rows)
{
    QStringList ids;
    for (const WorkRow &row : rows) {
        ids.append(row.id());
    }
    return ids;
}

inline QString idOf(int task)
{
    return taskNumber(task).toString(QUuid::WithoutBraces).toUpper();
}

// The uploads a Store starts, as their rows appear: against no service a row can go again before the test looks,
// since an upload whose file is prepared at once fails at once.
class StartedUploads
{
public:
    explicit StartedUploads(Store &store)
    {
        QObject::connect(&store, &Store::uploadsChanged, &m_context, [this, &store] {
            for (const FileUpload &upload : store.uploads()) {
                if (!m_seen.contains(upload.id)) {
                    m_seen.insert(upload.id);
                    m_names[upload.taskId].append(upload.fileName);
                }
            }
        });
    }
    // The names the task's uploads started with, in order.
    QStringList of(const QUuid &taskId) const { return m_names.value(taskId); }

private:
    QObject m_context;
    QSet<QUuid> m_seen;
    QHash<QUuid, QStringList> m_names;
};

// A client of a backend nobody answers on (the discard port of this machine), one for the whole test binary: a
// request a test's Store started may end after that test, and must still find its client.
inline BackendClient &offlineClient()
{
    static BackendClient *const client = [] {
        BackendConfig config;
        config.projectURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publishableKey = QStringLiteral("sb_publishable_test");
        return new BackendClient(config, std::make_shared<MemorySessionStorage>());
    }();
    return *client;
}

// A controller over a Store of the test's user, Monday 10 March 2025, 11:00 in New York.
class WorkspaceFixture : public ::testing::Test
{
protected:
    WorkspaceFixture()
        : time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), utc("2025-03-10T15:00:00Z"))
        , controller(StoreOptions{dataFolder.path(), &clock, &offlineClient()})
    {
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
    }
    ~WorkspaceFixture() override
    {
        controller.attachStore(std::nullopt);
        drainEvents();
        DefaultsStore::setFolderForTesting(QString());
    }

    // Attaches a Store of the test's user and fills it.
    Store &attach(const StoreRows &rows = {})
    {
        controller.attachStore(WorkspaceUser);
        fillStore(*controller.store(), rows);
        return *controller.store();
    }
    Store &store() { return *controller.store(); }
    // Selects the rows of `first` to `last` (task numbers) as Shift-Down would.
    void selectRange(int first, int last)
    {
        controller.selectRow(idOf(first));
        if (first == last) {
            return;
        }
        const qsizetype from = controller.selectedIndex();
        controller.selectRow(idOf(last));
        const qsizetype to = controller.selectedIndex();
        controller.selectRow(idOf(first));
        controller.extendSelectionBy(int(to - from));
    }
    QStringList shownIds() const
    {
        const std::shared_ptr<const RowSnapshot> snapshot = controller.currentSnapshot();
        return snapshot ? rowIds(snapshot->rows) : QStringList();
    }
    TaskStatus statusOf(int task) { return store().task(taskNumber(task))->status; }

    ScopedTimeContext time;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    TestClock clock;
    WorkspaceController controller;
};

} // namespace tandro::test

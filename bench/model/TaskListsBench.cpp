// How long a full rebuild of a custom query's per-status lists takes for a 10,000-task account: select each
// status's tasks (scope, rules, chain step), then sort them, as the store does after every change of its tasks.
#include "model/QueryMatching.h"
#include "model/TaskLists.h"
#include "model/TaskSorting.h"
#include "platform/TimeContext.h"

#include <QRandomGenerator>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

using namespace tandro;

constexpr int TaskCount = 10000;
constexpr int ProjectCount = 25;

QUuid numbered(int kind, int n)
{
    return QUuid(
        QStringLiteral("%1-0000-4000-8000-%2").arg(kind, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
}

// A seeded, realistic mix: about 40% done, most tasks in a project, 60% with a due day within a few months, one in
// seven blocked by another task, titles of mixed case with some accented words.
QList<TaskItem> account()
{
    QRandomGenerator random(20250310);
    const QStringList words{QStringLiteral("review"), QStringLiteral("Écrire"), QStringLiteral("deploy"),
                            QStringLiteral("Fix"),    QStringLiteral("update"), QStringLiteral("Öffnen"),
                            QStringLiteral("plan"),   QStringLiteral("Call"),   QStringLiteral("draft"),
                            QStringLiteral("ship"),   QStringLiteral("résumé"), QStringLiteral("Budget"),
                            QStringLiteral("notes"),  QStringLiteral("API"),    QStringLiteral("invoice")};
    const TaskStatus statuses[] = {TaskStatus::done,  TaskStatus::done, TaskStatus::done,    TaskStatus::done,
                                   TaskStatus::todo,  TaskStatus::todo, TaskStatus::backlog, TaskStatus::backlog,
                                   TaskStatus::doing, TaskStatus::draft};
    const QDate today(2025, 3, 10);
    const QDateTime created = QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);

    QList<TaskItem> tasks;
    tasks.reserve(TaskCount);
    for (int n = 0; n < TaskCount; ++n) {
        TaskItem task;
        task.id = numbered(1, n);
        task.userId = numbered(9, 1);
        task.status = statuses[random.bounded(10)];
        task.position = random.bounded(100000) / 10.0;
        task.title = words[random.bounded(words.size())] + QLatin1Char(' ') + words[random.bounded(words.size())] +
                     QStringLiteral(" %1").arg(random.bounded(500));
        task.createdBy = random.bounded(5) == 0 ? QStringLiteral("agent") : QStringLiteral("user");
        task.createdAt = created.addSecs(qint64(random.bounded(400 * 86400)));
        task.updatedAt = task.createdAt.addSecs(3600);
        if (random.bounded(10) != 0) {
            task.projectId = numbered(2, int(random.bounded(ProjectCount)));
        }
        if (random.bounded(10) < 6) {
            task.dueDate = today.addDays(int(random.bounded(150)) - 60).toString(QStringLiteral("yyyy-MM-dd"));
        }
        if (const int p = int(random.bounded(4)); p < 3) {
            task.priority = static_cast<TaskPriority>(p);
        }
        if (n > 0 && random.bounded(7) == 0) {
            task.blockedBy = numbered(1, int(random.bounded(n)));
        }
        tasks.append(task);
    }
    return tasks;
}

// One rebuild: a fresh lookup over the tasks, then every status list of the query, selected and sorted.
qsizetype rebuild(const QList<TaskItem> &tasks, const TaskQuery &query, const TaskScope &scope)
{
    const TaskLookup lookup = makeTaskLookup(tasks);
    const QDateTime now = TimeContext::now();
    const DayCalendar calendar = DayCalendar::current();
    qsizetype shown = 0;
    for (const TaskStatus status : orderedStatuses(query.statuses)) {
        const QList<TaskItem> list =
            sortTasks(selectStatusList(tasks, status, scope, query, lookup, now, calendar), query.sort);
        shown += list.size();
        benchmark::DoNotOptimize(list.constData());
    }
    return shown;
}

void runRebuilds(benchmark::State &state, const TaskQuery &query, const TaskScope &scope)
{
    const ScopedTimeContext time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
                                 QDateTime(QDate(2025, 3, 10), QTime(15, 0), Qt::UTC));
    const QList<TaskItem> tasks = account();
    qsizetype shown = 0;
    for (auto _ : state) {
        shown = rebuild(tasks, query, scope);
    }
    state.counters["shown"] = double(shown);
}

// Open work without held-back chain members: the heaviest selection (a lookup per blocked task).
TaskQuery nextUp(SortRule sort)
{
    TaskQuery query;
    query.statuses = {TaskStatus::doing, TaskStatus::todo, TaskStatus::draft, TaskStatus::backlog};
    query.blocking = BlockingRule::unblocked;
    query.hideDependencyChains = true;
    query.sort = sort;
    return query;
}

void BM_NextUpByDueDate(benchmark::State &state)
{
    runRebuilds(state, nextUp(SortRule::dueDate), TaskScope::all());
}

void BM_NextUpByTitle(benchmark::State &state)
{
    runRebuilds(state, nextUp(SortRule::title), TaskScope::all());
}

// Every status (done included), a due window and chosen projects, by due date.
void BM_DueSoonInChosenProjectsByDueDate(benchmark::State &state)
{
    TaskQuery query;
    QList<QUuid> chosen;
    for (int n = 0; n < ProjectCount; n += 2) {
        chosen.append(numbered(2, n));
    }
    query.projects = ProjectRule::only(chosen);
    query.due = DueRule::nextThirtyDays;
    query.sort = SortRule::dueDate;
    runRebuilds(state, query, TaskScope::all());
}

// Everything but done, by title: the largest lists the title sort sees.
void BM_AllOpenByTitle(benchmark::State &state)
{
    TaskQuery query;
    query.statuses = {TaskStatus::doing, TaskStatus::todo, TaskStatus::draft, TaskStatus::backlog};
    query.sort = SortRule::title;
    runRebuilds(state, query, TaskScope::all());
}

BENCHMARK(BM_NextUpByDueDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextUpByTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DueSoonInChosenProjectsByDueDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllOpenByTitle)->Unit(benchmark::kMillisecond);

} // namespace

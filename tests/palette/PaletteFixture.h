// Fixtures of the palette tests: a recording stand-in for the palette's actions, one line per call, and a Store of
// tasks of every status, a repeating draft, projects A, B and C, two routes, a remembered delegation and a failed
// run, under the workspace's controller on Monday 10 March 2025, 11:00 in New York.
#pragma once

#include "model/delegation/DelegationRun.h"
#include "model/delegation/RememberedDelegations.h"
#include "model/delegation/Webhook.h"
#include "palette/PaletteActions.h"
#include "palette/PaletteLists.h"
#include "store/StoreTestSeam.h"
#include "workspace/WorkspaceFixture.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tandro::test {

// Each call as a line: the action's name and its values (tasks by title, projects and routes by name, times in
// UTC).
class RecordingActions final : public PaletteActions
{
public:
    QStringList calls;

    void showMode(const PaletteMode &mode) override { calls.append(QStringLiteral("showMode ") + describe(mode)); }
    void openComposer(const QUuid &routeId, const std::optional<QDateTime> &sendAt) override
    {
        calls.append(QStringLiteral("openComposer ") + idText(routeId) + at(sendAt));
    }
    void setStatus(const TaskItem &task, TaskStatus status) override
    {
        calls.append(QStringLiteral("setStatus ") + task.title + QStringLiteral(" ") + toWire(status));
    }
    void completeWithNote() override { calls.append(QStringLiteral("completeWithNote")); }
    void setProject(const TaskItem &task, const std::optional<QUuid> &projectId) override
    {
        calls.append(QStringLiteral("setProject ") + task.title + QStringLiteral(" ") + optionalId(projectId));
    }
    void setBlockedBy(const TaskItem &task, const std::optional<QUuid> &blockerId) override
    {
        calls.append(QStringLiteral("setBlockedBy ") + task.title + QStringLiteral(" ") + optionalId(blockerId));
    }
    void deleteTask(const TaskItem &task) override { calls.append(QStringLiteral("deleteTask ") + task.title); }
    void deleteOpenTask(const TaskItem &task) override { calls.append(QStringLiteral("deleteOpenTask ") + task.title); }
    void copyTaskPrompt(const TaskItem &task) override { calls.append(QStringLiteral("copyTaskPrompt ") + task.title); }
    void completeSelection(bool everyDraft) override
    {
        calls.append(QStringLiteral("completeSelection ") +
                     (everyDraft ? QStringLiteral("drafts") : QStringLiteral("mixed")));
    }
    void moveSelection(TaskStatus status) override { calls.append(QStringLiteral("moveSelection ") + toWire(status)); }
    void copyToPrompt() override { calls.append(QStringLiteral("copyToPrompt")); }
    void setProjectOfSelection(const std::optional<QUuid> &projectId) override
    {
        calls.append(QStringLiteral("setProjectOfSelection ") + optionalId(projectId));
    }
    void deleteSelection() override { calls.append(QStringLiteral("deleteSelection")); }
    void setPriority(const std::optional<TaskPriority> &priority) override
    {
        calls.append(QStringLiteral("setPriority ") + (priority ? toWire(*priority) : QStringLiteral("none")));
    }
    void setRecurrence(const std::optional<Recurrence> &recurrence) override
    {
        calls.append(QStringLiteral("setRecurrence ") + (recurrence ? toWire(*recurrence) : QStringLiteral("none")));
    }
    void setReminder(const QDateTime &time) override { calls.append(QStringLiteral("setReminder") + at(time)); }
    void setUrgency(bool ordinary) override
    {
        calls.append(QStringLiteral("setUrgency ") + (ordinary ? QStringLiteral("ordinary") : QStringLiteral("alarm")));
    }
    void clearReminder() override { calls.append(QStringLiteral("clearReminder")); }
    void setDueDate(const std::optional<QDateTime> &day) override
    {
        calls.append(QStringLiteral("setDueDate") + at(day));
    }
    void goToProject(const std::optional<QUuid> &projectId) override
    {
        calls.append(QStringLiteral("goToProject ") + optionalId(projectId));
    }
    void createProject(const QString &name, ProjectColor color) override
    {
        calls.append(QStringLiteral("createProject ") + name + QStringLiteral(" ") + toWire(color));
    }
    void renameProject(const Project &project, const QString &name) override
    {
        calls.append(QStringLiteral("renameProject ") + project.name + QStringLiteral(" -> ") + name);
    }
    void recolourProject(const Project &project, ProjectColor color) override
    {
        calls.append(QStringLiteral("recolourProject ") + project.name + QStringLiteral(" ") + toWire(color));
    }
    void deleteProject(const Project &project) override
    {
        calls.append(QStringLiteral("deleteProject ") + project.name);
    }
    void sendNow(const TaskItem &task, const Webhook &route, const std::optional<QString> &message) override
    {
        calls.append(QStringLiteral("sendNow ") + task.title + QStringLiteral(" to ") + route.name +
                     (message ? QStringLiteral(" \"") + *message + QStringLiteral("\"") : QString()));
    }
    void scheduleSend(const TaskItem &task, const Webhook &route, const std::optional<QString> &message,
                      const QDateTime &sendAt) override
    {
        calls.append(QStringLiteral("scheduleSend ") + task.title + QStringLiteral(" to ") + route.name +
                     (message ? QStringLiteral(" \"") + *message + QStringLiteral("\"") : QString()) + at(sendAt));
    }
    void showAnalytics() override { calls.append(QStringLiteral("showAnalytics")); }
    void refresh() override { calls.append(QStringLiteral("refresh")); }
    void openSettings() override { calls.append(QStringLiteral("openSettings")); }
    void checkForUpdates() override { calls.append(QStringLiteral("checkForUpdates")); }

    // Names the fixture's ids; others as their text.
    QHash<QUuid, QString> names;

    QString idText(const QUuid &id) const { return names.value(id, id.toString(QUuid::WithoutBraces)); }
    QString optionalId(const std::optional<QUuid> &id) const { return id ? idText(*id) : QStringLiteral("none"); }
    static QString at(const std::optional<QDateTime> &time)
    {
        return time ? QStringLiteral(" at ") + time->toUTC().toString(Qt::ISODate) : QString();
    }
    QString describe(const PaletteMode &mode) const
    {
        static const char *const Names[] = {"delegate",   "delegateMessage", "editProject",      "actions",
                                            "reschedule", "pickDate",        "priority",         "repeatTask",
                                            "remind",     "blockedBy",       "scheduleDelegate", "projects",
                                            "newProject", "editProjects"};
        QString text = QString::fromLatin1(Names[static_cast<int>(mode.kind())]);
        if (!mode.id().isNull()) {
            text += QStringLiteral(" ") + idText(mode.id());
        }
        return text + at(mode.sendAt());
    }
};

inline QUuid routeNumber(int n)
{
    return numberedId(3, n);
}

inline Webhook numberedRoute(int n, const QString &name, const QString &url)
{
    Webhook route;
    route.id = routeNumber(n);
    route.userId = WorkspaceUser;
    route.name = name;
    route.url = url;
    route.position = n;
    route.createdAt = utc("2025-02-01T09:00:00Z");
    return route;
}

// The tasks, by number:
// 1 "Write the brief": todo, project A.
// 2 "Fix the login": doing, project B, due tomorrow, high, an alarm tomorrow at 9:00.
// 3 "Plan the launch": a draft repeating daily.
// 4 "Ship the release": done, with a completion note.
// 5 "Tidy the backlog": backlog, due on a text that is not a day.
// 6 "Review the PR": todo, blocked by 1, delegated to Codex, whose last run failed.
// 7 "Call the bank": todo, blocked by a task that is gone, an ordinary reminder tomorrow at 9:00.
class PaletteFixture : public WorkspaceFixture
{
protected:
    PaletteFixture()
    {
        actions.names = {{projectNumber(1), QStringLiteral("A")},
                         {projectNumber(2), QStringLiteral("B")},
                         {projectNumber(3), QStringLiteral("C")},
                         {routeNumber(1), QStringLiteral("Claude at home")},
                         {routeNumber(2), QStringLiteral("Codex")}};
        for (int n = 1; n <= 7; ++n) {
            actions.names.insert(taskNumber(n), QStringLiteral("task %1").arg(n));
        }
    }

    static QList<TaskItem> fixtureTasks()
    {
        const QDateTime tomorrowNine = utc("2025-03-11T13:00:00Z");
        TaskItem brief = titled(1, "Write the brief", TaskStatus::todo);
        brief.projectId = projectNumber(1);
        TaskItem login = titled(2, "Fix the login", TaskStatus::doing);
        login.projectId = projectNumber(2);
        login.dueDate = QStringLiteral("2025-03-11");
        login.priority = TaskPriority::high;
        login.remindAt = tomorrowNine;
        login.reminderKind = ReminderKind::alarm;
        TaskItem launch = titled(3, "Plan the launch", TaskStatus::draft);
        launch.recurrence = Recurrence::daily;
        TaskItem release = titled(4, "Ship the release", TaskStatus::done);
        release.completionNote = QStringLiteral("Shipped");
        TaskItem backlog = titled(5, "Tidy the backlog", TaskStatus::backlog);
        backlog.dueDate = QStringLiteral("someday");
        TaskItem review = titled(6, "Review the PR", TaskStatus::todo);
        review.blockedBy = taskNumber(1);
        TaskItem bank = titled(7, "Call the bank", TaskStatus::todo);
        bank.blockedBy = taskNumber(99);
        bank.remindAt = tomorrowNine;
        return {brief, login, launch, release, backlog, review, bank};
    }

    static TaskItem titled(int n, const char *title, TaskStatus status)
    {
        TaskItem task = numberedTask(n, status);
        task.title = QString::fromUtf8(title);
        return task;
    }

    // The fixture in the controller's Store, every task listed (the "All" filter).
    Store &attachFixture(int routes = 2)
    {
        Store &store = attach({fixtureTasks(),
                               {numberedProject(1, QStringLiteral("A"), QStringLiteral("teal")),
                                numberedProject(2, QStringLiteral("B"), QStringLiteral("blue")),
                                numberedProject(3, QStringLiteral("C"), QStringLiteral("mauve"))}});
        setRoutes(routes);
        Delegation delegation;
        delegation.taskId = taskNumber(6);
        delegation.webhookId = routeNumber(2);
        delegation.agent = QStringLiteral("Codex");
        delegation.delegatedAt = utc("2025-03-10T14:00:00Z");
        StoreTestSeam(store).setDelegations({{taskNumber(6), delegation}});
        DelegationRun failed;
        failed.id = numberedId(4, 1);
        failed.webhookId = routeNumber(2);
        failed.taskId = taskNumber(6);
        failed.runner = AIRunner::codex;
        failed.status = DelegationRun::Status::failed;
        failed.createdAt = utc("2025-03-10T14:00:02Z");
        StoreTestSeam(store).setRuns({failed});
        controller.setFilter(TaskFilter::all());
        controller.setFilterIsChosen(true);
        return store;
    }

    // The first `count` of the two routes.
    void setRoutes(int count)
    {
        const QList<Webhook> all{
            numberedRoute(1, QStringLiteral("Claude at home"), QStringLiteral("https://www.example.com/hook")),
            numberedRoute(2, QStringLiteral("Codex"), QStringLiteral("https://api.example.org/x"))};
        StoreTestSeam(store()).setWebhooks(all.mid(0, count));
    }

    // Nothing selected: the typed text matches no task, so the cursor rests on the create row.
    void selectNothing() { controller.setSearchText(QStringLiteral("zzz no such task")); }
    void select(int task) { controller.selectRow(idOf(task)); }
    void open(int task) { controller.setEditingTask(taskNumber(task)); }

    PaletteLists lists(PaletteReadings readings = {})
    {
        return PaletteLists(store(), controller, actions, std::move(readings));
    }

    RecordingActions actions;
};

// One row as a line: title | subtitle | symbol, then the dot, " >" for a row that stays open and " !" for red.
inline QString describe(const PaletteItem &item)
{
    QString text = item.title + QStringLiteral(" | ") + item.subtitle.value_or(QStringLiteral("-")) +
                   QStringLiteral(" | ") + item.systemImage;
    if (item.dot) {
        switch (item.dot->tone()) {
        case PaletteDot::Tone::project:
            text += QStringLiteral(" | dot ") + toWire(item.dot->projectColor());
            break;
        case PaletteDot::Tone::red:
            text += QStringLiteral(" | dot red");
            break;
        case PaletteDot::Tone::orange:
            text += QStringLiteral(" | dot orange");
            break;
        case PaletteDot::Tone::secondary:
            text += QStringLiteral(" | dot secondary");
            break;
        }
    }
    if (!item.closes) {
        text += QStringLiteral(" >");
    }
    if (item.isDestructive) {
        text += QStringLiteral(" !");
    }
    return text;
}

inline QStringList describe(const QList<PaletteItem> &items)
{
    QStringList lines;
    for (const PaletteItem &item : items) {
        lines.append(describe(item));
    }
    return lines;
}

inline QStringList titles(const QList<PaletteItem> &items)
{
    QStringList lines;
    for (const PaletteItem &item : items) {
        lines.append(item.title);
    }
    return lines;
}

// Runs the row titled `title` among `items`, then `close` when the row closes the palette, as the card does. False,
// and a test failure naming the rows there are, when no row has that title.
inline bool runRowTitled(const QList<PaletteItem> &items, const QString &title, const std::function<void()> &close)
{
    const qsizetype index = titles(items).indexOf(title);
    if (index < 0) {
        ADD_FAILURE() << "no row " << qPrintable(title) << " among " << qPrintable(titles(items).join(", "));
        return false;
    }
    return runPaletteItem(items, index, close);
}

} // namespace tandro::test

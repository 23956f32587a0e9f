// The actions list in its three variants: the task open in the detail, several selected rows, one task (or none)
// followed by the commands that need no task.
#include "palette/PaletteLists.h"

#include "model/BackendDates.h"
#include "palette/PaletteActions.h"
#include "palette/PaletteVocabulary.h"
#include "platform/AppVersion.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "workspace/WorkspaceController.h"

#include <algorithm>

namespace tandro {

using namespace paletteWords;
using Kind = PaletteMode::Kind;

namespace {

// One list for the single-task row and the bulk row, so both carry the same search words; the
// row's title stays "Reschedule to".
const QStringList RescheduleAliases{QStringLiteral("date"), QStringLiteral("dates"), QStringLiteral("due date"),
                                    QStringLiteral("pick date")};

// Subtitle of the copy row in the single-task and detail lists. The bulk list shows the number of
// tasks there instead.
const QString McpSubtitle = QStringLiteral("For a model with the Tandro MCP server");

// "Accept" a draft, "Reopen" a done task, else "Complete"; a draft or done task becomes todo, any other done.
QString completionTitle(TaskStatus status)
{
    // The branches here must stay in step with completionStatus: the title is built from one
    // function and the action from the other, so a change to one alone would make a row announce
    // something it does not do.
    switch (status) {
    case TaskStatus::draft:
        return QStringLiteral("Accept");
    case TaskStatus::done:
        return QStringLiteral("Reopen");
    default:
        return QStringLiteral("Complete");
    }
}

TaskStatus completionStatus(TaskStatus status)
{
    return status == TaskStatus::draft || status == TaskStatus::done ? TaskStatus::todo : TaskStatus::done;
}

// The label every task shares, else "Mixed".
template <typename Label>
QString sharedLabel(const QList<TaskItem> &tasks, Label label)
{
    // Reads the first task without a check, so the list must not be empty; bulkActionItems returns
    // early in that case.
    const QString first = label(tasks.first());
    // Compares the finished labels, not the underlying values. Two tasks of high priority give
    // that priority's label, while one high and one low give "Mixed".
    const bool same =
        std::all_of(tasks.cbegin(), tasks.cend(), [&](const TaskItem &task) { return label(task) == first; });
    return same ? first : QStringLiteral("Mixed");
}

} // namespace

QList<PaletteItem> PaletteLists::actionItems() const
{
    // The open task is tested before the selection, the same precedence PaletteActions gives its
    // targets. With a task open in the detail, selected rows therefore have no influence on this
    // list.
    if (std::optional<TaskItem> open = openTask()) {
        return detailActionItems(*open);
    }
    // One selected row is not a bulk case: it falls through to target() and gets the fuller
    // single-task list.
    if (m_controller.selectedRows().size() >= 2) {
        return bulkActionItems();
    }
    QList<PaletteItem> items;
    if (std::optional<TaskItem> task = target()) {
        items = taskActionItems(*task);
    }
    // The general commands come after the task's own rows, and they are the whole list when there
    // is no target. The detail and bulk variants have returned by now and do not include them.
    items.append(generalItems());
    return items;
}

QList<PaletteItem> PaletteLists::taskActionItems(const TaskItem &task) const
{
    // Rows capture this pointer instead of the list object, so a row can run after the
    // PaletteLists that built it is gone, but the PaletteActions must outlive the rows.
    PaletteActions *actions = &m_actions;
    // One reading of the clock serves both the due and the reminder label, so the two cannot
    // disagree about what today is.
    const QDateTime now = TimeContext::now();
    QList<PaletteItem> items;

    // The task is captured by value. The status is worked out when the row runs, but from that
    // captured copy, so it matches the title shown even if the stored task has changed in the
    // meantime.
    items.append(item(completionTitle(task.status), task.title, QStringLiteral("checkmark.circle"),
                      [actions, task] { actions->setStatus(task, completionStatus(task.status)); }));
    // A repeating task gets no note row; it can still be completed through the row above.
    if (!task.recurrence) {
        QString title;
        if (task.status == TaskStatus::done) {
            title =
                task.completionNote ? QStringLiteral("Edit completion note") : QStringLiteral("Add completion note");
        } else {
            title = QStringLiteral("Complete with note");
        }
        // Captures no task, unlike the rows around it: completeWithNote works on the selected task
        // at the time the row is run.
        items.append(item(title, std::nullopt, QStringLiteral("text.badge.checkmark"),
                          [actions] { actions->completeWithNote(); }));
    }
    // The current status is left out because moving there would change nothing. The order of the
    // rows comes from statusOrder().
    for (const TaskStatus status : statusOrder()) {
        if (status != task.status) {
            items.append(item(QStringLiteral("Move to ") + statusTitle(status), std::nullopt, statusSymbol(status),
                              [actions, task, status] { actions->setStatus(task, status); }));
        }
    }

    // Read through dueDayOf rather than straight from the task, as the bulk and reschedule lists
    // do, so they agree on whether a task has a due day.
    const std::optional<QDateTime> due = dueDayOf(task);
    // The closing false marks a row that leads to another mode of the palette. Rows that carry out
    // their action directly leave that argument at its default.
    PaletteItem reschedule = item(
        QStringLiteral("Reschedule to"), due ? relativeDayLabel(*due, now) : QStringLiteral("No due date"),
        QStringLiteral("calendar"), [actions] { actions->showMode(PaletteMode::of(Kind::reschedule)); }, false);
    reschedule.aliases = RescheduleAliases;
    items.append(std::move(reschedule));
    items.append(item(
        QStringLiteral("Set priority"), priorityLabel(task.priority), QStringLiteral("chart.bar"),
        [actions] { actions->showMode(PaletteMode::of(Kind::priority)); }, false));
    items.append(item(
        QStringLiteral("Repeat"), repeatLabel(task.recurrence), QStringLiteral("repeat"),
        [actions] { actions->showMode(PaletteMode::of(Kind::repeatTask)); }, false));
    const bool alarm = hasAlarm(task);
    // Stays "Never" without a reminder time. With one, the label is the relative time, and an
    // alarm adds its suffix, as in "<time> · urgent".
    QString reminder = QStringLiteral("Never");
    if (task.remindAt) {
        reminder = relativeDateTimeLabel(*task.remindAt, now);
        if (alarm) {
            reminder += QStringLiteral(" \u00B7 urgent");
        }
    }
    items.append(item(
        QStringLiteral("Remind me"), reminder,
        alarm ? QStringLiteral("alarm.waves.left.and.right.fill") : QStringLiteral("bell"),
        [actions] { actions->showMode(PaletteMode::of(Kind::remind)); }, false));
    // The task holds just the blocker's id, so its title is looked up in the store. If the lookup
    // finds no task, the row reads "Not blocked", the same as for a task without a blocker.
    const std::optional<TaskItem> blocker = task.blockedBy ? m_store.task(*task.blockedBy) : std::nullopt;
    items.append(item(
        QStringLiteral("Blocked by"), blocker ? blocker->title : QStringLiteral("Not blocked"),
        QStringLiteral("hand.raised"), [actions] { actions->showMode(PaletteMode::of(Kind::blockedBy)); }, false));

    // Without webhooks there is nowhere to delegate to, so both the delegate and the schedule row
    // are left out. The detail list differs: it keeps a delegate row that opens the settings.
    if (!m_store.webhooks().isEmpty()) {
        // Two separate questions: currentRoute decides the wording and the symbol, while
        // shownRoute decides the subtitle and where the row leads.
        const bool hasCurrent = currentRoute(task).has_value();
        const std::optional<Webhook> shown = shownRoute(task);
        // The row captures the route's id alone, not the webhook. With an id it goes straight to
        // writing the message for that route; without one it opens the delegate mode, and the
        // subtitle gives the number of webhooks.
        const std::optional<QUuid> shownId = shown ? std::optional(shown->id) : std::nullopt;
        items.append(item(
            hasCurrent ? QStringLiteral("Follow up") : QStringLiteral("Delegate to AI"),
            shown ? shown->name : QStringLiteral("%1 webhooks").arg(m_store.webhooks().size()),
            hasCurrent ? QStringLiteral("arrow.up.message") : QStringLiteral("paperplane"),
            [actions, shownId] {
                actions->showMode(shownId ? PaletteMode::delegateMessage(*shownId) : PaletteMode::delegate());
            },
            false));
        items.append(scheduleItem(task));
    }

    items.append(item(QStringLiteral("Copy to Prompt"), McpSubtitle, QStringLiteral("doc.on.doc"),
                      [actions] { actions->copyToPrompt(); }));
    // One row per project except the task's own, as adding it there again would do nothing.
    for (const Project &project : m_store.projects()) {
        if (task.projectId == project.id) {
            continue;
        }
        // The id is copied into the callback because project is a reference to the loop's element,
        // which the row must not depend on later.
        PaletteItem add = item(QStringLiteral("Add to ") + project.name, std::nullopt, QStringLiteral("folder"),
                               [actions, task, id = project.id] { actions->setProject(task, id); });
        add.dot = projectDot(project);
        items.append(std::move(add));
    }
    // Offered just for a task that has a project; passing no project id takes it out.
    if (task.projectId) {
        items.append(item(QStringLiteral("Remove from project"), std::nullopt, QStringLiteral("folder.badge.minus"),
                          [actions, task] { actions->setProject(task, std::nullopt); }));
    }
    PaletteItem remove = item(QStringLiteral("Delete task"), std::nullopt, QStringLiteral("trash"),
                              [actions, task] { actions->deleteTask(task); });
    // Set after the row is built, since item() takes no argument for it here. Deletion also comes
    // last among the task's rows.
    remove.isDestructive = true;
    items.append(std::move(remove));
    return items;
}

// Shared by the single-task and detail lists so that the wording stays the same in both. It does
// not check for webhooks itself; both callers add it only when the store has some.
PaletteItem PaletteLists::scheduleItem(const TaskItem &task) const
{
    PaletteActions *actions = &m_actions;
    const std::optional<Webhook> shown = shownRoute(task);
    return item(
        currentRoute(task) ? QStringLiteral("Schedule follow-up") : QStringLiteral("Schedule delegate"),
        shown ? shown->name : QStringLiteral("Pick a time"), QStringLiteral("clock"),
        [actions] { actions->showMode(PaletteMode::of(Kind::scheduleDelegate)); }, false);
}

QList<PaletteItem> PaletteLists::generalItems() const
{
    PaletteActions *actions = &m_actions;
    const bool hasProjects = !m_store.projects().isEmpty();
    QList<PaletteItem> items;
    items.append(item(
        QStringLiteral("New project"), std::nullopt, QStringLiteral("folder.badge.plus"),
        [actions] { actions->showMode(PaletteMode::of(Kind::newProject)); }, false));
    // Editing and going to a project need at least one to exist, while "New project" above is
    // offered regardless.
    if (hasProjects) {
        items.append(item(
            QStringLiteral("Edit project"), std::nullopt, QStringLiteral("pencil"),
            [actions] { actions->showMode(PaletteMode::of(Kind::editProjects)); }, false));
        items.append(item(
            QStringLiteral("Go to project"), std::nullopt, QStringLiteral("arrow.right.circle"),
            [actions] { actions->showMode(PaletteMode::of(Kind::projects)); }, false));
    }
    PaletteItem analytics = item(QStringLiteral("Analytics"), QStringLiteral("What got done, and who did it"),
                                 QStringLiteral("chart.bar"), [actions] { actions->showAnalytics(); });
    // Lets the row be found by words that do not occur in its title.
    analytics.aliases = {QStringLiteral("stats"), QStringLiteral("streak"), QStringLiteral("progress"),
                         QStringLiteral("insights")};
    items.append(std::move(analytics));
    items.append(item(QStringLiteral("Refresh"), std::nullopt, QStringLiteral("arrow.clockwise"),
                      [actions] { actions->refresh(); }));
    items.append(item(QStringLiteral("Settings"), std::nullopt, QStringLiteral("gearshape"),
                      [actions] { actions->openSettings(); }));
    // The row depends on a reading handed to the lists, so where checking is not possible it is
    // absent rather than shown without effect.
    if (m_readings.canCheckForUpdates) {
        items.append(item(QStringLiteral("Check for Updates"), QStringLiteral("Tandro ") + appVersionAndBuild(),
                          QStringLiteral("arrow.down.circle"), [actions] { actions->checkForUpdates(); }));
    }
    return items;
}

// A shorter list than the one for a selected row. It leaves out dates, priority, repeat, reminder,
// projects and the general commands, and puts delegation first.
QList<PaletteItem> PaletteLists::detailActionItems(const TaskItem &task) const
{
    PaletteActions *actions = &m_actions;
    QList<PaletteItem> items;
    if (!m_store.webhooks().isEmpty()) {
        const bool hasCurrent = currentRoute(task).has_value();
        const std::optional<DelegationRun> latest = m_store.latestRun(task.id);
        // A retry needs both a current route and a latest run that ended unsuccessfully. With a
        // failed run but no current route, the title stays "Delegate to AI"; with a current route
        // and no failed run, it becomes "Follow up".
        const bool retry = hasCurrent && latest && latest->endedUnsuccessfully();
        const std::optional<Webhook> shown = shownRoute(task);
        const std::optional<QUuid> shownId = shown ? std::optional(shown->id) : std::nullopt;
        QString title = QStringLiteral("Delegate to AI");
        QString symbol = QStringLiteral("paperplane");
        if (retry) {
            title = QStringLiteral("Retry");
            symbol = QStringLiteral("arrow.clockwise");
        } else if (hasCurrent) {
            title = QStringLiteral("Follow up");
            symbol = QStringLiteral("arrow.up.message");
        }
        // The callback and the closing flag follow the same condition. With a route, the row hands
        // over to the detail's composer with no send time, meaning now, and the flag is true;
        // without one it opens the delegate mode and the flag is false, as for other mode rows.
        // Change one and the other must follow.
        items.append(item(
            title, shown ? shown->name : QStringLiteral("%1 agents").arg(m_store.webhooks().size()), symbol,
            [actions, shownId] {
                if (shownId) {
                    actions->openComposer(*shownId, std::nullopt);
                } else {
                    actions->showMode(PaletteMode::delegate());
                }
            },
            shown.has_value()));
        // A retry is offered for sending now, without a scheduled counterpart.
        if (!retry) {
            items.append(scheduleItem(task));
        }
    } else {
        items.append(item(QStringLiteral("Delegate to AI"), QStringLiteral("Set up an agent in Settings"),
                          QStringLiteral("paperplane"), [actions] { actions->openSettings(); }));
    }
    // Copies the prompt of the captured task, whereas copyToPrompt in the other two lists acts on
    // the selected rows.
    items.append(item(QStringLiteral("Copy prompt"), McpSubtitle, QStringLiteral("doc.on.doc"),
                      [actions, task] { actions->copyTaskPrompt(task); }));
    items.append(item(completionTitle(task.status), std::nullopt, QStringLiteral("checkmark.circle"),
                      [actions, task] { actions->setStatus(task, completionStatus(task.status)); }));
    // Uses deleteOpenTask and not deleteTask, because the detail showing this task has to close
    // before the task goes.
    PaletteItem remove = item(QStringLiteral("Delete task"), task.title, QStringLiteral("trash"),
                              [actions, task] { actions->deleteOpenTask(task); });
    remove.isDestructive = true;
    items.append(std::move(remove));
    return items;
}

QList<PaletteItem> PaletteLists::bulkActionItems() const
{
    PaletteActions *actions = &m_actions;
    // The tasks are read to build titles and subtitles. The callbacks below capture none of them
    // and leave it to PaletteActions to act on the selection when the row runs.
    const QList<TaskItem> tasks = targets();
    // This return also protects the code below: sharedLabel reads the first task, and the tests
    // over the whole list would hold for an empty one, giving "Accept" for no tasks.
    if (tasks.isEmpty()) {
        return {};
    }
    const QString count = QStringLiteral("%1 tasks").arg(tasks.size());
    // Takes any test on a task, so the statuses and projects below can share it. It refers to the
    // local list and must not be captured by a row, which outlives this call.
    const auto every = [&](const auto &holds) { return std::all_of(tasks.cbegin(), tasks.cend(), holds); };
    const bool everyDraft = every([](const TaskItem &task) { return task.status == TaskStatus::draft; });
    const bool everyDone = every([](const TaskItem &task) { return task.status == TaskStatus::done; });
    QList<PaletteItem> items;

    // "Complete" covers mixed selections too: two drafts and one done task are neither wholly
    // draft nor wholly done, so running the row makes all three done.
    QString first = QStringLiteral("Complete");
    if (everyDraft) {
        first = QStringLiteral("Accept");
    } else if (everyDone) {
        first = QStringLiteral("Reopen");
    }
    // Only everyDraft is passed on; that the tasks are all done, the case titled "Reopen", is for
    // completeSelection to establish.
    items.append(item(first, count, QStringLiteral("checkmark.circle"),
                      [actions, everyDraft] { actions->completeSelection(everyDraft); }));
    for (const TaskStatus status : statusOrder()) {
        if (every([status](const TaskItem &task) { return task.status == status; })) {
            continue;
        }
        items.append(item(QStringLiteral("Move to ") + statusTitle(status), std::nullopt, statusSymbol(status),
                          [actions, status] { actions->moveSelection(status); }));
    }
    PaletteItem reschedule = item(
        QStringLiteral("Reschedule to"), dueSummary(tasks), QStringLiteral("calendar"),
        [actions] { actions->showMode(PaletteMode::of(Kind::reschedule)); }, false);
    reschedule.aliases = RescheduleAliases;
    items.append(std::move(reschedule));
    items.append(item(
        QStringLiteral("Set priority"),
        sharedLabel(tasks, [](const TaskItem &task) { return priorityLabel(task.priority); }),
        QStringLiteral("chart.bar"), [actions] { actions->showMode(PaletteMode::of(Kind::priority)); }, false));
    items.append(item(
        QStringLiteral("Repeat"), sharedLabel(tasks, [](const TaskItem &task) { return repeatLabel(task.recurrence); }),
        QStringLiteral("repeat"), [actions] { actions->showMode(PaletteMode::of(Kind::repeatTask)); }, false));
    items.append(item(
        QStringLiteral("Remind me"), reminderSummary(tasks), QStringLiteral("bell"),
        [actions] { actions->showMode(PaletteMode::of(Kind::remind)); }, false));
    items.append(item(QStringLiteral("Copy to Prompt"), count, QStringLiteral("doc.on.doc"),
                      [actions] { actions->copyToPrompt(); }));
    // The same rule as for the statuses: a project is skipped when it already holds the whole
    // selection, and stays on offer when it holds just part of it.
    for (const Project &project : m_store.projects()) {
        if (every([&](const TaskItem &task) { return task.projectId == project.id; })) {
            continue;
        }
        PaletteItem add = item(QStringLiteral("Add to ") + project.name, std::nullopt, QStringLiteral("folder"),
                               [actions, id = project.id] { actions->setProjectOfSelection(id); });
        add.dot = projectDot(project);
        items.append(std::move(add));
    }
    // One task with a project is enough for this row, even if the rest have none.
    if (std::any_of(tasks.cbegin(), tasks.cend(), [](const TaskItem &task) { return task.projectId.has_value(); })) {
        items.append(item(QStringLiteral("Remove from project"), std::nullopt, QStringLiteral("folder.badge.minus"),
                          [actions] { actions->setProjectOfSelection(std::nullopt); }));
    }
    PaletteItem remove = item(QStringLiteral("Delete ") + count, std::nullopt, QStringLiteral("trash"),
                              [actions] { actions->deleteSelection(); });
    remove.isDestructive = true;
    items.append(std::move(remove));
    return items;
}

} // namespace tandro

// The content of a task row.
#include "workspace/TaskRowLook.h"

#include "model/BackendDates.h"
#include "model/DayCalendar.h"
#include "model/Reminder.h"
#include "store/Store.h"
#include "ui/PriorityIcon.h"

namespace tandro {
namespace {

// Boils a task, the store's lookups and a given moment down to a plain value that says what its
// row shows and speaks. The factory decides each optional part by rule, and the element list is
// then read from those parts alone, so a part that is set is a part that is shown. The spoken
// sentence is put together last, from parts already decided, which keeps speech in step with the
// drawn row. Because some texts are relative to the given moment, the value also carries the time
// at which it goes stale.
constexpr qreal ChainColumnWidth = 14;

} // namespace

QList<TaskRowLook::Element> TaskRowLook::elements() const
{
    QList<Element> shown;
    if (chainGuide) {
        shown.append(Element::chainGuide);
    }
    shown.append(Element::statusControl);
    if (priority) {
        shown.append(Element::priority);
    }
    shown.append(Element::title);
    if (showsAgentMark) {
        shown.append(Element::agentMark);
    }
    // Added even when nothing follows it: a bare task yields status control, title, spacer.
    shown.append(Element::spacer);
    if (blocked) {
        shown.append(Element::blockedBadge);
    }
    if (repeat) {
        shown.append(Element::repeatBadge);
    }
    if (reminder) {
        shown.append(Element::reminderBadge);
    }
    if (project) {
        shown.append(Element::projectLabel);
    }
    if (due) {
        shown.append(Element::dueLabel);
    }
    if (showsAccept) {
        shown.append(Element::acceptButton);
    }
    return shown;
}

TaskRowLook TaskRowLook::make(const Store &store, const TaskItem &task, const std::optional<taskChain::Row> &chain,
                              bool showsProject, bool offersAccept, const QDateTime &now)
{
    TaskRowLook look;
    look.taskId = task.id;
    look.status = task.status;
    look.priority = task.priority;
    look.title = task.title;
    look.isDone = task.status == TaskStatus::done;
    const bool isDraft = task.status == TaskStatus::draft;
    // The first row of a chain has depth 0 and counts as not nested: it gets no guide and may
    // still carry the blocked badge.
    const bool nested = chain && chain->depth > 0;
    if (nested) {
        look.chainGuide = ChainGuide{chain->guides, chain->isLast, ChainColumnWidth};
    }
    if (task.createdBy == QLatin1StringView("agent") && isDraft) {
        look.showsAgentMark = true;
        look.agentLabel = store.agentName(task);
    }
    if (!look.isDone && !nested && store.isBlocked(task)) {
        // The blocker can come back empty, so its title is read only behind a check.
        const std::optional<TaskItem> blocker = store.blocker(task);
        look.blocked =
            Badge{QStringLiteral("hand.raised.fill"),
                  QStringLiteral("Blocked by “") + (blocker ? blocker->title : QString()) + QStringLiteral("”")};
    }
    if (!look.isDone && task.recurrence) {
        look.repeat =
            Badge{QStringLiteral("repeat"), QStringLiteral("Repeats ") + recurrenceTitle(*task.recurrence).toLower()};
    }
    const DayCalendar calendar = DayCalendar::current();
    // Day labels change at midnight, so that is the latest a look may last; an hour from now
    // stands in if the calendar gives no next day.
    look.validUntil = calendar.startOfDayAdding(now, 1).value_or(now.addSecs(3600));
    if (const std::optional<Reminder> reminder = pendingReminder(task, now)) {
        const QString when = relativeDateTimeLabel(reminder->date, now);
        if (reminder->kind == ReminderKind::alarm) {
            look.reminder = Badge{QStringLiteral("alarm.waves.left.and.right.fill"),
                                  QStringLiteral("Rings your iPhone at ") + when + QStringLiteral(" — urgent"), true};
        } else {
            look.reminder = Badge{QStringLiteral("bell"), QStringLiteral("Reminds you at ") + when, false};
        }
        // Only ever shortens the validity: a reminder at 15:00 today ends it at 15:00, one three
        // days off leaves midnight in place.
        look.validUntil = std::min(look.validUntil, reminder->date);
    }
    if (showsProject) {
        if (const std::optional<Project> project = store.project(task.projectId)) {
            look.project = ProjectLabel{project->name, project->displayColor()};
        }
    }
    if (!look.isDone && task.dueDate) {
        // A due date that does not parse leaves the row without a due label.
        if (const std::optional<QDateTime> day = parseDayString(*task.dueDate)) {
            // Compared with the start of today, not with the present time, so a day that parses to
            // today's midnight is not overdue at 18:00.
            look.due = DueLabel{relativeDayLabel(*day, now), *day < calendar.startOfDay(now)};
        }
    }
    look.showsAccept = isDraft && offersAccept;
    look.offersNote = !task.recurrence.has_value();

    QStringList spoken{task.title, statusTitle(task.status)};
    if (task.priority) {
        spoken.append(PriorityIcon::accessibleLabel(task.priority));
    }
    if (look.due) {
        spoken.append((look.due->isOverdue ? QStringLiteral("overdue, due ") : QStringLiteral("due ")) +
                      look.due->text);
    }
    if (look.project) {
        spoken.append(QStringLiteral("in ") + look.project->name);
    }
    // Pointers avoid copying the badges. They are spoken after due day and project, though drawn
    // before them.
    for (const std::optional<Badge> *badge : {&look.blocked, &look.repeat, &look.reminder}) {
        if (*badge) {
            spoken.append((*badge)->toolTip);
        }
    }
    if (look.showsAgentMark) {
        spoken.append(QStringLiteral("suggested by ") + look.agentLabel.value_or(QStringLiteral("an agent")));
    }
    look.spokenSentence = spoken.join(QStringLiteral(", "));
    return look;
}

} // namespace tandro

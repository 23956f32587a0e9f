/*
 * Turns a task into the rows, picker choices and menu entries of the detail's property column, and
 * carries out what is picked there. Building them changes nothing: a choice holds a closure with
 * the task's id and the new value, and the closure looks the task up again in the Store it is
 * handed when it runs. A picker choice goes through choosePickerOption, which runs the write and
 * then starts a delayed close on the DetailViewState. The open picker lives in that state, and the
 * rows are given it as a parameter to mark which one is unfolded.
 */
#include "detail/PropertyRows.h"

#include "model/BackendDates.h"
#include "model/Reminder.h"
#include "platform/Async.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "store/StoreAnimation.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QPointer>

namespace tandro {

namespace {

// The class is no QObject and so has no tr of its own; this one looks strings up in the context
// "PropertyRows" and gives back the source text when there is no translation.
QString tr(const char *text)
{
    return QCoreApplication::translate("PropertyRows", text);
}

// Compares calendar days in the local zone, not moments: 09:00 and 23:00 of one local day match,
// while 23:30 and 00:30 the next day do not, though only an hour lies between them.
bool sameDay(const QDateTime &a, const QDateTime &b)
{
    return TimeContext::toLocal(a).date() == TimeContext::toLocal(b).date();
}

// Each write reads the task afresh: a menu or picker built a moment ago must not put back fields changed since.
PropertyWrite editing(const QUuid &id, std::function<void(TaskItem &task)> edit)
{
    return [id, edit = std::move(edit)](Store &store) {
        std::optional<TaskItem> task = store.task(id);
        if (!task) {
            return;
        }
        edit(*task);
        store.updateTask(*task);
    };
}

// The order in which the pickers and the repeat menu list their choices, whatever the order of the
// enums. A value left out of its array is not offered, so a new enumerator has to be added here
// too.
constexpr TaskStatus StatusOrder[] = {TaskStatus::doing, TaskStatus::todo, TaskStatus::draft, TaskStatus::backlog,
                                      TaskStatus::done};
constexpr TaskPriority PriorityOrder[] = {TaskPriority::high, TaskPriority::medium, TaskPriority::low};
constexpr Recurrence RecurrenceOrder[] = {Recurrence::daily, Recurrence::weekdays, Recurrence::weekly,
                                          Recurrence::monthly, Recurrence::yearly};

} // namespace

QString PropertyRows::statusName(TaskStatus status)
{
    return statusTitle(status);
}

QString PropertyRows::priorityName(std::optional<TaskPriority> priority)
{
    if (!priority) {
        return tr("None");
    }
    switch (*priority) {
    case TaskPriority::low:
        return tr("Low");
    case TaskPriority::medium:
        return tr("Medium");
    case TaskPriority::high:
        return tr("High");
    }
    return tr("None");
}

QString PropertyRows::recurrenceName(std::optional<Recurrence> recurrence)
{
    return recurrence ? recurrenceTitle(*recurrence) : tr("Never");
}

std::optional<QDateTime> PropertyRows::dueDay(const TaskItem &task)
{
    return task.dueDate ? parseDayString(*task.dueDate) : std::nullopt;
}

QList<PropertyRowValue> PropertyRows::rows(const TaskItem &task, const Store *store,
                                           const std::optional<PropertyPicker> &openPicker, const QDateTime &now,
                                           const QPalette &palette)
{
    return {statusRow(task, openPicker),      priorityRow(task, openPicker), dueRow(task, openPicker, now),
            projectRow(task, store, palette), remindRow(task, now, palette), repeatRow(task),
            blockedByRow(task, store)};
}

PropertyRowValue PropertyRows::statusRow(const TaskItem &task, const std::optional<PropertyPicker> &openPicker)
{
    // The values are matched to the struct's fields by position: label, icon, value, dot, isAlert,
    // isOpen. Comparing the optional with a picker gives false when nothing is open, so the last
    // field holds a real bool here and not nullopt, which would mean a menu row.
    return {tr("Status"), PropertyIcon::ofStatus(task.status), statusName(task.status), std::nullopt,
            false,        openPicker == PropertyPicker::status};
}

PropertyRowValue PropertyRows::priorityRow(const TaskItem &task, const std::optional<PropertyPicker> &openPicker)
{
    return {tr("Priority"), PropertyIcon::ofPriority(task.priority), priorityName(task.priority), std::nullopt,
            false,          openPicker == PropertyPicker::priority};
}

PropertyRowValue PropertyRows::dueRow(const TaskItem &task, const std::optional<PropertyPicker> &openPicker,
                                      const QDateTime &now)
{
    const std::optional<QDateTime> day = dueDay(task);
    // Measured from the start of today, not from `now`: at 15:00 on 10 March a task due on 9 March
    // is overdue, one due on 10 March is not, because its day start is not earlier than today's. A
    // finished task is not marked.
    const bool overdue =
        day && *day < TimeContext::startOfDay(TimeContext::toLocal(now).date()) && task.status != TaskStatus::done;
    return {tr("Due"),
            PropertyIcon::ofSymbol(QStringLiteral("calendar")),
            day ? relativeDayLabel(*day, now) : tr("None"),
            std::nullopt,
            overdue,
            openPicker == PropertyPicker::due};
}

PropertyRowValue PropertyRows::projectRow(const TaskItem &task, const Store *store, const QPalette &palette)
{
    // An id for which the Store gives no project leaves the row at "None" without a dot, just as a
    // null store does.
    const std::optional<Project> project =
        store != nullptr && task.projectId ? store->project(task.projectId) : std::nullopt;
    PropertyRowValue row{
        tr("Project"), PropertyIcon::ofSymbol(QStringLiteral("folder")), tr("None"), std::nullopt, false, std::nullopt};
    if (project) {
        row.value = project->name;
        row.dot = Theme::project(project->displayColor(), palette);
    }
    return row;
}

PropertyRowValue PropertyRows::remindRow(const TaskItem &task, const QDateTime &now, const QPalette &palette)
{
    const bool alarm = hasAlarm(task);
    PropertyRowValue row{
        tr("Remind"),
        PropertyIcon::ofSymbol(alarm ? QStringLiteral("alarm.waves.left.and.right.fill") : QStringLiteral("bell")),
        tr("Never"),
        std::nullopt,
        false,
        std::nullopt};
    if (task.remindAt) {
        row.value = relativeDateTimeLabel(*task.remindAt, now);
        if (alarm) {
            row.value += tr(" · urgent");
        }
    }
    if (alarm) {
        row.dot = Theme::system(SystemColor::red, palette);
    }
    return row;
}

PropertyRowValue PropertyRows::repeatRow(const TaskItem &task)
{
    return {tr("Repeat"),
            PropertyIcon::ofSymbol(QStringLiteral("repeat")),
            recurrenceName(task.recurrence),
            std::nullopt,
            false,
            std::nullopt};
}

PropertyRowValue PropertyRows::blockedByRow(const TaskItem &task, const Store *store)
{
    const std::optional<TaskItem> blocker =
        store != nullptr && task.blockedBy ? store->task(*task.blockedBy) : std::nullopt;
    return {tr("Blocked by"),
            PropertyIcon::ofSymbol(blocker ? QStringLiteral("hand.raised.fill") : QStringLiteral("hand.raised")),
            blocker ? blocker->title : tr("Nothing"),
            std::nullopt,
            false,
            std::nullopt};
}

QList<PickerOption> PropertyRows::statusOptions(const TaskItem &task)
{
    QList<PickerOption> options;
    for (TaskStatus status : StatusOrder) {
        const QUuid id = task.id;
        // Status is written with setStatus and not through `editing`, so this closure repeats the
        // lookup by id and the quiet exit when the task is gone.
        options.append({statusName(status), std::nullopt, task.status == status, PropertyIcon::ofStatus(status),
                        [id, status](Store &store) {
                            if (std::optional<TaskItem> current = store.task(id)) {
                                store.setStatus(status, *current);
                            }
                        }});
    }
    return options;
}

QList<PickerOption> PropertyRows::priorityOptions(const TaskItem &task)
{
    QList<PickerOption> options;
    for (TaskPriority priority : PriorityOrder) {
        options.append({priorityName(priority), std::nullopt, task.priority == priority,
                        PropertyIcon::ofPriority(priority),
                        editing(task.id, [priority](TaskItem &edited) { edited.priority = priority; })});
    }
    options.append({tr("No priority"), std::nullopt, !task.priority, PropertyIcon::ofPriority(std::nullopt),
                    editing(task.id, [](TaskItem &edited) { edited.priority.reset(); })});
    return options;
}

QList<PickerOption> PropertyRows::dueOptions(const TaskItem &task, const QList<DuePreset> &presets)
{
    const std::optional<QDateTime> day = dueDay(task);
    const QLocale locale = TimeContext::locale();
    QList<PickerOption> options;
    for (const DuePreset &preset : presets) {
        const QDate date = TimeContext::toLocal(preset.date).date();
        // In an English locale 10 March 2025 gives "Mon 10": the short weekday, then the day of
        // the month without a leading zero.
        const QString detail = locale.dayName(date.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
                               locale.toString(date, QStringLiteral("d"));
        // The day is turned into text when the options are built, so a choice made after midnight
        // still writes the day that was on show.
        const QString text = formatDay(preset.date);
        options.append({preset.title, detail, day && sameDay(*day, preset.date),
                        PropertyIcon::ofSymbol(preset.systemImage),
                        editing(task.id, [text](TaskItem &edited) { edited.dueDate = text; })});
    }
    // Goes by the parsed day: a dueDate whose text cannot be read as a day also counts as no due
    // date, and choosing this clears that text.
    options.append({tr("No due date"), std::nullopt, !day,
                    PropertyIcon::ofSymbol(QStringLiteral("calendar.badge.minus")),
                    editing(task.id, [](TaskItem &edited) { edited.dueDate.reset(); })});
    return options;
}

bool PropertyRows::customDateIsOn(const TaskItem &task, const QList<DuePreset> &presets)
{
    const std::optional<QDateTime> day = dueDay(task);
    return day && std::none_of(presets.begin(), presets.end(),
                               [&](const DuePreset &preset) { return sameDay(*day, preset.date); });
}

QDate PropertyRows::pickerDate(const TaskItem &task)
{
    const std::optional<QDateTime> day = dueDay(task);
    return day ? TimeContext::toLocal(*day).date() : TimeContext::today();
}

TaskItem PropertyRows::withDueDay(TaskItem task, QDate day)
{
    // Changes only the copy passed in; nothing is written to the Store here, so that is left to
    // the caller.
    task.dueDate = formatDay(day);
    return task;
}

QList<PropertyMenuEntry> PropertyRows::projectMenu(const TaskItem &task, const Store &store)
{
    QList<PropertyMenuEntry> entries{{tr("None"), editing(task.id, [](TaskItem &edited) { edited.projectId.reset(); })},
                                     PropertyMenuEntry::divider()};
    for (const Project &project : store.projects()) {
        const QUuid projectId = project.id;
        entries.append(
            {project.name, editing(task.id, [projectId](TaskItem &edited) { edited.projectId = projectId; })});
    }
    return entries;
}

QList<PropertyMenuEntry> PropertyRows::remindMenu(const TaskItem &task, const QDateTime &now)
{
    QList<PropertyMenuEntry> entries;
    for (const ReminderPreset &preset : reminderPresets(now)) {
        const QDateTime date = preset.date;
        entries.append({preset.title, editing(task.id, [date](TaskItem &edited) {
                            edited.remindAt = date;
                            // An urgent reminder stays urgent when only its time changes.
                            edited.reminderKind = edited.reminderKind.value_or(ReminderKind::notify);
                        })});
    }
    if (!task.remindAt) {
        return entries;
    }
    entries.append(PropertyMenuEntry::divider());
    // Fixed when the menu is built, so the entry sets the kind its title names and does not flip
    // whatever kind the task has by then.
    const bool alarm = hasAlarm(task);
    entries.append(
        {alarm ? tr("Make it an ordinary reminder") : tr("Make it urgent"), editing(task.id, [alarm](TaskItem &edited) {
             edited.reminderKind = alarm ? ReminderKind::notify : ReminderKind::alarm;
         })});
    entries.append({tr("No reminder"), editing(task.id, [](TaskItem &edited) {
                        // Time and kind go together: a kind left behind would be taken up by
                        // value_or the next time a preset is chosen, and an old alarm would
                        // return.
                        edited.remindAt.reset();
                        edited.reminderKind.reset();
                    })});
    return entries;
}

QList<PropertyMenuEntry> PropertyRows::repeatMenu(const TaskItem &task)
{
    QList<PropertyMenuEntry> entries{
        {tr("Never"), editing(task.id, [](TaskItem &edited) { edited.recurrence.reset(); })},
        PropertyMenuEntry::divider()};
    for (Recurrence recurrence : RecurrenceOrder) {
        entries.append({recurrenceName(recurrence),
                        editing(task.id, [recurrence](TaskItem &edited) { edited.recurrence = recurrence; })});
    }
    return entries;
}

QList<PropertyMenuEntry> PropertyRows::blockedByMenu(const TaskItem &task, const Store &store)
{
    const QUuid id = task.id;
    // Makes the write for one blocker, or for "Not blocked" with nullopt. The Store of the inner
    // closure is the one passed when it runs; the const one given to this method only supplies the
    // candidates.
    auto blockWith = [id](std::optional<QUuid> blocker) -> PropertyWrite {
        return [id, blocker](Store &store) {
            if (std::optional<TaskItem> current = store.task(id)) {
                store.setBlockedBy(blocker, *current);
            }
        };
    };
    QList<PropertyMenuEntry> entries{{tr("Not blocked"), blockWith(std::nullopt)}, PropertyMenuEntry::divider()};
    const QList<TaskItem> candidates = store.blockerCandidates(task);
    // The explicit type is needed because size() is a qsizetype and BlockerLimit an int. With 55
    // candidates the menu has 42 entries: "Not blocked", the divider and the first 40.
    for (qsizetype i = 0; i < std::min<qsizetype>(candidates.size(), BlockerLimit); ++i) {
        entries.append({candidates[i].title, blockWith(candidates[i].id)});
    }
    return entries;
}

void PropertyRows::togglePicker(DetailViewState &state, PropertyPicker picker)
{
    // With the status picker open, toggling status sets nullopt and toggling due replaces it by
    // due; an empty optional equals no picker, so from closed the picker opens.
    standardSpring(
        [&state, picker] { state.setOpenPicker(state.openPicker() == picker ? std::nullopt : std::optional(picker)); });
}

namespace {

// A free coroutine that takes its arguments by value keeps them in its own frame; a lambda
// coroutine would read them from its closure, which may be gone after the wait. The QPointer lets
// it notice that the state was destroyed in the meantime.
QCoro::Task<> closePickerAfterChoice(QPointer<DetailViewState> state, SteadyClock *clock, CancelToken token)
{
    try {
        co_await sleepFor(*clock, PropertyRows::PickerCloseDelay, token);
    } catch (const CancelledError &) {
        // closes all the same
    }
    if (state != nullptr) {
        standardSpring([&state] { state->setOpenPicker(std::nullopt); });
    }
}

} // namespace

TaskHandle PropertyRows::choosePickerOption(DetailViewState &state, const PropertyWrite &choose)
{
    Store *store = state.store();
    // Without a Store or with an empty write nothing is written, but the picker still closes.
    if (store != nullptr && choose) {
        standardSpring([store, &choose] { choose(*store); }); // the highlight slides to the new choice
    }
    SteadyClock *clock = store != nullptr ? &store->clock() : &SteadyClock::system();
    // A later choice starts its own close, and the first one to end closes whatever is open then.
    return TaskHandle::start([state = QPointer(&state), clock](CancelToken token) {
        return closePickerAfterChoice(state, clock, std::move(token));
    });
}

} // namespace tandro

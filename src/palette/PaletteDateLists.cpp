// The lists that set one property of the targets: due day (presets, a picked or typed day), priority, repeat and
// reminder (presets, a typed time, urgency), with the rows of typed days and due presets.
#include "palette/PaletteLists.h"

#include "model/BackendDates.h"
#include "model/DayCalendar.h"
#include "palette/PaletteActions.h"
#include "palette/PaletteVocabulary.h"
#include "platform/DateFormat.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <algorithm>
#include <cstdlib>

namespace tandro {

using namespace paletteWords;
using Kind = PaletteMode::Kind;

namespace {

// Rows are matched by title, so a preset's row must show the preset's title unchanged. If the
// title were decorated, the typed rows below would no longer notice the duplicate.
bool showsTitle(const QList<PaletteItem> &shown, const QString &title)
{
    return std::any_of(shown.cbegin(), shown.cend(), [&](const PaletteItem &item) { return item.title == title; });
}

// "Current" when every task holds exactly `value`.
template <typename Value, typename Read>
std::optional<QString> currentMark(const QList<TaskItem> &tasks, const Value &value, Read read)
{
    // Holds for an empty list as well, so callers return early when there are no targets. The
    // value comes in as an optional, so a task without one counts as different.
    const bool every =
        std::all_of(tasks.cbegin(), tasks.cend(), [&](const TaskItem &task) { return read(task) == value; });
    return every ? std::optional(QStringLiteral("Current")) : std::nullopt;
}

} // namespace

// Counts calendar days, not spans of 24 hours: from 23:00 today to 00:00 tomorrow is one day. With
// today at Oct 12, Oct 15 gives 3 and "In 3 days", and Oct 9 gives -3 and "3 days ago". Distances
// of -1, 0 and 1 use the wording of relativeDayLabel, and so does an invalid date, which counts as
// 0.
QString dayDistanceLabel(const QDateTime &day)
{
    const DayCalendar calendar = DayCalendar::current();
    const QDate today = calendar.dayOf(TimeContext::now());
    const QDate target = calendar.dayOf(day);
    const qint64 days = today.isValid() && target.isValid() ? today.daysTo(target) : 0;
    if (std::abs(days) <= 1) {
        return relativeDayLabel(day, TimeContext::now());
    }
    return days > 0 ? QStringLiteral("In %1 days").arg(days) : QStringLiteral("%1 days ago").arg(-days);
}

// The row for a typed day, used by both the reschedule and the pick-date list. The label is made
// from the calendar day, but the action passes on the original date and time.
PaletteItem PaletteLists::dayItem(const QDateTime &day) const
{
    PaletteActions *actions = &m_actions;
    const QDate date = DayCalendar::current().dayOf(day);
    return item(formatLocalizedDate(date, DateFields::fullDate), dayDistanceLabel(day), QStringLiteral("calendar"),
                [actions, day] { actions->setDueDate(day); });
}

PaletteItem PaletteLists::duePresetItem(const DuePreset &preset) const
{
    PaletteActions *actions = &m_actions;
    const QDate date = DayCalendar::current().dayOf(preset.date);
    // Keeps the preset's own title, which typedDayItem relies on to find this row again.
    return item(preset.title, formatLocalizedDate(date, DateFields::weekdayMonthDay), preset.systemImage,
                [actions, day = preset.date] { actions->setDueDate(day); });
}

bool PaletteLists::matchesShownPreset(const QDateTime &time, const QList<PaletteItem> &shown)
{
    // The presets are computed again from the present time, which may be later than the time the
    // rows were built with, so times are compared with a tolerance. A difference of 30 seconds
    // (30,000 ms) counts as the same time, a full minute (60,000 ms) does not. The preset's row
    // must also be among those shown; otherwise the typed time would have no row at all.
    for (const ReminderPreset &preset : reminderPresets(TimeContext::now())) {
        if (std::abs(preset.date.msecsTo(time)) < 60'000 && showsTitle(shown, preset.title)) {
            return true;
        }
    }
    return false;
}

QList<PaletteItem> PaletteLists::rescheduleItems() const
{
    const QList<TaskItem> tasks = targets();
    if (tasks.isEmpty()) {
        return {};
    }
    PaletteActions *actions = &m_actions;
    QList<PaletteItem> items;
    for (const DuePreset &preset : DuePreset::presets()) {
        items.append(duePresetItem(preset));
    }
    PaletteItem pick = item(
        QStringLiteral("Pick date"), QStringLiteral("Any day"), QStringLiteral("calendar.badge.plus"),
        [actions] { actions->showMode(PaletteMode::of(Kind::pickDate)); }, false);
    pick.aliases = {QStringLiteral("custom"), QStringLiteral("calendar")};
    items.append(std::move(pick));
    // Clearing is offered as soon as one target has a due day; with none there is nothing to
    // clear.
    if (std::any_of(tasks.cbegin(), tasks.cend(), [](const TaskItem &task) { return dueDayOf(task).has_value(); })) {
        items.append(item(QStringLiteral("No due date"), std::nullopt, QStringLiteral("calendar.badge.minus"),
                          [actions] { actions->setDueDate(std::nullopt); }));
    }
    return items;
}

std::optional<PaletteItem> PaletteLists::typedDayItem(const QString &query, const QList<PaletteItem> &shown) const
{
    // The reader for typed days may be unset, so it is tested before it is called.
    if (targets().isEmpty() || !m_readings.typedDay || query.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QDateTime> day = m_readings.typedDay(query);
    if (!day) {
        return std::nullopt;
    }
    for (const DuePreset &preset : DuePreset::presets()) {
        // Compares exact date and time, so the reader has to return the same start of day as the
        // presets for a match. A preset whose row is not shown does not count, and the typed day
        // then gets its own row.
        if (preset.date == *day && showsTitle(shown, preset.title)) {
            return std::nullopt; // the preset's row already offers the day
        }
    }
    return dayItem(*day);
}

// With targets present the result is one row: the day that was read, a note that the text holds no
// date, or a hint on what to type while the field is blank.
QList<PaletteItem> PaletteLists::pickDateItems(const QString &query) const
{
    if (targets().isEmpty()) {
        return {};
    }
    const QString trimmed = query.trimmed();
    if (m_readings.typedDay && !trimmed.isEmpty()) {
        if (const std::optional<QDateTime> day = m_readings.typedDay(query)) {
            return {dayItem(*day)};
        }
    }
    const QString symbol = QStringLiteral("character.cursor.ibeam");
    if (!trimmed.isEmpty()) {
        // This row and the hint below just inform: their callbacks are empty, and the closing
        // false is the value that rows leading to another mode use too.
        return {item(
            QStringLiteral("No date in ") + quoted(trimmed), std::nullopt, symbol, [] {}, false)};
    }
    return {item(
        QStringLiteral("Type a date, or pick one below"), QStringLiteral("Oct 12 \u00B7 Friday \u00B7 In 3 days"),
        symbol, [] {}, false)};
}

QList<PaletteItem> PaletteLists::priorityItems() const
{
    const QList<TaskItem> tasks = targets();
    if (tasks.isEmpty()) {
        return {};
    }
    PaletteActions *actions = &m_actions;
    const auto priorityOf = [](const TaskItem &task) { return task.priority; };
    struct Level
    {
        TaskPriority priority;
        PaletteDot dot;
    };
    // The order here is the order of the rows, from high to low.
    const Level levels[] = {{TaskPriority::high, PaletteDot::red()},
                            {TaskPriority::medium, PaletteDot::orange()},
                            {TaskPriority::low, PaletteDot::secondary()}};
    QList<PaletteItem> items;
    for (const Level &level : levels) {
        // The level is wrapped in an optional to compare with the task's own optional priority.
        // "Current" appears when the targets agree; with one high and one low, no row is marked.
        PaletteItem row =
            item(priorityLabel(level.priority), currentMark(tasks, std::optional(level.priority), priorityOf),
                 QStringLiteral("chart.bar"), [actions, priority = level.priority] { actions->setPriority(priority); });
        row.dot = level.dot;
        items.append(std::move(row));
    }
    items.append(item(QStringLiteral("No priority"), std::nullopt, QStringLiteral("minus.circle"),
                      [actions] { actions->setPriority(std::nullopt); }));
    return items;
}

QList<PaletteItem> PaletteLists::repeatItems() const
{
    const QList<TaskItem> tasks = targets();
    if (tasks.isEmpty()) {
        return {};
    }
    PaletteActions *actions = &m_actions;
    const auto recurrenceOf = [](const TaskItem &task) { return task.recurrence; };
    QList<PaletteItem> items;
    // The rows follow the order of RecurrenceWords, so a recurrence added there appears here
    // without a change.
    for (const Recurrence recurrence : RecurrenceWords.all()) {
        items.append(item(recurrenceTitle(recurrence), currentMark(tasks, std::optional(recurrence), recurrenceOf),
                          QStringLiteral("repeat"), [actions, recurrence] { actions->setRecurrence(recurrence); }));
    }
    items.append(item(QStringLiteral("Don't repeat"), std::nullopt, QStringLiteral("minus.circle"),
                      [actions] { actions->setRecurrence(std::nullopt); }));
    return items;
}

QList<PaletteItem> PaletteLists::remindItems() const
{
    const QList<TaskItem> tasks = targets();
    if (tasks.isEmpty()) {
        return {};
    }
    PaletteActions *actions = &m_actions;
    const QDateTime now = TimeContext::now();
    QList<PaletteItem> items;
    for (const ReminderPreset &preset : reminderPresets(now)) {
        items.append(item(preset.title, relativeDateTimeLabel(preset.date, now), QStringLiteral("bell"),
                          [actions, time = preset.date] { actions->setReminder(time); }));
    }
    // Urgency and removal need an existing reminder, so without one the list ends after the
    // presets.
    if (std::none_of(tasks.cbegin(), tasks.cend(), [](const TaskItem &task) { return task.remindAt.has_value(); })) {
        return items;
    }
    // Targets without a reminder are passed over, as setUrgency leaves them alone. One alarm and
    // one task without a reminder count as all alarms; the return above ensures that at least one
    // target has a reminder.
    const bool everyAlarm = std::all_of(tasks.cbegin(), tasks.cend(), [](const TaskItem &task) {
        return !task.remindAt || task.reminderKind == ReminderKind::alarm;
    });
    const bool one = tasks.size() == 1;
    // One ordinary reminder among the targets is enough to offer urgency instead. The argument
    // reads the other way round from the title: true makes reminders ordinary, false makes them
    // alarms.
    if (everyAlarm) {
        items.append(
            item(one ? QStringLiteral("Make it an ordinary reminder") : QStringLiteral("Make them ordinary reminders"),
                 QStringLiteral("A notification, like any other."), QStringLiteral("bell"),
                 [actions] { actions->setUrgency(true); }));
    } else {
        PaletteItem urgent =
            item(one ? QStringLiteral("Make it urgent") : QStringLiteral("Make them urgent"),
                 QStringLiteral("An alarm that rings through silent mode and Focus."),
                 QStringLiteral("alarm.waves.left.and.right.fill"), [actions] { actions->setUrgency(false); });
        urgent.dot = PaletteDot::red();
        items.append(std::move(urgent));
    }
    items.append(item(QStringLiteral("No reminder"), std::nullopt, QStringLiteral("minus.circle"),
                      [actions] { actions->clearReminder(); }));
    return items;
}

std::optional<PaletteItem> PaletteLists::typedReminderItem(const QString &query, const QList<PaletteItem> &shown) const
{
    if (targets().isEmpty() || !m_readings.typedTime || query.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QDateTime now = TimeContext::now();
    const std::optional<QDateTime> time = m_readings.typedTime(query);
    // A time that has passed, or is exactly now, gets no row, and neither does one that a shown
    // preset already offers.
    if (!time || *time <= now || matchesShownPreset(*time, shown)) {
        return std::nullopt;
    }
    PaletteActions *actions = &m_actions;
    return item(relativeDateTimeLabel(*time, now), std::nullopt, QStringLiteral("calendar.badge.clock"),
                [actions, time = *time] { actions->setReminder(time); });
}

} // namespace tandro

// The property column's values and choices as plain functions of the task and the Store (Monday 10 March 2025,
// 11:00 in New York): each row's value, glyph, dot and red mark; which preset, date or "No due date" is marked; the
// menus' entries and what each writes; the 40 blockers offered and the ones never offered; and the pickers opening
// one at a time and closing 0.18 s after a choice on the Store's clock.
#include "detail/PropertyRows.h"
#include "DetailFixture.h"
#include "detail/DetailViewState.h"
#include "model/BackendDates.h"
#include "model/Reminder.h"
#include "store/Store.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::task;
using test::taskId;

// Rows, picker options and menus are built here by calling the PropertyRows functions directly,
// and the results are compared as plain values. Tests that only read a row's text build a TaskItem
// by hand. Tests that write first call attach with their tasks and projects, then run an entry's
// choose against the store and read the task back through stored. The last test adds a
// DetailViewState and moves the fixture's clock by hand, so the delayed close is checked without
// waiting. The helpers below turn lists into titles, so that one comparison covers content and
// order.
class PropertyRowsTest : public test::DetailFixture
{
protected:
    // Rows and menus get their time from the same TimeContext as the expected values, so relative
    // words such as "Today" cannot drift from what a test expects.
    QDateTime now() const { return TimeContext::now(); }
    // Gives a copy of the task as the store holds it at this moment, so call it again after each
    // write; an earlier copy keeps the old fields. The lookup is dereferenced unchecked, so task n
    // must have been attached.
    TaskItem stored(int n) { return *store().task(taskId(n)); }
    // Dividers become a dash in the list, so comparing titles also pins where the divider sits.
    QStringList titles(const QList<PropertyMenuEntry> &entries)
    {
        QStringList out;
        for (const PropertyMenuEntry &entry : entries) {
            out.append(entry.isDivider() ? QStringLiteral("—") : entry.title);
        }
        return out;
    }
    // Collects each option that is on instead of stopping at the first, so two marks at once would
    // fail the comparison.
    QStringList marked(const QList<PickerOption> &options)
    {
        QStringList out;
        for (const PickerOption &option : options) {
            if (option.isOn) {
                out.append(option.title);
            }
        }
        return out;
    }
    // The result is a reference into the list passed in. Callers pass a freshly built menu, which
    // lives until the end of the full expression, so choose must be called in that same statement.
    // A missing title records a failure and falls back on the first entry, which needs a list that
    // isn't empty.
    const PropertyMenuEntry &entry(const QList<PropertyMenuEntry> &entries, const QString &title)
    {
        for (const PropertyMenuEntry &each : entries) {
            if (each.title == title) {
                return each;
            }
        }
        ADD_FAILURE() << "no entry " << title.toStdString();
        return entries.first();
    }
};

TEST_F(PropertyRowsTest, DueValueAndRedMark)
{
    struct Case
    {
        // Null leaves the task's dueDate unset, which differs from setting it to an empty string.
        const char *dueDate;
        TaskStatus status;
        const char *value;
        bool isAlert;
    };
    const Case cases[] = {
        {nullptr, TaskStatus::todo, "None", false},           {"2025-03-09", TaskStatus::todo, "Yesterday", true},
        {"2025-03-09", TaskStatus::done, "Yesterday", false}, {"2025-03-01", TaskStatus::doing, "Mar 1", true},
        {"2025-03-10", TaskStatus::todo, "Today", false},     {"2025-03-11", TaskStatus::todo, "Tomorrow", false},
        {"not a day", TaskStatus::todo, "None", false},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.dueDate ? each.dueDate : "none");
        TaskItem item = task(1, each.status);
        if (each.dueDate) {
            item.dueDate = QString::fromLatin1(each.dueDate);
        }
        // The due picker is passed as the open one, which is why isOpen is true in each case,
        // whatever the date.
        const PropertyRowValue row = PropertyRows::dueRow(item, PropertyPicker::due, now());
        EXPECT_EQ(row.value, QString::fromLatin1(each.value));
        EXPECT_EQ(row.isAlert, each.isAlert);
        EXPECT_EQ(row.isOpen, std::optional(true));
        EXPECT_EQ(row.icon.symbol, QStringLiteral("calendar"));
    }
}

TEST_F(PropertyRowsTest, NamesGlyphsAndDots)
{
    TaskItem blocker = task(2);
    blocker.title = QStringLiteral("Order parts");
    // The project and blocker rows look names up in the store, so these must be attached first.
    // The item under test is a local copy that is changed freely and not written back. "mauve" is
    // a colour name the app doesn't know, and its project falls back to gray below.
    attach({{task(1), blocker},
            {test::project(1, QStringLiteral("Home"), QStringLiteral("green")),
             test::project(2, QStringLiteral("Odd"), QStringLiteral("mauve"))}});
    const QPalette palette = window.palette();
    TaskItem item = task(1);

    EXPECT_EQ(PropertyRows::statusRow(item, std::nullopt).accessibleName(), QStringLiteral("Status: Todo"));
    // Another picker being open gives false, not an empty value. An empty isOpen is kept for rows
    // that open a menu.
    EXPECT_EQ(PropertyRows::statusRow(item, PropertyPicker::priority).isOpen, std::optional(false));
    EXPECT_EQ(PropertyRows::priorityRow(item, std::nullopt).value, QStringLiteral("None"));
    item.priority = TaskPriority::high;
    EXPECT_EQ(PropertyRows::priorityRow(item, std::nullopt).value, QStringLiteral("High"));
    EXPECT_EQ(PropertyRows::repeatRow(item).value, QStringLiteral("Never"));
    item.recurrence = Recurrence::weekdays;
    EXPECT_EQ(PropertyRows::repeatRow(item).value, QStringLiteral("Weekdays"));
    EXPECT_FALSE(PropertyRows::repeatRow(item).isOpen.has_value()) << "a menu row has no picker";

    struct ProjectCase
    {
        std::optional<QUuid> id;
        QString value;
        std::optional<QColor> dot;
    };
    // Project 9 is not in the store. An id that leads nowhere must look exactly like no project:
    // "None" and no dot.
    const ProjectCase projects[] = {
        {std::nullopt, QStringLiteral("None"), std::nullopt},
        {test::projectNumber(1), QStringLiteral("Home"), Theme::project(ProjectColor::green, palette)},
        {test::projectNumber(2), QStringLiteral("Odd"), Theme::project(ProjectColor::gray, palette)},
        {test::projectNumber(9), QStringLiteral("None"), std::nullopt},
    };
    for (const ProjectCase &each : projects) {
        SCOPED_TRACE(each.value.toStdString());
        item.projectId = each.id;
        const PropertyRowValue row = PropertyRows::projectRow(item, &store(), palette);
        EXPECT_EQ(row.value, each.value);
        EXPECT_EQ(row.dot, each.dot);
    }

    struct BlockerCase
    {
        std::optional<QUuid> id;
        QString value;
        QString symbol;
    };
    // Task 99 is not attached, so its id reads "Nothing" with the outlined hand, the same as
    // having no blocker. The filled hand needs a blocker the store can find.
    const BlockerCase blockers[] = {
        {std::nullopt, QStringLiteral("Nothing"), QStringLiteral("hand.raised")},
        {taskId(2), QStringLiteral("Order parts"), QStringLiteral("hand.raised.fill")},
        {taskId(99), QStringLiteral("Nothing"), QStringLiteral("hand.raised")},
    };
    for (const BlockerCase &each : blockers) {
        SCOPED_TRACE(each.value.toStdString());
        item.blockedBy = each.id;
        const PropertyRowValue row = PropertyRows::blockedByRow(item, &store());
        EXPECT_EQ(row.value, each.value);
        EXPECT_EQ(row.icon.symbol, each.symbol);
    }
}

TEST_F(PropertyRowsTest, RemindRowAndMenuWithAndWithoutUrgent)
{
    attach({{task(1)}});
    const QPalette palette = window.palette();
    // The expected titles come from reminderPresets at the same time the menu uses, so the test
    // holds whichever presets that hour offers.
    const QStringList presets = [this] {
        QStringList titles;
        for (const ReminderPreset &preset : reminderPresets(now())) {
            titles.append(preset.title);
        }
        return titles;
    }();
    // With no presets, an empty menu would match an empty list and prove nothing, so the test
    // stops here instead.
    ASSERT_FALSE(presets.isEmpty());

    TaskItem item = stored(1);
    PropertyRowValue row = PropertyRows::remindRow(item, now(), palette);
    EXPECT_EQ(row.value, QStringLiteral("Never"));
    EXPECT_EQ(row.icon.symbol, QStringLiteral("bell"));
    EXPECT_FALSE(row.dot.has_value());
    EXPECT_EQ(titles(PropertyRows::remindMenu(item, now())), presets) << "without a reminder: the presets alone";

    // 21:00 UTC is 17:00 in New York, which is on daylight time by then, six hours after the
    // pinned now.
    item.remindAt = test::utc("2025-03-10T21:00:00Z");
    item.reminderKind = ReminderKind::alarm;
    row = PropertyRows::remindRow(item, now(), palette);
    EXPECT_EQ(row.value, relativeDateTimeLabel(*item.remindAt, now()) + QStringLiteral(" · urgent"));
    EXPECT_EQ(row.icon.symbol, QStringLiteral("alarm.waves.left.and.right.fill"));
    EXPECT_EQ(row.dot, Theme::system(SystemColor::red, palette));
    // The divider and the two extra entries follow the presets only once a reminder exists. The
    // first extra names the kind it would switch to, so an alarm offers the ordinary reminder.
    EXPECT_EQ(titles(PropertyRows::remindMenu(item, now())),
              (presets + QStringList{QStringLiteral("—"), QStringLiteral("Make it an ordinary reminder"),
                                     QStringLiteral("No reminder")}));

    item.reminderKind = ReminderKind::notify;
    // Index presets.size() is the divider, so the entry that switches the kind is one further.
    EXPECT_EQ(titles(PropertyRows::remindMenu(item, now())).at(presets.size() + 1), QStringLiteral("Make it urgent"));
}

TEST_F(PropertyRowsTest, ReminderPresetKeepsAnUrgentKind)
{
    TaskItem urgent = task(2);
    urgent.remindAt = test::utc("2025-03-12T14:00:00Z");
    urgent.reminderKind = ReminderKind::alarm;
    attach({{task(1), urgent}});
    const ReminderPreset first = reminderPresets(now()).first();

    // Each menu is rebuilt from the stored task before a choice, since its entries depend on the
    // reminder the task has by then.
    entry(PropertyRows::remindMenu(stored(1), now()), first.title).choose(store());
    EXPECT_EQ(stored(1).remindAt, first.date);
    EXPECT_EQ(stored(1).reminderKind, ReminderKind::notify) << "no kind yet: an ordinary reminder";

    // Task 2 is already an alarm: a preset moves its time and must leave the kind alone.
    entry(PropertyRows::remindMenu(stored(2), now()), first.title).choose(store());
    EXPECT_EQ(stored(2).remindAt, first.date);
    EXPECT_EQ(stored(2).reminderKind, ReminderKind::alarm);

    entry(PropertyRows::remindMenu(stored(2), now()), QStringLiteral("Make it an ordinary reminder")).choose(store());
    EXPECT_EQ(stored(2).reminderKind, ReminderKind::notify);
    // Removing the reminder has to clear the time and the kind together, or a kind would be left
    // behind without a time.
    entry(PropertyRows::remindMenu(stored(2), now()), QStringLiteral("No reminder")).choose(store());
    EXPECT_FALSE(stored(2).remindAt.has_value());
    EXPECT_FALSE(stored(2).reminderKind.has_value());
}

TEST_F(PropertyRowsTest, DueMarksPresetCustomDateOrNone)
{
    const QList<DuePreset> presets = DuePreset::presets();
    ASSERT_EQ(presets.first().title, QStringLiteral("Today"));
    struct Case
    {
        std::optional<QString> dueDate;
        QStringList marked;
        bool custom;
    };
    // Exactly one place is marked in each case: a preset, the custom date or "No due date". 2
    // April matches no preset, so no option is on and the custom date is. Unreadable text counts
    // as no date, not as a custom one.
    const Case cases[] = {
        {QStringLiteral("2025-03-10"), {QStringLiteral("Today")}, false},
        {formatDay(presets.last().date), {presets.last().title}, false},
        {QStringLiteral("2025-04-02"), {}, true},
        {std::nullopt, {QStringLiteral("No due date")}, false},
        {QStringLiteral("garbage"), {QStringLiteral("No due date")}, false},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.dueDate.value_or(QStringLiteral("none")).toStdString());
        TaskItem item = task(1);
        item.dueDate = each.dueDate;
        EXPECT_EQ(marked(PropertyRows::dueOptions(item, presets)), each.marked);
        EXPECT_EQ(PropertyRows::customDateIsOn(item, presets), each.custom);
    }
    TaskItem item = task(1);
    item.dueDate = QStringLiteral("garbage");
    EXPECT_EQ(PropertyRows::pickerDate(item), QDate(2025, 3, 10)) << "an unreadable due day starts the field today";
    item.dueDate = QStringLiteral("2025-04-02");
    EXPECT_EQ(PropertyRows::pickerDate(item), QDate(2025, 4, 2));
    const PickerOption today = PropertyRows::dueOptions(item, presets).first();
    EXPECT_EQ(today.detail, QStringLiteral("Mon 10"));
}

TEST_F(PropertyRowsTest, EveryChoiceWritesItsField)
{
    attach({{task(1)}, {test::project(1, QStringLiteral("Home"))}});
    // Returns the write by value, so nothing points into the list it was found in. Both returns
    // must have the same type for the lambda's return type to be deduced, hence the explicit
    // PropertyWrite in the failure path.
    auto option = [](const QList<PickerOption> &options, const QString &title) {
        for (const PickerOption &each : options) {
            if (each.title == title) {
                return each.choose;
            }
        }
        ADD_FAILURE() << "no option " << title.toStdString();
        return PropertyWrite();
    };
    option(PropertyRows::priorityOptions(stored(1)), QStringLiteral("Medium"))(store());
    EXPECT_EQ(stored(1).priority, TaskPriority::medium);
    // Clearing proves something because the line above has just set Medium. The due date, project
    // and repeat checks use the same order, set and then cleared.
    option(PropertyRows::priorityOptions(stored(1)), QStringLiteral("No priority"))(store());
    EXPECT_FALSE(stored(1).priority.has_value());
    option(PropertyRows::dueOptions(stored(1), DuePreset::presets()), QStringLiteral("Tomorrow"))(store());
    EXPECT_EQ(stored(1).dueDate, QStringLiteral("2025-03-11"));
    option(PropertyRows::dueOptions(stored(1), DuePreset::presets()), QStringLiteral("No due date"))(store());
    EXPECT_FALSE(stored(1).dueDate.has_value());
    option(PropertyRows::statusOptions(stored(1)), QStringLiteral("Doing"))(store());
    EXPECT_EQ(stored(1).status, TaskStatus::doing);

    EXPECT_EQ(titles(PropertyRows::projectMenu(stored(1), store())),
              (QStringList{QStringLiteral("None"), QStringLiteral("—"), QStringLiteral("Home")}));
    entry(PropertyRows::projectMenu(stored(1), store()), QStringLiteral("Home")).choose(store());
    EXPECT_EQ(stored(1).projectId, test::projectNumber(1));
    entry(PropertyRows::projectMenu(stored(1), store()), QStringLiteral("None")).choose(store());
    EXPECT_FALSE(stored(1).projectId.has_value());

    EXPECT_EQ(
        titles(PropertyRows::repeatMenu(stored(1))),
        (QStringList{QStringLiteral("Never"), QStringLiteral("—"), QStringLiteral("Daily"), QStringLiteral("Weekdays"),
                     QStringLiteral("Weekly"), QStringLiteral("Monthly"), QStringLiteral("Yearly")}));
    entry(PropertyRows::repeatMenu(stored(1)), QStringLiteral("Monthly")).choose(store());
    EXPECT_EQ(stored(1).recurrence, Recurrence::monthly);
    entry(PropertyRows::repeatMenu(stored(1)), QStringLiteral("Never")).choose(store());
    EXPECT_FALSE(stored(1).recurrence.has_value());

    // withDueDay takes no store and hands back a task with the day filled in, so saving it is left
    // to the caller.
    const TaskItem withDate = PropertyRows::withDueDay(stored(1), QDate(2025, 5, 6));
    EXPECT_EQ(withDate.dueDate, QStringLiteral("2025-05-06"));
}

TEST_F(PropertyRowsTest, BlockedByOffersFortyAndNoCircle)
{
    QList<TaskItem> many;
    // Task 1 can't block itself, so 51 tasks leave it 50 candidates, ten more than the menu shows.
    for (int n = 1; n <= 51; ++n) {
        many.append(task(n));
    }
    attach({many});
    const QList<PropertyMenuEntry> entries = PropertyRows::blockedByMenu(stored(1), store());
    // The 2 stands for "Not blocked" and the divider. This has to be an ASSERT, because the lines
    // below index into the list.
    ASSERT_EQ(entries.size(), 2 + 40) << "50 candidates, the first 40 offered";
    EXPECT_EQ(entries[0].title, QStringLiteral("Not blocked"));
    EXPECT_TRUE(entries[1].isDivider());
    // The menu must keep the store's candidate order: candidate 39 is the fortieth and sits at
    // entry 41, the last, while entry 2 is candidate 0.
    const QList<TaskItem> candidates = store().blockerCandidates(stored(1));
    EXPECT_EQ(entries.last().title, candidates[39].title);

    entries[2].choose(store());
    EXPECT_EQ(stored(1).blockedBy, candidates[0].id);
    entry(PropertyRows::blockedByMenu(stored(1), store()), QStringLiteral("Not blocked")).choose(store());
    EXPECT_FALSE(stored(1).blockedBy.has_value());
}

TEST_F(PropertyRowsTest, BlockedByNeverOffersTheChainOrDoneTasks)
{
    // Task 2 waits on task 1 and task 3 on task 2. Offering either to task 1 would close a circle,
    // 1 to 2 to 1 or 1 to 3 to 2 to 1. Task 5 is done, which leaves task 4.
    TaskItem b = task(2);
    b.blockedBy = taskId(1);
    TaskItem c = task(3);
    c.blockedBy = taskId(2);
    attach({{task(1), b, c, task(4), task(5, TaskStatus::done)}});
    const QStringList offered = titles(PropertyRows::blockedByMenu(stored(1), store()));
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Not blocked"), QStringLiteral("—"), QStringLiteral("Task 4")}));
}

TEST_F(PropertyRowsTest, PickersOpenOneAtATimeAndCloseAfterAChoice)
{
    attach({{task(1)}});
    DetailViewState state(stored(1), controller);

    PropertyRows::togglePicker(state, PropertyPicker::status);
    EXPECT_EQ(state.openPicker(), PropertyPicker::status);
    PropertyRows::togglePicker(state, PropertyPicker::priority);
    EXPECT_EQ(state.openPicker(), PropertyPicker::priority) << "opening Priority closes Status";
    // Toggling the picker that is already open closes it at once, with no delay.
    PropertyRows::togglePicker(state, PropertyPicker::priority);
    EXPECT_FALSE(state.openPicker().has_value());

    // The status it already has: nothing is written, and the picker still closes.
    PropertyRows::togglePicker(state, PropertyPicker::status);
    const TaskItem before = stored(1);
    const TaskHandle unchanged = PropertyRows::choosePickerOption(state, PropertyRows::statusOptions(before)[1].choose);
    EXPECT_EQ(stored(1), before);
    // Stopping at 179 ms and then adding 1 ms pins the delay to exactly 180 ms. Events are drained
    // after each step so that a close that has come due gets to run before the check.
    clock.advance(179ms);
    test::drainEvents();
    EXPECT_EQ(state.openPicker(), PropertyPicker::status);
    clock.advance(1ms);
    test::drainEvents();
    EXPECT_FALSE(state.openPicker().has_value());

    // The close is the choice's, not the picker's: one opened meanwhile closes too.
    PropertyRows::togglePicker(state, PropertyPicker::status);
    // Index 4 is Done. The status is written at once, before the clock moves; only the close
    // waits.
    const TaskHandle done = PropertyRows::choosePickerOption(state, PropertyRows::statusOptions(stored(1))[4].choose);
    EXPECT_EQ(stored(1).status, TaskStatus::done);
    PropertyRows::togglePicker(state, PropertyPicker::due);
    clock.advance(180ms);
    test::drainEvents();
    EXPECT_FALSE(state.openPicker().has_value());
}

} // namespace
} // namespace tandro

// Every mode's list over the fixture Store: titles, subtitles, symbols, dots, which rows lead on, and what each
// chosen row asks the palette to do.
#include "palette/PaletteFixture.h"

#include "model/Reminder.h"
#include "platform/DateFormat.h"
#include "store/StoreTestSeam.h"
#include "ui/Symbols.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace test;
using Kind = PaletteMode::Kind;

// Ties a mode and a typed query to the text of the list they give and to the call a chosen row
// makes. The lists are built anew on each use from the current Store, controller and clock, so a
// test may change a selection, a route or the time and ask again. The actions merely write down
// their calls: choosing "Delete task" or "Complete" leaves the Store as it was, and later checks
// in the same test still see the same tasks.
class PaletteLists_ : public PaletteFixture
{
protected:
    // The readings are taken by value and moved into lists made for this one call, so a test can
    // pass the same readings again and again. Left out, they are the default ones: no typed day or
    // time is read and there is no update check.
    QStringList rows(const PaletteMode &mode, const QString &query = QString(), PaletteReadings readings = {})
    {
        return describe(lists(std::move(readings)).items(mode, query));
    }
    // Runs the visible row titled `title` and answers the one call it made.
    QString choose(const PaletteMode &mode, const QString &title, const QString &query = QString(),
                   PaletteReadings readings = {})
    {
        // The list is built with the same query the choice is made under, so the index counts the
        // filtered rows, not the full list.
        const QList<PaletteItem> items = lists(std::move(readings)).items(mode, query);
        // The first row wins when titles repeat. The ten "Create" rows for a new project share one
        // title, so choosing by that title takes the gray one at the top.
        const qsizetype index = titles(items).indexOf(title);
        // An ASSERT can't stand here, since it returns without a value and this method returns a
        // QString. A missing title is therefore reported and the method goes on with index -1.
        EXPECT_GE(index, 0) << qPrintable(title);
        // Drops what earlier choices recorded, so the count and the answer below belong to this
        // row alone.
        actions.calls.clear();
        runPaletteItem(items, index, {});
        EXPECT_LE(actions.calls.size(), 1);
        // value(0) gives an empty QString when nothing was recorded, where at(0) would assert.
        // Tests of hint rows rely on this: they compare the answer with QString() to show that the
        // row made no call.
        return actions.calls.value(0);
    }
    // Expected times go through the same label function as the product code, because the wording
    // depends on the distance from now. Call it after any time.setNow the row is to be read under;
    // a label taken earlier may be worded for the old time.
    QString label(const char *iso) { return relativeDateTimeLabel(utc(iso), TimeContext::now()); }

    const PaletteMode actionsMode = PaletteMode::of(Kind::actions);
};

// Checks the full list once, in order, and then runs rows one by one from a table. Task 2 suits
// this because it has a project, a due day, a priority and an alarm, so most subtitles have a
// value to show.
TEST_F(PaletteLists_, ActionsOfOneTask)
{
    // The update row quotes the application version in its subtitle, so the version must be set
    // before the list is read.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.0"));
    attachFixture();
    select(2);
    PaletteReadings updates;
    updates.canCheckForUpdates = true;
    // What the task already has is left out: it is doing and in B, so there is no "Move to Doing"
    // and no "Add to B". Project C has the colour word "mauve", which is none of the known colours
    // and shows as gray. The alarm adds "urgent" after the reminder's time and changes the symbol
    // from the bell.
    EXPECT_EQ(rows(actionsMode, QString(), updates),
              (QStringList{
                  "Complete | Fix the login | checkmark.circle",
                  "Complete with note | - | text.badge.checkmark",
                  "Move to Todo | - | circle",
                  "Move to Draft | - | circle.dotted",
                  "Move to Backlog | - | circle.dashed",
                  "Move to Done | - | checkmark.circle.fill",
                  "Reschedule to | Tomorrow | calendar >",
                  "Set priority | High | chart.bar >",
                  "Repeat | Never | repeat >",
                  "Remind me | " + label("2025-03-11T13:00:00Z") + " \u00B7 urgent | alarm.waves.left.and.right.fill >",
                  "Blocked by | Not blocked | hand.raised >",
                  "Delegate to AI | 2 webhooks | paperplane >",
                  "Schedule delegate | Pick a time | clock >",
                  "Copy to Prompt | For a model with the Tandro MCP server | doc.on.doc",
                  "Add to A | - | folder | dot teal",
                  "Add to C | - | folder | dot gray",
                  "Remove from project | - | folder.badge.minus",
                  "Delete task | - | trash !",
                  "New project | - | folder.badge.plus >",
                  "Edit project | - | pencil >",
                  "Go to project | - | arrow.right.circle >",
                  "Analytics | What got done, and who did it | chart.bar",
                  "Refresh | - | arrow.clockwise",
                  "Settings | - | gearshape",
                  "Check for Updates | Tandro 2.3.0 (1) | arrow.down.circle",
              }));
    // Typing "date" keeps the alias row and the update check, whose title holds the letters.
    EXPECT_EQ(titles(lists(updates).items(actionsMode, QStringLiteral("date"))),
              (QStringList{"Reschedule to", "Check for Updates"}));
    EXPECT_FALSE(rows(actionsMode).contains("Check for Updates | Tandro 2.3.0 (1) | arrow.down.circle"))
        << "no update feed: no item that would only hide the panel";

    // One row to run and the line it must leave in the recorded calls.
    struct Choice
    {
        const char *title;
        const char *call;
    };
    // Rows that lead on show up as showMode with the next mode; the others act at once. With two
    // routes and no earlier delegation, "Delegate to AI" must go to the route list, as no single
    // route can be picked for the user.
    const Choice choices[] = {
        {"Complete", "setStatus Fix the login done"},
        {"Complete with note", "completeWithNote"},
        {"Move to Backlog", "setStatus Fix the login backlog"},
        {"Reschedule to", "showMode reschedule"},
        {"Set priority", "showMode priority"},
        {"Repeat", "showMode repeatTask"},
        {"Remind me", "showMode remind"},
        {"Blocked by", "showMode blockedBy"},
        {"Delegate to AI", "showMode delegate"},
        {"Schedule delegate", "showMode scheduleDelegate"},
        {"Copy to Prompt", "copyToPrompt"},
        {"Add to C", "setProject Fix the login C"},
        {"Remove from project", "setProject Fix the login none"},
        {"Delete task", "deleteTask Fix the login"},
        {"New project", "showMode newProject"},
        {"Edit project", "showMode editProjects"},
        {"Go to project", "showMode projects"},
        {"Analytics", "showAnalytics"},
        {"Refresh", "refresh"},
        {"Settings", "openSettings"},
        {"Check for Updates", "checkForUpdates"},
    };
    for (const Choice &c : choices) {
        // The title is typed as the query too, so each round also proves that a row is found by
        // its own full title and isn't filtered away.
        EXPECT_EQ(choose(actionsMode, QString::fromUtf8(c.title), QString::fromUtf8(c.title), updates),
                  QString::fromUtf8(c.call));
    }
}

// The steps share one Store and change it as they go, so their order matters. Task 6 is checked
// while both routes exist, because its delegation points to the second one, and the projects are
// removed at the very end.
TEST_F(PaletteLists_, ActionsOfOneTaskEdgeCases)
{
    attachFixture();
    // Both helpers read the list afresh at each call, so they follow the selection and Store
    // changes between the steps.
    const auto has = [this](const QString &line) { return rows(actionsMode).contains(line); };
    const auto titled = [this] { return titles(lists().items(actionsMode, QString())); };

    // A repeating draft: accepted, no note item, its repeat shown.
    select(3);
    EXPECT_EQ(titled().first(), "Accept");
    EXPECT_FALSE(titled().contains("Complete with note"));
    EXPECT_TRUE(has("Repeat | Daily | repeat >"));
    EXPECT_TRUE(has("Reschedule to | No due date | calendar >"));
    EXPECT_EQ(choose(actionsMode, "Accept"), "setStatus Plan the launch todo");
    EXPECT_TRUE(has("Add to A | - | folder | dot teal") && has("Add to B | - | folder | dot blue") &&
                has("Add to C | - | folder | dot gray"));
    // Without a project there is nothing to remove, and each of the three projects is offered.
    EXPECT_FALSE(titled().contains("Remove from project"));

    // Done with a note: reopened, the note edited; the moves in the list's order.
    select(4);
    EXPECT_EQ(titled().mid(0, 6), (QStringList{"Reopen", "Edit completion note", "Move to Doing", "Move to Todo",
                                               "Move to Draft", "Move to Backlog"}));
    EXPECT_EQ(choose(actionsMode, "Reopen"), "setStatus Ship the release todo");
    // Puts back a copy of task 4 without its note. The row must then say "Add" where it said
    // "Edit", so its title follows the note and not just the done status.
    store().updateTask([&] {
        TaskItem task = *store().task(taskNumber(4));
        task.completionNote.reset();
        return task;
    }());
    EXPECT_TRUE(titled().contains("Add completion note"));

    // A due text that is not a day counts as none.
    select(5);
    EXPECT_TRUE(has("Reschedule to | No due date | calendar >"));

    // Delegated to a route in the list: follow up on it, straight to its instructions.
    select(6);
    EXPECT_TRUE(has("Blocked by | Write the brief | hand.raised >"));
    EXPECT_TRUE(has("Follow up | Codex | arrow.up.message >"));
    EXPECT_TRUE(has("Schedule follow-up | Codex | clock >"));
    // Two routes exist here, yet the route list is skipped, because the earlier delegation already
    // names the route.
    EXPECT_EQ(choose(actionsMode, "Follow up"), "showMode delegateMessage Codex");

    // Blocked by a task that is gone; an ordinary reminder.
    select(7);
    EXPECT_TRUE(has("Blocked by | Not blocked | hand.raised >"));
    EXPECT_TRUE(has("Remind me | " + label("2025-03-11T13:00:00Z") + " | bell >"));

    // One route: named, and the route list is skipped.
    select(1);
    // Keeps the first route, "Claude at home", and drops Codex. Task 1 was never delegated, so the
    // single route is what gives the row its name.
    setRoutes(1);
    EXPECT_TRUE(has("Delegate to AI | Claude at home | paperplane >"));
    EXPECT_TRUE(has("Schedule delegate | Claude at home | clock >"));
    EXPECT_EQ(choose(actionsMode, "Delegate to AI"), "showMode delegateMessage Claude at home");

    // No routes: no delegation rows.
    setRoutes(0);
    EXPECT_FALSE(titled().contains("Delegate to AI"));
    EXPECT_FALSE(titled().contains("Schedule delegate"));

    // Nothing selected: the general rows alone, two fewer without projects.
    selectNothing();
    EXPECT_EQ(titled(),
              (QStringList{"New project", "Edit project", "Go to project", "Analytics", "Refresh", "Settings"}));
    setStoreProjects(store(), {});
    EXPECT_EQ(titled(), (QStringList{"New project", "Analytics", "Refresh", "Settings"}));
}

TEST_F(PaletteLists_, ActionsOfTheOpenTask)
{
    attachFixture();
    // Row 1 stays selected while task 6 is open. The rows below speak of "Review the PR", which
    // shows that the open task comes before the selected row.
    select(1);
    open(6); // delegated to Codex, whose last run failed
    // An open task has a short list of its own, without moves, projects or general rows. After a
    // failed run the first row is "Retry", and the schedule row is gone as well.
    EXPECT_EQ(rows(actionsMode), (QStringList{
                                     "Retry | Codex | arrow.clockwise",
                                     "Copy prompt | For a model with the Tandro MCP server | doc.on.doc",
                                     "Complete | - | checkmark.circle",
                                     "Delete task | Review the PR | trash !",
                                 }));
    // With a task open, sending goes to the composer for the route and not to the palette's
    // message mode, which the same task gets from the list.
    EXPECT_EQ(choose(actionsMode, "Retry"), "openComposer Codex");
    EXPECT_EQ(choose(actionsMode, "Copy prompt"), "copyTaskPrompt Review the PR");
    EXPECT_EQ(choose(actionsMode, "Complete"), "setStatus Review the PR done");
    // Deleting from the open task is a separate action from the list's deleteTask, so the two must
    // not be swapped.
    EXPECT_EQ(choose(actionsMode, "Delete task"), "deleteOpenTask Review the PR");

    open(1);
    // Task 1 has no delegation, so both delegation rows are back. The wording differs from the
    // list too: "2 agents" here, "2 webhooks" there.
    EXPECT_EQ(rows(actionsMode).mid(0, 2),
              (QStringList{"Delegate to AI | 2 agents | paperplane >", "Schedule delegate | Pick a time | clock >"}));
    EXPECT_EQ(choose(actionsMode, "Delegate to AI"), "showMode delegate");
    setRoutes(1);
    // With one route the row loses its lead-on mark, because it opens the composer at once and
    // closes the palette. With two it stays open to show the route list.
    EXPECT_EQ(rows(actionsMode).first(), "Delegate to AI | Claude at home | paperplane");
    EXPECT_EQ(choose(actionsMode, "Delegate to AI"), "openComposer Claude at home");
    setRoutes(0);
    // Unlike the list, which drops its delegation rows when there are no routes, the open task
    // keeps "Delegate to AI" and uses it to reach the settings. Only the schedule row goes.
    EXPECT_EQ(rows(actionsMode), (QStringList{
                                     "Delegate to AI | Set up an agent in Settings | paperplane",
                                     "Copy prompt | For a model with the Tandro MCP server | doc.on.doc",
                                     "Complete | - | checkmark.circle",
                                     "Delete task | Write the brief | trash !",
                                 }));
    EXPECT_EQ(choose(actionsMode, "Delegate to AI"), "openSettings");

    setRoutes(2);
    // A done task gets "Reopen" in the place of "Complete". The routes were put back first, so
    // both delegation rows are expected again.
    open(4);
    EXPECT_EQ(titles(lists().items(actionsMode, QString())),
              (QStringList{"Delegate to AI", "Schedule delegate", "Copy prompt", "Reopen", "Delete task"}));
}

TEST_F(PaletteLists_, ActionsOfSeveralTasks)
{
    attachFixture();
    selectRange(1, 7); // the three todo tasks: 1 in A, 6, and 7 with an ordinary reminder
    // Stops the test if the range took in other rows. The count appears in several titles below,
    // and the shared values depend on exactly these three tasks.
    ASSERT_EQ(controller.selectedRows().size(), 3);
    // Rows for a single task are gone: the note, the blocker, delegation and the general rows. A
    // value the tasks share is shown as it is, so three missing due days read "No due date", while
    // one reminder among three tasks reads "Mixed". "Add to A" stays although task 1 is in A,
    // since 6 and 7 are not, and that one project is enough for "Remove from project".
    EXPECT_EQ(rows(actionsMode), (QStringList{
                                     "Complete | 3 tasks | checkmark.circle",
                                     "Move to Doing | - | circle.lefthalf.filled",
                                     "Move to Draft | - | circle.dotted",
                                     "Move to Backlog | - | circle.dashed",
                                     "Move to Done | - | checkmark.circle.fill",
                                     "Reschedule to | No due date | calendar >",
                                     "Set priority | None | chart.bar >",
                                     "Repeat | Never | repeat >",
                                     "Remind me | Mixed | bell >",
                                     "Copy to Prompt | 3 tasks | doc.on.doc",
                                     "Add to A | - | folder | dot teal",
                                     "Add to B | - | folder | dot blue",
                                     "Add to C | - | folder | dot gray",
                                     "Remove from project | - | folder.badge.minus",
                                     "Delete 3 tasks | - | trash !",
                                 }));
    EXPECT_EQ(choose(actionsMode, "Complete"), "completeSelection mixed");
    EXPECT_EQ(choose(actionsMode, "Move to Doing"), "moveSelection doing");
    EXPECT_EQ(choose(actionsMode, "Copy to Prompt"), "copyToPrompt");
    EXPECT_EQ(choose(actionsMode, "Add to B"), "setProjectOfSelection B");
    EXPECT_EQ(choose(actionsMode, "Remove from project"), "setProjectOfSelection none");
    EXPECT_EQ(choose(actionsMode, "Delete 3 tasks"), "deleteSelection");

    // Shared values; a value missing on one task is a value of its own.
    const QDateTime nine = utc("2025-03-11T13:00:00Z");
    QList<TaskItem> tasks;
    // Three drafts alike in every value set here. As all of them are in A and all are drafts, "Add
    // to A" and "Move to Draft" must drop out, and each summary must show the shared value.
    for (int n : {11, 12, 13}) {
        TaskItem task = PaletteFixture::titled(n, "Draft", TaskStatus::draft);
        task.projectId = projectNumber(1);
        task.dueDate = QStringLiteral("2025-03-11");
        task.priority = TaskPriority::high;
        task.recurrence = Recurrence::weekly;
        task.remindAt = nine;
        task.reminderKind = ReminderKind::alarm;
        tasks.append(task);
    }
    StoreTestSeam(store()).setTasks(tasks);
    selectRange(11, 13);
    ASSERT_EQ(controller.selectedRows().size(), 3) << qPrintable(shownIds().join(u' '));
    EXPECT_EQ(titles(lists().items(actionsMode, QString())),
              (QStringList{"Accept", "Move to Doing", "Move to Todo", "Move to Backlog", "Move to Done",
                           "Reschedule to", "Set priority", "Repeat", "Remind me", "Copy to Prompt", "Add to B",
                           "Add to C", "Remove from project", "Delete 3 tasks"}));
    EXPECT_TRUE(rows(actionsMode).contains("Reschedule to | Tomorrow | calendar >"));
    EXPECT_TRUE(rows(actionsMode).contains("Set priority | High | chart.bar >"));
    EXPECT_TRUE(rows(actionsMode).contains("Repeat | Weekly | repeat >"));
    EXPECT_TRUE(rows(actionsMode).contains("Remind me | " + label("2025-03-11T13:00:00Z") + " | bell >"))
        << "the same alarms: their time, the bell, no suffix";
    EXPECT_EQ(choose(actionsMode, "Accept"), "completeSelection drafts");

    // Makes the three differ: the middle task loses its due day and priority, and the statuses
    // become doing, draft and done. No status is then shared, so all five moves are offered; "Move
    // to Doing" stays because two of the three are not doing. One task that is no draft also turns
    // "Accept" back into "Complete".
    tasks[1].dueDate.reset();
    tasks[1].priority.reset();
    tasks[0].status = TaskStatus::doing;
    tasks[2].status = TaskStatus::done;
    StoreTestSeam(store()).setTasks(tasks);
    selectRange(11, 13);
    ASSERT_EQ(controller.selectedRows().size(), 3);
    EXPECT_EQ(
        titles(lists().items(actionsMode, QString())).mid(0, 6),
        (QStringList{"Complete", "Move to Doing", "Move to Todo", "Move to Draft", "Move to Backlog", "Move to Done"}));
    EXPECT_TRUE(rows(actionsMode).contains("Reschedule to | Mixed | calendar >"));
    EXPECT_TRUE(rows(actionsMode).contains("Set priority | Mixed | chart.bar >"));
}

// Calls the summaries on plain tasks without a Store or a selection, which leaves just the rule
// for combining values to check.
TEST(PaletteSummaries, DueAndReminderSummaries)
{
    // A plain TEST has no fixture to set the clock, so this fixes zone, locale and time for its
    // scope: 15:00 UTC is 11:00 in New York. Without it "Tomorrow" would depend on the day the
    // test runs.
    ScopedTimeContext time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
                           utc("2025-03-10T15:00:00Z"));
    const auto task = [](std::optional<QString> due, std::optional<QDateTime> remind) {
        TaskItem item = numberedTask(1);
        item.dueDate = std::move(due);
        item.remindAt = std::move(remind);
        return item;
    };
    const QString tomorrow = QStringLiteral("2025-03-11");
    const QDateTime nine = utc("2025-03-11T13:00:00Z");
    EXPECT_EQ(dueSummary({task(tomorrow, {}), task(tomorrow, {}), task({}, {})}), "Mixed");
    // A text that is not a day is read as no day before the values are compared, so it agrees with
    // a missing one and does not give "Mixed".
    EXPECT_EQ(dueSummary({task({}, {}), task(QStringLiteral("nope"), {})}), "No due date");
    EXPECT_EQ(dueSummary({task(tomorrow, {}), task(tomorrow, {})}), "Tomorrow");
    EXPECT_EQ(dueSummary({task(tomorrow, {}), task(QStringLiteral("2025-03-12"), {})}), "Mixed");
    EXPECT_EQ(reminderSummary({task({}, {}), task({}, {})}), "Never");
    EXPECT_EQ(reminderSummary({task({}, nine), task({}, nine)}), relativeDateTimeLabel(nine, TimeContext::now()));
    // One second apart is enough to count as different; the one-minute tolerance for typed times
    // does not apply here.
    EXPECT_EQ(reminderSummary({task({}, nine), task({}, nine.addSecs(1))}), "Mixed");
    EXPECT_EQ(reminderSummary({task({}, nine), task({}, {})}), "Mixed");
}

TEST_F(PaletteLists_, DueDayLists)
{
    attachFixture();
    const PaletteMode reschedule = PaletteMode::of(Kind::reschedule);
    const PaletteMode pickDate = PaletteMode::of(Kind::pickDate);
    select(2); // due tomorrow; Monday, so "Next week" is today
    // The days count from Monday 10 March: the weekend is Saturday the 15th, and two weeks on is
    // the 24th. "No due date" is listed because this task has one to clear.
    EXPECT_EQ(rows(reschedule), (QStringList{
                                    "Today | Mon, Mar 10 | sun.max",
                                    "Tomorrow | Tue, Mar 11 | sunrise",
                                    "This weekend | Sat, Mar 15 | beach.umbrella",
                                    "In two weeks | Mon, Mar 24 | calendar.badge.clock",
                                    "Pick date | Any day | calendar.badge.plus >",
                                    "No due date | - | calendar.badge.minus",
                                }));
    // A due day is passed on as its first moment in the local zone. Midnight on 11 March in New
    // York is 04:00 UTC, as summer time is in force.
    EXPECT_EQ(choose(reschedule, "Tomorrow"), "setDueDate at 2025-03-11T04:00:00Z");
    EXPECT_EQ(choose(reschedule, "Pick date"), "showMode pickDate");
    // The line has no time after it, which is how the recorder writes an empty day, the request to
    // clear the date.
    EXPECT_EQ(choose(reschedule, "No due date"), "setDueDate");
    select(1);
    EXPECT_FALSE(titles(lists().items(reschedule, QString())).contains("No due date"));
    select(5);
    EXPECT_FALSE(titles(lists().items(reschedule, QString())).contains("No due date")) << "a text that is not a day";

    PaletteReadings readings;
    // Replaces the reading of typed dates with fixed answers for two words, so the lists are
    // tested apart from any date parser. It trims its input and so answers the same whether or not
    // the query still has its spaces.
    readings.typedDay = [](const QString &query) -> std::optional<QDateTime> {
        if (query.trimmed() == QStringLiteral("today")) {
            return utc("2025-03-10T04:00:00Z");
        }
        if (query.trimmed() == QStringLiteral("friday")) {
            return utc("2025-03-14T04:00:00Z");
        }
        return std::nullopt;
    };
    // The typed day is the same as the "Today" row's, which the query also leaves in the list. One
    // row must remain, not a preset and a typed day side by side.
    EXPECT_EQ(rows(reschedule, QStringLiteral("today"), readings), QStringList{"Today | Mon, Mar 10 | sun.max"});
    // No preset's title matches "friday", so the day that was read gets its own row: the full
    // date, and the distance from the 10th to the 14th.
    EXPECT_EQ(rows(reschedule, QStringLiteral(" friday "), readings),
              QStringList{"Friday, March 14, 2025 | In 4 days | calendar"});
    EXPECT_EQ(choose(reschedule, "Friday, March 14, 2025", QStringLiteral("friday"), readings),
              "setDueDate at 2025-03-14T04:00:00Z");

    // With nothing typed this mode shows a hint and no presets. The hint stays open, since closing
    // the palette would take away the field the user is told to type in.
    EXPECT_EQ(rows(pickDate, QString(), readings),
              QStringList{
                  "Type a date, or pick one below | Oct 12 \u00B7 Friday \u00B7 In 3 days | character.cursor.ibeam >"});
    // The quoted text is trimmed, so the spaces around the query do not show inside the quotation
    // marks.
    EXPECT_EQ(rows(pickDate, QStringLiteral(" qqq "), readings),
              QStringList{"No date in \u201Cqqq\u201D | - | character.cursor.ibeam >"});
    EXPECT_EQ(choose(pickDate, "No date in \u201Cqqq\u201D", QStringLiteral("qqq"), readings), QString())
        << "a hint does nothing";
    EXPECT_EQ(rows(pickDate, QStringLiteral("friday"), readings),
              QStringList{"Friday, March 14, 2025 | In 4 days | calendar"});

    // Nothing in hand: every list empty, and no typed day.
    selectNothing();
    for (const PaletteMode &mode : {reschedule, pickDate, PaletteMode::of(Kind::priority),
                                    PaletteMode::of(Kind::repeatTask), PaletteMode::of(Kind::remind)}) {
        EXPECT_TRUE(rows(mode, QStringLiteral("friday"), readings).isEmpty());
        EXPECT_TRUE(rows(mode, QString(), readings).isEmpty());
    }
}

// Covers the wording on both sides of today, with the special words for one day either way and the
// plural from two on.
TEST(PaletteDayDistance, FromTwoDaysBackToTwoAhead)
{
    ScopedTimeContext time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
                           utc("2025-03-10T15:00:00Z"));
    const QTimeZone zone("America/New_York");
    const struct
    {
        int days;
        const char *label;
    } cases[] = {{-2, "2 days ago"}, {-1, "Yesterday"}, {0, "Today"},
                 {1, "Tomorrow"},    {2, "In 2 days"},  {30, "In 30 days"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        // Days must be counted on the calendar, not by dividing hours. New York's clocks went
        // forward on 9 March, so from midnight on the 8th to midnight on the 10th there are 47
        // hours; whole days of 24 hours would give 1, yet the label must say "2 days ago".
        EXPECT_EQ(dayDistanceLabel(QDate(2025, 3, 10).addDays(c.days).startOfDay(zone)), QString::fromUtf8(c.label));
    }
}

TEST_F(PaletteLists_, PriorityAndRepeatMarkWhatEveryTargetHas)
{
    attachFixture();
    const PaletteMode priority = PaletteMode::of(Kind::priority);
    const PaletteMode repeat = PaletteMode::of(Kind::repeatTask);
    select(2);
    // "Current" marks the value the task has; the other rows have no subtitle.
    EXPECT_EQ(rows(priority), (QStringList{
                                  "High | Current | chart.bar | dot red",
                                  "Medium | - | chart.bar | dot orange",
                                  "Low | - | chart.bar | dot secondary",
                                  "No priority | - | minus.circle",
                              }));
    EXPECT_EQ(choose(priority, "Low"), "setPriority low");
    EXPECT_EQ(choose(priority, "No priority"), "setPriority none");

    select(3);
    EXPECT_EQ(rows(repeat), (QStringList{
                                "Daily | Current | repeat",
                                "Weekdays | - | repeat",
                                "Weekly | - | repeat",
                                "Monthly | - | repeat",
                                "Yearly | - | repeat",
                                "Don't repeat | - | minus.circle",
                            }));
    EXPECT_EQ(choose(repeat, "Weekly"), "setRecurrence weekly");
    EXPECT_EQ(choose(repeat, "Don't repeat"), "setRecurrence none");

    // Two tasks, one high, one without: nothing is current; both high: High is.
    select(2);
    // Extends the selection from task 2 to the next row, which is task 1. It has no priority, so
    // High holds for one target and not for both, and no row may be marked.
    controller.extendSelectionBy(1);
    ASSERT_EQ(lists().targets().size(), 2);
    EXPECT_EQ(lists().items(priority, QString()).first().subtitle, std::nullopt);
    // Gives task 1 the same priority while the selection stays. The mark must return, as the list
    // reads the tasks from the Store when it is built.
    TaskItem brief = *store().task(taskNumber(1));
    brief.priority = TaskPriority::high;
    store().updateTask(brief);
    EXPECT_EQ(lists().items(priority, QString()).first().subtitle, QStringLiteral("Current"));
}

TEST_F(PaletteLists_, Reminders)
{
    attachFixture();
    const PaletteMode remind = PaletteMode::of(Kind::remind);
    const QString nextWeek = label("2025-03-17T13:00:00Z");
    // Worked out at 11:00 local time, before the clock is moved below: an hour on is 12:00, the
    // evening is 18:00, and the last two are 9:00 tomorrow and 9:00 next Monday. They are used for
    // the first part of the test and not after the move.
    const QString presets[] = {
        "In an hour | " + label("2025-03-10T16:00:00Z") + " | bell",
        "This evening | " + label("2025-03-10T22:00:00Z") + " | bell",
        "Tomorrow morning | " + label("2025-03-11T13:00:00Z") + " | bell",
        "Next week | " + nextWeek + " | bell",
    };
    select(1); // no reminder: the presets only
    EXPECT_EQ(rows(remind), QStringList(std::begin(presets), std::end(presets)));
    EXPECT_EQ(choose(remind, "Tomorrow morning"), "setReminder at 2025-03-11T13:00:00Z");

    select(2); // one alarm
    // mid(4) skips the four presets. The urgency row offers the opposite of what is set, so an
    // alarm can be made ordinary.
    EXPECT_EQ(rows(remind).mid(4), (QStringList{
                                       "Make it an ordinary reminder | A notification, like any other. | bell",
                                       "No reminder | - | minus.circle",
                                   }));
    EXPECT_EQ(choose(remind, "Make it an ordinary reminder"), "setUrgency ordinary");
    EXPECT_EQ(choose(remind, "No reminder"), "clearReminder");

    selectRange(1, 7); // three tasks, only one with a reminder, an ordinary one
    // The two tasks without a reminder don't hide the urgency row. The one reminder there is
    // decides its direction, and the title speaks of "them" because several tasks are selected.
    EXPECT_EQ(rows(remind).mid(4, 1),
              QStringList{"Make them urgent | An alarm that rings through silent mode and Focus. | "
                          "alarm.waves.left.and.right.fill | dot red"});
    EXPECT_EQ(choose(remind, "Make them urgent"), "setUrgency alarm");

    // After six in the evening there is no "This evening"; a typed time is offered unless a preset shown holds it.
    time.setNow(utc("2025-03-10T23:00:00Z"));
    controller.clearSelectionAnchor();
    select(1);
    EXPECT_EQ(titles(lists().items(remind, QString())), (QStringList{"In an hour", "Tomorrow morning", "Next week"}));
    PaletteReadings readings;
    const QDateTime inTwoHours = utc("2025-03-11T01:00:00Z");
    // Fixed answers for three phrases: one far from any preset, one 30 seconds off "In an hour"
    // and one exactly on it. The lambda holds inTwoHours by reference, so that variable must
    // outlive each use of the readings.
    readings.typedTime = [&](const QString &query) -> std::optional<QDateTime> {
        if (query == QStringLiteral("in 2 hours")) {
            return inTwoHours;
        }
        if (query == QStringLiteral("in an hour")) {
            return utc("2025-03-11T00:00:30Z"); // 30 s from the preset
        }
        if (query == QStringLiteral("in 1 hour")) {
            return utc("2025-03-11T00:00:00Z");
        }
        return std::nullopt;
    };
    // The typed time is the row's title, in the usual wording, because no preset title matches the
    // query.
    EXPECT_EQ(rows(remind, QStringLiteral("in 2 hours"), readings),
              QStringList{relativeDateTimeLabel(inTwoHours, TimeContext::now()) + " | - | calendar.badge.clock"});
    EXPECT_EQ(
        choose(remind, relativeDateTimeLabel(inTwoHours, TimeContext::now()), QStringLiteral("in 2 hours"), readings),
        "setReminder at 2025-03-11T01:00:00Z");
    // The preset's title matches the query and its time is within a minute of the typed one, so
    // the typed time is not offered a second time.
    EXPECT_EQ(titles(lists(readings).items(remind, QStringLiteral("in an hour"))), QStringList{"In an hour"});
    EXPECT_EQ(titles(lists(readings).items(remind, QStringLiteral("in 1 hour"))).size(), 1)
        << "\"In an hour\" is filtered out by this query, so the typed hour is offered";
}

TEST_F(PaletteLists_, TypedTimeAgainstTheShownPresets)
{
    attachFixture();
    select(1);
    // The row given to the check has just a title, no time. The preset's own time must therefore
    // be found from the title and the clock.
    PaletteItem shown;
    shown.title = QStringLiteral("In an hour");
    const QDateTime inAnHour = utc("2025-03-10T16:00:00Z");
    // The tolerance works in both directions: 59 seconds early or late still counts as the
    // preset's time, and 61 seconds does not.
    EXPECT_TRUE(PaletteLists::matchesShownPreset(inAnHour.addSecs(59), {shown}));
    EXPECT_TRUE(PaletteLists::matchesShownPreset(inAnHour.addSecs(-59), {shown}));
    EXPECT_FALSE(PaletteLists::matchesShownPreset(inAnHour.addSecs(61), {shown}));
    EXPECT_FALSE(PaletteLists::matchesShownPreset(inAnHour.addSecs(59), {})) << "the preset was filtered out";
}

TEST_F(PaletteLists_, Blockers)
{
    attachFixture();
    const PaletteMode blockedBy = PaletteMode::of(Kind::blockedBy);
    select(6); // blocked by task 1
    // The expected rows are built from the Store's own candidates. The test thus checks their
    // order and text in the palette and leaves the question of which tasks may block to the Store.
    const QList<TaskItem> candidates = store().blockerCandidates(*store().task(taskNumber(6)));
    // With no candidates the loop below would expect nothing but "Not blocked" and would prove
    // little.
    ASSERT_FALSE(candidates.isEmpty());
    QStringList expected{"Not blocked | - | minus.circle"};
    for (const TaskItem &candidate : candidates) {
        QString subtitle = QStringLiteral("-");
        // "Current" takes the place of the project's name: task 1 is in A, but its row must not
        // say so. Task 2 shows its project B, and candidates without a project have no subtitle.
        if (candidate.id == taskNumber(1)) {
            subtitle = QStringLiteral("Current");
        } else if (candidate.id == taskNumber(2)) {
            subtitle = QStringLiteral("B");
        }
        // Indexed by the numeric value of the status, so the symbols must stand in the order of
        // the TaskStatus values. Reordering that enum means reordering this list.
        const QStringList statusSymbols{"circle.dashed", "circle.dotted", "circle", "circle.lefthalf.filled",
                                        "checkmark.circle.fill"};
        expected.append(candidate.title + " | " + subtitle + " | " + statusSymbols[static_cast<int>(candidate.status)]);
    }
    EXPECT_EQ(rows(blockedBy), expected);
    EXPECT_TRUE(rows(blockedBy).contains("Write the brief | Current | circle"));
    EXPECT_EQ(choose(blockedBy, "Not blocked"), "setBlockedBy Review the PR none");
    EXPECT_EQ(choose(blockedBy, "Fix the login"), "setBlockedBy Review the PR task 2");

    // Typing filters by title; "Not blocked" stays only while its title matches.
    EXPECT_EQ(titles(lists().items(blockedBy, QStringLiteral("fix"))), QStringList{"Fix the login"});
    EXPECT_EQ(titles(lists().items(blockedBy, QStringLiteral("not "))), QStringList{"Not blocked"});

    // Not blocked: no such row. Several rows: still the cursor's task alone.
    select(1);
    EXPECT_FALSE(titles(lists().items(blockedBy, QString())).contains("Not blocked"));
    // The range ends on task 7, which puts the cursor there. The blocker is set for "Call the
    // bank" alone, and the other two selected tasks are left out.
    selectRange(1, 7);
    EXPECT_EQ(choose(blockedBy, "Fix the login"), "setBlockedBy Call the bank task 2");
    selectNothing();
    EXPECT_TRUE(rows(blockedBy).isEmpty());
}

TEST_F(PaletteLists_, Projects)
{
    attachFixture();
    const PaletteMode projects = PaletteMode::of(Kind::projects);
    const QStringList expected{
        "All Tasks | - | tray.full",
        "A | 1 open | folder | dot teal",
        "B | 1 open | folder | dot blue",
        "C | 0 open | folder | dot gray",
    };
    select(1);
    EXPECT_EQ(rows(projects), expected);
    // Selecting nothing works by a search text that matches no task. The counts stay the same, so
    // they don't come from the rows the search leaves visible.
    selectNothing();
    EXPECT_EQ(rows(projects), expected) << "the same with nothing selected";
    EXPECT_EQ(choose(projects, "All Tasks"), "goToProject none");
    EXPECT_EQ(choose(projects, "B"), "goToProject B");

    const PaletteMode newProject = PaletteMode::of(Kind::newProject);
    const QStringList named = rows(newProject, QStringLiteral("  Home  "));
    // One row for each of the ten colours, all with the same title and told apart by subtitle and
    // dot. The name is trimmed before it is quoted.
    ASSERT_EQ(named.size(), 10);
    EXPECT_EQ(named.first(), "Create \u201CHome\u201D | Gray | circle | dot gray");
    EXPECT_EQ(named.last(), "Create \u201CHome\u201D | Pink | circle | dot pink");
    EXPECT_EQ(choose(newProject, "Create \u201CHome\u201D", QStringLiteral(" Home ")), "createProject Home gray");
    for (const QString &blank : {QString(), QStringLiteral("   ")}) {
        EXPECT_EQ(rows(newProject, blank),
                  QStringList{"Type a name for the new project | - | character.cursor.ibeam >"});
    }
    // The hint makes no call, so a project can't be created without a name.
    EXPECT_EQ(choose(newProject, "Type a name for the new project"), QString());

    EXPECT_EQ(rows(PaletteMode::of(Kind::editProjects)), (QStringList{
                                                             "A | Rename, recolour or delete | folder | dot teal >",
                                                             "B | Rename, recolour or delete | folder | dot blue >",
                                                             "C | Rename, recolour or delete | folder | dot gray >",
                                                         }));
    EXPECT_EQ(choose(PaletteMode::of(Kind::editProjects), "B"), "showMode editProject B");

    const PaletteMode editA = PaletteMode::editProject(projectNumber(1)); // teal
    // Typing the project's present name, with spaces around it, must look the same as typing
    // nothing: no rename row to the same name. The nine colours also stay, so the query is taken
    // as a new name and not as a filter on the colour rows. Teal is missing as it is the project's
    // own.
    for (const QString &query : {QString(), QStringLiteral(" A ")}) {
        EXPECT_EQ(rows(editA, query), (QStringList{
                                          "Colour Gray | - | circle | dot gray",
                                          "Colour Red | - | circle | dot red",
                                          "Colour Orange | - | circle | dot orange",
                                          "Colour Yellow | - | circle | dot yellow",
                                          "Colour Green | - | circle | dot green",
                                          "Colour Blue | - | circle | dot blue",
                                          "Colour Indigo | - | circle | dot indigo",
                                          "Colour Purple | - | circle | dot purple",
                                          "Colour Pink | - | circle | dot pink",
                                          "Delete \u201CA\u201D | Its tasks are kept | trash !",
                                      }));
    }
    EXPECT_EQ(rows(editA, QStringLiteral(" Alpha ")).first(), "Rename to \u201CAlpha\u201D | - | pencil");
    EXPECT_EQ(choose(editA, "Rename to \u201CAlpha\u201D", QStringLiteral(" Alpha ")), "renameProject A -> Alpha");
    EXPECT_EQ(choose(editA, "Colour Pink"), "recolourProject A pink");
    EXPECT_EQ(choose(editA, "Delete \u201CA\u201D"), "deleteProject A");
    const QStringList mauve = titles(lists().items(PaletteMode::editProject(projectNumber(3)), QString()));
    EXPECT_FALSE(mauve.contains("Colour Gray")) << "a colour word outside the ten counts as gray";
    EXPECT_TRUE(mauve.contains("Colour Teal"));
    // An id that matches no project gives an empty list, even with a name typed that could
    // otherwise offer a rename.
    EXPECT_TRUE(rows(PaletteMode::editProject(projectNumber(9)), QStringLiteral("x")).isEmpty());

    setStoreProjects(store(), {});
    EXPECT_TRUE(rows(PaletteMode::of(Kind::editProjects)).isEmpty());
    EXPECT_EQ(rows(projects), QStringList{"All Tasks | - | tray.full"});
}

TEST_F(PaletteLists_, SendTimes)
{
    attachFixture();
    const PaletteMode schedule = PaletteMode::of(Kind::scheduleDelegate);
    time.setNow(utc("2025-03-10T23:00:00Z")); // 19:00
    select(1);
    // "This evening" is missing since 18:00 has passed. The rows lead on, because a route or a
    // message is still to be chosen after the time.
    EXPECT_EQ(rows(schedule), (QStringList{
                                  "In an hour | " + label("2025-03-11T00:00:00Z") + " | clock >",
                                  "Tomorrow morning | " + label("2025-03-11T13:00:00Z") + " | clock >",
                                  "Next week | " + label("2025-03-17T13:00:00Z") + " | clock >",
                              }));
    // No route known: the route list for that time. Delegated: that route's instructions. In the detail: its
    // composer, and the palette closes.
    EXPECT_EQ(choose(schedule, "Tomorrow morning"), "showMode delegate at 2025-03-11T13:00:00Z");
    select(6);
    EXPECT_EQ(choose(schedule, "Tomorrow morning"), "showMode delegateMessage Codex at 2025-03-11T13:00:00Z");
    open(6);
    // The mark for leading on is gone with the task open: the composer takes over from the
    // palette.
    EXPECT_EQ(rows(schedule).first(), "In an hour | " + label("2025-03-11T00:00:00Z") + " | clock");
    EXPECT_EQ(choose(schedule, "Tomorrow morning"), "openComposer Codex at 2025-03-11T13:00:00Z");
    // Leaves the detail before going back to the list, as an open task would still decide what the
    // rows do.
    controller.setEditingTask(std::nullopt);
    select(1);
    // With one route left there is nothing to choose, so the time goes straight to that route's
    // message mode.
    setRoutes(1);
    EXPECT_EQ(choose(schedule, "Next week"), "showMode delegateMessage Claude at home at 2025-03-17T13:00:00Z");

    PaletteReadings readings;
    const QDateTime halfHour = utc("2025-03-10T23:30:00Z");
    // One phrase gives a time no preset has; the other is 20 seconds off "In an hour", near enough
    // to count as that preset.
    readings.typedTime = [&](const QString &query) -> std::optional<QDateTime> {
        if (query == QStringLiteral("in 30 minutes")) {
            return halfHour;
        }
        if (query == QStringLiteral("in an hour")) {
            return utc("2025-03-11T00:00:20Z");
        }
        return std::nullopt;
    };
    // Taken after the clock was moved to 19:00, so it is worded as the row will be.
    const QString halfLabel = relativeDateTimeLabel(halfHour, TimeContext::now());
    EXPECT_EQ(rows(schedule, QStringLiteral("in 30 minutes"), readings),
              QStringList{halfLabel + " | - | calendar.badge.clock >"});
    EXPECT_EQ(choose(schedule, halfLabel, QStringLiteral("in 30 minutes"), readings),
              "showMode delegateMessage Claude at home at 2025-03-10T23:30:00Z");
    EXPECT_EQ(titles(lists(readings).items(schedule, QStringLiteral("in an hour"))), QStringList{"In an hour"});
    // The typed time could still be read here, but without a task there is nothing to send, so no
    // row may appear.
    selectNothing();
    EXPECT_TRUE(rows(schedule, QStringLiteral("in 30 minutes"), readings).isEmpty());
}

TEST_F(PaletteLists_, Routes)
{
    attachFixture();
    const QDateTime nine = utc("2025-03-11T13:00:00Z");
    select(1);
    EXPECT_EQ(rows(PaletteMode::delegate()), (QStringList{
                                                 "Claude at home | example.com | paperplane >",
                                                 "Codex | api.example.org | paperplane >",
                                             }));
    EXPECT_EQ(choose(PaletteMode::delegate(), "Codex"), "showMode delegateMessage Codex");
    // A time chosen first must survive the choice of a route, or the task would be sent at once
    // instead of later.
    EXPECT_EQ(choose(PaletteMode::delegate(nine), "Codex"), "showMode delegateMessage Codex at 2025-03-11T13:00:00Z");
    EXPECT_EQ(titles(lists().items(PaletteMode::delegate(), QStringLiteral("cod"))), QStringList{"Codex"});
    open(1);
    // With a task open the same rows close the palette, as they go to the composer and not to the
    // message mode.
    EXPECT_EQ(rows(PaletteMode::delegate()).first(), "Claude at home | example.com | paperplane");
    EXPECT_EQ(choose(PaletteMode::delegate(nine), "Codex"), "openComposer Codex at 2025-03-11T13:00:00Z");
    controller.setEditingTask(std::nullopt);
    setRoutes(0);
    EXPECT_TRUE(rows(PaletteMode::delegate()).isEmpty());
    // Puts the routes back, so that the empty list that follows can come only from having no task.
    setRoutes(2);
    selectNothing();
    EXPECT_TRUE(rows(PaletteMode::delegate()).isEmpty());
}

TEST(PaletteRouteSubtitle, OneLeadingWwwOffTheHost)
{
    const struct
    {
        const char *url;
        const char *shown;
    } cases[] = {
        {"https://www.example.com/hook", "example.com"},
        {"https://WWW.Example.com/", "example.com"},
        {"https://awww.example.com/x", "awww.example.com"},
        {"https://api.www.x.com/x", "api.www.x.com"},
        {"https://www.www.x.com", "www.x.com"},
        {"https://hooks.example.org:8443/a?b=c", "hooks.example.org"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"example.com/hook", "example.com/hook"},
        {"not a url at all", "not a url at all"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(routeSubtitle(QString::fromUtf8(c.url)), QString::fromUtf8(c.shown));
    }
}

// The last step has a single row that sends or schedules. Its title, subtitle and symbol depend on
// three things: whether a message is typed, whether a time was chosen, and whether the task
// already has a delegation to that route.
TEST_F(PaletteLists_, FinalDelegationRow)
{
    attachFixture();
    const QDateTime nine = utc("2025-03-11T13:00:00Z");
    const QString nineLabel = label("2025-03-11T13:00:00Z");
    const PaletteMode claude = PaletteMode::delegateMessage(routeNumber(1));
    const PaletteMode claudeAtNine = PaletteMode::delegateMessage(routeNumber(1), nine);
    select(1); // never delegated
    EXPECT_EQ(rows(claude), QStringList{"Send to Claude at home | No message | paperplane"});
    EXPECT_EQ(choose(claude, "Send to Claude at home"), "sendNow Write the brief to Claude at home");
    // Spaces and the line break around the message are dropped in the title, and the choice below
    // shows that the trimmed text is also what gets sent.
    EXPECT_EQ(rows(claude, QStringLiteral("  fix the tests \n")),
              QStringList{"Send \u201Cfix the tests\u201D | Claude at home | paperplane"});
    EXPECT_EQ(choose(claude, "Send \u201Cfix the tests\u201D", QStringLiteral("  fix the tests \n")),
              "sendNow Write the brief to Claude at home \"fix the tests\"");
    // Without a message the title holds the time and the subtitle the route. Once a message is
    // typed it takes the title, and the time moves into the subtitle so that it stays in sight.
    EXPECT_EQ(rows(claudeAtNine), QStringList{"Schedule for " + nineLabel + " | Claude at home | clock"});
    EXPECT_EQ(choose(claudeAtNine, "Schedule for " + nineLabel),
              "scheduleSend Write the brief to Claude at home at 2025-03-11T13:00:00Z");
    EXPECT_EQ(rows(claudeAtNine, QStringLiteral(" go ")),
              QStringList{"Schedule \u201Cgo\u201D | Claude at home \u00B7 " + nineLabel + " | clock"});
    EXPECT_EQ(choose(claudeAtNine, "Schedule \u201Cgo\u201D", QStringLiteral(" go ")),
              "scheduleSend Write the brief to Claude at home \"go\" at 2025-03-11T13:00:00Z");

    select(6); // delegated to Codex
    EXPECT_EQ(rows(PaletteMode::delegateMessage(routeNumber(2))),
              QStringList{"Follow up with Codex | No message | arrow.up.message"});
    // With a message typed, the title reads the same as for a first send; the symbol is what still
    // shows that this is a follow-up.
    EXPECT_EQ(rows(PaletteMode::delegateMessage(routeNumber(2)), QStringLiteral("again")),
              QStringList{"Send \u201Cagain\u201D | Codex | arrow.up.message"});

    // A route deleted meanwhile, or nothing in hand: nothing to send.
    EXPECT_TRUE(rows(PaletteMode::delegateMessage(routeNumber(9))).isEmpty());
    // Task 6 still has its delegation to Codex, but the route itself is gone. The row must depend
    // on the route list and not on the remembered delegation.
    setRoutes(1);
    EXPECT_TRUE(rows(PaletteMode::delegateMessage(routeNumber(2))).isEmpty());
    // Claude's route still exists at this point, so the empty list comes from the missing task.
    selectNothing();
    EXPECT_TRUE(rows(claude).isEmpty());
}

// Gathers symbol names by walking through the modes in several states, then looks each one up and
// draws it. A misspelt name in a list would otherwise show up only as a missing picture.
TEST_F(PaletteLists_, EverySymbolIsInTheRegistry)
{
    attachFixture();
    PaletteReadings readings;
    readings.canCheckForUpdates = true;
    // This reading and the next answer any query with a fixed value, so rows for typed days and
    // times appear without a matching phrase.
    readings.typedDay = [](const QString &) { return std::optional(utc("2025-03-14T04:00:00Z")); };
    readings.typedTime = [](const QString &) { return std::optional(utc("2025-03-14T19:00:00Z")); };
    const QDateTime nine = utc("2025-03-11T13:00:00Z");
    // Each kind of mode is named by hand, and the two delegation modes also with a time, since
    // that changes their symbols. A new kind must be added here, or its symbols go unchecked.
    const QList<PaletteMode> modes{
        PaletteMode::of(Kind::actions),
        PaletteMode::of(Kind::reschedule),
        PaletteMode::of(Kind::pickDate),
        PaletteMode::of(Kind::priority),
        PaletteMode::of(Kind::repeatTask),
        PaletteMode::of(Kind::remind),
        PaletteMode::of(Kind::blockedBy),
        PaletteMode::of(Kind::scheduleDelegate),
        PaletteMode::delegate(),
        PaletteMode::delegate(nine),
        PaletteMode::delegateMessage(routeNumber(2)),
        PaletteMode::delegateMessage(routeNumber(2), nine),
        PaletteMode::of(Kind::projects),
        PaletteMode::of(Kind::newProject),
        PaletteMode::of(Kind::editProjects),
        PaletteMode::editProject(projectNumber(1)),
    };
    // Put in by hand, because the loops below collect just the symbols of modes and rows.
    QSet<QString> names{QStringLiteral("chevron.right")};
    // The states run in order and build on each other: task 6 is still open when the routes are
    // taken away, which brings up the open task's row for having no agent.
    const std::function<void()> states[] = {
        [this] { select(2); },         [this] { select(4); }, [this] { select(6); },
        [this] { selectRange(1, 7); }, [this] { open(6); },   [this] { setRoutes(0); },
    };
    for (const auto &arrange : states) {
        arrange();
        for (const PaletteMode &mode : modes) {
            names.insert(PaletteLists::symbol(mode));
            // The empty query gives presets and hints; "x" gives the rows that need typed text,
            // such as rename, create and a message to send.
            for (const QString &query : {QString(), QStringLiteral("x")}) {
                for (const PaletteItem &item : lists(readings).items(mode, query)) {
                    names.insert(item.systemImage);
                }
            }
        }
    }
    // Guards the loop below, which would pass without checking much if the lists came out empty.
    EXPECT_GE(names.size(), 30);
    for (const QString &name : names) {
        EXPECT_TRUE(Symbols::isKnown(name)) << qPrintable(name);
        // A known name is not enough: the picture must also come out non-null, so an entry that
        // can't be drawn fails here.
        EXPECT_FALSE(Symbols::pixmap(name, 15, Qt::black, 2).isNull()) << qPrintable(name);
    }
}

} // namespace
} // namespace tandro

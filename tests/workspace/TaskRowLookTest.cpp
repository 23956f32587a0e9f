// What a task row shows: its twelve elements and when each appears, the badges with their tooltips (a title that
// looks like markup shows as typed), the due day's colour, the project dot and the agent mark of a draft.
#include "workspace/TaskRowLook.h"

#include "WorkspaceFixture.h"
#include "store/StoreTestSeam.h"
#include "ui/Symbols.h"
#include "ui/ToolTip.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using Element = TaskRowLook::Element;
using test::numberedProject;
using test::numberedTask;
using test::taskNumber;

// Each test attaches a Store with the tasks, projects or keys it needs, has TaskRowLook::make turn
// a task into a plain value, and compares that value's fields. Nothing is painted, so a wrong icon
// or text is caught before a widget is involved. The Store must be attached before a look is made,
// because the look finds the blocker, the project and the agent's name there by id. Each look is
// measured against the fixture's fixed time, so expected days and hours can be written out.
class TaskRowLookTest : public test::WorkspaceFixture
{
protected:
    // Monday 10 March 2025, 11:00 in New York (the fixture's now).
    QDateTime now() const { return TimeContext::now(); }

    // The defaults describe a row outside a chain, in a list that names projects and offers
    // Accept. A test passes an argument only where its row differs from that.
    TaskRowLook lookOf(const TaskItem &task, std::optional<taskChain::Row> chain = std::nullopt,
                       bool showsProject = true, bool offersAccept = true)
    {
        // The time is handed in rather than read inside, so overdue days and past reminders are
        // judged against the same instant as the expected values.
        return TaskRowLook::make(store(), task, chain, showsProject, offersAccept, now());
    }
};

TEST_F(TaskRowLookTest, TheElementsAndWhenEachShows)
{
    // One open and one finished blocker, both in the Store, let the table show that only an
    // unfinished blocker earns the badge.
    TaskItem blocker = numberedTask(90);
    blocker.title = QStringLiteral("Call Bob");
    TaskItem doneBlocker = numberedTask(91, TaskStatus::done);
    attach({.tasks = {blocker, doneBlocker}, .projects = {numberedProject(1, QStringLiteral("Errands"))}});
    AgentKey key;
    key.id = QUuid::createUuid();
    key.name = QStringLiteral("Claude on the laptop");
    // The agent's draft below carries only the id of this key; its label is found through the keys
    // set here. The seam is used because the key is not part of what attach() is given.
    StoreTestSeam(store()).setAgentKeys({key});

    // Edits a numbered task in place, so a table row spells out only what sets its task apart from
    // a plain one.
    const auto task = [](int n, const std::function<void(TaskItem &)> &edit) {
        TaskItem item = numberedTask(n);
        edit(item);
        return item;
    };
    // The last field gets one entry per level of depth, so depth 0 gives an empty list and depth 1
    // a single false.
    const auto chainRow = [](const TaskItem &item, qint64 depth) {
        return taskChain::Row{item, depth, true, QList<bool>(depth, false)};
    };
    // Everything here has to be current to show: 21:00 UTC is 17:00 in New York, six hours after
    // the fixture's 11:00, the due day is today, and the blocker is still open.
    const TaskItem full = task(1, [&](TaskItem &t) {
        t.priority = TaskPriority::high;
        t.recurrence = Recurrence::weekdays;
        t.remindAt = test::utc("2025-03-10T21:00:00Z");
        t.projectId = test::projectNumber(1);
        t.dueDate = QStringLiteral("2025-03-10");
        t.blockedBy = blocker.id;
    });
    struct Case
    {
        const char *name;
        TaskItem task;
        // Empty for a row outside a chain. A depth above 0 swaps the blocked badge for the guide,
        // while depth 0 keeps the badge, as the two chain rows show.
        std::optional<taskChain::Row> chain;
        bool showsProject;
        bool offersAccept;
        // Compared as a list, so the order from left to right counts as well as which elements are
        // there.
        QList<Element> elements;
    };
    // The checks after the loop pick rows by position, 3 for the agent's draft and 6 for the
    // nested task. A row added before either one shifts them, so add new rows at the end or adjust
    // those indexes.
    const Case cases[] = {
        {"plain todo",
         numberedTask(2),
         std::nullopt,
         true,
         true,
         {Element::statusControl, Element::title, Element::spacer}},
        {"everything an open task can carry",
         full,
         std::nullopt,
         true,
         true,
         {Element::statusControl, Element::priority, Element::title, Element::spacer, Element::blockedBadge,
          Element::repeatBadge, Element::reminderBadge, Element::projectLabel, Element::dueLabel}},
        {"the same task done keeps priority and project only",
         task(3,
              [&](TaskItem &t) {
                  // Copies every field of the full task, its id included, and changes the status
                  // alone. Whatever is missing from this row's elements is therefore missing
                  // because the task is done.
                  t = full;
                  t.status = TaskStatus::done;
              }),
         std::nullopt,
         true,
         true,
         {Element::statusControl, Element::priority, Element::title, Element::spacer, Element::projectLabel}},
        {"an agent's draft",
         task(4,
              [&](TaskItem &t) {
                  t.status = TaskStatus::draft;
                  t.createdBy = QStringLiteral("agent");
                  // The creator makes the mark appear; the key id is what leads to the label
                  // checked after the loop.
                  t.agentKeyId = key.id;
              }),
         std::nullopt,
         true,
         true,
         {Element::statusControl, Element::title, Element::agentMark, Element::spacer, Element::acceptButton}},
        {"the user's own draft: Accept, no mark",
         numberedTask(5, TaskStatus::draft),
         std::nullopt,
         true,
         true,
         {Element::statusControl, Element::title, Element::spacer, Element::acceptButton}},
        {"a draft where the list gives no Accept",
         numberedTask(6, TaskStatus::draft),
         std::nullopt,
         true,
         false,
         {Element::statusControl, Element::title, Element::spacer}},
        {"nested under its blocker: guide, no badge",
         task(7, [&](TaskItem &t) { t.blockedBy = blocker.id; }),
         chainRow(task(7, [&](TaskItem &t) { t.blockedBy = blocker.id; }), 1),
         true,
         true,
         {Element::chainGuide, Element::statusControl, Element::title, Element::spacer}},
        {"at the top of its chain: the badge",
         task(8, [&](TaskItem &t) { t.blockedBy = blocker.id; }),
         chainRow(task(8, [&](TaskItem &t) { t.blockedBy = blocker.id; }), 0),
         true,
         true,
         {Element::statusControl, Element::title, Element::spacer, Element::blockedBadge}},
        {"its blocker is done",
         task(9, [&](TaskItem &t) { t.blockedBy = doneBlocker.id; }),
         std::nullopt,
         true,
         true,
         {Element::statusControl, Element::title, Element::spacer}},
        {"inside its project",
         full,
         std::nullopt,
         false,
         true,
         {Element::statusControl, Element::priority, Element::title, Element::spacer, Element::blockedBadge,
          Element::repeatBadge, Element::reminderBadge, Element::dueLabel}},
        {"a project no longer loaded",
         task(10, [](TaskItem &t) { t.projectId = test::projectNumber(7); }),
         std::nullopt,
         true,
         true,
         {Element::statusControl, Element::title, Element::spacer}},
        {"a due text that is no day",
         task(11, [](TaskItem &t) { t.dueDate = QStringLiteral("soon"); }),
         std::nullopt,
         true,
         true,
         {Element::statusControl, Element::title, Element::spacer}},
        {"a reminder already past",
         task(12, [](TaskItem &t) { t.remindAt = test::utc("2025-03-10T14:00:00Z"); }),
         std::nullopt,
         true,
         true,
         {Element::statusControl, Element::title, Element::spacer}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One call per row, with the trace above it naming the row that failed.
        EXPECT_EQ(lookOf(c.task, c.chain, c.showsProject, c.offersAccept).elements(), c.elements);
    }
    const TaskRowLook draft = lookOf(cases[3].task);
    EXPECT_EQ(draft.agentLabel, QStringLiteral("Claude on the laptop"));
    EXPECT_TRUE(draft.offersNote);
    EXPECT_FALSE(lookOf(full).offersNote); // a repeating task has no note action
    // The nested row sits at depth 1, so this is the guide's width for a single level.
    EXPECT_EQ(lookOf(cases[6].task, cases[6].chain).chainGuide->width(), 14);
}

TEST_F(TaskRowLookTest, BadgesSayWhatTheyMean)
{
    TaskItem blocker = numberedTask(90);
    // Holds a tag and a bare ampersand, the two things that would change if the title were read as
    // HTML further down.
    blocker.title = QStringLiteral("<b>Call</b> Bob & co");
    attach({.tasks = {blocker}});
    TaskItem task = numberedTask(1);
    task.blockedBy = blocker.id;
    task.recurrence = Recurrence::weekdays;
    task.remindAt = test::utc("2025-03-10T21:00:00Z"); // 17:00 in New York
    TaskRowLook look = lookOf(task);
    // Stops the test here if a badge is missing, since the lines below dereference all three.
    ASSERT_TRUE(look.blocked && look.repeat && look.reminder);
    EXPECT_EQ(look.blocked->symbol, QStringLiteral("hand.raised.fill"));
    EXPECT_EQ(look.blocked->toolTip, QStringLiteral("Blocked by “<b>Call</b> Bob & co”"));
    EXPECT_EQ(look.repeat->symbol, QStringLiteral("repeat"));
    EXPECT_EQ(look.repeat->toolTip, QStringLiteral("Repeats weekdays"));
    EXPECT_EQ(look.reminder->symbol, QStringLiteral("bell"));
    EXPECT_EQ(look.reminder->toolTip, QStringLiteral("Reminds you at 5:00 PM"));
    EXPECT_FALSE(look.reminder->isAlarm);

    // Only the kind and the time change from here on, so the new symbol, wording and flag come
    // from those two.
    task.reminderKind = ReminderKind::alarm;
    // 13:30 UTC is 9:30 the next morning in New York. Local midnight, 04:00 UTC, comes before it,
    // and at that moment "Tomorrow" in the tooltip would turn wrong. That is why the look expires
    // at midnight and not at the reminder.
    task.remindAt = test::utc("2025-03-11T13:30:00Z");
    look = lookOf(task);
    EXPECT_EQ(look.reminder->symbol, QStringLiteral("alarm.waves.left.and.right.fill"));
    EXPECT_EQ(look.reminder->toolTip, QStringLiteral("Rings your iPhone at Tomorrow 9:30 AM — urgent"));
    EXPECT_TRUE(look.reminder->isAlarm);
    // The look goes stale when its reminder passes.
    EXPECT_EQ(look.validUntil, test::utc("2025-03-11T04:00:00Z")); // the next day starts first

    // Shown as a tooltip, the markup in a title is text, not formatting.
    QTextDocument shown;
    // Runs the text through a real HTML parser, as a rich tooltip would. Unescaped, the <b> pair
    // would vanish from the plain text; escaped, it comes back exactly as typed.
    shown.setHtml(plainToolTip(lookOf(numberedTask(2)).title + QStringLiteral(" ") +
                               TaskRowLook::make(store(), task, std::nullopt, true, true, now()).blocked->toolTip));
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("Task 2 Blocked by “<b>Call</b> Bob & co”"));
    // Qt guesses from the text whether a tooltip is rich. Even a word with nothing to escape has
    // to come out as markup, or escaped characters could be shown literally.
    EXPECT_TRUE(Qt::mightBeRichText(plainToolTip(QStringLiteral("plain"))));
    // Checks the names expected above against the symbol table, so a badge cannot name an icon
    // that the table lacks.
    for (const char *name : {"hand.raised.fill", "repeat", "bell", "alarm.waves.left.and.right.fill"}) {
        EXPECT_TRUE(Symbols::isKnown(QString::fromLatin1(name))) << name;
    }
}

TEST_F(TaskRowLookTest, TheDueDayAndItsColour)
{
    attach();
    struct Case
    {
        const char *day;
        const char *text;
        bool overdue;
    };
    // Read against Monday 10 March 2025. The day before is overdue but today is not, and a date
    // outside the three named days gets its year only when that differs from the current one: "Feb
    // 20" against "Jan 5, 2026".
    const Case cases[] = {
        {"2025-03-09", "Yesterday", true}, {"2025-03-10", "Today", false},       {"2025-03-11", "Tomorrow", false},
        {"2025-02-20", "Feb 20", true},    {"2026-01-05", "Jan 5, 2026", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.day);
        TaskItem task = numberedTask(1);
        task.dueDate = QString::fromLatin1(c.day);
        const TaskRowLook look = lookOf(task);
        // The label is optional, and a due text that is no day leaves it empty, so its presence is
        // settled before it is read.
        ASSERT_TRUE(look.due);
        EXPECT_EQ(look.due->text, QString::fromUtf8(c.text));
        EXPECT_EQ(look.due->isOverdue, c.overdue);
    }
}

TEST_F(TaskRowLookTest, TheProjectLabelAndItsDot)
{
    // The first project has a colour name that is known, the second one that is not, so both ways
    // of choosing the dot are covered.
    attach({.projects = {numberedProject(1, QStringLiteral("Errands"), QStringLiteral("orange")),
                         numberedProject(2, QStringLiteral("Odd"), QStringLiteral("Chartreuse"))}});
    TaskItem task = numberedTask(1);
    task.projectId = test::projectNumber(1);
    EXPECT_EQ(lookOf(task).project, (TaskRowLook::ProjectLabel{QStringLiteral("Errands"), ProjectColor::orange}));
    task.projectId = test::projectNumber(2);
    EXPECT_EQ(lookOf(task).project->color, ProjectColor::gray); // a colour of no name is gray
    // The project is still loaded and set on the task; the list's own choice alone removes the
    // label.
    EXPECT_FALSE(lookOf(task, std::nullopt, false).project);
}

TEST_F(TaskRowLookTest, AnAgentDraftWithNoKnownAgentShowsAMarkWithoutALabel)
{
    attach();
    TaskItem draft = numberedTask(1, TaskStatus::draft);
    draft.createdBy = QStringLiteral("agent");
    draft.agentLabel = QString();
    // A fresh id that matches no key in the Store. With the task's own label empty too, there is
    // nowhere left to take a name from.
    draft.agentKeyId = QUuid::createUuid();
    const TaskRowLook look = lookOf(draft);
    EXPECT_TRUE(look.showsAgentMark);
    EXPECT_FALSE(look.agentLabel);
    // The spoken text still says where the draft came from, so a missing name costs a listener
    // nothing but the name.
    EXPECT_TRUE(look.spokenSentence.contains(QStringLiteral("suggested by an agent")));
}

} // namespace
} // namespace tandro

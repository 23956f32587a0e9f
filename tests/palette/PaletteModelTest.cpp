// The palette's model: mode equality, what it acts on, the visible list for a query, prompts, symbols, Esc and
// running a row.
#include "palette/PaletteFixture.h"

#include "model/Reminder.h"
#include "platform/DateFormat.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QSet>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace test;
using Kind = PaletteMode::Kind;

// A pair is judged by kind and payload together, and a pair meant to be equal must hash alike as
// well, since modes are used as QSet keys.
TEST(PaletteModeTest, EqualOverKindAndPayload)
{
    // 13:00 UTC is nine in the morning at four hours behind UTC, the offset the midnights and
    // times further down also use.
    const QDateTime nine = utc("2025-03-11T13:00:00Z");
    const QUuid route = routeNumber(1);
    struct Case
    {
        const char *name;
        PaletteMode a;
        PaletteMode b;
        bool equal;
    };
    // Dates are compared as instants: 13:00 UTC and 22:00 in Tokyo are one moment, so that pair is
    // equal. The last row puts one and the same id into a route payload and a project payload, so
    // a comparison that skipped the kind would wrongly pass it as equal.
    const Case cases[] = {
        {"same kind", PaletteMode::of(Kind::actions), PaletteMode::of(Kind::actions), true},
        {"other kind", PaletteMode::of(Kind::actions), PaletteMode::of(Kind::projects), false},
        {"no date equals no date", PaletteMode::delegate(), PaletteMode::delegate(std::nullopt), true},
        {"no date is not a date", PaletteMode::delegate(), PaletteMode::delegate(nine), false},
        {"the same instant in another zone", PaletteMode::delegate(nine),
         PaletteMode::delegate(nine.toTimeZone(QTimeZone("Asia/Tokyo"))), true},
        {"another time", PaletteMode::delegate(nine), PaletteMode::delegate(nine.addSecs(60)), false},
        {"same route", PaletteMode::delegateMessage(route, nine), PaletteMode::delegateMessage(route, nine), true},
        {"other route", PaletteMode::delegateMessage(route), PaletteMode::delegateMessage(routeNumber(2)), false},
        {"message without and with a time", PaletteMode::delegateMessage(route),
         PaletteMode::delegateMessage(route, nine), false},
        {"same project", PaletteMode::editProject(projectNumber(1)), PaletteMode::editProject(projectNumber(1)), true},
        {"other project", PaletteMode::editProject(projectNumber(1)), PaletteMode::editProject(projectNumber(2)),
         false},
        {"route and project of one id", PaletteMode::delegateMessage(route), PaletteMode::editProject(route), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Hashes are compared for equal pairs alone. Two different modes may share a hash without
        // breaking a QSet, so a collision there is no failure.
        if (c.equal) {
            EXPECT_EQ(qHash(c.a), qHash(c.b));
        }
    }
    // Three modes go in and two stay: the first two hold one instant in different time specs and
    // collapse into a single entry, while the one without a date remains separate. This needs
    // equality and qHash to agree on the instant rather than on the zone.
    const QSet<PaletteMode> set{PaletteMode::delegate(nine), PaletteMode::delegate(nine.toLocalTime()),
                                PaletteMode::delegate()};
    EXPECT_EQ(set.size(), 2);
}

// A dot is resolved against the palette passed to color(), so one dot value serves both light and
// dark.
TEST(PaletteDotTest, TheThemeGivesItsColourForLightAndDark)
{
    for (const PaletteDot &dot :
         {PaletteDot::of(ProjectColor::teal), PaletteDot::red(), PaletteDot::orange(), PaletteDot::secondary()}) {
        EXPECT_NE(dot.color(lightPalette()), dot.color(darkPalette()));
    }
    // The loop above shows only that the two colours differ, which would also hold if light and
    // dark were swapped. These two checks pin one project dot and one system dot to the exact
    // Theme colour of a scheme.
    EXPECT_EQ(PaletteDot::of(ProjectColor::teal).color(lightPalette()),
              Theme::project(ProjectColor::teal, ColorScheme::light));
    EXPECT_EQ(PaletteDot::red().color(darkPalette()), Theme::system(SystemColor::red, ColorScheme::dark));
}

// TEST_F takes its suite name from the class, so this empty subclass puts the tests below under
// PaletteModel while they use the shared fixture's state and helpers.
class PaletteModel : public PaletteFixture
{};

// A task open in the detail comes first, then the selected rows, then nothing. target() is a
// single task and targets() the whole set; the prompt is checked beside them because it changes
// with the count and with an open detail.
TEST_F(PaletteModel, TargetsFollowTheDetailThenTheSelection)
{
    attachFixture();
    struct Case
    {
        const char *name;
        // A closure rather than data, because a case may need several controller calls in a set
        // order. It runs inside the loop, after the reset.
        std::function<void()> arrange;
        std::optional<QString> target;
        QStringList targets;
        QString prompt;
    };
    const Case cases[] = {
        {"nothing selected", [this] { selectNothing(); }, std::nullopt, {}, QStringLiteral("Actions")},
        {"one row",
         [this] { select(6); },
         QStringLiteral("Review the PR"),
         {QStringLiteral("Review the PR")},
         QStringLiteral("Actions")},
        {"a range over a header row",
         [this] {
             // The numbers name tasks, not row positions. The range starts on task 2 and its
             // moving end lands on task 1, so the target is "Write the brief", while the targets
             // stay in list order with "Fix the login" first. The header crossed on the way adds
             // no target.
             select(2);
             controller.extendSelectionBy(1); // doing's task, over todo's header, to todo's first task
         },
         QStringLiteral("Write the brief"),
         {QStringLiteral("Fix the login"), QStringLiteral("Write the brief")},
         QStringLiteral("Actions for 2 tasks")},
        {"three rows",
         [this] { selectRange(1, 7); },
         QStringLiteral("Call the bank"),
         {QStringLiteral("Write the brief"), QStringLiteral("Review the PR"), QStringLiteral("Call the bank")},
         QStringLiteral("Actions for 3 tasks")},
        {"a detail task wins over three rows",
         [this] {
             // The three rows are selected before the detail opens, so both sources are set and
             // the result shows which one wins: one target instead of three, and a prompt of its
             // own.
             selectRange(1, 7);
             open(4);
         },
         QStringLiteral("Ship the release"),
         {QStringLiteral("Ship the release")},
         QStringLiteral("Delegate, copy prompt or delete")},
        {"a detail task that is gone falls back to the selection",
         [this] {
             // No task answers to number 99, so the expected values equal those of the plain
             // three-row case. A stale detail id must not leave the palette without targets.
             selectRange(1, 7);
             open(99);
         },
         QStringLiteral("Call the bank"),
         {QStringLiteral("Write the brief"), QStringLiteral("Review the PR"), QStringLiteral("Call the bank")},
         QStringLiteral("Actions for 3 tasks")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one controller, so search text, open task and selection anchor are
        // cleared before the next arrangement. Otherwise a detail or range from an earlier row
        // could decide a later one.
        controller.setSearchText(QString());
        controller.setEditingTask(std::nullopt);
        controller.clearSelectionAnchor();
        c.arrange();
        // The lists are requested after arrange(), so they describe the state that was just set
        // up.
        const PaletteLists palette = lists();
        const std::optional<TaskItem> target = palette.target();
        EXPECT_EQ(target ? std::optional(target->title) : std::nullopt, c.target);
        QStringList targets;
        for (const TaskItem &task : palette.targets()) {
            targets.append(task.title);
        }
        EXPECT_EQ(targets, c.targets);
        EXPECT_EQ(palette.placeholder(PaletteMode::of(Kind::actions)), c.prompt);
    }
}

// placeholder() is asked of a lists object because its text can depend on the target, the routes
// and the projects. symbol() is static and follows from the mode and its payload alone.
TEST_F(PaletteModel, PromptsAndSymbolsOfEveryMode)
{
    attachFixture();
    select(1);
    const QDateTime nine = utc("2025-03-11T13:00:00Z");
    // The expected label is built with the same function and clock as the rest of the palette's
    // times, so the test does not hard-code a wording that depends on the current day or locale.
    const QString nineLabel = relativeDateTimeLabel(nine, TimeContext::now());
    struct Case
    {
        const char *name;
        PaletteMode mode;
        int open; // a task open in the detail; 0 for none
        QString prompt;
        QString symbol;
    };
    // A time in the payload turns the paper plane into a clock. With task 6 open the message
    // prompt asks what the agent should do next, while the selected task 1 gets the wording for a
    // first hand-over. Route 9 and project 9 do not resolve, so their prompts fall back to "the
    // agent" and "Project".
    const Case cases[] = {
        {"actions", PaletteMode::of(Kind::actions), 0, "Actions", "command"},
        {"reschedule", PaletteMode::of(Kind::reschedule), 0, "Reschedule to, or type one \u2014 \u201Cfriday\u201D",
         "calendar"},
        {"pickDate", PaletteMode::of(Kind::pickDate), 0, "Due date", "calendar.badge.plus"},
        {"priority", PaletteMode::of(Kind::priority), 0, "Priority", "chart.bar"},
        {"repeatTask", PaletteMode::of(Kind::repeatTask), 0, "Repeat", "repeat"},
        {"remind", PaletteMode::of(Kind::remind), 0, "Remind me, or type one \u2014 \u201Cfriday 3pm\u201D", "bell"},
        {"blockedBy", PaletteMode::of(Kind::blockedBy), 0, "Blocked by which task?", "hand.raised"},
        {"scheduleDelegate", PaletteMode::of(Kind::scheduleDelegate), 0,
         "When should it go? Or type one \u2014 \u201Cfriday 3pm\u201D", "clock"},
        {"delegate now", PaletteMode::delegate(), 0, "Delegate to", "paperplane"},
        {"delegate at a time", PaletteMode::delegate(nine), 0, "Which agent? It goes " + nineLabel, "clock"},
        {"message, fresh", PaletteMode::delegateMessage(routeNumber(1)), 0,
         "Instructions for Claude at home (optional)", "paperplane"},
        {"message, delegated, at a time", PaletteMode::delegateMessage(routeNumber(2), nine), 6,
         "What Codex should do next (optional)", "clock"},
        {"message to a route that is gone", PaletteMode::delegateMessage(routeNumber(9)), 0,
         "Instructions for the agent (optional)", "paperplane"},
        {"projects", PaletteMode::of(Kind::projects), 0, "Go to project", "arrow.right.circle"},
        {"newProject", PaletteMode::of(Kind::newProject), 0, "New project name", "folder.badge.plus"},
        {"editProjects", PaletteMode::of(Kind::editProjects), 0, "Which project?", "pencil"},
        {"editProject", PaletteMode::editProject(projectNumber(2)), 0, "B", "pencil"},
        {"editProject of a deleted project", PaletteMode::editProject(projectNumber(9)), 0, "Project", "pencil"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The detail is set again for each row, to nothing when open is 0. Without that, the
        // delegated task 6 would stay the target for the rows after it and change the message
        // prompts.
        controller.setEditingTask(c.open != 0 ? std::optional(taskNumber(c.open)) : std::nullopt);
        const PaletteLists palette = lists();
        EXPECT_EQ(palette.placeholder(c.mode), c.prompt);
        EXPECT_EQ(PaletteLists::symbol(c.mode), c.symbol);
    }
}

// Going back depends on more than the kind: the time in the payload, the number of routes and
// whether the target is already delegated also count.
TEST_F(PaletteModel, EscGoesBackByTheModeAndItsPayload)
{
    attachFixture();
    const QDateTime nine = utc("2025-03-11T13:00:00Z");
    // An empty optional means there is no mode to return to, so Esc closes the palette.
    const std::optional<PaletteMode> closes;
    const PaletteMode actionsMode = PaletteMode::of(Kind::actions);
    const PaletteMode schedule = PaletteMode::of(Kind::scheduleDelegate);
    struct Case
    {
        const char *name;
        PaletteMode mode;
        int selected;
        int routes;
        std::optional<PaletteMode> back;
    };
    // Leaving a message returns to the route list only if there was a choice to make: a fresh task
    // and two routes. The list keeps the payload's time, so nine o'clock survives the step back.
    // With one route, or with the delegated task 6, the list is skipped and Esc leads to the
    // schedule when there is a time and to the actions when there is none.
    const Case cases[] = {
        {"actions closes", actionsMode, 1, 2, closes},
        {"projects is a root of its own", PaletteMode::of(Kind::projects), 1, 2, closes},
        {"reschedule", PaletteMode::of(Kind::reschedule), 1, 2, actionsMode},
        {"priority", PaletteMode::of(Kind::priority), 1, 2, actionsMode},
        {"repeatTask", PaletteMode::of(Kind::repeatTask), 1, 2, actionsMode},
        {"remind", PaletteMode::of(Kind::remind), 1, 2, actionsMode},
        {"blockedBy", PaletteMode::of(Kind::blockedBy), 1, 2, actionsMode},
        {"scheduleDelegate", schedule, 1, 2, actionsMode},
        {"newProject", PaletteMode::of(Kind::newProject), 1, 2, actionsMode},
        {"editProjects", PaletteMode::of(Kind::editProjects), 1, 2, actionsMode},
        {"pickDate", PaletteMode::of(Kind::pickDate), 1, 2, PaletteMode::of(Kind::reschedule)},
        {"editProject", PaletteMode::editProject(projectNumber(1)), 1, 2, PaletteMode::of(Kind::editProjects)},
        {"delegate now", PaletteMode::delegate(), 1, 2, actionsMode},
        {"delegate at a time", PaletteMode::delegate(nine), 1, 2, schedule},
        {"message, fresh, two routes: the route list, time kept", PaletteMode::delegateMessage(routeNumber(1), nine), 1,
         2, PaletteMode::delegate(nine)},
        {"message, fresh, two routes, now", PaletteMode::delegateMessage(routeNumber(1)), 1, 2,
         PaletteMode::delegate()},
        {"message, delegated, now", PaletteMode::delegateMessage(routeNumber(2)), 6, 2, actionsMode},
        {"message, delegated, at a time", PaletteMode::delegateMessage(routeNumber(2), nine), 6, 2, schedule},
        {"message, fresh, one route, now", PaletteMode::delegateMessage(routeNumber(1)), 1, 1, actionsMode},
        {"message, fresh, one route, at a time", PaletteMode::delegateMessage(routeNumber(1), nine), 1, 1, schedule},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Routes and selection are set before lists() is called, and for every row, since a row
        // with one route would otherwise affect the next.
        setRoutes(c.routes);
        select(c.selected);
        EXPECT_EQ(lists().backMode(c.mode), c.back);
    }
}

// The list for a query is built from the mode's own items, a filter on titles and aliases, and in
// some modes an item read from the typed text. The date readings are replaced by stubs, so the
// results do not rest on a real date parser.
TEST_F(PaletteModel, VisibleListForAQuery)
{
    attachFixture();
    select(1);
    // Readings that see a day or a time in any text holding "tomorrow".
    PaletteReadings readings;
    // A day is given as the instant of its local midnight: 04:00 UTC is the start of 11 March at
    // four hours behind UTC. The time below, 14:00 UTC, is ten o'clock that same morning.
    const QDateTime tomorrow = utc("2025-03-11T04:00:00Z");
    const QDateTime tomorrowTen = utc("2025-03-11T14:00:00Z");
    // Friday is looked at first when choosing the date, so a query holding both words would read
    // as 14 March. The time reading below knows "tomorrow" alone.
    readings.typedDay = [tomorrow](const QString &query) -> std::optional<QDateTime> {
        return query.contains(QStringLiteral("tomorrow")) || query.contains(QStringLiteral("friday"))
                   ? std::optional(query.contains(QStringLiteral("friday")) ? utc("2025-03-14T04:00:00Z") : tomorrow)
                   : std::nullopt;
    };
    readings.typedTime = [tomorrowTen](const QString &query) -> std::optional<QDateTime> {
        return query.contains(QStringLiteral("tomorrow")) ? std::optional(tomorrowTen) : std::nullopt;
    };
    const PaletteLists palette = lists(readings);
    // Comparing title lists checks the order of the rows as well as which rows are shown.
    const auto shown = [&](const PaletteMode &mode, const QString &query) {
        return titles(palette.items(mode, query));
    };
    const PaletteMode actionsMode = PaletteMode::of(Kind::actions);

    // Spaces only: the full list, no typed item.
    EXPECT_EQ(shown(actionsMode, QStringLiteral("   ")), titles(palette.actionItems()));
    // A line break counts as blank too, so this query is treated as no query.
    EXPECT_EQ(shown(PaletteMode::of(Kind::reschedule), QStringLiteral("  \n ")), titles(palette.rescheduleItems()));

    // An alias-only match keeps its place; case does not matter.
    EXPECT_EQ(shown(actionsMode, QStringLiteral("DUE date")), QStringList{QStringLiteral("Reschedule to")});
    EXPECT_EQ(shown(actionsMode, QStringLiteral("STREAK")), QStringList{QStringLiteral("Analytics")});
    // The match is a substring of the title, and the three hits keep the order of the full list
    // rather than being sorted by name.
    EXPECT_EQ(shown(actionsMode, QStringLiteral("move to d")),
              (QStringList{QStringLiteral("Move to Doing"), QStringLiteral("Move to Draft"),
                           QStringLiteral("Move to Done")}));
    EXPECT_EQ(shown(PaletteMode::of(Kind::reschedule), QStringLiteral("calendar")),
              QStringList{QStringLiteral("Pick date")});

    // The modes whose query is their text are never filtered.
    EXPECT_EQ(palette.items(PaletteMode::of(Kind::newProject), QStringLiteral("zzz")).size(), 10);
    EXPECT_EQ(palette.items(PaletteMode::editProject(projectNumber(1)), QStringLiteral("zzz")).size(), 11);
    // In these modes the query becomes part of the row itself, as the message to send here and as
    // the text that holds no date below.
    EXPECT_EQ(shown(PaletteMode::delegateMessage(routeNumber(1)), QStringLiteral("zzz")),
              QStringList{QStringLiteral("Send \u201Czzz\u201D")});
    EXPECT_EQ(shown(PaletteMode::of(Kind::pickDate), QStringLiteral("zzz")),
              QStringList{QStringLiteral("No date in \u201Czzz\u201D")});

    // A typed item comes first in reschedule, remind and scheduleDelegate only.
    const QString fullTomorrow = formatLocalizedDate(QDate(2025, 3, 11), DateFields::fullDate);
    // No preset matches "friday", so the typed day stands alone, titled with its full date.
    EXPECT_EQ(shown(PaletteMode::of(Kind::reschedule), QStringLiteral("friday")),
              QStringList{formatLocalizedDate(QDate(2025, 3, 14), DateFields::fullDate)});
    // The stub reads 11 March and the Tomorrow preset matches the query as well. Both mean one
    // day, so a single row is shown and it is the preset.
    EXPECT_EQ(shown(PaletteMode::of(Kind::reschedule), QStringLiteral("tomorrow")),
              QStringList{QStringLiteral("Tomorrow")})
        << "the preset shown stands for the typed day";
    // The title "Tomorrow" does not contain this longer query, so the preset is filtered out. The
    // stub still finds "tomorrow" in the text and gives 11 March, which appears under its full
    // date. Duplicates must therefore be judged against the rows that remain after filtering.
    EXPECT_EQ(shown(PaletteMode::of(Kind::reschedule), QStringLiteral("day after tomorrow")), QStringList{fullTomorrow})
        << "a preset the query hides does not hold the typed day back";
    const QString tenLabel = relativeDateTimeLabel(tomorrowTen, TimeContext::now());
    // Remind and scheduleDelegate take the time reading, not the day reading, so the row is
    // labelled with the day and ten o'clock.
    EXPECT_EQ(shown(PaletteMode::of(Kind::remind), QStringLiteral("tomorrow 10am")), QStringList{tenLabel});
    EXPECT_EQ(shown(PaletteMode::of(Kind::scheduleDelegate), QStringLiteral("tomorrow 10am")), QStringList{tenLabel});
    // The stubs would give a date for this text, so the empty lists here and below show that these
    // modes do not offer one.
    EXPECT_EQ(shown(actionsMode, QStringLiteral("tomorrow")), QStringList{}) << "no typed item in actions";
    EXPECT_EQ(shown(PaletteMode::of(Kind::blockedBy), QStringLiteral("tomorrow")), QStringList{});
}

// Case is folded by the locale held in TimeContext, and letters with accents stay distinct from
// plain ones.
TEST_F(PaletteModel, FilterLowersInTheUsersLocaleAndKeepsAccents)
{
    attachFixture();
    select(1);
    PaletteItem item;
    item.title = QStringLiteral("Café RÉSUMÉ");
    EXPECT_TRUE(PaletteFilter(QStringLiteral("café")).matches(item));
    EXPECT_TRUE(PaletteFilter(QStringLiteral("résumé")).matches(item));
    // Lowering gives "café", and é is not e, so a query without the accent finds nothing.
    EXPECT_FALSE(PaletteFilter(QStringLiteral("cafe")).matches(item)) << "accents tell words apart";
    // Turkish lowers I to ı: "DIŞ" is "dış" there, and not "diş".
    item.title = QStringLiteral("DIŞ KAPI");
    EXPECT_FALSE(PaletteFilter(QStringLiteral("dış")).matches(item)) << "English lowers I to i";
    // The locale is static state shared by whatever reads TimeContext. A new filter is built for
    // each check after the switch, so nothing lowered under English rules is carried over.
    TimeContext::setLocale(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_TRUE(PaletteFilter(QStringLiteral("dış")).matches(item));
    EXPECT_FALSE(PaletteFilter(QStringLiteral("diş")).matches(item));
    // The locale is put back by hand. The checks above are EXPECT, not ASSERT, so a failed one
    // does not skip this line.
    TimeContext::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Plain ASCII titles and queries take a quicker search than Qt's case-insensitive one; it must answer as that search
// does, letters in either case and the characters beside them included, and leave every other title to it.
TEST(PaletteFilterText, AnswersAsACaseInsensitiveSearch)
{
    // The Kelvin sign U+212A looks like K but lies outside ASCII. The closing zero is needed
    // because fromUtf16 gets no length and reads up to it.
    const char16_t kelvin[] = {0x212A, u'e', u'y', 0};
    // "[Rev]` @Rev_" holds the characters next to the letters in ASCII. Setting bit 0x20 to lower
    // a letter also turns @ (0x40) into ` (0x60), so a search doing that blindly would find "`R"
    // in "@Rev". The null string covers a title with nothing to search.
    const QString texts[] = {QStringLiteral("Review the API"),
                             QStringLiteral("review"),
                             QStringLiteral("REV"),
                             QStringLiteral("re"),
                             QStringLiteral("[Rev]` @Rev_"),
                             QStringLiteral("r e v"),
                             QStringLiteral("prevent 42"),
                             QStringLiteral("Écrire la revue"),
                             QStringLiteral("Straße"),
                             QString::fromUtf16(kelvin),
                             QString()};
    // "review the api!" is one character longer than "Review the API", so the search must stop at
    // the end of the title. The needles with É or without a plain match exercise the other path
    // and the negative answers.
    const QString needles[] = {QStringLiteral("rev"),
                               QStringLiteral("REV"),
                               QStringLiteral("[rev]"),
                               QStringLiteral("@r"),
                               QStringLiteral("`R"),
                               QStringLiteral("api"),
                               QStringLiteral("42"),
                               QStringLiteral("key"),
                               QStringLiteral("strasse"),
                               QStringLiteral("ÉC"),
                               QStringLiteral("review the api!")};
    for (const QString &needle : needles) {
        const PaletteFilter filter(needle);
        for (const QString &text : texts) {
            SCOPED_TRACE(QString(needle + QStringLiteral(" in ") + text).toStdString());
            // Qt's own search supplies the expected value for all 121 pairs, so no table of
            // answers has to be kept up when a text or needle is added.
            EXPECT_EQ(filter.matchesText(text), text.contains(needle, Qt::CaseInsensitive));
        }
    }
    // The loop proves only agreement with Qt. This check fixes the answer itself: an ASCII needle
    // can match a title that is not ASCII, so a plain needle alone is not enough to choose the
    // quick search.
    EXPECT_TRUE(PaletteFilter(QStringLiteral("key")).matchesText(QString::fromUtf16(kelvin)))
        << "the Kelvin sign folds to k";
}

// runPaletteItem reports whether the index named a row. For a bad index it returns false, runs no
// action and does not call close.
TEST_F(PaletteModel, RunOnlyInsideTheList)
{
    attachFixture();
    select(1);
    const QList<PaletteItem> items = lists().items(PaletteMode::of(Kind::priority), QString());
    int closed = 0;
    const auto close = [&closed] { ++closed; };
    // The first index past the end and -1 are the nearest values outside the list on either side.
    EXPECT_FALSE(runPaletteItem(items, items.size(), close));
    EXPECT_FALSE(runPaletteItem(items, -1, close));
    EXPECT_TRUE(actions.calls.isEmpty());
    EXPECT_EQ(closed, 0);
    // A failed ASSERT ends the test here, so the call list and the counter are not checked after a
    // row that did not run.
    ASSERT_TRUE(runPaletteItem(items, 0, close));
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("setPriority high")});
    EXPECT_EQ(closed, 1);
    // The query narrows the actions so that index 0 is the row leading to the priority mode.
    // Running it records showMode, and the counter stays at the 1 left by the earlier run.
    const QList<PaletteItem> leading = lists().items(PaletteMode::of(Kind::actions), QStringLiteral("Set priority"));
    ASSERT_TRUE(runPaletteItem(leading, 0, close));
    EXPECT_EQ(actions.calls.last(), QStringLiteral("showMode priority"));
    EXPECT_EQ(closed, 1) << "a row that leads on keeps the palette open";
}

} // namespace
} // namespace tandro

// The Agents pane's and the Usage Limits pane's decisions as tables: the folder summary, the switch and the waiting
// entry, route target lines, the set-up lines of a key, key names, folder saves and placeholders, the send editor's
// changes, start time and status lines, and every usage line, number, colour and width.
#include "agents/AgentsPaneRules.h"
#include "agents/UsageRules.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::utc;
using State = ScheduledDelegation::State;

// The number fills the first field and the last byte is 1, so equal numbers give equal ids and
// even uid(0) differs from the null id.
QUuid uid(int n)
{
    return QUuid(quint32(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
}

// Id and name come from the same number, so a folder map keyed by uid(2) points at project(2).
Project project(int n)
{
    Project p;
    p.id = uid(n);
    p.name = QStringLiteral("P%1").arg(n);
    return p;
}

// The count is the union of the project ids in both maps, cut down to the listed projects. In the
// row "three", ids 1 and 2 come from the first map and 3 from the second, giving 3; an id found in
// both maps adds 1, not 2.
TEST(AgentsPaneRules, ProjectFolderSummaryCountsEachListedProjectOnce)
{
    // Mac ids start at 100 to stay apart from the project ids, which the rows below take from 1 to
    // 9.
    const QUuid macA = uid(100);
    const QUuid macB = uid(101);
    // Ids 8 and 9 are left out on purpose: the rows below use them as projects that no longer
    // exist.
    const QList<Project> projects{project(1), project(2), project(3), project(4)};
    struct Case
    {
        const char *name;
        QHash<QUuid, QString> everyMac;
        // Project id, then Mac id, then folder. The inner map may be empty, as after the last
        // Mac's folder is removed, and such a project counts as having none.
        QHash<QUuid, QHash<QUuid, QString>> onMacs;
        QString summary;
    };
    const Case cases[] = {
        {"none", {}, {}, QStringLiteral("Optional. Run each project's tasks in its own folder.")},
        {"one project on two Macs",
         {},
         {{uid(1), {{macA, QStringLiteral("~/a")}, {macB, QStringLiteral("~/b")}}}},
         QStringLiteral("1 project has a folder")},
        {"one project for every Mac and on a Mac",
         {{uid(1), QStringLiteral("~/a")}},
         {{uid(1), {{macA, QStringLiteral("~/a")}}}},
         QStringLiteral("1 project has a folder")},
        {"three",
         {{uid(1), QStringLiteral("~/a")}, {uid(2), QStringLiteral("~/b")}},
         {{uid(3), {{macA, QStringLiteral("~/c")}}}},
         QStringLiteral("3 projects have a folder")},
        {"a deleted project's folders do not count",
         {{uid(9), QStringLiteral("~/gone")}},
         {{uid(8), {{macA, QStringLiteral("~/gone")}}}},
         QStringLiteral("Optional. Run each project's tasks in its own folder.")},
        {"a project whose Mac folder was removed",
         {},
         {{uid(2), {}}},
         QStringLiteral("Optional. Run each project's tasks in its own folder.")},
    };
    for (const Case &c : cases) {
        // Names the row in a failure's output; EXPECT_EQ does not stop the loop, so one bad row
        // does not hide the later ones.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(projectFolderSummary(projects, c.everyMac, c.onMacs), c.summary);
    }
}

// The switch reads as on until a settings row says otherwise. The waiting entry shows while the
// switch is on or at least one send is open, so turning the switch off does not hide a failed send
// that still needs attention.
TEST(AgentsPaneRules, SwitchAndWaitingEntryShowAsTheSettingsAndSendsSay)
{
    UserSettings off;
    off.scheduleDelegate = false;
    UserSettings on;
    on.scheduleDelegate = true;
    struct Case
    {
        const char *name;
        // No value means there is no settings row yet, which differs from a row that holds false.
        std::optional<UserSettings> settings;
        int open;
        bool switchOn;
        bool entry;
    };
    const Case cases[] = {
        {"no settings row", std::nullopt, 0, true, true},
        {"switched on, nothing open", on, 0, true, true},
        {"switched off, nothing open", off, 0, false, false},
        {"switched off, one failed send left", off, 1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scheduleSwitchIsOn(c.settings), c.switchOn);
        // The entry is asked with the switch function's own answer, so a row also checks that the
        // two work together.
        EXPECT_EQ(showsWaitingEntry(scheduleSwitchIsOn(c.settings), c.open), c.entry);
    }

    Webhook url;
    url.kind = Webhook::Kind::url;
    Webhook mac;
    mac.kind = Webhook::Kind::mac;
    EXPECT_FALSE(showsProjectFolderBlock({}));
    EXPECT_FALSE(showsProjectFolderBlock({url, url}));
    // One route of the Mac kind among the others is enough to show the block; an empty list or URL
    // routes alone are not.
    EXPECT_TRUE(showsProjectFolderBlock({url, mac}));
}

// A Mac route's line joins runner, model and effort with middle dots and ends with the Mac's name;
// a URL route's line is just its host.
TEST(AgentsPaneRules, RouteTargetLines)
{
    Webhook mac;
    mac.kind = Webhook::Kind::mac;
    mac.runner = AIRunner::codex;
    mac.model = QStringLiteral("gpt-6");
    mac.effort = QStringLiteral("high");
    // Runner, model and effort stay unset, so the label has to fall back to "Mac", and with no Mac
    // name given, to "your Mac".
    Webhook bare;
    bare.kind = Webhook::Kind::mac;
    Webhook url;
    url.kind = Webhook::Kind::url;
    url.url = QStringLiteral("https://WWW.hooks.example.com/in");
    EXPECT_EQ(mac.targetLabel(QStringLiteral("Studio")), QStringLiteral("Codex · gpt-6 · high on Studio"));
    EXPECT_EQ(bare.targetLabel(std::nullopt), QStringLiteral("Mac on your Mac"));
    EXPECT_EQ(url.targetLabel(std::nullopt), QStringLiteral("hooks.example.com"));
}

TEST(AgentsPaneRules, SetUpLinesAreExactForASampleKey)
{
    const QString key = QStringLiteral("bv_abcdefgh12345678");
    const QList<CopyLine> lines = keySetupLines(QUrl(QStringLiteral("https://tandro.example/mcp")),
                                                QUrl(QStringLiteral("https://tandro.example/api/agent")), key);
    // ASSERT rather than EXPECT: the lines below index up to 3, which would run past the end of a
    // shorter list.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].title, QStringLiteral("Claude Code — run in a terminal"));
    // The header is quoted because it holds spaces; without the quotes the shell would split it
    // into several arguments.
    EXPECT_EQ(lines[0].value, QStringLiteral("claude mcp add --transport http tandro https://tandro.example/mcp "
                                             "--header \"Authorization: Bearer bv_abcdefgh12345678\""));
    EXPECT_EQ(lines[1].title, QStringLiteral("Any MCP client — URL"));
    EXPECT_EQ(lines[1].value, QStringLiteral("https://tandro.example/mcp"));
    EXPECT_EQ(lines[2].title, QStringLiteral("Any MCP client — header"));
    EXPECT_EQ(lines[2].value, QStringLiteral("Authorization: Bearer bv_abcdefgh12345678"));
    EXPECT_EQ(lines[3].title, QStringLiteral("REST — create a draft"));
    // The "/tasks" part is added to the agent address passed in. Single quotes around the body
    // keep its double quotes from being eaten by the shell.
    EXPECT_EQ(lines[3].value,
              QStringLiteral("curl -X POST https://tandro.example/api/agent/tasks -H \"Authorization: Bearer "
                             "bv_abcdefgh12345678\" -H \"Content-Type: application/json\" -d "
                             "'{\"title\":\"Suggested task\"}'"));
}

// Both addresses must be absolute. One that is empty or a bare path drops the whole list, even the
// lines that need just the other address, so nobody copies a command that cannot work.
TEST(AgentsPaneRules, WithoutWholeAddressesThereAreNoSetUpLines)
{
    // What the site links give while no web site is known, and what they gave before that was caught.
    const QUrl mcp(QStringLiteral("https://tandro.example/mcp"));
    const QUrl api(QStringLiteral("https://tandro.example/api/agent"));
    const struct
    {
        const char *name;
        QUrl mcp;
        QUrl api;
    } cases[] = {
        {"no web site", QUrl(), QUrl()},
        {"bare paths", QUrl(QStringLiteral("/mcp")), QUrl(QStringLiteral("/api/agent"))},
        {"no agent API", mcp, QUrl()},
        {"relative agent API", mcp, QUrl(QStringLiteral("/api/agent"))},
        {"no MCP URL", QUrl(), api},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(keySetupLines(c.mcp, c.api, QStringLiteral("bv_abc")).isEmpty());
    }
    // The text for the address uses the same test as the set-up lines, but answers with a sentence
    // instead of nothing; a bare path gets it too.
    EXPECT_EQ(mcpURLText(QUrl()), QStringLiteral("Unavailable — no website is set for this build."));
    EXPECT_EQ(mcpURLText(QUrl(QStringLiteral("/mcp"))),
              QStringLiteral("Unavailable — no website is set for this build."));
    // Plain http, a numeric host and a port still make a whole address, and it comes back
    // unchanged.
    EXPECT_EQ(mcpURLText(QUrl(QStringLiteral("http://127.0.0.1:4711/mcp"))),
              QStringLiteral("http://127.0.0.1:4711/mcp"));
}

// White space goes from both ends, line breaks and tabs included, while spaces inside the name
// stay as typed. What is left empty, a null string too, becomes "Agent".
TEST(AgentsPaneRules, KeyNamesAreTrimmedAndBlankIsAgent)
{
    EXPECT_EQ(agentKeyName(QStringLiteral("  \n\t ")), QStringLiteral("Agent"));
    EXPECT_EQ(agentKeyName(QString()), QStringLiteral("Agent"));
    EXPECT_EQ(agentKeyName(QStringLiteral("  Claude Code \n")), QStringLiteral("Claude Code"));
    EXPECT_EQ(agentKeyName(QStringLiteral("a  b")), QStringLiteral("a  b"));
}

// The typed text is trimmed before it is compared with the stored folder and before it is written.
// Accepted forms are a lone tilde, a path under "~/" and one starting with a slash.
TEST(AgentsPaneRules, FolderSavesWriteOnlyRealChangesAndRefuseBadPaths)
{
    using Kind = FolderSave::Kind;
    struct Case
    {
        const char *name;
        QString typed;
        // No value means that no folder is stored; blank text then changes nothing, whereas over a
        // stored folder it removes it.
        std::optional<QString> stored;
        // A default-made value means there is nothing to do. A removal and a refusal both carry an
        // empty path, so callers must look at the kind, not the path, to tell them apart.
        FolderSave save;
    };
    // The row "too long" is a slash and 500 letters, 501 characters, so it is refused for its
    // length although its form is right. "~bob" is refused because a tilde must stand alone or be
    // followed by a slash.
    const Case cases[] = {
        {"unchanged", QStringLiteral("~/code"), QStringLiteral("~/code"), {}},
        {"unchanged but for spaces", QStringLiteral(" \t~/code  "), QStringLiteral("~/code"), {}},
        {"both blank", QStringLiteral("  "), std::nullopt, {}},
        {"blank removes", QStringLiteral(" \t"), QStringLiteral("~/code"), {Kind::write, QString()}},
        {"tilde", QStringLiteral("~"), std::nullopt, {Kind::write, QStringLiteral("~")}},
        {"under home", QStringLiteral(" ~/site "), std::nullopt, {Kind::write, QStringLiteral("~/site")}},
        {"absolute", QStringLiteral("/srv/site"), QStringLiteral("~/code"), {Kind::write, QStringLiteral("/srv/site")}},
        {"relative", QStringLiteral("code/site"), std::nullopt, {Kind::refuse, QString()}},
        {"tilde and a name", QStringLiteral("~bob"), std::nullopt, {Kind::refuse, QString()}},
        {"too long", QStringLiteral("/") + QString(500, u'a'), std::nullopt, {Kind::refuse, QString()}},
        {"a line break", QStringLiteral("~/a\nb"), std::nullopt, {Kind::refuse, QString()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folderSave(c.typed, c.stored), c.save);
    }
    EXPECT_EQ(FolderRuleSentence, QStringLiteral("Use ~, ~/something or a full path starting with /."));

    // The folder for every Mac is offered as the placeholder just when the flag is true and such a
    // folder exists; otherwise the route's own folder is named.
    EXPECT_EQ(folderPlaceholder(false, QStringLiteral("~/every")), QStringLiteral("Route's folder"));
    EXPECT_EQ(folderPlaceholder(true, QStringLiteral("~/every")), QStringLiteral("~/every"));
    EXPECT_EQ(folderPlaceholder(true, std::nullopt), QStringLiteral("Route's folder"));
}

// The id is the same for each send made here, so two of them differ in state, time and message
// alone. Left out, the message is a null string.
ScheduledDelegation send(State state, const QDateTime &at, const QString &message = QString())
{
    ScheduledDelegation s;
    s.id = uid(7);
    s.status = state;
    s.sendAt = at;
    s.message = message;
    return s;
}

// A move counts from 60 seconds in either direction, and the text is compared without the white
// space around it. A failed send needs neither, since sending it again unchanged is a fair wish.
TEST(AgentsPaneRules, ASendHasChangesFromAMinuteOrNewTextAndAlwaysWhenFailed)
{
    const QDateTime at = utc("2026-05-04T10:00:00Z");
    const ScheduledDelegation pending = send(State::pending, at, QStringLiteral("Tidy up"));
    struct Case
    {
        const char *name;
        ScheduledDelegation current;
        QDateTime chosen;
        QString text;
        bool changes;
    };
    // The distance between the times decides, not the clock's minute: 59 s earlier is 09:59:01,
    // another minute on the clock, and still no change.
    const Case cases[] = {
        {"nothing touched", pending, at, QStringLiteral("Tidy up"), false},
        {"59 s later", pending, at.addSecs(59), QStringLiteral("Tidy up"), false},
        {"59 s earlier", pending, at.addSecs(-59), QStringLiteral("Tidy up"), false},
        {"60 s later", pending, at.addSecs(60), QStringLiteral("Tidy up"), true},
        {"60 s earlier", pending, at.addSecs(-60), QStringLiteral("Tidy up"), true},
        {"blank lines around", pending, at, QStringLiteral("\n  Tidy up \n\n"), false},
        {"other text", pending, at, QStringLiteral("Tidy up the hall"), true},
        {"failed, untouched", send(State::failed, at, QStringLiteral("Tidy up")), at, QStringLiteral("Tidy up"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sendHasChanges(c.current, c.chosen, c.text), c.changes);
    }
}

// A send time still ahead is kept; one that is now or past gives way to an hour from now, so the
// editor does not open on a time that cannot be met.
TEST(AgentsPaneRules, TheEditorStartsAtTheSendsTimeOrAnHourOn)
{
    // It has a name so that it lasts to the end of the test; an unnamed temporary would be
    // destroyed at the end of this statement.
    const ScopedTimeContext time;
    const QDateTime now = utc("2026-05-04T10:00:00Z");
    EXPECT_EQ(initialSendTime(send(State::pending, now.addSecs(600)), now), now.addSecs(600));
    EXPECT_EQ(initialSendTime(send(State::pending, now), now), now.addSecs(3600)) << "not after now";
    // A day-old send opens at 11:00 today, an hour after now, and not an hour after its old time.
    EXPECT_EQ(initialSendTime(send(State::failed, now.addDays(-1)), now), now.addSecs(3600));
    // The two rules are chained as the editor would use them: the start time is 25 hours after the
    // stored one, far over the 60-second limit, so there is a change although the text is
    // untouched.
    EXPECT_TRUE(sendHasChanges(send(State::pending, now.addDays(-1)),
                               initialSendTime(send(State::pending, now.addDays(-1)), now), QString()))
        << "a send whose time passed can be rescheduled at once";
}

// Pending and failed sends can be edited; one under way, sent or called off cannot. The time
// appears in the pending line alone.
TEST(AgentsPaneRules, StatusLinesAndButtonsFollowTheState)
{
    const QString route = QStringLiteral("Claude");
    const QString timing = QStringLiteral("3:00 PM");
    struct Case
    {
        State state;
        // The text and a flag that is true just for the sending state.
        SendEditorStatus line;
        bool editable;
    };
    const Case cases[] = {
        {State::pending, {QStringLiteral("Going to Claude · 3:00 PM"), false}, true},
        {State::sending, {QStringLiteral("Sending to Claude"), true}, false},
        {State::sent, {QStringLiteral("Sent to Claude"), false}, false},
        {State::failed, {QStringLiteral("Couldn't send to Claude"), false}, true},
        {State::canceled, {QStringLiteral("Called off"), false}, false},
    };
    for (const Case &c : cases) {
        // The rows have no names, so the state's wire text labels a failure.
        SCOPED_TRACE(toWire(c.state).toStdString());
        EXPECT_EQ(sendStatusLine(c.state, route, timing), c.line);
        EXPECT_EQ(sendIsEditable(c.state), c.editable);
    }
    // The titles are checked for the two editable states: a failed send has nothing left to
    // cancel, so it is dismissed, and it is scheduled again rather than moved.
    EXPECT_EQ(cancelSendTitle(State::pending), QStringLiteral("Cancel Send"));
    EXPECT_EQ(cancelSendTitle(State::failed), QStringLiteral("Dismiss"));
    EXPECT_EQ(rescheduleTitle(State::pending), QStringLiteral("Reschedule"));
    EXPECT_EQ(rescheduleTitle(State::failed), QStringLiteral("Schedule Again"));

    Webhook known;
    known.id = uid(3);
    known.name = QStringLiteral("Codex");
    EXPECT_EQ(sendRouteName({known}, uid(3)), QStringLiteral("Codex"));
    // An id that matches no route gets a general name, so the status line still reads as a
    // sentence.
    EXPECT_EQ(sendRouteName({known}, uid(4)), QStringLiteral("an agent"));
    EXPECT_EQ(sendTaskTitle(std::nullopt), QStringLiteral("Untitled task"));
    // An empty title is treated like no title at all.
    EXPECT_EQ(sendTaskTitle(QString()), QStringLiteral("Untitled task"));
    EXPECT_EQ(sendTaskTitle(QStringLiteral("Ship")), QStringLiteral("Ship"));
}

TEST(AgentsPaneRules, InstructionsAreCappedByUserPerceivedCharacters)
{
    // One character to the reader, yet eight UTF-16 units: three emoji of two units each and two
    // joiners. A cap that counted units would cut inside it.
    const QString family = QStringLiteral("👨‍👩‍👧");
    QString text;
    // Five characters over the cap, so the cut has to happen.
    for (int i = 0; i < MaxInstructions + 5; ++i) {
        text += family;
    }
    const QString capped = cappedInstructions(text);
    // size() counts UTF-16 units, so the expected length is the cap times eight.
    EXPECT_EQ(capped.size(), MaxInstructions * family.size()) << "no character is split";
    EXPECT_EQ(cappedInstructions(QStringLiteral("short")), QStringLiteral("short"));
}

// --- Usage

DelegateListener listener(bool enabled, const QDateTime &lastSeen)
{
    // Health is left at its default, so a Mac made here has no usage until the test adds it.
    DelegateListener l;
    l.id = uid(50);
    l.name = QStringLiteral("Studio");
    l.enabled = enabled;
    l.lastSeenAt = lastSeen;
    return l;
}

// Without a time the runner is signed in but has no usage at all; with one it has a usage record
// with that check time and no limits in it.
CLIHealth installed(std::optional<QDateTime> usageAt = std::nullopt)
{
    CLIHealth h;
    h.installed = true;
    h.auth = CLIHealth::Auth::signedIn;
    if (usageAt) {
        CLIUsage usage;
        usage.checkedAt = *usageAt;
        h.usage = usage;
    }
    return h;
}

// A Mac is online while it is enabled and was seen less than 180 seconds ago. The age shown is
// that of the latest usage check of either runner; an offline Mac without one shows when it was
// last seen.
TEST(UsageRules, HeaderStatusFollowsOnlineAndTheLatestCheck)
{
    const ScopedTimeContext time;
    const QDateTime now = utc("2026-05-04T10:00:00Z");
    struct Case
    {
        const char *name;
        DelegateListener mac;
        QString status;
    };
    // Claude's check, 59 s old, must win over Codex's at 600 s; taking the wrong one would give
    // ten minutes instead of "just now".
    DelegateListener checked = listener(true, now.addSecs(-10));
    checked.health.claude = installed(now.addSecs(-59));
    checked.health.codex = installed(now.addSecs(-600));
    DelegateListener checkedAMinuteAgo = listener(true, now.addSecs(-10));
    checkedAMinuteAgo.health.codex = installed(now.addSecs(-60));
    // Last seen three hours ago but checked two hours ago: the expected "2 hr. ago" shows that the
    // check's age is used even when offline.
    DelegateListener offlineChecked = listener(true, now.addSecs(-3 * 3600));
    offlineChecked.health.claude = installed(now.addSecs(-2 * 3600));
    // The first two rows sit on both sides of the limit: 179.9 s is still online, and exactly 180
    // s is offline.
    const Case cases[] = {
        {"online at 179.9 s, no usage", listener(true, now.addMSecs(-179'900)), QStringLiteral("Listening")},
        {"offline at 180 s", listener(true, now.addSecs(-180)), QStringLiteral("Offline · 3 min. ago")},
        {"disabled", listener(false, now.addSecs(-10)), QStringLiteral("Offline · just now")},
        {"usage 59 s ago is just now", checked, QStringLiteral("Updated just now")},
        {"usage 60 s ago", checkedAMinuteAgo, QStringLiteral("Updated 1 min. ago")},
        {"offline with usage", offlineChecked, QStringLiteral("Offline · 2 hr. ago")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(usageStatusText(c.mac, now), c.status);
    }
    // A time 30 s ahead, as clocks that disagree can give, must not turn into a negative age.
    EXPECT_EQ(usageTimeAgo(now.addSecs(30), now), QStringLiteral("just now")) << "a future date";
}

// Runners that are not installed are left out, and a sentence takes their place when none remains.
// A given Mac name replaces "this Mac" in the messages, for reading them on another device.
TEST(UsageRules, RunnersAndTheirMessages)
{
    ListenerHealth unprobed;
    EXPECT_TRUE(shownRunners(unprobed).isEmpty());
    EXPECT_EQ(noRunnerText(unprobed), QStringLiteral("Waiting for this Mac to check its CLIs."));
    ListenerHealth neither;
    // The check time is what separates "not checked yet" from "checked and found nothing", so it
    // is set here while neither runner is installed.
    neither.checkedAt = utc("2026-05-04T10:00:00Z");
    neither.claude = CLIHealth();
    EXPECT_EQ(noRunnerText(neither), QStringLiteral("Neither Claude Code nor Codex is installed on this Mac."));
    EXPECT_EQ(noRunnerText(neither, QStringLiteral("Studio")),
              QStringLiteral("Neither Claude Code nor Codex is installed on Studio."));
    ListenerHealth codexOnly = neither;
    codexOnly.codex = installed();
    EXPECT_EQ(shownRunners(codexOnly), QList<AIRunner>{AIRunner::codex});
    // With one runner to show there is no sentence, and that is no value rather than an empty
    // string.
    EXPECT_EQ(noRunnerText(codexOnly), std::nullopt);
    ListenerHealth both = codexOnly;
    both.claude = installed();
    // Claude comes before Codex, whichever was set first; the extra parentheses keep the macro
    // from splitting the list at its comma.
    EXPECT_EQ(shownRunners(both), (QList<AIRunner>{AIRunner::claude, AIRunner::codex}));

    CLIHealth signedOut = installed();
    signedOut.auth = CLIHealth::Auth::signedOut;
    // The time is passed so that a usage record exists; the next line writes through it and would
    // be undefined without one.
    CLIHealth problem = installed(utc("2026-05-04T10:00:00Z"));
    problem.usage->problem = QStringLiteral("The usage page didn't answer.");
    EXPECT_EQ(runnerMessage(AIRunner::claude, std::nullopt), QStringLiteral("Not checked yet."));
    EXPECT_EQ(runnerMessage(AIRunner::claude, signedOut),
              QStringLiteral("Not signed in. Run “claude auth login” in Terminal on this Mac."));
    EXPECT_EQ(runnerMessage(AIRunner::codex, signedOut),
              QStringLiteral("Not signed in. Run “codex login” in Terminal on this Mac."));
    EXPECT_EQ(runnerMessage(AIRunner::codex, signedOut, QStringLiteral("Studio")),
              QStringLiteral("Not signed in. Run “codex login” in Terminal on Studio."));
    EXPECT_EQ(runnerMessage(AIRunner::claude, problem), QStringLiteral("The usage page didn't answer."));
    // Signed in, with no problem and no usage record: the last message left, which asks for
    // patience first and an update second.
    EXPECT_EQ(runnerMessage(AIRunner::claude, installed()),
              QStringLiteral("No limits reported yet. Tandro on this Mac checks every few minutes — update it if "
                             "this stays empty."));
    EXPECT_EQ(runnerMessage(AIRunner::claude, installed(), QStringLiteral("Studio")),
              QStringLiteral("No limits reported yet. Tandro on Studio checks every few minutes — update it if "
                             "this stays empty."));

    // Signed out yet still holding limits: numbers already reported stay more useful than the
    // sign-in message, so the bars are shown.
    CLIHealth signedOutWithBars = signedOut;
    signedOutWithBars.usage = CLIUsage();
    signedOutWithBars.usage->limits.append(UsageLimit{QStringLiteral("5h"), QStringLiteral("5 hours"), 20, {}, {}});
    EXPECT_TRUE(runnerShowsBars(signedOutWithBars)) << "bars win over the sign-in message";
    EXPECT_FALSE(runnerShowsBars(signedOut));
}

// Tone, number and width are each worked out from the unrounded percentage, so the figure on
// screen and the bar may seem to differ by a step near a limit.
TEST(UsageRules, BarNumbersColoursWidthsAndSpokenValues)
{
    const QDateTime now = utc("2026-05-04T10:00:00Z");
    auto limit = [](double percent, std::optional<QDateTime> resets = std::nullopt) {
        return UsageLimit{QStringLiteral("w"), QStringLiteral("Week"), percent, resets, {}};
    };
    // The moment of the reset counts as passed, so a 70 percent bar drops to 0 at that second,
    // without waiting for a new report.
    EXPECT_EQ(usedPercent(limit(70, now), now), 0) << "reset at now";
    EXPECT_EQ(usedPercent(limit(70, now.addSecs(-1)), now), 0) << "reset passed";
    EXPECT_EQ(usedPercent(limit(70, now.addSecs(1)), now), 70);
    // Reported values are held to the range from 0 to 100, which keeps a bar from overflowing its
    // track or getting a negative width.
    EXPECT_EQ(usedPercent(limit(150), now), 100);
    EXPECT_EQ(usedPercent(limit(-3), now), 0);
    // Halves round up: 94.5 shows as 95 and 94.4 as 94.
    EXPECT_EQ(shownPercent(94.5), 95);
    EXPECT_EQ(shownPercent(94.4), 94);
    EXPECT_EQ(shownPercent(0.3), 0);

    struct Case
    {
        double used;
        BarTone tone;
        bool numberTakesTone;
        double plainOpacity;
    };
    // Accent runs to just under 80, orange from 80 to just under 95, red from 95. At 94.6 the
    // number reads 95 while the bar is still orange, because the tone is chosen before rounding.
    const Case cases[] = {
        {79.9, BarTone::accent, false, 0.75}, {80, BarTone::orange, true, 1}, {94.6, BarTone::orange, true, 1},
        {95, BarTone::red, true, 1},          {100, BarTone::red, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.used);
        EXPECT_EQ(barTone(c.used), c.tone);
        EXPECT_EQ(percentTakesTone(c.used), c.numberTakesTone);
        // An exact comparison of doubles is fine here, as 0.75 and 1 have exact binary forms.
        EXPECT_EQ(barFillOpacity(c.used, false), c.plainOpacity);
        EXPECT_EQ(barFillOpacity(c.used, true), 1) << "an accent fill is always whole";
    }
    EXPECT_EQ(shownPercent(94.6), 95);

    EXPECT_EQ(barFillWidth(0, 300), 0);
    // 0.3 percent of 300 is 0.9, too thin to see, so it is raised to 4; the number beside it still
    // rounds to 0. Zero itself gets no sliver.
    EXPECT_EQ(barFillWidth(0.3, 300), 4) << "the sliver";
    EXPECT_EQ(barFillWidth(50, 300), 150);
    EXPECT_EQ(barFillWidth(100, 300), 300);

    EXPECT_EQ(barAccessibleValue(42, QStringLiteral("Resets in 2 h")),
              QStringLiteral("42 percent used, Resets in 2 h"));
    // Without a reset text the comma goes too, so a screen reader is not left with a loose end.
    EXPECT_EQ(barAccessibleValue(42, std::nullopt), QStringLiteral("42 percent used"));
}

} // namespace
} // namespace tandro

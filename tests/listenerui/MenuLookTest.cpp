// The tray window's decisions as tables: elapsed times, agents' status lines, the headline limit and its share,
// usage colours and rounding, the usage bar, recent rows' marks, which runs are recent, run names and the header.
#include "listenerui/ListenerMenuLook.h"

#include "listener/ListenerTestSupport.h"
#include "listenerui/ListenerTrayWindow.h"
#include "ui/AgentLogo.h"
#include "ui/Appearance.h"
#include "ui/Symbols.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::makeDispatch;
using test::numberedId;
using test::utc;

// Minutes stay unpadded below an hour; from an hour on, hours go in front and minutes take two
// digits. Part seconds are dropped, not rounded, so 59'999 ms still reads 0:59, and an end before
// the start reads 0:00 instead of a negative time.
TEST(MenuLook, ElapsedText)
{
    const QDateTime start = utc("2026-03-01T10:00:00Z");
    struct Case
    {
        qint64 ms;
        const char *text;
    };
    // 3'599'000 and 3'600'000 sit on either side of the switch to hours. 36'061'000 ms is 36,061
    // s: 10 hours (36,000 s), then 1 minute and 1 second, each padded, so 10:01:01.
    const Case cases[] = {{0, "0:00"},          {59'000, "0:59"},       {60'000, "1:00"},
                          {3'599'000, "59:59"}, {3'600'000, "1:00:00"}, {36'061'000, "10:01:01"},
                          {-5'000, "0:00"},     {59'999, "0:59"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(elapsedText(start, start.addMSecs(c.ms)), QString::fromUtf8(c.text));
    }
}

// Builds a check result with the given number of models, numbered m0, m1 and so on. The status
// line is tested on how many there are, so they all share one name and leave the other fields
// empty.
CLIHealth health(bool installed, CLIHealth::Auth auth, CLIHealth::Discovery discovery, int models)
{
    CLIHealth value;
    value.installed = installed;
    value.auth = auth;
    value.discovery = discovery;
    for (int i = 0; i < models; ++i) {
        value.models.append(CLIModel{QStringLiteral("m%1").arg(i), QStringLiteral("M"), {}, {}, {}, false});
    }
    return value;
}

// Runs each state through both agentStatusLine and agentLogoOpacity, so the words, the dot and the
// logo's strength can't drift apart. Only an agent that was checked and not found fades its logo;
// one not yet checked shares the grey dot but keeps full strength.
TEST(MenuLook, AgentStatusLine)
{
    using Auth = CLIHealth::Auth;
    using Discovery = CLIHealth::Discovery;
    const Tint grey = Tint::label(Hierarchy::secondary, 0.5);
    struct Case
    {
        const char *name;
        // No value means no check has reported yet, which reads differently from a check that
        // found nothing.
        std::optional<CLIHealth> health;
        const char *text;
        Tint dot;
        double logo;
    };
    // Several rows carry values that must lose. "Not found" is given a sign-in and two models, yet
    // a missing install outranks both; "Signed out" hides its four models; and without discovery
    // the count is left out although three models are set. An unknown sign-in still says its
    // count, even 0.
    const Case cases[] = {
        {"not checked", std::nullopt, "Checking…", grey, 1},
        {"not found", health(false, Auth::signedIn, Discovery::native, 2), "Not found", grey, 0.35},
        {"ready", health(true, Auth::signedIn, Discovery::native, 3), "Ready · 3 models", Tint::of(SystemColor::green),
         1},
        {"ready without discovery", health(true, Auth::signedIn, Discovery::unavailable, 3), "Ready",
         Tint::of(SystemColor::green), 1},
        {"unknown, no models", health(true, Auth::unknown, Discovery::native, 0), "Sign-in unknown · 0 models",
         Tint::of(SystemColor::yellow), 1},
        {"one model", health(true, Auth::signedIn, Discovery::native, 1), "Ready · 1 models",
         Tint::of(SystemColor::green), 1},
        {"signed out", health(true, Auth::signedOut, Discovery::native, 4), "Signed out", Tint::of(SystemColor::orange),
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AgentStatusLine line = agentStatusLine(c.health);
        EXPECT_EQ(line.text, QString::fromUtf8(c.text));
        EXPECT_EQ(line.dot, c.dot);
        EXPECT_DOUBLE_EQ(agentLogoOpacity(c.health), c.logo);
    }
}

// Uses one text for the first two fields, so a test can tell by title which limit was picked.
// Without a reset time the percentage stands as given.
UsageLimit limit(const char *title, double percent, std::optional<QDateTime> resetsAt = std::nullopt)
{
    return UsageLimit{QString::fromUtf8(title), QString::fromUtf8(title), percent, resetsAt, std::nullopt};
}

// The headline is the limit with the highest share once resets are counted: a limit whose reset
// time has passed counts as 0, whatever its last reading says. shownPercent applies the same rule
// and also keeps the result between 0 and 100.
TEST(MenuLook, HeadlineLimitAndShownPercent)
{
    const QDateTime now = utc("2026-03-01T10:00:00Z");
    const QDateTime passed = now.addSecs(-60);
    struct Case
    {
        const char *name;
        QList<UsageLimit> limits;
        const char *headline;
        double shown;
    };
    // With A at 90 but already reset and B at 10, A counts as 0 and B wins. With A alone there is
    // nothing to beat it, so it stays the headline and shows 0. A later limit must be strictly
    // higher to win, which is why ties and all zeros keep the first.
    const Case cases[] = {
        {"higher later wins", {limit("A", 40), limit("B", 70)}, "B", 70},
        {"a tie keeps the first", {limit("A", 70), limit("B", 70)}, "A", 70},
        {"a reset first loses", {limit("A", 90, passed), limit("B", 10)}, "B", 10},
        {"a reset first alone stays at 0", {limit("A", 90, passed)}, "A", 0},
        {"over 100 shows 100", {limit("A", 50), limit("B", 150)}, "B", 100},
        {"all zero keeps the first", {limit("A", 0), limit("B", 0)}, "A", 0},
        {"a reset later is skipped", {limit("A", 10), limit("B", 90, passed)}, "A", 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLIUsage usage;
        usage.limits = c.limits;
        const std::optional<UsageLimit> headline = headlineLimit(usage, now);
        // Stops here when there is no headline, because the next lines dereference it.
        ASSERT_TRUE(headline.has_value());
        EXPECT_EQ(headline->title, QString::fromUtf8(c.headline));
        EXPECT_DOUBLE_EQ(shownPercent(*headline, now), c.shown);
    }
    // No usage reading at all and a reading with no limits come out alike: no headline.
    EXPECT_FALSE(headlineLimit(std::nullopt, now).has_value());
    EXPECT_FALSE(headlineLimit(CLIUsage{}, now).has_value());
    EXPECT_DOUBLE_EQ(shownPercent(limit("A", -4), now), 0);
    // A limit that resets while the window is open drops to 0 at the next minute's reading.
    EXPECT_DOUBLE_EQ(shownPercent(limit("A", 60, now.addSecs(30)), now), 60);
    EXPECT_DOUBLE_EQ(shownPercent(limit("A", 60, now.addSecs(30)), now.addSecs(60)), 0);
}

// Text and colour take different paths from the same number: the text rounds it, while the tint
// and the bar compare the unrounded share with 80 and 95. Both thresholds are inclusive.
TEST(MenuLook, UsageColourAndRounding)
{
    const QPalette palette = lightPalette();
    struct Case
    {
        double percent;
        const char *text;
        Tint tint;
        double codexFillAlpha; // relative to the colour's own
    };
    const Case cases[] = {
        {79.4, "5h 79%", Tint::label(Hierarchy::secondary), 0.7},
        {79.5, "5h 80%", Tint::label(Hierarchy::secondary), 0.7}, // rounded up, coloured by the true share
        {80, "5h 80%", Tint::of(SystemColor::orange), 1},
        {95, "5h 95%", Tint::of(SystemColor::red), 1},
        {0.5, "5h 1%", Tint::label(Hierarchy::secondary), 0.7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(usageText(limit("5h", c.percent), c.percent), QString::fromUtf8(c.text));
        EXPECT_EQ(usageTextTint(c.percent), c.tint);
        const MiniBarLook codex = miniBarLook(c.percent, std::nullopt, 64, palette);
        // Below 80 a bar without an accent takes the primary label colour at 0.7 of that colour's
        // own alpha; from 80 it takes the warning tint unweakened. Multiplying by the base alpha
        // keeps the check right when the label colour is itself translucent.
        const QColor base = c.percent >= 80 ? c.tint.resolve(palette) : Theme::label(palette, Hierarchy::primary);
        EXPECT_NEAR(codex.fill.alphaF(), base.alphaF() * c.codexFillAlpha, 0.01);
        const MiniBarLook claude = miniBarLook(c.percent, claudeAccent(), 64, palette);
        EXPECT_NEAR(claude.fill.alphaF(), 1.0, 0.01);
        // With an accent the fill is opaque and keeps the accent below 80, then gives it up for
        // orange or red. rgb() leaves alpha out, so this compares hue alone; alpha is checked just
        // above.
        EXPECT_EQ(claude.fill.rgb(), c.percent >= 80 ? c.tint.resolve(palette).rgb() : claudeAccent().rgb());
        EXPECT_NEAR(claude.track.alphaF(), 0.18, 0.01);
    }
}

// Half a percent of 64 is 0.32, too thin to see, so any such sliver is raised to 3. Zero must stay
// 0, or an unused limit would look used. Beyond the minimum the width is proportional: 50 gives 32
// and 100 fills all 64.
TEST(MenuLook, MiniBarFill)
{
    const QPalette palette = lightPalette();
    EXPECT_DOUBLE_EQ(miniBarLook(0.5, std::nullopt, 64, palette).fillWidth, 3);
    EXPECT_DOUBLE_EQ(miniBarLook(0, std::nullopt, 64, palette).fillWidth, 0);
    EXPECT_DOUBLE_EQ(miniBarLook(50, std::nullopt, 64, palette).fillWidth, 32);
    EXPECT_DOUBLE_EQ(miniBarLook(100, claudeAccent(), 64, palette).fillWidth, 64);
}

// The number picks the run's id, so two calls with the same number stand for the same run.
DelegateDispatch withStatus(int n, DelegateDispatch::Status status, std::optional<QString> outcome = std::nullopt)
{
    DelegateDispatch dispatch = makeDispatch(n);
    dispatch.status = status;
    dispatch.outcome = std::move(outcome);
    return dispatch;
}

// A done run is split by its outcome: "blocked" asks for the user, while another text or no
// outcome at all reads as plain Done. Canceled and expired share a symbol and are the two that
// dim; a failed run keeps full strength.
TEST(MenuLook, StatusLook)
{
    using Status = DelegateDispatch::Status;
    const Tint secondary = Tint::label(Hierarchy::secondary);
    struct Case
    {
        DelegateDispatch dispatch;
        const char *symbol;
        Tint color;
        const char *label;
        bool dimmed;
    };
    const Case cases[] = {
        {withStatus(1, Status::queued), "clock", secondary, "Waiting for a free slot", false},
        {withStatus(2, Status::running), "play.fill", secondary, "Running", false},
        {withStatus(3, Status::done, QStringLiteral("blocked")), "hand.raised.fill", Tint::of(SystemColor::orange),
         "Needs you", false},
        {withStatus(4, Status::done, QStringLiteral("other")), "checkmark", Tint::of(SystemColor::green), "Done",
         false},
        {withStatus(5, Status::done), "checkmark", Tint::of(SystemColor::green), "Done", false},
        {withStatus(6, Status::failed), "xmark", Tint::of(SystemColor::red), "Failed", false},
        {withStatus(7, Status::canceled), "minus", secondary, "Stopped", true},
        {withStatus(8, Status::expired), "minus", secondary, "Expired", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const RecentStatusLook look = statusLook(c.dispatch);
        EXPECT_EQ(look.symbol, QString::fromUtf8(c.symbol));
        // The comparison above would pass if table and code agreed on a misspelt name; this makes
        // sure the symbol set really has it.
        EXPECT_TRUE(Symbols::isKnown(look.symbol));
        EXPECT_EQ(look.color, c.color);
        EXPECT_EQ(look.label, QString::fromUtf8(c.label));
        EXPECT_EQ(isDimmedRecent(c.dispatch), c.dimmed);
    }
}

// Ids count up from the given start, so finishedRuns(5) has the same ids as the first five of
// finishedRuns(6). The checks on the limit of five rely on that.
QList<DelegateDispatch> finishedRuns(int count, int from = 1)
{
    QList<DelegateDispatch> runs;
    for (int i = 0; i < count; ++i) {
        runs.append(withStatus(from + i, DelegateDispatch::Status::done));
    }
    return runs;
}

QList<QUuid> idsOf(const QList<DelegateDispatch> &runs)
{
    // The namespace is needed: without it this function would call itself.
    return test::idsOf(runs);
}

// recentRows takes the runs going here and the listed runs. It leaves out the ones still going,
// keeps the order of the rest and cuts them to five.
TEST(MenuLook, RecentRows)
{
    const QList<DelegateDispatch> eight = finishedRuns(8);
    EXPECT_EQ(idsOf(recentRows({}, eight)), idsOf(eight.mid(0, 5)));
    EXPECT_EQ(idsOf(recentRows({}, finishedRuns(5))), idsOf(finishedRuns(5)));
    EXPECT_EQ(idsOf(recentRows({}, finishedRuns(6))), idsOf(finishedRuns(5)));

    // Running here (even listed with an old status) or running elsewhere: not recent.
    QList<DelegateDispatch> recent = finishedRuns(3);
    // The list is now 1, 2, 3 and 20. Run 20 drops out by its status and run 2 by its id, since it
    // is passed in as running here although listed as done. That leaves 1 and 3.
    recent.append(withStatus(20, DelegateDispatch::Status::running));
    const DelegateDispatch here = makeDispatch(2);
    EXPECT_EQ(idsOf(recentRows({here}, recent)), QList<QUuid>({numberedId(5, 1), numberedId(5, 3)}));
    // Those left out make room: the sixth eligible fills the fifth place.
    QList<DelegateDispatch> crowded = finishedRuns(6);
    // The list starts with run 30, followed by 1 to 6. Running ones are removed before the cut, so
    // 1 to 5 remain; cutting to five first would leave only four rows.
    crowded.insert(0, withStatus(30, DelegateDispatch::Status::running));
    EXPECT_EQ(recentRows({}, crowded).size(), 5);
    EXPECT_EQ(recentRows({}, crowded).last().id, numberedId(5, 5));
    EXPECT_EQ(runningCountText(0, 5), QString());
    EXPECT_EQ(runningCountText(2, 5), QStringLiteral("2 of 5"));
}

// The title falls back in steps: the task's title, then the route's name, then the runner's name.
// The detail joins the route's name, or "Mac route" when it is unknown, with the model if there is
// one. A row opens only when its task is found.
TEST(MenuLook, RunTitleDetailAndOpener)
{
    TaskItem task;
    task.id = numberedId(7, 1);
    task.title = QStringLiteral("<img src=x> Fix the build");
    RunNaming naming;
    naming.routeName = [](const QUuid &id) -> std::optional<QString> {
        return id == numberedId(6, 1) ? std::optional<QString>(QStringLiteral("Laptop")) : std::nullopt;
    };
    naming.task = [task](const QUuid &id) -> std::optional<TaskItem> {
        return id == task.id ? std::optional<TaskItem>(task) : std::nullopt;
    };
    // The copy keeps the route lookup and empties only the task lookup. Calling an empty
    // std::function throws, so the naming code has to test it before use.
    RunNaming noStore = naming;
    noStore.task = nullptr;

    DelegateDispatch withTask = makeDispatch(1);
    withTask.taskId = task.id;
    withTask.model = QStringLiteral("opus");
    DelegateDispatch unknownTask = makeDispatch(2, AIRunner::codex);
    unknownTask.taskId = numberedId(7, 9);
    DelegateDispatch unknownRoute = makeDispatch(3, AIRunner::codex);
    unknownRoute.webhookId = numberedId(6, 9);
    unknownRoute.model = QStringLiteral("gpt-5");
    DelegateDispatch emptyModel = makeDispatch(4);
    // An empty model must count as none; otherwise the detail would end in a dangling separator.
    emptyModel.model = QString();

    struct Case
    {
        const char *name;
        DelegateDispatch dispatch;
        const RunNaming *naming;
        QString title;
        QString detail;
        bool opens;
    };
    const Case cases[] = {
        {"task known", withTask, &naming, task.title, QStringLiteral("Laptop · opus"), true},
        {"no Store yet", withTask, &noStore, QStringLiteral("Laptop"), QStringLiteral("Laptop · opus"), false},
        {"task unknown", unknownTask, &naming, QStringLiteral("Laptop"), QStringLiteral("Laptop"), false},
        {"route unknown", unknownRoute, &naming, QStringLiteral("Codex"), QStringLiteral("Mac route · gpt-5"), false},
        {"empty model", emptyModel, &naming, QStringLiteral("Laptop"), QStringLiteral("Laptop"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTitle(c.dispatch, *c.naming), c.title);
        EXPECT_EQ(runDetail(c.dispatch, *c.naming), c.detail);
        EXPECT_EQ(runTask(c.dispatch, *c.naming).has_value(), c.opens);
    }
}

// The machine's name appears only while listening or running. One run is worded without a number,
// and more are counted.
TEST(MenuLook, HeaderByMood)
{
    const Tint green = Tint::of(SystemColor::green);
    struct Case
    {
        ListenerMood mood;
        const char *title;
        const char *subtitle;
        Tint dot;
        const char *pill;
    };
    const Case cases[] = {
        {ListenerMood::signedOut(), "Signed out", "Sign in to take delegated runs",
         Tint::label(Hierarchy::secondary, 0.5), "Off"},
        {ListenerMood::offline(), "Reconnecting", "Checking for runs every 20 s", Tint::of(SystemColor::orange),
         "Polling"},
        {ListenerMood::listening(), "Listening", "On studio", green, "Live"},
        {ListenerMood::running(1), "Running a task", "On studio", green, "Live"},
        {ListenerMood::running(3), "Running 3 tasks", "On studio", green, "Live"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const ListenerHeaderLook look = listenerHeaderLook(c.mood, QStringLiteral("studio"));
        EXPECT_EQ(look.title, QString::fromUtf8(c.title));
        EXPECT_EQ(look.subtitle, QString::fromUtf8(c.subtitle));
        EXPECT_EQ(look.dot, c.dot);
        EXPECT_EQ(look.pillWord, QString::fromUtf8(c.pill));
    }
    // A machine name of nothing but spaces counts as missing, so the subtitle falls back to a
    // general wording.
    EXPECT_EQ(listenerHeaderLook(ListenerMood::listening(), QStringLiteral(" ")).subtitle,
              QStringLiteral("On this Mac"));
}

TEST(MenuLook, WindowPlacement)
{
    const QRect screen(0, 0, 1920, 1080);
    // For the top icon, centring 340 on x 1891 would start at 1721, so it is pulled back to 1920 -
    // 340 = 1580; y is the icon's 24 plus a gap of 4. The bottom icon's centre, 411, less 170
    // gives 241, and 1056 - 4 - 400 gives 652. Centring on the pointer at x 10 would go negative,
    // so x becomes 0.
    const QSize size(340, 400);
    // A tray at the top right: below the icon, kept inside the screen.
    EXPECT_EQ(listenerMenuPosition(QRect(1880, 0, 24, 24), std::nullopt, screen, size), QPoint(1580, 28));
    // At the bottom: above it.
    EXPECT_EQ(listenerMenuPosition(QRect(400, 1056, 24, 24), std::nullopt, screen, size), QPoint(241, 652));
    // The host does not say: beside the pointer; without one, the top right corner.
    EXPECT_EQ(listenerMenuPosition(QRect(), QPoint(10, 5), screen, size), QPoint(0, 10));
    EXPECT_EQ(listenerMenuPosition(QRect(), std::nullopt, screen, size), QPoint(1580, 0));
    // An icon on another screen counts as unknown.
    EXPECT_EQ(listenerMenuPosition(QRect(3000, 0, 24, 24), std::nullopt, screen, size), QPoint(1580, 0));
}

} // namespace
} // namespace tandro

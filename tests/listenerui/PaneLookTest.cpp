// The listener pane's decisions as tables: the status line, each CLI's health rows, the summary footers and
// placeholders, run captions and marks, and the value a chosen default folder is stored as.
#include "listenerui/ListenerPaneLook.h"

#include "listener/ListenerTestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::makeDispatch;
using test::utc;

// Checks the functions that turn the listener's state into the pane's words, without building a
// widget. Most tests hold a table of cases, each with a name, its inputs and the expected result,
// and one loop runs the function over it under a trace that names the failing case. Health rows
// are first flattened to strings by rowTexts, so a whole list compares in one expectation. The
// expected texts are exact, so a change of wording, separator or glyph must be made here as well.
TEST(PaneLook, StatusLine)
{
    const QDateTime now = utc("2026-03-01T10:00:00Z");
    // 120 seconds before a fixed now, which the last row reads as "2 minutes ago". Passing now in
    // keeps the result free of the real clock.
    const std::optional<QDateTime> beat = now.addSecs(-120);
    struct Case
    {
        const char *name;
        bool enabled;
        bool signedIn;
        qsizetype running;
        std::optional<QDateTime> heartbeat;
        const char *line;
    };
    // The rows also fix which state wins: off beats running tasks, a missing user beats running
    // tasks, and running tasks beat a missing heartbeat. The heartbeat decides the text only when
    // nothing runs.
    const Case cases[] = {
        {"off, even with runs finishing", false, true, 2, beat, "Off"},
        {"on without a user, even with runs", true, false, 1, beat, "On · sign in to listen"},
        {"one run", true, true, 1, beat, "On · running a task"},
        {"two runs", true, true, 2, std::nullopt, "On · running 2 tasks"},
        {"no heartbeat yet", true, true, 0, std::nullopt, "On · connecting…"},
        {"listening", true, true, 0, beat, "On · listening · seen by Tandro 2 minutes ago"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected lines hold characters outside ASCII, such as the middle dot and the
        // ellipsis, so they are decoded as UTF-8.
        EXPECT_EQ(listenerStatusLine(c.enabled, c.signedIn, c.running, c.heartbeat, now), QString::fromUtf8(c.line));
    }
    EXPECT_EQ(quitLine(true),
              QStringLiteral("On by default. Quitting stops the Claude Code and Codex runs in progress."));
    EXPECT_EQ(
        quitLine(false),
        QStringLiteral("Tandro waits for the runs in progress to finish before quitting. New tasks stay queued."));
}

// Writes each row as "label=text [symbol]" and drops the brackets when there is no symbol. A row
// without a label, such as a problem, therefore starts with "=". The tint is left out and needs an
// expectation of its own.
QStringList rowTexts(const QList<HealthRow> &rows)
{
    QStringList texts;
    for (const HealthRow &row : rows) {
        texts.append(row.label + QStringLiteral("=") + row.text +
                     (row.symbol ? QStringLiteral(" [") + *row.symbol + u']' : QString()));
    }
    return texts;
}

TEST(PaneLook, HealthRows)
{
    // The full case; the other three are copies of it, each changing only the fields its row is
    // about.
    CLIHealth ready;
    ready.installed = true;
    ready.version = QStringLiteral("2.1.3");
    ready.auth = CLIHealth::Auth::signedIn;
    ready.authDetail = QStringLiteral("Max plan");
    ready.discovery = CLIHealth::Discovery::native;
    ready.models = {CLIModel{QStringLiteral("opus"), {}, {}, {}, {}, true},
                    CLIModel{QStringLiteral("sonnet"), {}, {}, {}, {}, false}};
    // Without a version or sign-in detail the rows fall back to a plain "Yes", and an empty model
    // list still keeps its row.
    CLIHealth bare = ready;
    bare.version.reset();
    bare.authDetail.reset();
    bare.models.clear();
    // Still carries the two models of the full case, so its expected row shows that unavailable
    // discovery outranks a filled list.
    CLIHealth signedOut = ready;
    signedOut.auth = CLIHealth::Auth::signedOut;
    signedOut.discovery = CLIHealth::Discovery::unavailable;
    CLIHealth unknown = ready;
    unknown.auth = CLIHealth::Auth::unknown;
    // A problem adds a last row after the usual ones instead of replacing them.
    unknown.problem = QStringLiteral("The CLI did not answer in time.");
    struct Case
    {
        const char *name;
        std::optional<CLIHealth> health;
        bool checking;
        QStringList rows;
    };
    const Case cases[] = {
        {"never checked", std::nullopt, false, {"Status=Not checked yet"}},
        {"first check under way", std::nullopt, true, {"Status=Checking…"}},
        {"not installed, with its problem",
         notFoundHealth(),
         false,
         {"Installed=Not found [xmark.circle.fill]", "=Not found on this Mac."}},
        {"ready",
         ready,
         false,
         {"Installed=Yes · 2.1.3 [checkmark.circle.fill]", "Signed in=Max plan [checkmark.circle.fill]",
          "Models=opus, sonnet"}},
        {"no version, no detail, no models",
         bare,
         false,
         {"Installed=Yes [checkmark.circle.fill]", "Signed in=Yes [checkmark.circle.fill]", "Models="}},
        {"signed out, no discovery",
         signedOut,
         false,
         {"Installed=Yes · 2.1.3 [checkmark.circle.fill]", "Signed in=No [xmark.circle.fill]",
          "Models=Discovery unavailable — typed model ids still work"}},
        {"unknown with a problem",
         unknown,
         false,
         {"Installed=Yes · 2.1.3 [checkmark.circle.fill]", "Signed in=Couldn't tell [questionmark.circle]",
          "Models=opus, sonnet", "=The CLI did not answer in time."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowTexts(cliStatusRows(c.health, c.checking)), c.rows);
    }
    // Index 2 is the Models row, after Installed and Signed in. Its colour is checked here because
    // rowTexts doesn't carry it.
    EXPECT_EQ(cliStatusRows(signedOut, false).at(2).tint, Tint::of(SystemColor::orange));
}

TEST(PaneLook, SummaryFootersAndPlaceholders)
{
    EXPECT_EQ(summaryFooter(AIRunner::claude, QStringLiteral("haiku")),
              QStringLiteral("“Get summary” on a running task reads its transcript so far and has this model summarise "
                             "it — through Claude Code, in a session of its own with no tools. Blank uses haiku."));
    // With no default model to name, the last sentence speaks of the CLI's own default.
    EXPECT_EQ(summaryFooter(AIRunner::codex, std::nullopt),
              QStringLiteral("“Get summary” on a running task reads its transcript so far and has this model summarise "
                             "it — through Codex, in a session of its own with no tools. Blank uses Codex's default."));
    EXPECT_EQ(summaryPlaceholder(QStringLiteral("haiku")), QStringLiteral("haiku"));
    EXPECT_EQ(summaryPlaceholder(std::nullopt), QStringLiteral("CLI default"));
}

TEST(PaneLook, DefaultFolderValue)
{
    struct Case
    {
        const char *name;
        const char *chosen;
        std::optional<QString> stored;
    };
    // The sibling row rules out a bare prefix test, which would turn "/home/user2" into "~2". The
    // roundabout row needs ".." resolved before the home folder is replaced. An empty choice gives
    // no value at all, which differs from storing an empty one.
    const Case cases[] = {
        {"home", "/home/user", QStringLiteral("~")},
        {"home with a slash", "/home/user/", QStringLiteral("~")},
        {"inside", "/home/user/code/app", QStringLiteral("~/code/app")},
        {"sibling sharing the name", "/home/user2", QStringLiteral("/home/user2")},
        {"elsewhere", "/mnt/data/work", QStringLiteral("/mnt/data/work")},
        {"inside, said roundabout", "/home/user/code/../notes", QStringLiteral("~/notes")},
        {"cancelled", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(defaultFolderValue(QString::fromUtf8(c.chosen), QStringLiteral("/home/user")), c.stored);
    }
}

TEST(PaneLook, RunTitlesCaptionsAndMarks)
{
    // One run is changed step by step, so each expectation depends on the assignments above it.
    DelegateDispatch run = makeDispatch(1, AIRunner::codex);
    run.model = QStringLiteral("gpt-5");
    run.effort = QStringLiteral("high");
    // A given name wins as the title; without one the runner's name stands in.
    EXPECT_EQ(paneRunTitle(run, QStringLiteral("Laptop")), QStringLiteral("Laptop"));
    EXPECT_EQ(paneRunTitle(run, std::nullopt), QStringLiteral("Codex"));
    EXPECT_EQ(runningCaption(run), QStringLiteral("Codex · gpt-5 · high"));
    run.effort.reset();
    run.status = DelegateDispatch::Status::failed;
    EXPECT_EQ(recentCaption(run), QStringLiteral("Codex · gpt-5 · failed"));
    // A failed run without an error text gets no error line.
    EXPECT_EQ(recentErrorLine(run), std::nullopt);
    run.error = QStringLiteral("Codex isn't installed on this Mac.");
    EXPECT_EQ(recentErrorLine(run), run.error);
    // The error text is still set here, so it is the status that hides the line.
    run.status = DelegateDispatch::Status::canceled;
    EXPECT_EQ(recentErrorLine(run), std::nullopt);

    using Status = DelegateDispatch::Status;
    EXPECT_EQ(recentStatusGlyph(Status::queued), QStringLiteral("◌"));
    EXPECT_EQ(recentStatusGlyph(Status::running), QStringLiteral("◐"));
    EXPECT_EQ(recentStatusGlyph(Status::done), QStringLiteral("✓"));
    EXPECT_EQ(recentStatusGlyph(Status::failed), QStringLiteral("✕"));
    EXPECT_EQ(recentStatusGlyph(Status::canceled), QStringLiteral("–"));
    EXPECT_EQ(recentStatusGlyph(Status::expired), QStringLiteral("–"));
}

} // namespace
} // namespace tandro

// A dispatch's agent run: its refusals, command lines, environment and stdin, and runs against the fake CLIs.
#include "cli/DispatchInvocation.h"

#include "cli/CLITestSupport.h"
#include "cli/ListenerError.h"
#include "cli/RunOutcome.h"
#include "model/delegation/CLIHealth.h"
#include "model/delegation/DelegateDispatch.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::cliFixture;

// The search path handed to each invocation built through forDispatch here, including those that
// start a fake CLI.
constexpr QLatin1StringView SearchPath("/usr/local/bin:/usr/bin:/bin");

// A dispatch with no model, effort or parameters, so each test adds just what it is about. The ids
// are written in capitals on purpose: QUuid prints lower case, and the environment tests expect
// that form.
DelegateDispatch makeDispatch(AIRunner runner)
{
    DelegateDispatch dispatch;
    dispatch.id = QUuid(QStringLiteral("{6B1F3C2A-9D4E-4F10-8A2B-3C4D5E6F7A8B}"));
    dispatch.userId = QUuid(QStringLiteral("{00000000-0000-4000-8000-000000000001}"));
    dispatch.webhookId = QUuid(QStringLiteral("{AA0B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D}"));
    dispatch.taskId = QUuid(QStringLiteral("{C0FFEE00-1234-4ABC-9DEF-0123456789AB}"));
    dispatch.source = QStringLiteral("app");
    dispatch.runner = runner;
    dispatch.prompt = QStringLiteral("Fix the login bug.");
    return dispatch;
}

// An entry of the health report. The default model is the one an effort is checked against when
// the dispatch names no model.
CLIModel model(const QString &id, const QString &name, QList<QString> efforts, bool isDefault = false)
{
    CLIModel value;
    value.id = id;
    value.name = name;
    value.efforts = std::move(efforts);
    value.isDefault = isDefault;
    return value;
}

// A home folder with a project, a plain file, links out of it and a sibling whose name extends its own.
class FolderFixture
{
public:
    // Builds the tree on disk, because the folder checks follow real links and look for real
    // folders.
    FolderFixture()
    {
        // The temporary folder may itself sit behind a link, as on macOS. Expected folders are
        // compared with resolved paths, so the base has to be resolved first.
        const QString base = QFileInfo(m_root.path()).canonicalFilePath();
        home = base + QStringLiteral("/ann");
        outside = base + QStringLiteral("/outside");
        // Making the nested path also creates home itself and the project folder.
        QDir().mkpath(home + QStringLiteral("/project/src"));
        QDir().mkpath(outside);
        // "ann2" starts with "ann", so a plain prefix comparison of the paths would wrongly take
        // it for a folder inside home.
        QDir().mkpath(base + QStringLiteral("/ann2/work"));
        QFile file(home + QStringLiteral("/notes.txt"));
        // Opening for writing is enough to create the empty file; it closes when the constructor
        // ends.
        file.open(QIODevice::WriteOnly);
        // QFile::link takes the target first and the link's own path second.
        QFile::link(outside, home + QStringLiteral("/link-out"));
        QFile::link(home + QStringLiteral("/project"), home + QStringLiteral("/link-in"));
        // The target is never created, so this link lies inside home but points to a missing place
        // outside it.
        QFile::link(outside + QStringLiteral("/gone"), home + QStringLiteral("/dangling-out"));
    }

    QString home;
    QString outside;

private:
    // Removes the whole tree when the fixture goes, so the fixture must outlive any run or check
    // that uses its paths.
    QTemporaryDir m_root;
};

// Home is passed both as the folder used without a cwd and as the boundary a cwd must stay within.
// The optional arguments stand in a different order here than in forDispatch. No last-message file
// is given, so Codex arguments built this way lack that option.
CLIInvocation build(const DelegateDispatch &dispatch, const FolderFixture &folders,
                    const std::optional<CLIHealth> &health = std::nullopt,
                    const std::optional<QString> &sessionId = std::nullopt,
                    const std::optional<QStringList> &messages = std::nullopt,
                    const std::optional<QString> &executable = QStringLiteral("/usr/local/bin/claude"))
{
    return CLIInvocation::forDispatch(dispatch, executable, health, folders.home, folders.home, SearchPath,
                                      std::nullopt, messages, sessionId);
}

// Each row must make forDispatch throw before anything runs. Some rows are wrong in two ways and
// so fix the order of the checks: a missing CLI is reported before a bad model, and a bad model
// before a bad effort.
TEST(DispatchInvocation, Refusals)
{
    const FolderFixture folders;
    CLIHealth health;
    // Sonnet is the default and lacks "max", while Opus takes nothing but "max". That lets one row
    // fail on the named model and another on the default one.
    health.models = {model(QStringLiteral("claude-sonnet-4-5"), QStringLiteral("Sonnet 4.5"),
                           {QStringLiteral("low"), QStringLiteral("high")}, true),
                     model(QStringLiteral("claude-opus-4-1"), QStringLiteral("Opus 4.1"), {QStringLiteral("max")}),
                     model(QStringLiteral("claude-haiku"), QStringLiteral("Haiku"), {})};
    // Optional fields left empty are not set on the dispatch at all. An empty sentence means that
    // only the error itself is compared, which spares rows that repeat an error whose wording
    // another row already checks.
    struct Case
    {
        const char *name;
        AIRunner runner = AIRunner::claude;
        std::optional<QString> model;
        std::optional<QString> effort;
        std::optional<QString> cwd;
        std::optional<QString> session;
        bool hasExecutable = true;
        std::optional<CLIHealth> health;
        ListenerError error = ListenerError::invalidSession();
        QString sentence;
    };
    // One letter and 79 digits make 80 characters; the row that uses it adds one more to reach 81.
    const QString model80 = QStringLiteral("m") + QString(79, u'1');
    // Blanks and tabs around a model or folder are trimmed, and the error holds the trimmed text,
    // but a line feed is kept and refused, and a session id isn't trimmed at all. Folder errors
    // name the path as it was asked for, not as resolved. Being outside home wins over being
    // missing: "~/link-out/new" doesn't exist, yet it is reported as outside. The effort "High"
    // fails on its form, although the model's list lacks it too.
    const Case cases[] = {
        {"no Claude Code",
         AIRunner::claude,
         QStringLiteral("bad model"),
         {},
         {},
         {},
         false,
         {},
         ListenerError::cliMissing(AIRunner::claude),
         QStringLiteral("Claude Code isn't installed on this Mac, or Tandro can't find it. Set its path in Settings "
                        "\u2192 Delegate Listener.")},
        {"no Codex",
         AIRunner::codex,
         {},
         {},
         {},
         {},
         false,
         {},
         ListenerError::cliMissing(AIRunner::codex),
         QStringLiteral("Codex isn't installed on this Mac, or Tandro can't find it. Set its path in Settings "
                        "\u2192 Delegate Listener.")},
        {"model of 81 characters",
         AIRunner::claude,
         model80 + u'1',
         QStringLiteral("Bad"),
         {},
         {},
         true,
         {},
         ListenerError::invalidModel(model80 + u'1'),
         QStringLiteral("\u201C") + model80 + QStringLiteral("1\u201D isn't a model id the CLI could take.")},
        {"model with a blank, trimmed",
         AIRunner::claude,
         QStringLiteral("\t bad model "),
         {},
         {},
         {},
         true,
         {},
         ListenerError::invalidModel(QStringLiteral("bad model")),
         QStringLiteral("\u201Cbad model\u201D isn't a model id the CLI could take.")},
        {"model with a trailing line feed",
         AIRunner::codex,
         QStringLiteral("gpt-5\n"),
         {},
         {},
         {},
         true,
         {},
         ListenerError::invalidModel(QStringLiteral("gpt-5\n")),
         {}},
        {"model starting with a hyphen",
         AIRunner::codex,
         QStringLiteral("--yolo"),
         {},
         {},
         {},
         true,
         {},
         ListenerError::invalidModel(QStringLiteral("--yolo")),
         {}},
        {"effort with a capital",
         AIRunner::claude,
         {},
         QStringLiteral("High"),
         {},
         {},
         true,
         health,
         ListenerError::invalidEffort(QStringLiteral("High")),
         QStringLiteral("\u201CHigh\u201D isn't an effort level.")},
        {"effort the model doesn't list",
         AIRunner::claude,
         QStringLiteral("claude-opus-4-1"),
         QStringLiteral("high"),
         {},
         {},
         true,
         health,
         ListenerError::unsupportedEffort(QStringLiteral("high"), QStringLiteral("Opus 4.1")),
         QStringLiteral("Opus 4.1 doesn't take the \u201Chigh\u201D effort on this Mac.")},
        {"blank model: the default model decides",
         AIRunner::claude,
         QStringLiteral("   "),
         QStringLiteral("max"),
         {},
         {},
         true,
         health,
         ListenerError::unsupportedEffort(QStringLiteral("max"), QStringLiteral("Sonnet 4.5")),
         {}},
        {"session starting with a hyphen",
         AIRunner::codex,
         {},
         {},
         {},
         QStringLiteral("-abc"),
         true,
         {},
         ListenerError::invalidSession(),
         QStringLiteral("The earlier session's id isn't one the CLI could take.")},
        {"session with a slash",
         AIRunner::claude,
         {},
         {},
         {},
         QStringLiteral("a/b"),
         true,
         {},
         ListenerError::invalidSession(),
         {}},
        {"session is not trimmed",
         AIRunner::claude,
         {},
         {},
         {},
         QStringLiteral(" abc"),
         true,
         {},
         ListenerError::invalidSession(),
         {}},
        {"folder outside home",
         AIRunner::claude,
         {},
         {},
         QStringLiteral(" /etc "),
         {},
         true,
         {},
         ListenerError::folderOutsideHome(QStringLiteral("/etc")),
         QStringLiteral("/etc is outside your home folder. Pick a folder inside it.")},
        {"link out of home",
         AIRunner::claude,
         {},
         {},
         QStringLiteral("~/link-out"),
         {},
         true,
         {},
         ListenerError::folderOutsideHome(QStringLiteral("~/link-out")),
         {}},
        {"missing folder behind a link out of home",
         AIRunner::claude,
         {},
         {},
         QStringLiteral("~/link-out/new"),
         {},
         true,
         {},
         ListenerError::folderOutsideHome(QStringLiteral("~/link-out/new")),
         {}},
        {"dangling link out of home",
         AIRunner::claude,
         {},
         {},
         QStringLiteral("~/dangling-out"),
         {},
         true,
         {},
         ListenerError::folderOutsideHome(QStringLiteral("~/dangling-out")),
         {}},
        {"climbing out with dots",
         AIRunner::claude,
         {},
         {},
         QStringLiteral("~/project/../../outside"),
         {},
         true,
         {},
         ListenerError::folderOutsideHome(QStringLiteral("~/project/../../outside")),
         {}},
        {"sibling whose name extends home's",
         AIRunner::claude,
         {},
         {},
         folders.home + QStringLiteral("2/work"),
         {},
         true,
         {},
         ListenerError::folderOutsideHome(folders.home + QStringLiteral("2/work")),
         {}},
        {"missing folder",
         AIRunner::claude,
         {},
         {},
         QStringLiteral("~/missing"),
         {},
         true,
         {},
         ListenerError::folderMissing(QStringLiteral("~/missing")),
         QStringLiteral("The folder ~/missing doesn't exist on this Mac.")},
        {"a plain file",
         AIRunner::codex,
         {},
         {},
         QStringLiteral("~/notes.txt"),
         {},
         true,
         {},
         ListenerError::folderMissing(QStringLiteral("~/notes.txt")),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegateDispatch dispatch = makeDispatch(c.runner);
        dispatch.model = c.model;
        dispatch.effort = c.effort;
        // A row without a folder leaves the parameter out, which is not the same as sending an
        // empty one.
        if (c.cwd) {
            dispatch.params.insert(QStringLiteral("cwd"), *c.cwd);
        }
        // Nothing is started here, so any path will do; only its absence matters, and that is the
        // cliMissing case.
        const std::optional<QString> executable =
            c.hasExecutable ? std::optional<QString>(QStringLiteral("/usr/bin/cli")) : std::nullopt;
        try {
            build(dispatch, folders, c.health, c.session, std::nullopt, executable);
            // Reached only when build() returns instead of throwing, so a dispatch that slips
            // through fails its row.
            ADD_FAILURE() << "the invocation was built";
        } catch (const ListenerError &error) {
            // The message is printed on a mismatch to show which refusal came instead of the
            // expected one.
            EXPECT_TRUE(error == c.error) << error.message().toStdString();
            if (!c.sentence.isEmpty()) {
                EXPECT_EQ(error.message(), c.sentence);
            }
        }
    }
}

// Folders that pass come out absolute and with links and dots resolved, both as the working
// directory and in the Codex arguments.
TEST(DispatchInvocation, AcceptedFolders)
{
    const FolderFixture folders;
    struct Case
    {
        const char *name;
        std::optional<QString> cwd;
        QString folder;
    };
    // A missing or blank cwd falls back to the given folder. For the last row, "~/link-in/src"
    // goes through the link to the project and must come out as project/src, so the CLI is given
    // the real location and not the link.
    const Case cases[] = {
        {"no cwd: the given folder, unchecked", std::nullopt, folders.home},
        {"blank cwd", QStringLiteral(" \t "), folders.home},
        {"home itself", QStringLiteral("~"), folders.home},
        {"under home, trimmed", QStringLiteral("\t~/project "), folders.home + QStringLiteral("/project")},
        {"absolute under home", folders.home + QStringLiteral("/project/src/"),
         folders.home + QStringLiteral("/project/src")},
        {"dots resolved", QStringLiteral("~/project/src/.."), folders.home + QStringLiteral("/project")},
        {"link inside home", QStringLiteral("~/link-in/src"), folders.home + QStringLiteral("/project/src")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Codex is used because its fresh command line names the folder; Claude's arguments don't,
        // as the argument table below shows.
        DelegateDispatch dispatch = makeDispatch(AIRunner::codex);
        if (c.cwd) {
            dispatch.params.insert(QStringLiteral("cwd"), *c.cwd);
        }
        const CLIInvocation invocation = build(dispatch, folders);
        EXPECT_EQ(invocation.workingDirectory, c.folder);
        // Five arguments come first, from "exec" at 0 to "never" at 4, so "--cd" is at 5 and its
        // folder at 6.
        EXPECT_EQ(invocation.arguments.mid(5, 2), QStringList({QStringLiteral("--cd"), c.folder}));
    }
}

// Checks whole command lines, order included, since the Codex session id and the closing "-" are
// told apart by position.
TEST(DispatchInvocation, ArgumentsPerRunnerResumeAndAccess)
{
    // Neither this folder nor the file below needs to exist: dispatchArguments only puts the
    // strings into the list.
    const QString folder = QStringLiteral("/home/ann/project");
    const QString last = QStringLiteral("/home/ann/Logs/d.last-message.txt");
    // Common to all Claude runs, fresh or resumed. Streamed JSON in both directions is what allows
    // follow-up messages during a run, and the replay option makes the CLI echo each message it
    // takes.
    const QStringList claudeHead{QStringLiteral("-p"),
                                 QStringLiteral("--input-format"),
                                 QStringLiteral("stream-json"),
                                 QStringLiteral("--output-format"),
                                 QStringLiteral("stream-json"),
                                 QStringLiteral("--verbose"),
                                 QStringLiteral("--replay-user-messages")};
    // The folder is part of this head, so in a fresh run the access options start at index 7.
    // Other tests here rely on that position.
    const QStringList codexFreshHead{QStringLiteral("exec"),
                                     QStringLiteral("--json"),
                                     QStringLiteral("--skip-git-repo-check"),
                                     QStringLiteral("--color"),
                                     QStringLiteral("never"),
                                     QStringLiteral("--cd"),
                                     folder};
    // A resumed run has neither the color option nor a folder, and its access goes through a "-c"
    // setting instead of "--sandbox".
    const QStringList codexResumeHead{QStringLiteral("exec"), QStringLiteral("resume"), QStringLiteral("--json"),
                                      QStringLiteral("--skip-git-repo-check")};
    struct Case
    {
        const char *name;
        AIRunner runner;
        AIAccess access;
        std::optional<QString> model;
        std::optional<QString> effort;
        std::optional<QString> session;
        QStringList arguments;
    };
    // Claude's order is access, model, effort, then the session to resume. Codex's is access,
    // model, effort, last-message file, session id and finally "-", which makes it read the prompt
    // from stdin. Codex takes the effort as a configuration value, so the quotes around it are
    // part of the argument. Read-only access brings extra options on both CLIs, and they must
    // still be there when a session is resumed, or the resumed run would get wider access than the
    // fresh one.
    const Case cases[] = {
        {"claude read only",
         AIRunner::claude,
         AIAccess::readOnly,
         {},
         {},
         {},
         claudeHead + QStringList{"--restricted", "--tools", "Read,Glob,Grep", "--strict-mcp-config",
                                  "--permission-mode", "dontAsk"}},
        {"claude workspace write with model and effort",
         AIRunner::claude,
         AIAccess::workspaceWrite,
         QStringLiteral("opus"),
         QStringLiteral("high"),
         {},
         claudeHead + QStringList{"--permission-mode", "acceptEdits", "--model", "opus", "--effort", "high"}},
        {"claude full access",
         AIRunner::claude,
         AIAccess::fullAccess,
         {},
         {},
         {},
         claudeHead + QStringList{"--dangerously-skip-permissions"}},
        {"claude workspace write resumed with effort",
         AIRunner::claude,
         AIAccess::workspaceWrite,
         {},
         QStringLiteral("low"),
         QStringLiteral("s-1"),
         claudeHead + QStringList{"--permission-mode", "acceptEdits", "--effort", "low", "--resume", "s-1"}},
        {"claude full access resumed",
         AIRunner::claude,
         AIAccess::fullAccess,
         {},
         {},
         QStringLiteral("s-1"),
         claudeHead + QStringList{"--dangerously-skip-permissions", "--resume", "s-1"}},
        {"claude read only resumed",
         AIRunner::claude,
         AIAccess::readOnly,
         QStringLiteral("haiku"),
         {},
         QStringLiteral("s-1"),
         claudeHead + QStringList{"--restricted", "--tools", "Read,Glob,Grep", "--strict-mcp-config",
                                  "--permission-mode", "dontAsk", "--model", "haiku", "--resume", "s-1"}},
        {"codex fresh read only",
         AIRunner::codex,
         AIAccess::readOnly,
         {},
         {},
         {},
         codexFreshHead +
             QStringList{"--sandbox", "read-only", "--ignore-user-config", "--output-last-message", last, "-"}},
        {"codex fresh workspace write with model and effort",
         AIRunner::codex,
         AIAccess::workspaceWrite,
         QStringLiteral("gpt-5-codex"),
         QStringLiteral("high"),
         {},
         codexFreshHead + QStringList{"--sandbox", "workspace-write", "--model", "gpt-5-codex", "-c",
                                      "model_reasoning_effort=\"high\"", "--output-last-message", last, "-"}},
        {"codex fresh full access",
         AIRunner::codex,
         AIAccess::fullAccess,
         {},
         {},
         {},
         codexFreshHead + QStringList{"--sandbox", "danger-full-access", "--output-last-message", last, "-"}},
        {"codex resumed read only",
         AIRunner::codex,
         AIAccess::readOnly,
         {},
         {},
         QStringLiteral("0199a213-81c0"),
         codexResumeHead + QStringList{"-c", "sandbox_mode=\"read-only\"", "--ignore-user-config",
                                       "--output-last-message", last, "0199a213-81c0", "-"}},
        {"codex resumed workspace write with effort",
         AIRunner::codex,
         AIAccess::workspaceWrite,
         {},
         QStringLiteral("low"),
         QStringLiteral("t1"),
         codexResumeHead + QStringList{"-c", "sandbox_mode=\"workspace-write\"", "-c", "model_reasoning_effort=\"low\"",
                                       "--output-last-message", last, "t1", "-"}},
        {"codex resumed full access",
         AIRunner::codex,
         AIAccess::fullAccess,
         QStringLiteral("o3"),
         {},
         QStringLiteral("t1"),
         codexResumeHead + QStringList{"-c", "sandbox_mode=\"danger-full-access\"", "--model", "o3",
                                       "--output-last-message", last, "t1", "-"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dispatchArguments(c.runner, c.model, c.effort, c.access, folder, last, c.session), c.arguments);
    }
    // No last-message path is given here, so the session id and "-" directly follow the access
    // options.
    const QStringList readOnlyOverride =
        dispatchArguments(AIRunner::codex, {}, {}, AIAccess::readOnly, folder, {}, QStringLiteral("t1"));
    // Index 5 is the value after "-c". sandbox_mode= has 13 characters and "read-only" with its
    // two quotes has 11, which makes 24, so the quotes are in the argument without any
    // backslashes.
    EXPECT_EQ(readOnlyOverride.at(5).size(), 24);
    EXPECT_EQ(readOnlyOverride.constLast(), QStringLiteral("-"));
    // Without a path the option itself must go too, or Codex would take the next argument, "-", as
    // the file name.
    EXPECT_FALSE(dispatchArguments(AIRunner::codex, {}, {}, AIAccess::readOnly, folder, {}, {})
                     .contains(QStringLiteral("--output-last-message")));
}

// Only the exact words read_only and full_access change the access. Another case, a hyphen, an
// empty value or no parameter at all gives workspace write, so a misspelled word never widens a
// run to full access.
TEST(DispatchInvocation, AccessComesFromTheExactParameterWord)
{
    const FolderFixture folders;
    struct Case
    {
        // No value means the parameter is left out, while an empty string is sent as it is; the
        // two are separate rows.
        std::optional<QString> access;
        QStringList flags;
    };
    const Case cases[] = {
        {QStringLiteral("read_only"), {"--sandbox", "read-only", "--ignore-user-config"}},
        {QStringLiteral("full_access"), {"--sandbox", "danger-full-access"}},
        {QStringLiteral("FULL_ACCESS"), {"--sandbox", "workspace-write"}},
        {QStringLiteral("full-access"), {"--sandbox", "workspace-write"}},
        {QString(), {"--sandbox", "workspace-write"}},
        {std::nullopt, {"--sandbox", "workspace-write"}},
    };
    for (const Case &c : cases) {
        // The placeholder keeps the row without the parameter apart from the one with an empty
        // value in a failure report.
        SCOPED_TRACE(c.access.value_or(QStringLiteral("<none>")).toStdString());
        DelegateDispatch dispatch = makeDispatch(AIRunner::codex);
        if (c.access) {
            dispatch.params.insert(QStringLiteral("access"), *c.access);
        }
        const CLIInvocation invocation = build(dispatch, folders);
        // The access options follow the folder, at index 7. Only as many arguments as the row
        // lists are compared, so this doesn't check what comes after them.
        EXPECT_EQ(invocation.arguments.mid(7, c.flags.size()), c.flags);
        EXPECT_EQ(invocation.arguments.constLast(), QStringLiteral("-"));
    }
}

// Follows a dispatch into the child's variables: the ids, the parameters with acceptable names and
// the search path are laid over a base environment.
TEST(DispatchInvocation, RunEnvironment)
{
    DelegateDispatch dispatch = makeDispatch(AIRunner::claude);
    // Only the first four names are acceptable: a lower-case letter first, then lower-case
    // letters, digits or underscores, 40 characters at most. "a" with 39 more makes 40 and passes;
    // with 40 more it makes 41 and is dropped. A capital, a leading digit, a hyphen, a line feed,
    // an equals sign or an empty name also drops the parameter, without failing the run.
    dispatch.params = {
        {QStringLiteral("cwd"), QStringLiteral("~/project")},
        {QStringLiteral("access"), QStringLiteral("read_only")},
        {QStringLiteral("api_env2"), QStringLiteral("staging")},
        {QStringLiteral("a") + QString(39, u'b'), QStringLiteral("forty")},
        {QStringLiteral("a") + QString(40, u'b'), QStringLiteral("forty-one")},
        {QStringLiteral("Region"), QStringLiteral("eu")},
        {QStringLiteral("9lives"), QStringLiteral("x")},
        {QStringLiteral("with-dash"), QStringLiteral("x")},
        {QStringLiteral("path\n"), QStringLiteral("x")},
        {QStringLiteral("ld=preload"), QStringLiteral("x")},
        {QString(), QStringLiteral("x")},
    };
    // One variable for each way the base can be treated: PATH is replaced, HOME passes through,
    // RUST_BACKTRACE is removed, and the task id is overwritten only if the dispatch has one.
    const Environment base{{QStringLiteral("PATH"), QStringLiteral("/old")},
                           {QStringLiteral("HOME"), QStringLiteral("/home/ann")},
                           {QStringLiteral("RUST_BACKTRACE"), QStringLiteral("1")},
                           {QStringLiteral("BREVANTI_TASK_ID"), QStringLiteral("kept")}};
    const Environment environment =
        cliRunEnvironment(dispatch, QStringLiteral("/a:/b"), QStringLiteral("/opt/claude/bin/claude"), base);
    EXPECT_FALSE(environment.contains(QStringLiteral("RUST_BACKTRACE")));

    // The executable's own folder is put in front of the given search path, and the base's "/old"
    // is gone.
    EXPECT_EQ(environment.value(QStringLiteral("PATH")), QStringLiteral("/opt/claude/bin:/a:/b"));
    EXPECT_EQ(environment.value(QStringLiteral("HOME")), QStringLiteral("/home/ann"));
    // The id was written in capitals and comes out in lower case without braces.
    EXPECT_EQ(environment.value(QStringLiteral("BREVANTI_DISPATCH_ID")),
              QStringLiteral("6b1f3c2a-9d4e-4f10-8a2b-3c4d5e6f7a8b"));
    // The route variable carries the dispatch's webhook id.
    EXPECT_EQ(environment.value(QStringLiteral("BREVANTI_ROUTE_ID")),
              QStringLiteral("aa0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d"));
    EXPECT_EQ(environment.value(QStringLiteral("BREVANTI_TASK_ID")),
              QStringLiteral("c0ffee00-1234-4abc-9def-0123456789ab"));

    QStringList params;
    // Walking through all the variables, instead of looking up the four expected ones, also
    // catches a parameter that should have been dropped.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (it.key().startsWith(QStringLiteral("BREVANTI_PARAM_"))) {
            params.append(it.key() + u'=' + it.value());
        }
    }
    // Names are put in capitals after the prefix, while values stay as sent: the folder is still
    // "~/project", not resolved. The expected list is sorted by name, so the forty-character one,
    // which goes on with B, comes before ACCESS.
    EXPECT_EQ(params, QStringList({QStringLiteral("BREVANTI_PARAM_A") + QString(39, u'B') + QStringLiteral("=forty"),
                                   QStringLiteral("BREVANTI_PARAM_ACCESS=read_only"),
                                   QStringLiteral("BREVANTI_PARAM_API_ENV2=staging"),
                                   QStringLiteral("BREVANTI_PARAM_CWD=~/project")}));

    // The same dispatch without a task, to see what happens to a value the base already has.
    dispatch.taskId.reset();
    // The search path now already holds the executable's folder, which must not be added a second
    // time.
    const Environment withoutTask = cliRunEnvironment(dispatch, QStringLiteral("/opt/claude/bin:/a"),
                                                      QStringLiteral("/opt/claude/bin/claude"), base);
    // Without a task the variable isn't cleared, so a value inherited from the base stays.
    EXPECT_EQ(withoutTask.value(QStringLiteral("BREVANTI_TASK_ID")), QStringLiteral("kept"));
    EXPECT_EQ(withoutTask.value(QStringLiteral("PATH")), QStringLiteral("/opt/claude/bin:/a"));
}

// The two CLIs take messages differently. Codex gets one text and then the end of its input, while
// Claude gets one JSON line per message on an input that stays open for more.
TEST(DispatchInvocation, StdinAndInputMode)
{
    const FolderFixture folders;
    struct Case
    {
        const char *name;
        AIRunner runner;
        std::optional<QStringList> messages;
        QString standardInput;
        bool keepsInputOpen;
    };
    // A list of messages takes the place of the dispatch's prompt, and the prompt is used only
    // when there is no list. An empty list still counts as a list, so Codex then gets empty input
    // rather than the prompt.
    const Case cases[] = {
        {"codex two messages", AIRunner::codex, QStringList{"First.", "Second."},
         QStringLiteral("First.\n\n---\n\nSecond."), false},
        {"codex prompt", AIRunner::codex, std::nullopt, QStringLiteral("Fix the login bug."), false},
        {"codex no messages", AIRunner::codex, QStringList{}, QString(), false},
        {"claude two messages", AIRunner::claude, QStringList{"First.", "Second."},
         QStringLiteral("{\"message\":{\"content\":\"First.\",\"role\":\"user\"},\"type\":\"user\"}\n"
                        "{\"message\":{\"content\":\"Second.\",\"role\":\"user\"},\"type\":\"user\"}\n"),
         true},
        {"claude prompt", AIRunner::claude, std::nullopt,
         QStringLiteral("{\"message\":{\"content\":\"Fix the login bug.\",\"role\":\"user\"},\"type\":\"user\"}\n"),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CLIInvocation invocation = build(makeDispatch(c.runner), folders, {}, {}, c.messages);
        // Even empty input must be present as a value, and the next check reads it, so the test
        // stops here if it isn't.
        ASSERT_TRUE(invocation.standardInput.has_value());
        EXPECT_EQ(*invocation.standardInput, c.standardInput);
        EXPECT_EQ(invocation.keepsInputOpen, c.keepsInputOpen);
        // This is build()'s default path, used for the Codex rows too: the executable is taken as
        // given, whatever the runner.
        EXPECT_EQ(invocation.executable, QStringLiteral("/usr/local/bin/claude"));
        EXPECT_EQ(invocation.environment.value(QStringLiteral("BREVANTI_DISPATCH_ID")),
                  QStringLiteral("6b1f3c2a-9d4e-4f10-8a2b-3c4d5e6f7a8b"));
    }
}

// The CLI reads one message per line, so a line feed inside the text has to be escaped, or it
// would cut the message in two. The accented letters stay as plain UTF-8 bytes, the slash isn't
// escaped, and the keys come in alphabetical order, as QJsonObject keeps them.
TEST(DispatchInvocation, ClaudeUserMessageLineBytes)
{
    EXPECT_EQ(claudeUserMessageLine(QStringLiteral("Say \"hi\" / bye\n\u00E9t\u00E9\ttab\\")).toUtf8(),
              QByteArray("{\"message\":{\"content\":\"Say \\\"hi\\\" / bye\\n\xC3\xA9t\xC3\xA9\\ttab\\\\\",\"role\":"
                         "\"user\"},\"type\":\"user\"}\n"));
    // Empty text still gives a complete line with an empty string as its content.
    EXPECT_EQ(claudeUserMessageLine(QString()),
              QStringLiteral("{\"message\":{\"content\":\"\",\"role\":\"user\"},\"type\":\"user\"}\n"));
}

// Runs the fake Codex from start to end: the messages go in on stdin, and the reply comes back
// through the file named in the arguments.
TEST(DispatchInvocation, CodexRunWritesItsReplyToTheLastMessageFile)
{
    const FolderFixture folders;
    QTemporaryDir logs;
    const QString lastMessage = logs.filePath(QStringLiteral("d.last-message.txt"));
    DelegateDispatch dispatch = makeDispatch(AIRunner::codex);
    dispatch.params.insert(QStringLiteral("cwd"), QStringLiteral("~/project"));
    // Calls forDispatch directly, because build() can't pass a last-message file.
    const CLIInvocation invocation = CLIInvocation::forDispatch(
        dispatch, cliFixture(QStringLiteral("fake-codex")), std::nullopt, folders.home, folders.home, SearchPath,
        lastMessage, QStringList{"First.", "Second."}, std::nullopt);
    CLIRun runner(invocation, logs.filePath(QStringLiteral("d.log")));
    const CLIResult result = test::runToEnd(runner, 10);
    EXPECT_EQ(result.exitCode, 0);
    // The joined input is "First." with 6 characters, the separator with 7 and "Second." with 7,
    // 20 in all. The count shows that the whole text arrived and that the input was then closed.
    EXPECT_TRUE(result.standardOutput.contains(QStringLiteral("Read 20 characters.")));
    QFile file(lastMessage);
    // The child writes this file, so it can be read only after the run has ended. The test stops
    // here if the file is missing.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(runResultText(AIRunner::codex, result.output, QString::fromUtf8(file.readAll())),
              QStringLiteral("Finished: First."));
}

// A two-turn conversation driven by the child's own output: the first result triggers the
// follow-up, and the second closes the input so that the child can end.
TEST(DispatchInvocation, ClaudeConversationTakesFollowUpsOnItsKeptInput)
{
    const FolderFixture folders;
    const CLIInvocation invocation = CLIInvocation::forDispatch(
        makeDispatch(AIRunner::claude), cliFixture(QStringLiteral("fake-claude")), std::nullopt, folders.home,
        folders.home, SearchPath, std::nullopt, std::nullopt, std::nullopt);
    // The handler has to be given to the runner's constructor but needs the runner itself, so it
    // goes through this pointer, which is filled in before the run starts.
    CLIRun *self = nullptr;
    // Declared before the runner, so it is still there for as long as the runner can hand over
    // lines.
    test::LineLog lines;
    // The reactions run on the reading thread, so send() and closeInput() are called from there
    // while this thread waits for the run.
    CLIRun runner(invocation, std::nullopt, false, CLIRun::DefaultTailLimit, lines.handler([&](const QString &line) {
        if (line.contains(QStringLiteral("\"result\":\"Done with turn 1.\""))) {
            self->send(claudeUserMessageLine(QStringLiteral("And the tests?")));
        } else if (line.contains(QStringLiteral("\"result\":\"Done with turn 2.\""))) {
            // With its input left open the child would go on waiting for another message, and the
            // run would end by its time limit.
            self->closeInput();
        }
    }));
    // This must come before runToEnd, as the first result line already uses the pointer.
    self = &runner;
    const CLIResult result = test::runToEnd(runner, 10);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    const QStringList got = lines.lines();
    // The checks below index into the list, so a wrong count stops the test before they run.
    ASSERT_EQ(got.size(), 7);
    EXPECT_EQ(got[1], QStringLiteral("{\"message\":{\"content\":\"Fix the login bug.\",\"role\":\"user\"},\"type\":"
                                     "\"user\",\"isReplay\":true}"));
    // The follow-up is sent only after the first result, so its echo belongs to the second turn.
    EXPECT_EQ(got[4], QStringLiteral("{\"message\":{\"content\":\"And the tests?\",\"role\":\"user\"},\"type\":"
                                     "\"user\",\"isReplay\":true}"));
    // The output holds two results, and the last one is the run's answer.
    EXPECT_EQ(runResultText(AIRunner::claude, result.standardOutput, std::nullopt),
              QStringLiteral("Done with turn 2."));
}

// Both failures end with exit code 1, so telling them apart depends on what the CLI printed.
TEST(DispatchInvocation, FailedClaudeRunsReadAsTheirSentences)
{
    const FolderFixture folders;
    struct Case
    {
        const char *mode;
        bool lostSession;
        QString sentence;
    };
    // The first output is recognised and gets its own advice. The second falls back to the general
    // sentence with the exit code and the CLI's words, but it is also marked as a lost session.
    const Case cases[] = {
        {"signed-out", false,
         QStringLiteral("Claude Code isn't signed in on this Mac. Open Terminal, run claude and sign in, then try "
                        "again.")},
        {"lost-session", true,
         QStringLiteral("Claude Code exited with code 1: No conversation found with session ID: "
                        "5f1c2a3e-0000-4000-8000-000000000001")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Both runs resume a session, and the lost-session sentence must repeat the id passed
        // here.
        CLIInvocation invocation =
            CLIInvocation::forDispatch(makeDispatch(AIRunner::claude), cliFixture(QStringLiteral("fake-claude")),
                                       std::nullopt, folders.home, folders.home, SearchPath, std::nullopt, std::nullopt,
                                       QStringLiteral("5f1c2a3e-0000-4000-8000-000000000001"));
        // The fake reads its mode from this variable. It is added after the invocation is built,
        // because a dispatch parameter would reach the child only under the prefixed name, and it
        // must be set before the runner gets the invocation.
        invocation.environment.insert(QStringLiteral("FAKE_CLAUDE_MODE"), QString::fromLatin1(c.mode));
        CLIRun runner(invocation);
        const CLIResult result = test::runToEnd(runner, 10);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(isLostSessionError(AIRunner::claude, result.output), c.lostSession);
        EXPECT_EQ(cliFailureText(AIRunner::claude, std::nullopt, result.output, result.exitCode), c.sentence);
    }
}

} // namespace
} // namespace tandro

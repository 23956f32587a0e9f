// Finding the CLIs: the login shell and its PATH, the merged search path, runner executables, child environments.
#include "cli/CLILookup.h"

#include "cli/CLITestSupport.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tandro {
namespace {

using test::cliFixture;
using test::ScopedVariable;

// Writes a tiny shell script at path, making the folders above it first, and returns path so that
// a caller can create and name a file in one step. The mode is set by chmod, which the umask
// doesn't touch: 0755 may be executed, 0644 may not.
QString makeFile(const QString &path, bool executable)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // EXPECT, because GoogleTest's ASSERT macros return without a value and can't be used in a
    // function that returns a QString.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    ::chmod(path.toLocal8Bit().constData(), executable ? 0755 : 0644);
    return path;
}

// SHELL is tried first, then the account's shell, and /bin/sh is the last resort. An empty SHELL,
// a bare name such as "bash", a missing file and a file without execute permission are each passed
// over for the next candidate.
TEST(CLILookup, LoginShellProgram)
{
    QTemporaryDir folder;
    const QString shell = cliFixture(QStringLiteral("fake-login-shell"));
    const QString notExecutable = makeFile(folder.filePath(QStringLiteral("zsh")), false);
    struct Case
    {
        const char *name;
        std::optional<QString> variable;
        std::optional<QString> account;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"SHELL wins", shell, QStringLiteral("/bin/sh"), shell},
        {"SHELL unset", std::nullopt, shell, shell},
        {"SHELL empty", QString(), shell, shell},
        {"SHELL not absolute", QStringLiteral("bash"), shell, shell},
        {"SHELL missing", QStringLiteral("/nowhere/zsh"), shell, shell},
        {"SHELL not executable, no account shell", notExecutable, std::nullopt, QStringLiteral("/bin/sh")},
        {"account shell missing", std::nullopt, QStringLiteral("/nowhere/zsh"), QStringLiteral("/bin/sh")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment{{QStringLiteral("HOME"), QStringLiteral("/home/ann")}};
        // Leaves SHELL out altogether where the row has none, which is a different input from the
        // empty text of the third row.
        if (c.variable) {
            environment.insert(QStringLiteral("SHELL"), *c.variable);
        }
        EXPECT_EQ(loginShellProgram(environment, c.account), c.expected);
    }
}

// The last line of the output counts, and only if it holds a slash. With "bye" printed after
// "/login/bin" the result is no path, not the line before it, while a closing "mail in /var" is
// taken as it stands. A shell that exits with 1 gives no path either.
TEST(CLILookup, LoginShellPathTakesTheLastLineWithASlash)
{
    struct Case
    {
        const char *name;
        Environment variables;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {"plain", {{"FAKE_SHELL_PATH", "/login/bin:/usr/bin"}}, QStringLiteral("/login/bin:/usr/bin")},
        {"greeting first",
         {{"FAKE_SHELL_PATH", "/login/bin"}, {"FAKE_SHELL_GREETING", "Welcome back, see /etc/motd"}},
         QStringLiteral("/login/bin")},
        {"line after the PATH with a slash",
         {{"FAKE_SHELL_PATH", "/login/bin"}, {"FAKE_SHELL_TRAILER", "mail in /var"}},
         QStringLiteral("mail in /var")},
        {"line after the PATH without a slash",
         {{"FAKE_SHELL_PATH", "/login/bin"}, {"FAKE_SHELL_TRAILER", "bye"}},
         std::nullopt},
        {"PATH without a slash", {{"FAKE_SHELL_PATH", "nothing"}}, std::nullopt},
        {"shell fails", {{"FAKE_SHELL_PATH", "/login/bin"}, {"FAKE_SHELL_EXIT", "1"}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row's variables are laid over the real environment; insert replaces those that are
        // already there.
        Environment environment = processEnvironment();
        environment.insert(c.variables);
        const std::optional<QString> path = QCoro::waitFor(
            loginShellPath(cliFixture(QStringLiteral("fake-login-shell")), environment, QDir::tempPath()));
        EXPECT_EQ(path, c.path);
    }
    // A shell that can't be started is treated like one that fails: no path.
    QTemporaryDir folder;
    const QString notExecutable = makeFile(folder.filePath(QStringLiteral("sh")), false);
    EXPECT_EQ(QCoro::waitFor(loginShellPath(notExecutable, processEnvironment(), QDir::tempPath())), std::nullopt);
}

// The login folders come first in their own order, followed by the fixed folders not named yet. In
// the second row /usr/bin and /opt/homebrew/bin keep their login places and don't appear again at
// the end. Empty pieces are dropped and the first of equal folders stays, so ":/a::/b:/a:"
// contributes "/a:/b".
TEST(CLILookup, SearchPathMergesTheLoginPathWithTheFixedFolders)
{
    const QString home = QStringLiteral("/home/ann");
    // The fixed folders under the home go before the system ones. No login PATH below names one of
    // them, so they stay together as a block in each expected text.
    const QString fixed = QStringLiteral("/home/ann/.local/bin:/home/ann/.claude/local:/home/ann/.npm-global/bin:"
                                         "/home/ann/.bun/bin:/home/ann/.volta/bin");
    struct Case
    {
        const char *name;
        std::optional<QString> login;
        QString expected;
    };
    const Case cases[] = {
        {"no login PATH", std::nullopt,
         fixed + QStringLiteral(":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin")},
        {"login PATH holds fixed folders", QStringLiteral("/usr/bin:/custom:/opt/homebrew/bin"),
         QStringLiteral("/usr/bin:/custom:/opt/homebrew/bin:") + fixed +
             QStringLiteral(":/usr/local/bin:/bin:/usr/sbin:/sbin")},
        {"empty pieces and repeats", QStringLiteral(":/a::/b:/a:"),
         QStringLiteral("/a:/b:") + fixed +
             QStringLiteral(":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mergeSearchPath(c.login, home), c.expected);
    }
}

// Runs the steps tested above as one: choosing the shell, asking it for its PATH and merging the
// answer.
TEST(CLILookup, SearchPathAsksTheUsersShell)
{
    // Set in the test process's own environment, since cliSearchPath is given nothing but the home
    // folder.
    ScopedVariable shell("SHELL", cliFixture(QStringLiteral("fake-login-shell")).toLocal8Bit());
    ScopedVariable path("FAKE_SHELL_PATH", "/from/login:/usr/bin");
    const QString searchPath = QCoro::waitFor(cliSearchPath(QStringLiteral("/home/ann")));
    EXPECT_TRUE(searchPath.startsWith(QStringLiteral("/from/login:/usr/bin:/home/ann/.local/bin:")))
        << searchPath.toStdString();
    // Counts /usr/bin between two colons and also at the very start, where no colon precedes it.
    // The sum here is 1 + 0; a 2 would mean that the fixed /usr/bin was added to the one from the
    // shell.
    EXPECT_EQ(searchPath.count(QStringLiteral(":/usr/bin:")) + searchPath.startsWith(QStringLiteral("/usr/bin:")), 1);
}

// The given search path replaces the base's PATH, so "/old" is gone, and its empty piece is
// dropped, which in a PATH would stand for the current folder. /b is already listed, so /b/claude
// leaves the order alone; /opt/tools is not, so it goes in front.
TEST(CLILookup, ChildEnvironmentPutsTheExecutablesFolderFirstOnlyWhenMissing)
{
    const Environment base{{QStringLiteral("PATH"), QStringLiteral("/old")},
                           {QStringLiteral("LANG"), QStringLiteral("C")}};
    struct Case
    {
        const char *name;
        QString executable;
        QString path;
    };
    const Case cases[] = {
        {"folder on the path", QStringLiteral("/b/claude"), QStringLiteral("/a:/b:/c")},
        {"folder missing", QStringLiteral("/opt/tools/codex"), QStringLiteral("/opt/tools:/a:/b:/c")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Environment environment = cliEnvironment(QStringLiteral("/a::/b:/c"), c.executable, base);
        EXPECT_EQ(environment.value(QStringLiteral("PATH")), c.path);
        // Variables other than PATH come through from the base.
        EXPECT_EQ(environment.value(QStringLiteral("LANG")), QStringLiteral("C"));
    }
}

TEST(CLILookup, ChildEnvironmentLeavesOutRustBacktraces)
{
    // With these, Codex follows each error with stack frames that end up as the run's failure sentence.
    const Environment base{{QStringLiteral("RUST_BACKTRACE"), QStringLiteral("1")},
                           {QStringLiteral("RUST_LIB_BACKTRACE"), QStringLiteral("full")},
                           {QStringLiteral("RUST_LOG"), QStringLiteral("warn")}};
    // The executable's folder is already on the path, which keeps the PATH handling out of this
    // test.
    const Environment environment = cliEnvironment(QStringLiteral("/a"), QStringLiteral("/a/codex"), base);
    EXPECT_FALSE(environment.contains(QStringLiteral("RUST_BACKTRACE")));
    EXPECT_FALSE(environment.contains(QStringLiteral("RUST_LIB_BACKTRACE")));
    // RUST_LOG stays, so the rule doesn't take out everything that begins with RUST_.
    EXPECT_EQ(environment.value(QStringLiteral("RUST_LOG")), QStringLiteral("warn"));
}

// A configured path is final: if it can't be run, there is no result, even though the search path
// holds a usable file. The folders are searched in order only when nothing is configured or the
// text is all spaces and tabs. A leading tilde becomes the home, and spaces and tabs around the
// path are trimmed. A line break is kept, so "~/tools/claude\n" names a file that doesn't exist.
TEST(CLILookup, RunnerExecutable)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString first = root.filePath(QStringLiteral("first"));
    const QString second = root.filePath(QStringLiteral("second"));
    const QString configured = makeFile(home + QStringLiteral("/tools/claude"), true);
    // Lies in the folder searched first, so a lookup that went by name alone would stop here and
    // never reach the usable file in second.
    const QString notExecutable = makeFile(first + QStringLiteral("/claude"), false);
    const QString found = makeFile(second + QStringLiteral("/claude"), true);
    const QString codex = makeFile(second + QStringLiteral("/codex"), true);
    const QString searchPath = first + u':' + second;
    struct Case
    {
        const char *name;
        AIRunner runner;
        std::optional<QString> configured;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"configured with tilde and spaces", AIRunner::claude, QStringLiteral(" \t~/tools/claude  "), configured},
        {"configured but missing: no fallback", AIRunner::claude, QStringLiteral("~/tools/missing"), std::nullopt},
        {"configured but not executable", AIRunner::claude, notExecutable, std::nullopt},
        {"line breaks are not trimmed", AIRunner::claude, QStringLiteral("~/tools/claude\n"), std::nullopt},
        {"spaces only count as not configured", AIRunner::claude, QStringLiteral("  \t "), found},
        {"search path skips a non-executable", AIRunner::claude, std::nullopt, found},
        {"codex by its own name", AIRunner::codex, std::nullopt, codex},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveRunnerExecutable(c.runner, c.configured, searchPath, home), c.expected);
    }
    // first holds no file named codex, so the search runs out of folders.
    EXPECT_EQ(resolveRunnerExecutable(AIRunner::codex, std::nullopt, first, home), std::nullopt);
}

} // namespace
} // namespace tandro

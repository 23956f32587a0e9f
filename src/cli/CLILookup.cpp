// The search path, the login shell's PATH, runner executables and the CLI child environment.
#include "cli/CLILookup.h"

#include "cli/CLIRun.h"
#include "cli/OutputText.h"
#include "model/delegation/DelegateOutcome.h"
#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace tandro {

namespace {

// What the login shell runs: printf %s "$PATH", 17 characters, so nothing but the PATH itself is printed.
constexpr QLatin1StringView PrintPathCommand("printf %s \"$PATH\"");
// In seconds. A profile that hangs holds up the search for about this long, after which only the
// fixed folders are left.
constexpr double LoginShellTimeout = 10;
// Still checked by loginShellProgram before use, so a system without it yields no shell instead of
// a failed launch.
constexpr QLatin1StringView FallbackShell("/bin/sh");

bool isUsableShell(const std::optional<QString> &shell)
{
    // A bare name such as "zsh" is refused even if PATH would find it, because CLIRun starts
    // programs without a search.
    return shell && shell->startsWith(u'/') && isExecutableFile(*shell);
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        return QString();
    }
    // "/usr/bin/codex" gives "/usr/bin". For "/codex" the slash is at 0 and left(0) would be
    // empty, which childPath takes for no folder, so the root is named outright.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

QString commandName(AIRunner runner)
{
    switch (runner) {
    case AIRunner::claude:
        return QStringLiteral("claude");
    case AIRunner::codex:
        return QStringLiteral("codex");
    }
    return QString();
}

bool isExecutableFile(const QString &path)
{
    if (path.isEmpty()) {
        return false;
    }
    const QFileInfo info(path);
    // The file test is needed because folders usually carry the execute bit too. access() lets the
    // kernel decide for the real user and group of this process.
    return info.isFile() && ::access(path.toLocal8Bit().constData(), X_OK) == 0;
}

QString joinedPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(u'/')) {
        return folder + name;
    }
    return folder + u'/' + name;
}

QStringList searchPathFolders(const QString &searchPath)
{
    // By convention an empty PATH entry means the current folder. Dropping it keeps lookups from
    // depending on where a process happens to run: "/a::/b" gives "/a" and "/b".
    return searchPath.split(u':', Qt::SkipEmptyParts);
}

QString childPath(const QString &searchPath, const QString &executable)
{
    QStringList folders = searchPathFolders(searchPath);
    const QString folder = folderOf(executable);
    // Matters most for a configured executable outside the search path: helpers installed beside
    // it can then be found by name. The comparison is textual, so "/x" and "/x/" count as two
    // folders. A folder already listed keeps its place.
    if (!folder.isEmpty() && !folders.contains(folder)) {
        folders.prepend(folder);
    }
    return folders.join(u':');
}

QStringList fixedCLIFolders(const QString &home)
{
    // The order is the order of search, so a copy under the home folder is found before one in a
    // system folder.
    return {
        joinedPath(home, QStringLiteral(".local/bin")),
        joinedPath(home, QStringLiteral(".claude/local")),
        joinedPath(home, QStringLiteral(".npm-global/bin")),
        joinedPath(home, QStringLiteral(".bun/bin")),
        joinedPath(home, QStringLiteral(".volta/bin")),
        QStringLiteral("/opt/homebrew/bin"),
        QStringLiteral("/usr/local/bin"),
        QStringLiteral("/usr/bin"),
        QStringLiteral("/bin"),
        QStringLiteral("/usr/sbin"),
        QStringLiteral("/sbin"),
    };
}

QString mergeSearchPath(const std::optional<QString> &loginPath, const QString &home)
{
    QStringList entries;
    if (loginPath) {
        entries = searchPathFolders(*loginPath);
    }
    entries += fixedCLIFolders(home);
    QStringList kept;
    QSet<QString> seen;
    // The set answers whether an entry was seen and the list keeps the order. A login PATH of
    // "/usr/bin:/x:/usr/bin" gives "/usr/bin", "/x", then the fixed folders without "/usr/bin".
    for (const QString &entry : std::as_const(entries)) {
        if (entry.isEmpty() || seen.contains(entry)) {
            continue;
        }
        seen.insert(entry);
        kept.append(entry);
    }
    return kept.join(u':');
}

QCoro::Task<QString> cliSearchPath(QString home)
{
    const std::optional<QString> loginPath = co_await loginShellPath();
    co_return mergeSearchPath(loginPath, home);
}

std::optional<QString> accountShell()
{
    // getpwuid_r puts the strings that `entry` points to into this buffer, so the shell is copied
    // into a QString before the buffer goes away. An entry too large for it is an error and gives
    // none.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    // A return value of 0 alone isn't enough: a user without an entry is reported as success with
    // `found` left null.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_shell == nullptr) {
        return std::nullopt;
    }
    const QString shell = QString::fromLocal8Bit(found->pw_shell);
    if (shell.isEmpty()) {
        return std::nullopt;
    }
    return shell;
}

std::optional<QString> loginShellProgram(const Environment &environment, const std::optional<QString> &accountShell)
{
    const auto fromEnvironment = environment.constFind(QStringLiteral("SHELL"));
    if (fromEnvironment != environment.cend() && isUsableShell(*fromEnvironment)) {
        return *fromEnvironment;
    }
    if (isUsableShell(accountShell)) {
        return accountShell;
    }
    if (isExecutableFile(FallbackShell)) {
        return FallbackShell;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> loginShellPath()
{
    const Environment environment = processEnvironment();
    const std::optional<QString> shell = loginShellProgram(environment, accountShell());
    if (!shell) {
        co_return std::nullopt;
    }
    co_return co_await loginShellPath(*shell, environment, QDir::homePath());
}

QCoro::Task<std::optional<QString>> loginShellPath(QString shell, Environment environment, QString home)
{
    if (!isExecutableFile(shell)) {
        co_return std::nullopt;
    }
    CLIInvocation invocation;
    invocation.executable = shell;
    // "-l" makes the shell read the user's login profile, where PATH is usually extended, before
    // "-c" runs the print command.
    invocation.arguments = {QStringLiteral("-l"), QStringLiteral("-c"), PrintPathCommand};
    invocation.workingDirectory = home;
    invocation.environment = std::move(environment);
    // No stdin text is set, so a profile that asks a question reads the null device instead of
    // waiting for an answer.
    CLIRun runner(std::move(invocation));
    const CLIResult result = co_await runner.run(LoginShellTimeout);
    // Output of a shell that failed or was cut short may end in something other than the full
    // PATH, so none of it is used.
    if (result.launchError || result.timedOut || result.cancelled || result.exitCode != 0) {
        co_return std::nullopt;
    }
    // Profiles may greet or warn first; the PATH is what printf wrote last.
    const QStringList lines = splitOutputLines(result.output);
    const QString last = lines.isEmpty() ? QString() : lines.constLast();
    // A PATH worth searching names at least one folder with a slash; a last line such as "Welcome
    // back" is turned away here.
    if (!last.contains(u'/')) {
        co_return std::nullopt;
    }
    co_return last;
}

Environment cliEnvironment(const QString &searchPath, const QString &executable)
{
    return cliEnvironment(searchPath, executable, processEnvironment());
}

Environment cliEnvironment(const QString &searchPath, const QString &executable, Environment base)
{
    // Replaces any PATH already in `base`. The map is a parameter taken by value, so the caller's
    // own environment stays unchanged.
    base.insert(QStringLiteral("PATH"), childPath(searchPath, executable));
    // With these set, Codex follows every error with a stack trace that crowds the error out of what the user reads.
    base.remove(QStringLiteral("RUST_BACKTRACE"));
    base.remove(QStringLiteral("RUST_LIB_BACKTRACE"));
    return base;
}

std::optional<QString> resolveRunnerExecutable(AIRunner runner, const std::optional<QString> &configuredPath,
                                               const QString &searchPath)
{
    return resolveRunnerExecutable(runner, configuredPath, searchPath, QDir::homePath());
}

std::optional<QString> resolveRunnerExecutable(AIRunner runner, const std::optional<QString> &configuredPath,
                                               const QString &searchPath, const QString &home)
{
    if (configuredPath) {
        const QString written = trimSpacesAndTabs(*configuredPath);
        // A setting of nothing but spaces and tabs counts as not configured and goes on to the
        // search below.
        if (!written.isEmpty()) {
            const QString path = expandedHomePath(written, home);
            // A configured path is the user's decision: when it is wrong, say so rather than run another copy.
            if (isExecutableFile(path)) {
                return path;
            }
            return std::nullopt;
        }
    }
    const QString name = commandName(runner);
    // The first match wins. With a path from mergeSearchPath, the login shell's folders come
    // first, so the copy the user gets in a terminal is preferred to one in a fixed folder.
    for (const QString &folder : searchPathFolders(searchPath)) {
        const QString candidate = joinedPath(folder, name);
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace tandro

// Building and checking the agent run of a dispatch.
#include "cli/DispatchInvocation.h"

#include "cli/CLILookup.h"
#include "cli/ListenerError.h"
#include "cli/OutputText.h"
#include "model/delegation/CLIHealth.h"
#include "model/delegation/DelegateDispatch.h"
#include "model/delegation/DelegateOutcome.h"
#include "model/delegation/DelegateOverrides.h"
#include "platform/Json.h"
#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <unistd.h>

namespace tandro {

namespace {

// Turns a dispatch into everything needed to start an agent process: executable, arguments, stdin,
// folder and environment. CLIInvocation::forDispatch runs the checks first and throws at the first
// failure, so the building steps after them work with a trimmed model and effort and a settled
// folder. The access level picks the flags, and the runner decides both the argument layout and
// how messages are packed into stdin. The folder helpers resolve links before comparing paths, and
// they only read the file system.
constexpr QLatin1StringView CwdParam("cwd");
constexpr QLatin1StringView ParamPrefix("BREVANTI_PARAM_");
// Two line feeds, "---", two line feeds: how Codex gets several messages in one prompt.
constexpr QLatin1StringView CodexMessageSeparator("\n\n---\n\n");

// Serves fresh and resumed Codex runs alike, so both get the same sandbox for the same access
// level.
QString sandboxWord(AIAccess access)
{
    switch (access) {
    case AIAccess::readOnly:
        return QStringLiteral("read-only");
    case AIAccess::workspaceWrite:
        return QStringLiteral("workspace-write");
    case AIAccess::fullAccess:
        return QStringLiteral("danger-full-access");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can point out a new level that lacks a case.
    return QString();
}

QStringList claudeAccessFlags(AIAccess access)
{
    switch (access) {
    case AIAccess::readOnly:
        // Each flag is directly followed by its value, and the tool names form one comma-separated
        // argument, so the order and grouping of these entries matter.
        return {QStringLiteral("--restricted"),      QStringLiteral("--tools"),
                QStringLiteral("Read,Glob,Grep"),    QStringLiteral("--strict-mcp-config"),
                QStringLiteral("--permission-mode"), QStringLiteral("dontAsk")};
    case AIAccess::workspaceWrite:
        return {QStringLiteral("--permission-mode"), QStringLiteral("acceptEdits")};
    case AIAccess::fullAccess:
        return {QStringLiteral("--dangerously-skip-permissions")};
    }
    return {};
}

QStringList codexFreshAccessFlags(AIAccess access)
{
    QStringList flags{QStringLiteral("--sandbox"), sandboxWord(access)};
    if (access == AIAccess::readOnly) {
        flags.append(QStringLiteral("--ignore-user-config"));
    }
    return flags;
}

// A resumed Codex run takes no --sandbox; the same choice goes in as a configuration override.
QStringList codexResumedAccessFlags(AIAccess access)
{
    // The quotes are part of the argument, because -c takes a TOML value: read-only access gives
    // sandbox_mode="read-only".
    QStringList flags{QStringLiteral("-c"), QStringLiteral("sandbox_mode=\"") + sandboxWord(access) + u'"'};
    if (access == AIAccess::readOnly) {
        flags.append(QStringLiteral("--ignore-user-config"));
    }
    return flags;
}

// Flag and value are separate list entries, except that -c takes key and value as one. An absent
// value adds neither, which leaves the choice to Codex.
QStringList codexOptionalFlags(const std::optional<QString> &model, const std::optional<QString> &effort,
                               const std::optional<QString> &lastMessageFile)
{
    QStringList flags;
    if (model) {
        flags << QStringLiteral("--model") << *model;
    }
    if (effort) {
        flags << QStringLiteral("-c") << QStringLiteral("model_reasoning_effort=\"") + *effort + u'"';
    }
    if (lastMessageFile) {
        flags << QStringLiteral("--output-last-message") << *lastMessageFile;
    }
    return flags;
}

// Makes blank text the same as no text: a model of two spaces becomes nullopt, so it skips the
// model check and adds no --model flag.
std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = trimSpacesAndTabs(*text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace

QStringList dispatchArguments(AIRunner runner, const std::optional<QString> &model,
                              const std::optional<QString> &effort, AIAccess access, const QString &workingFolder,
                              const std::optional<QString> &lastMessageFile, const std::optional<QString> &sessionId)
{
    QStringList arguments;
    switch (runner) {
    case AIRunner::codex:
        // The resumed form has no --cd, so here the folder reaches Codex only as the working
        // directory of the process, which forDispatch sets.
        if (sessionId) {
            arguments << QStringLiteral("exec") << QStringLiteral("resume") << QStringLiteral("--json")
                      << QStringLiteral("--skip-git-repo-check");
            arguments += codexResumedAccessFlags(access);
            arguments += codexOptionalFlags(model, effort, lastMessageFile);
            // The session id is a positional argument and must stand before the "-" that is
            // appended for both forms.
            arguments << *sessionId;
        } else {
            arguments << QStringLiteral("exec") << QStringLiteral("--json") << QStringLiteral("--skip-git-repo-check")
                      << QStringLiteral("--color") << QStringLiteral("never") << QStringLiteral("--cd")
                      << workingFolder;
            arguments += codexFreshAccessFlags(access);
            arguments += codexOptionalFlags(model, effort, lastMessageFile);
        }
        // The prompt comes on stdin.
        arguments << QStringLiteral("-");
        break;
    case AIRunner::claude:
        // Claude Code gets neither the folder nor the last-message file as an argument. The replay
        // flag makes it echo user messages, and ClaudeConversation::read relies on those echoes to
        // tell which follow-ups were taken in.
        arguments << QStringLiteral("-p") << QStringLiteral("--input-format") << QStringLiteral("stream-json")
                  << QStringLiteral("--output-format") << QStringLiteral("stream-json") << QStringLiteral("--verbose")
                  << QStringLiteral("--replay-user-messages");
        arguments += claudeAccessFlags(access);
        if (model) {
            arguments << QStringLiteral("--model") << *model;
        }
        if (effort) {
            arguments << QStringLiteral("--effort") << *effort;
        }
        if (sessionId) {
            arguments << QStringLiteral("--resume") << *sessionId;
        }
        break;
    }
    return arguments;
}

Environment cliRunEnvironment(const DelegateDispatch &dispatch, const QString &searchPath, const QString &executable,
                              Environment base)
{
    base = cliEnvironment(searchPath, executable, std::move(base));
    base.insert(QStringLiteral("BREVANTI_DISPATCH_ID"), uuidTextLower(dispatch.id));
    base.insert(QStringLiteral("BREVANTI_ROUTE_ID"), uuidTextLower(dispatch.webhookId));
    if (dispatch.taskId) {
        base.insert(QStringLiteral("BREVANTI_TASK_ID"), uuidTextLower(*dispatch.taskId));
    }
    for (auto it = dispatch.params.cbegin(); it != dispatch.params.cend(); ++it) {
        // Valid names have no upper-case letters, so upper-casing cannot turn two parameters into
        // one variable. "cwd" becomes BREVANTI_PARAM_CWD.
        if (isValidParamName(it.key())) {
            base.insert(ParamPrefix + it.key().toUpper(), it.value());
        }
    }
    return base;
}

QString claudeUserMessageLine(const QString &text)
{
    // The text goes in as a JSON string, which escapes its line feeds, so a message of several
    // lines still takes up one input line.
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}};
    const QJsonObject line{{QStringLiteral("type"), QStringLiteral("user")}, {QStringLiteral("message"), message}};
    // QJsonObject keeps its keys sorted and Qt writes "/" unescaped: the line Claude Code expects.
    return QString::fromUtf8(json::compact(line)) + u'\n';
}

QString resolvedFolderPath(const QString &path)
{
    // Resolves one component at a time, as the kernel would, but keeps going where the path stops existing: links
    // along the existing part (a dangling last link included) are followed, and the missing rest is kept as
    // written. A loop of links stops being followed after a bound, like the kernel's own.
    constexpr int MostLinks = 40;
    // Holds the parts still to walk, while current holds the path resolved so far. With
    // /home/u/link/x and link pointing to ../data, current is /home/u when link is read; pending
    // becomes "..", "data", "x", and the walk ends at /home/data/x.
    QStringList pending = QDir::cleanPath(QDir::current().absoluteFilePath(path)).split(u'/', Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == u'.') {
            continue;
        }
        if (part == QStringLiteral("..")) {
            // Goes up one level and stops at the root: /home/u has its last slash at 5 and becomes
            // /home, while /home and / both have it at 0 and become /.
            const qsizetype slash = current.lastIndexOf(u'/');
            current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
            continue;
        }
        const QString next = joinedPath(current, part);
        const QFileInfo info(next);
        // Past 40 links a link is kept like an ordinary part, which guarantees that the loop ends
        // even when links point at each other.
        if (info.isSymLink() && links < MostLinks) {
            ++links;
            const QByteArray linkPath = next.toLocal8Bit();
            QByteArray target(4096, '\0');
            const ssize_t length = ::readlink(linkPath.constData(), target.data(), target.size());
            // readlink returns the length and adds no terminating zero, hence the truncation. When
            // it fails, the part is kept as written.
            if (length > 0) {
                target.truncate(length);
                const QString targetText = QString::fromLocal8Bit(target);
                // The target's parts go ahead of the remaining ones. A relative target counts from
                // the folder holding the link, which current still is because next has not been
                // taken over.
                pending = targetText.split(u'/', Qt::SkipEmptyParts) + pending;
                if (targetText.startsWith(u'/')) {
                    current = QStringLiteral("/");
                }
                continue;
            }
        }
        current = next;
        // exists() follows links and is false for a dangling one, so the second test keeps a link
        // that was not followed from counting as missing. Below a missing part nothing can exist,
        // so the rest is appended without further lookups.
        if (!info.exists() && !info.isSymLink()) {
            for (const QString &rest : std::as_const(pending)) {
                current = joinedPath(current, rest);
            }
            return QDir::cleanPath(current);
        }
    }
    return current;
}

std::optional<QString> workingFolderFromText(const QString &text, const QString &homeFolder)
{
    const QString written = trimSpacesAndTabs(text);
    if (written.isEmpty()) {
        return std::nullopt;
    }
    // Both paths are resolved the same way before they are compared. Otherwise a home that is
    // itself a link would seem not to contain its own folders, and a link in home leading to /srv
    // would pass as inside.
    const QString folder = resolvedFolderPath(expandedHomePath(written, homeFolder));
    const QString home = resolvedFolderPath(homeFolder);
    if (!isPathInside(folder, home)) {
        throw ListenerError::folderOutsideHome(written);
    }
    // Comes after the home check, so a missing folder outside home is reported as outside.
    if (!QFileInfo(folder).isDir()) {
        throw ListenerError::folderMissing(written);
    }
    return folder;
}

CLIInvocation CLIInvocation::forDispatch(const DelegateDispatch &dispatch, const std::optional<QString> &executable,
                                         const std::optional<CLIHealth> &health, const QString &workingDirectory,
                                         const QString &homeFolder, const QString &searchPath,
                                         const std::optional<QString> &lastMessageFile,
                                         const std::optional<QStringList> &messages,
                                         const std::optional<QString> &sessionId)
{
    if (!executable) {
        throw ListenerError::cliMissing(dispatch.runner);
    }

    const std::optional<QString> model = nonEmptyTrimmed(dispatch.model);
    if (model && !isValidModelId(*model)) {
        throw ListenerError::invalidModel(*model);
    }

    const std::optional<QString> effort = nonEmptyTrimmed(dispatch.effort);
    if (effort) {
        if (!isValidEffort(*effort)) {
            throw ListenerError::invalidEffort(*effort);
        }
        if (health) {
            const std::optional<CLIModel> described = health->resolveModel(model);
            // The effort is refused only when the health report knows the model and lists its
            // efforts. An unknown model or an empty list lets any valid effort word through.
            if (described && !described->efforts.isEmpty() && !described->efforts.contains(*effort)) {
                throw ListenerError::unsupportedEffort(*effort, described->name);
            }
        }
    }

    if (sessionId && !matchesSessionIdPattern(*sessionId)) {
        throw ListenerError::invalidSession();
    }

    // A missing "cwd" reads as empty text, for which workingFolderFromText returns nullopt, and
    // the given folder is taken instead.
    const QString folder =
        workingFolderFromText(dispatch.params.value(CwdParam), homeFolder).value_or(workingDirectory);
    const AIAccess access = accessLevel(dispatch.params);
    // The prompt stands in only when messages is absent; a list that is given but empty stays
    // empty and leaves stdin empty.
    const QStringList texts = messages.value_or(QStringList{dispatch.prompt});

    CLIInvocation invocation;
    invocation.executable = *executable;
    invocation.arguments =
        dispatchArguments(dispatch.runner, model, effort, access, folder, lastMessageFile, sessionId);
    switch (dispatch.runner) {
    case AIRunner::codex:
        // Codex reads a single prompt up to the end of input, so the messages are joined into one
        // and the input is closed after it. A lone message gets no separator.
        invocation.standardInput = texts.join(CodexMessageSeparator);
        invocation.keepsInputOpen = false;
        break;
    case AIRunner::claude: {
        QString lines;
        // One JSON line per message keeps them separate user messages, where Codex gets them
        // merged.
        for (const QString &text : texts) {
            lines += claudeUserMessageLine(text);
        }
        invocation.standardInput = lines;
        // The conversation stays open for follow-ups; the listener closes it when a turn ends with nothing unread.
        invocation.keepsInputOpen = true;
        break;
    }
    }
    // Set for both runners, and uses the same folder that a fresh Codex run gets through --cd.
    invocation.workingDirectory = folder;
    invocation.environment = cliRunEnvironment(dispatch, searchPath, *executable, processEnvironment());
    return invocation;
}

} // namespace tandro

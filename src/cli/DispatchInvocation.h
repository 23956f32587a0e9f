// The agent run of a claimed dispatch: its checks (model, effort, session, folder), the command lines of Claude Code
// and Codex per access level, the run's environment and Claude Code's stdin message line.
//
// CLIInvocation::forDispatch(dispatch, executable, health, workingDirectory, homeFolder, searchPath,
//                            lastMessageFile, messages, sessionId)
// builds one turn's invocation, or throws ListenerError with the sentence to show; the first failed check wins,
// in this order: no executable; a model (trimmed of spaces and tabs) that is no model id; an effort that is no
// effort word, or that the resolved model of `health` does not list; a session id (as given) that is no session
// id; a "cwd" parameter outside the home folder or that is no existing folder. Nothing is created or changed; the
// checks only look at the file system. Without a "cwd" the given working folder is used unchecked; without
// `messages` the one message is the dispatch's prompt.
#pragma once

#include "cli/CLIInvocation.h"
#include "model/delegation/AIRunner.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tandro {

struct DelegateDispatch;

// The argument list of an agent run; bracketed groups only when their value is given:
// codex fresh:   exec --json --skip-git-repo-check --color never --cd <folder> <access> [--model m]
//                [-c model_reasoning_effort="e"] [--output-last-message <file>] -
// codex resumed: exec resume --json --skip-git-repo-check <access as -c sandbox_mode="..."> [--model m]
//                [-c model_reasoning_effort="e"] [--output-last-message <file>] <session> -
// claude:        -p --input-format stream-json --output-format stream-json --verbose --replay-user-messages
//                <access> [--model m] [--effort e] [--resume <session>]
QStringList dispatchArguments(AIRunner runner, const std::optional<QString> &model,
                              const std::optional<QString> &effort, AIAccess access, const QString &workingFolder,
                              const std::optional<QString> &lastMessageFile, const std::optional<QString> &sessionId);

// cliEnvironment of `base` (PATH from the search path, no Rust backtrace switches) with "BREVANTI_DISPATCH_ID",
// "BREVANTI_ROUTE_ID" and, with a task, "BREVANTI_TASK_ID" (lower-case UUIDs), and "BREVANTI_PARAM_<NAME>" for each
// parameter whose name is a lower-case letter and up to 39 lower-case letters, digits or underscores. Other names
// are skipped, so an environment name is only ever made of A-Z, 0-9 and "_".
Environment cliRunEnvironment(const DelegateDispatch &dispatch, const QString &searchPath, const QString &executable,
                              Environment base);

// One line of Claude Code's stream-JSON input carrying `text` as a user message, ending in a line feed:
// {"message":{"content":<text>,"role":"user"},"type":"user"}.
QString claudeUserMessageLine(const QString &text);

// A folder as the user wrote it, made a working folder: spaces and tabs trimmed ("none" when that leaves nothing),
// "~" and "~/..." expanded, "." and ".." removed and symbolic links resolved (through the longest part that exists,
// so a folder is known to lie outside home before it is known to be missing). Throws ListenerError folderOutsideHome
// when it does not lie in `homeFolder` (resolved the same way), else folderMissing when it is no existing folder;
// both carry the trimmed text. Shared by a dispatch's "cwd" and the listener's default folder.
std::optional<QString> workingFolderFromText(const QString &text, const QString &homeFolder);

// A path with "." and ".." removed and symbolic links resolved as far as it exists; the missing rest is appended
// unchanged. Relative paths count from the process's current folder.
QString resolvedFolderPath(const QString &path);

} // namespace tandro

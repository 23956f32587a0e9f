// Finding the agent CLIs: the search path (the login shell's PATH, then fixed tool and system folders), the
// executable of a runner, and the environment a CLI child gets.
#pragma once

#include "cli/CLIInvocation.h"
#include "model/delegation/AIRunner.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace tandro {

// The folders searched after the login shell's PATH: five tool folders under `home`, then the system's.
QStringList fixedCLIFolders(const QString &home);

// The search path: the login shell's PATH entries first, then the fixed folders, each folder once (at its first
// place) and empty entries dropped, joined with ":". Takes up to 10 s, the login shell's limit. Never fails: a
// shell that fails or says nothing useful leaves only the fixed folders.
QCoro::Task<QString> cliSearchPath(QString home);
// The same rule for a known login PATH (none: the shell gave nothing).
QString mergeSearchPath(const std::optional<QString> &loginPath, const QString &home);

// The shell whose PATH counts: "SHELL" when it names an executable by absolute path, else the user's account
// shell from the password database when it does, else /bin/sh when that is executable. None when none is.
std::optional<QString> loginShellProgram(const Environment &environment, const std::optional<QString> &accountShell);
// The current user's shell from the password database, if it has one.
std::optional<QString> accountShell();

// The PATH the user's login shell reports, or none (no usable shell, launch error, time-out, non-zero exit, or a
// last output line without "/"). The shell gets the application's environment and runs in the home folder.
QCoro::Task<std::optional<QString>> loginShellPath();
// The same with the shell, environment and home folder given.
QCoro::Task<std::optional<QString>> loginShellPath(QString shell, Environment environment, QString home);

// The environment of a CLI child: `base` (by default this application's environment) with PATH set to the search
// path's folders, the executable's folder put first when the search path lacks it, and without "RUST_BACKTRACE" and
// "RUST_LIB_BACKTRACE".
Environment cliEnvironment(const QString &searchPath, const QString &executable);
Environment cliEnvironment(const QString &searchPath, const QString &executable, Environment base);

// The executable of `runner`: a configured path (spaces and tabs trimmed, a leading "~" expanded to `home`) when
// one is given, and then only when it is an executable file; otherwise the first folder of the search path that
// holds an executable "claude" or "codex". None when nothing is found.
std::optional<QString> resolveRunnerExecutable(AIRunner runner, const std::optional<QString> &configuredPath,
                                               const QString &searchPath, const QString &home);
std::optional<QString> resolveRunnerExecutable(AIRunner runner, const std::optional<QString> &configuredPath,
                                               const QString &searchPath);

// The runner's command name: "claude" or "codex".
QString commandName(AIRunner runner);

// True for a regular file (after following links) that this user may execute.
bool isExecutableFile(const QString &path);

// `folder` + "/" + `name`, without doubling a "/" the folder already ends in.
QString joinedPath(const QString &folder, const QString &name);

// Splits a search path at ":", dropping empty pieces.
QStringList searchPathFolders(const QString &searchPath);
// PATH for a child: the search path's folders, with the executable's folder first unless it is among them.
QString childPath(const QString &searchPath, const QString &executable);

} // namespace tandro

// CLIInvocation: one child process to start (program, arguments, stdin text, folder, environment), as every CLI
// run of the application describes it.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandro {

struct CLIHealth;
struct DelegateDispatch;

// A child's whole environment: nothing beyond it is inherited.
using Environment = QMap<QString, QString>;

// This application's own environment, as the process received it.
Environment processEnvironment();

struct CLIInvocation
{
    QString executable;    // absolute path of the program; it is started as it stands, without a search
    QStringList arguments; // passed as they are, never through a shell
    // Written to the child's stdin right after launch; without it the child reads the null device.
    std::optional<QString> standardInput;
    QString workingDirectory;
    Environment environment;
    // With `standardInput` present: keep the pipe open after the text for later CLIRun::send calls.
    bool keepsInputOpen = false;

    bool operator==(const CLIInvocation &) const = default;

    // The invocation of one turn of a dispatch's agent run; defined with the dispatch rules in
    // DispatchInvocation.h, which documents it. Throws ListenerError.
    static CLIInvocation forDispatch(const DelegateDispatch &dispatch, const std::optional<QString> &executable,
                                     const std::optional<CLIHealth> &health, const QString &workingDirectory,
                                     const QString &homeFolder, const QString &searchPath,
                                     const std::optional<QString> &lastMessageFile,
                                     const std::optional<QStringList> &messages,
                                     const std::optional<QString> &sessionId);
};

} // namespace tandro

// Helpers for the CLI tests: the fake CLIs under tests/fixtures/cli, a thread-safe line collector and a runner.
#pragma once

#include "cli/CLIRun.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <mutex>

namespace tandro::test {

inline QString cliFixture(const QString &name)
{
    return QStringLiteral(TANDRO_CLI_FIXTURES) + u'/' + name;
}

// The multi-purpose child of the runner tests, run in the temporary folder with this process's environment.
inline CLIInvocation fakeProcess(const QStringList &arguments)
{
    CLIInvocation invocation;
    invocation.executable = cliFixture(QStringLiteral("fake-process"));
    invocation.arguments = arguments;
    invocation.workingDirectory = QDir::tempPath();
    invocation.environment = processEnvironment();
    return invocation;
}

// Collects the lines a runner hands over on its reading thread; `react` runs for each line, on that thread.
class LineLog
{
public:
    CLIRun::LineHandler handler(std::function<void(const QString &)> react = {})
    {
        return [this, react = std::move(react)](const QString &line) {
            {
                std::lock_guard locker(m_mutex);
                m_lines.append(line);
            }
            if (react) {
                react(line);
            }
        };
    }
    QStringList lines()
    {
        std::lock_guard locker(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

inline CLIResult runToEnd(CLIRun &runner, double timeout, std::function<void()> onStart = {})
{
    return QCoro::waitFor(runner.run(timeout, std::move(onStart)));
}

} // namespace tandro::test

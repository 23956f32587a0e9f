// Helpers for the CLI tests: the fake CLIs and real CLIs' recordings under tests/fixtures/cli, a thread-safe line
// collector and a runner.
#pragma once

#include "cli/CLIRun.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace tandro::test {

inline QString cliFixture(const QString &name)
{
    return QStringLiteral(TANDRO_CLI_FIXTURES) + u'/' + name;
}

// The real CLIs whose output tests/fixtures/cli/recorded holds.
inline constexpr QLatin1StringView RecordedClaude("claude-2.1.348");
inline constexpr QLatin1StringView RecordedCodex("codex-0.177.3");

// The folder of one real CLI's recordings under tests/fixtures/cli/recorded.
inline QString recordedFolder(const QString &tool)
{
    return cliFixture(QStringLiteral("recorded/") + tool);
}

// One recording of a real CLI as the runner returned it: exit code, stdout, and both streams in arrival order.
inline CLIResult recordedResult(const QString &tool, const QString &name)
{
    const auto read = [&](const char *stream) {
        QFile file(recordedFolder(tool) + u'/' + name + u'.' + QLatin1StringView(stream));
        return file.open(QIODevice::ReadOnly) ? std::optional<QString>(QString::fromUtf8(file.readAll()))
                                              : std::nullopt;
    };
    const std::optional<QString> exitCode = read("exit");
    EXPECT_TRUE(exitCode.has_value()) << "no recording " << tool.toStdString() << '/' << name.toStdString();
    CLIResult result;
    result.exitCode = exitCode.value_or(QStringLiteral("-1")).trimmed().toInt();
    result.standardOutput = read("stdout").value_or(QString());
    // A recording has both streams together only when both printed; otherwise its one stream is the whole output.
    result.output = read("output").value_or(read("stderr").value_or(QString()) + result.standardOutput);
    return result;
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

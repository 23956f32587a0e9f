// Test helper: the fake Claude Code and Codex CLIs of tests/fixtures/cli with a scenario, a log of what they were
// given, and the process id and signals they note.
#pragma once

#include "cli/CLIInvocation.h"
#include "model/delegation/AIRunner.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace tandro::test {

class FakeConversationCLI
{
public:
    explicit FakeConversationCLI(AIRunner runner, const char *scenario = "normal")
        : m_runner(runner)
        , m_scenario(QString::fromLatin1(scenario))
    {
        EXPECT_TRUE(m_dir.isValid());
    }

    QString fixture() const
    {
        return fixturePath(m_runner == AIRunner::claude ? QStringLiteral("cli/fake-claude-conversation")
                                                        : QStringLiteral("cli/fake-codex-app-server"));
    }

    // The environment the fake reads its scenario and files from.
    Environment environment() const
    {
        return Environment{{"PATH", "/usr/bin:/bin"},
                           {"FAKE_SCENARIO", m_scenario},
                           {"FAKE_LOG", path("log")},
                           {"FAKE_PID_FILE", path("pid")},
                           {"FAKE_SIGNAL_FILE", path("signals")}};
    }

    // A script that starts the fake with its scenario and files, for callers that build the environment
    // themselves.
    QString wrapper() const
    {
        const QString script = path("cli");
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray text = "#!/bin/sh\n";
        const Environment variables = environment();
        for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
            if (it.key() != u"PATH") {
                text += it.key().toUtf8() + "='" + it.value().toUtf8() + "'; export " + it.key().toUtf8() + '\n';
            }
        }
        text += "exec '" + fixture().toUtf8() + "' \"$@\"\n";
        file.write(text);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    QStringList logLines() const { return read("log"); }
    QStringList notedSignals() const { return read("signals"); }
    pid_t pid() const
    {
        const QStringList lines = read("pid");
        return lines.isEmpty() ? 0 : static_cast<pid_t>(lines.last().toLongLong());
    }
    // Whether the fake's process still exists (a zombie counts until it is reaped).
    bool isAlive() const
    {
        const pid_t id = pid();
        return id > 0 && ::kill(id, 0) == 0;
    }

private:
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QStringList read(const char *name) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    AIRunner m_runner;
    QString m_scenario;
    QTemporaryDir m_dir;
};

} // namespace tandro::test

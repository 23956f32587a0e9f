// Surroundings of the listener's CLI checks in tests: a home folder of the test's own and a login shell that reports
// a fixed PATH, so a lookup finds no CLI but the fakes a test names; and small scripts that wrap the fake CLIs of
// tests/fixtures/cli.
#pragma once

#include "cli/FakeConversationCLI.h"
#include "cli/TestScripts.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro::test {

class CLICheckEnvironment
{
public:
    CLICheckEnvironment()
        : m_homeVariable("HOME", m_home.path().toLocal8Bit())
        , m_shell("SHELL", fixturePath(QStringLiteral("cli/fake-login-shell")).toLocal8Bit())
        , m_shellPath("FAKE_SHELL_PATH", "/usr/bin:/bin")
    {
        EXPECT_TRUE(m_home.isValid());
        EXPECT_TRUE(m_scripts.isValid());
    }

    // An executable script `name` holding `body` after its "#!/bin/sh" line.
    QString script(const QString &name, const QByteArray &body) const
    {
        return writeScript(m_scripts.filePath(name), body);
    }

    // A CLI whose "--version" never ends (its process id goes to `pidFile`) and which is `cli` otherwise.
    QString hangingVersion(const QString &cli, const QString &pidFile) const
    {
        return script(QStringLiteral("hanging-version"), "if [ \"$1\" = --version ]; then echo $$ > '" +
                                                             pidFile.toUtf8() + "'; exec sleep 600; fi\nexec '" +
                                                             cli.toUtf8() + "' \"$@\"\n");
    }

    // The replay of a real CLI's recordings (tests/fixtures/cli/recorded/<tool>).
    QString recorded(const QString &tool) const
    {
        return script(QStringLiteral("recorded-") + tool,
                      "FAKE_RECORDED='" + fixturePath(QStringLiteral("cli/recorded/") + tool).toUtf8() +
                          "'; export FAKE_RECORDED\nexec '" +
                          fixturePath(QStringLiteral("cli/fake-recorded")).toUtf8() + "' \"$@\"\n");
    }

    // A path where no CLI is.
    QString missing() const { return m_home.filePath(QStringLiteral("no-such-cli")); }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_scripts;
    ScopedVariable m_homeVariable;
    ScopedVariable m_shell;
    ScopedVariable m_shellPath;
};

} // namespace tandro::test

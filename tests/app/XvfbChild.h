// Running some of this binary's cases on a real X server: Xvfb is started on a display it picks, and the binary
// runs again as a child on Qt's X11 platform with only the named cases, while the parent checks that they passed.
#pragma once

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

namespace tandro::test {

// Xvfb on a display number it picks itself (-displayfd), stopped when the test ends.
class Xvfb
{
public:
    ~Xvfb()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // The display name, or why there is none.
    std::optional<QString> start(QString &why, const QString &screen = QStringLiteral("640x480x24"))
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            why = QStringLiteral("Xvfb is not installed (scripts/bootstrap installs it)");
            return std::nullopt;
        }
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), screen});
        const bool announced =
            test::waitUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
                            std::chrono::seconds(20));
        if (!announced || !m_process.canReadLine()) {
            why = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
            return std::nullopt;
        }
        return u':' + QString::fromLatin1(m_process.readLine().trimmed());
    }

private:
    QProcess m_process;
};

// Runs the cases matching `filter` in a child with `environment` (the X display and whatever else the child needs
// already in it) and `childVariable` set; fails when the child fails, and shows what it skipped.
inline void runChildWith(QProcessEnvironment environment, const char *childVariable, const QString &filter,
                         std::chrono::milliseconds timeout = std::chrono::seconds(120))
{
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QLatin1StringView(childVariable), QStringLiteral("1"));
    environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
    // Under the leak checker: Qt's X11 platform leaves one libdbus buffer behind at exit, which is not ours.
    QTemporaryFile suppressions;
    ASSERT_TRUE(suppressions.open());
    suppressions.write("leak:libdbus-1.so\n");
    suppressions.flush();
    environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForFinished(int(timeout.count()))) << "the X11 child did not finish";
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ]"))) << output.toStdString();
    // What the child skipped (no xdotool) shows in this log too.
    for (const QString &line : output.split(u'\n')) {
        if (line.contains(QStringLiteral("Skipped")) || line.contains(QStringLiteral("[  SKIPPED ]"))) {
            std::cout << "X11 child: " << line.toStdString() << '\n';
        }
    }
}

// Starts Xvfb and runs the cases matching `filter` in a child with `childVariable` set; skips when there is no
// Xvfb, fails when the child fails.
inline void runChildUnderXvfb(const char *childVariable, const QString &filter,
                              const QString &screen = QStringLiteral("640x480x24"))
{
    Xvfb xvfb;
    QString why;
    const std::optional<QString> display = xvfb.start(why, screen);
    if (!display) {
        GTEST_SKIP() << why.toStdString();
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), *display);
    runChildWith(environment, childVariable, filter);
}

} // namespace tandro::test

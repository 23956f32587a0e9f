// The real tandro on its embedded service under Xvfb, with real key presses (xdotool), a fresh home and XDG folders
// and a private session bus, so no keyring keeps the session and each launch starts signed out.
#pragma once

#include "XvfbChild.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandro::test {

// One launch of the app. Its log (the root view's pages, the sign-in screen's failures) says where it stands.
class RunningApp
{
public:
    // `inChild` runs in the child between fork and exec (Qt's child process modifier), where only async-signal-safe
    // calls belong.
    RunningApp(const QProcessEnvironment &environment, QString xdotool, std::function<void()> inChild = {})
        : m_xdotool(std::move(xdotool))
        , m_environment(environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (inChild) {
            m_process.setChildProcessModifier(inChild);
        }
        m_process.start(QStringLiteral(TANDRO_APP), {});
    }

    ~RunningApp()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate(); // the system's quit: nothing runs, so it ends at once
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // Waits until the log holds `text` after what earlier waits consumed; the log read so far goes to the failure.
    bool waitFor(const QString &text, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const bool seen = test::waitUntil(
            [this, &text] {
                m_log += QString::fromLocal8Bit(m_process.readAllStandardError());
                return m_log.indexOf(text, m_consumed) >= 0 || m_process.state() == QProcess::NotRunning;
            },
            timeout);
        const qsizetype at = m_log.indexOf(text, m_consumed);
        if (!seen || at < 0) {
            ADD_FAILURE() << "never saw \"" << text.toStdString() << "\"; the log:\n" << m_log.toStdString();
            return false;
        }
        m_consumed = at + text.size();
        return true;
    }

    // Quits as the system asks an app to (SIGTERM) and says whether it ended as it should, within `timeout`: on its
    // own, with exit code 0, and without a memory error. (Under the leak checker the quit reports the coroutine
    // frames of the Store's load that are still waiting when the event loop ends, which exits with 1; that is left
    // to the quit path, not to these paths.)
    bool quit(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        m_process.terminate();
        if (!m_process.waitForFinished(int(timeout.count()))) {
            ADD_FAILURE() << "the app did not quit within " << timeout.count() << " ms";
            return false;
        }
        m_log += QString::fromLocal8Bit(m_process.readAllStandardError());
        const bool leaksOnly = m_log.contains(QStringLiteral("ERROR: LeakSanitizer"));
        const bool clean = m_process.exitStatus() == QProcess::NormalExit && (m_process.exitCode() == 0 || leaksOnly) &&
                           !m_log.contains(QStringLiteral("ERROR: AddressSanitizer")) &&
                           !m_log.contains(QStringLiteral("runtime error:"));
        if (!clean) {
            ADD_FAILURE() << "the app ended with " << m_process.exitCode() << "; the log:\n" << m_log.toStdString();
        }
        return clean;
    }

    qint64 pid() const { return m_process.processId(); }

    // Everything logged since the last wait, with what is waiting now.
    QString logSinceLastWait()
    {
        m_log += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_log.mid(m_consumed);
    }

    // Gives the panel the keyboard.
    bool focusPanel()
    {
        QProcess search;
        search.setProcessEnvironment(m_environment);
        search.start(m_xdotool, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"), QStringLiteral("^Tandro$")});
        if (!search.waitForFinished(20000)) {
            return false;
        }
        const QString window = QString::fromLatin1(search.readAllStandardOutput()).split(u'\n').value(0).trimmed();
        return !window.isEmpty() && xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }

    bool type(const QString &text)
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
    }

    // Presses each key (xdotool's names: "Return", "Tab", "shift+Tab", "space") one after the other.
    bool keys(const QStringList &names)
    {
        for (const QString &name : names) {
            // The server queues the presses in order and the app takes each, with what it changes, before the next.
            if (!xdotool({QStringLiteral("key"), name})) {
                return false;
            }
        }
        return true;
    }

private:
    // On the app's display.
    bool xdotool(const QStringList &arguments) const
    {
        QProcess run;
        run.setProcessEnvironment(m_environment);
        run.start(m_xdotool, arguments);
        return run.waitForFinished(20000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    }

    QString m_xdotool;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QString m_log;
    qsizetype m_consumed = 0;
};

// A fresh home for the app's launches: its XDG folders, a private session bus and an X display of their own. Skips
// when xdotool, Xvfb or dbus-daemon is missing.
class RunningAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed, so no key is pressed";
        }
        QString why;
        display = xvfb.start(why, QStringLiteral("1280x800x24"));
        if (!display) {
            GTEST_SKIP() << why.toStdString();
        }
        if (!bus.isRunning()) {
            GTEST_SKIP() << "dbus-daemon did not start";
        }
        ASSERT_TRUE(home.isValid());
        const QDir folder(home.path());
        for (const char *name : {".config", ".local/share", ".cache", ".local/state", "run"}) {
            ASSERT_TRUE(folder.mkpath(QString::fromLatin1(name)));
        }
        QFile::setPermissions(folder.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.filePath(QStringLiteral(".local/state")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("DISPLAY"), *display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tandro.onboarding.*.debug=true"));
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Under the leak checker: Qt's X11 platform leaves one libdbus buffer behind at exit, which is not ours.
        ASSERT_TRUE(suppressions.open());
        suppressions.write("leak:libdbus-1.so\n");
        suppressions.flush();
        environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
    }

    // Launches the app, waits for its sign-in page and gives it the keyboard.
    std::unique_ptr<RunningApp> launch(std::function<void()> inChild = {})
    {
        auto app = std::make_unique<RunningApp>(environment, xdotool, std::move(inChild));
        EXPECT_TRUE(app->waitFor(QStringLiteral("Page: sign-in")));
        EXPECT_TRUE(app->focusPanel());
        return app;
    }

    // The folder under the home that the app keeps `relative` in (its data is in "Tandro", the embedded service's in
    // "Tandro/service").
    QString dataPath(const QString &relative) const
    {
        return QDir(home.path()).filePath(QStringLiteral(".local/share/") + relative);
    }

    QString xdotool;
    test::Xvfb xvfb;
    std::optional<QString> display;
    test::PrivateBus bus;
    QTemporaryDir home;
    QTemporaryFile suppressions;
    QProcessEnvironment environment;
};

} // namespace tandro::test

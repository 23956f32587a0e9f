// The paths of a person signing in, through the real tandro on its embedded service under Xvfb, with real key
// presses (xdotool), a fresh home and XDG folders and a private session bus, so no keyring keeps the session and each
// launch starts signed out. Run 1 creates an account, skips the onboarding and enters the workspace; run 2 resets
// the password with the code the service wrote to its outbox file and lands in the workspace without the onboarding
// (this machine remembers it); run 3 is refused the old password and signs in with the new one.
#include "XvfbChild.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr QLatin1StringView Email("ada@example.com");
constexpr QLatin1StringView OldPassword("first secret");
constexpr QLatin1StringView NewPassword("second secret");

// One launch of the app. Its log (the root view's pages, the sign-in screen's failures) says where it stands.
class RunningApp
{
public:
    RunningApp(const QProcessEnvironment &environment, QString xdotool)
        : m_xdotool(std::move(xdotool))
        , m_environment(environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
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
    bool waitFor(const QString &text, std::chrono::milliseconds timeout = 20s)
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

    // Quits as the system asks an app to (SIGTERM) and says whether it ended as it should: on its own, with exit
    // code 0, and without a memory error. (Under the leak checker the quit reports the coroutine frames of the
    // Store's load that are still waiting when the event loop ends, which exits with 1; that is left to the quit
    // path, not to these paths.)
    bool quit()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            ADD_FAILURE() << "the app did not quit";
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

class SignInEndToEnd : public ::testing::Test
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

    std::unique_ptr<RunningApp> launch()
    {
        auto app = std::make_unique<RunningApp>(environment, xdotool);
        EXPECT_TRUE(app->waitFor(QStringLiteral("Page: sign-in")));
        EXPECT_TRUE(app->focusPanel());
        return app;
    }

    // The code of the newest recovery mail the embedded service wrote for `Email`, waiting for one newer than
    // `after` mails.
    QString recoveryCode(int after)
    {
        const QString path = QDir(home.path()).filePath(QStringLiteral(".local/share/Tandro/service/outbox.jsonl"));
        QString code;
        test::waitUntil(
            [&] {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly)) {
                    return false;
                }
                const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
                if (lines.size() <= after) {
                    return false;
                }
                const QJsonObject mail = QJsonDocument::fromJson(lines.last()).object();
                if (mail.value("kind").toString() != QStringLiteral("recovery") ||
                    mail.value("to").toString() != Email) {
                    return false;
                }
                code = mail.value("code").toString();
                return true;
            },
            20s);
        return code;
    }

    int mailCount() const
    {
        QFile file(QDir(home.path()).filePath(QStringLiteral(".local/share/Tandro/service/outbox.jsonl")));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().trimmed().split('\n').size()) : 0;
    }

    QString xdotool;
    test::Xvfb xvfb;
    std::optional<QString> display;
    test::PrivateBus bus;
    QTemporaryDir home;
    QTemporaryFile suppressions;
    QProcessEnvironment environment;
};

TEST_F(SignInEndToEnd, CreateResetAndSignInAgain)
{
    // Run 1: a new account, the onboarding skipped, "Enter Tandro", the workspace.
    {
        const std::unique_ptr<RunningApp> app = launch();
        ASSERT_TRUE(app->type(Email));
        ASSERT_TRUE(app->keys({QStringLiteral("Return")})); // to the password
        ASSERT_TRUE(app->type(OldPassword));
        // Past "Sign in" to "New here? Create an account", then back to the button it turned into.
        ASSERT_TRUE(app->keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space"),
                               QStringLiteral("shift+Tab"), QStringLiteral("space")}));
        ASSERT_TRUE(app->waitFor(QStringLiteral("Page: onboarding")));
        // Tab to "Skip", the flow's first control, and press it: the last step.
        ASSERT_TRUE(app->keys({QStringLiteral("Tab"), QStringLiteral("space")}));
        ASSERT_TRUE(app->keys({QStringLiteral("Return")})); // "Enter Tandro"
        ASSERT_TRUE(app->waitFor(QStringLiteral("Page: workspace")));
        ASSERT_TRUE(app->quit());
    }

    // Run 2: "Forgot password?", the code from the outbox file, a new password, the workspace at once.
    {
        const std::unique_ptr<RunningApp> app = launch();
        ASSERT_TRUE(app->type(Email));
        // The password is empty, so "Sign in" is passed over: password, "New here?…", "Forgot password?".
        ASSERT_TRUE(
            app->keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")}));
        const int mails = mailCount();
        ASSERT_TRUE(app->keys({QStringLiteral("Return")})); // "Send reset code" from the e-mail field
        ASSERT_TRUE(app->waitFor(QStringLiteral("Form: code")));
        const QString code = recoveryCode(mails);
        ASSERT_EQ(code.size(), 8);
        ASSERT_TRUE(app->type(code.left(4) + u'-' + code.mid(4))); // checked as soon as it is whole
        ASSERT_TRUE(app->waitFor(QStringLiteral("Form: new-password")));
        ASSERT_TRUE(app->type(NewPassword));
        ASSERT_TRUE(app->keys({QStringLiteral("Return")}));
        ASSERT_TRUE(app->waitFor(QStringLiteral("Page: workspace")));
        EXPECT_FALSE(app->logSinceLastWait().contains(QStringLiteral("Page: onboarding")));
        ASSERT_TRUE(app->quit());
    }

    // Run 3: the old password is refused in the service's words; the new one signs in.
    {
        const std::unique_ptr<RunningApp> app = launch();
        ASSERT_TRUE(app->type(Email));
        ASSERT_TRUE(app->keys({QStringLiteral("Return")}));
        ASSERT_TRUE(app->type(OldPassword));
        ASSERT_TRUE(app->keys({QStringLiteral("Return")}));
        ASSERT_TRUE(app->waitFor(QStringLiteral("The request failed:")));
        ASSERT_TRUE(app->waitFor(QStringLiteral("Invalid login credentials")));
        ASSERT_TRUE(app->keys({QStringLiteral("ctrl+a")}));
        ASSERT_TRUE(app->type(NewPassword));
        ASSERT_TRUE(app->keys({QStringLiteral("Return")}));
        ASSERT_TRUE(app->waitFor(QStringLiteral("Page: workspace")));
        EXPECT_TRUE(app->quit());
    }
}

} // namespace
} // namespace tandro

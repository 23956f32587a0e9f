// The paths of a person signing in, through the real tandro on its embedded service under Xvfb, with real key
// presses (xdotool), a fresh home and XDG folders and a private session bus, so no keyring keeps the session and each
// launch starts signed out. Run 1 creates an account, skips the onboarding and enters the workspace; run 2 resets
// the password with the code the service wrote to its outbox file and lands in the workspace without the onboarding
// (this machine remembers it); run 3 is refused the old password and signs in with the new one.
#include "RunningApp.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr QLatin1StringView Email("ada@example.com");
constexpr QLatin1StringView OldPassword("first secret");
constexpr QLatin1StringView NewPassword("second secret");

class SignInEndToEnd : public test::RunningAppTest
{
protected:
    // The code of the newest recovery mail the embedded service wrote for `Email`, waiting for one newer than
    // `after` mails.
    QString recoveryCode(int after)
    {
        const QString path = dataPath(QStringLiteral("Tandro/service/outbox.jsonl"));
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
        QFile file(dataPath(QStringLiteral("Tandro/service/outbox.jsonl")));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().trimmed().split('\n').size()) : 0;
    }
};

TEST_F(SignInEndToEnd, CreateResetAndSignInAgain)
{
    // Run 1: a new account, the onboarding skipped, "Enter Tandro", the workspace.
    {
        const std::unique_ptr<test::RunningApp> app = launch();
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
        const std::unique_ptr<test::RunningApp> app = launch();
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
        const std::unique_ptr<test::RunningApp> app = launch();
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

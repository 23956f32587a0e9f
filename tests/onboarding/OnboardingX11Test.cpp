// The first-run flow on a real X server (Xvfb) with real key presses (xdotool, through XTest) for a new account on
// the local service: the arrows move through the steps, Return walks on and, on "Enter Tandro", records the
// completion on the service and on this machine. Keys reach the flow as the panel hands them on: through the main
// panel controller's key handling, before any widget sees them.
#include "onboarding/OnboardingView.h"

#include "OnboardingTestSupport.h"
#include "app/XvfbChild.h"
#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "onboarding/DeviceOnboardingMemory.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/SupabaseOnboardingRemote.h"
#include "platform/DefaultsStore.h"
#include "support/Pending.h"
#include "workspace/WorkspaceController.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char ChildVariable[] = "TANDRO_ONBOARDING_X11_CHILD";

bool isChild()
{
    return qEnvironmentVariableIsSet(ChildVariable);
}

// What the panel's key monitor does: every key press goes to the main panel controller first, and a consumed one
// goes no further.
class PanelKeys final : public QObject
{
public:
    explicit PanelKeys(WorkspaceController &controller)
        : m_controller(controller)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
            return m_controller.handleKeyDown(static_cast<QKeyEvent *>(event));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    WorkspaceController &m_controller;
};

TEST(OnboardingX11, UnderXvfb)
{
    if (isChild()) {
        GTEST_SKIP() << "this is the child; its cases are OnboardingX11Child";
    }
    test::runChildUnderXvfb(ChildVariable, QStringLiteral("OnboardingX11Child.*"), QStringLiteral("1280x800x24"));
}

// A new account on the local service walks the flow in a panel-sized window and finishes it.
void walkTheFlow(const QTemporaryDir &folder, const QString &xdotool);

TEST(OnboardingX11Child, KeysWalkTheFlowAndReturnCompletesItOnTheService)
{
    if (!isChild()) {
        GTEST_SKIP() << "runs inside OnboardingX11.UnderXvfb's child process";
    }
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed, so no key is pressed";
    }

    QTemporaryDir folder;
    walkTheFlow(folder, xdotool);
    // What the flow's and the client's cancelled waits still have to finish, they finish here rather than never.
    test::drainEvents();
}

void walkTheFlow(const QTemporaryDir &folder, const QString &xdotool)
{
    const auto service = test::startLocalService(folder.filePath(QStringLiteral("service")));
    BackendClient client(test::localServiceConfig(*service), std::make_shared<MemorySessionStorage>());
    const SignUpResult account =
        test::run(client.auth().signUp(QStringLiteral("new@example.com"), QStringLiteral("correct horse battery"), {}));
    ASSERT_TRUE(account.session.has_value());
    const QUuid user = account.user.id;

    DefaultsStore defaults(folder.filePath(QStringLiteral("defaults.json")));
    auto remote = std::make_shared<SupabaseOnboardingRemote>(client);
    OnboardingController onboarding(remote, std::make_shared<DeviceOnboardingMemory>(&defaults),
                                    OnboardingController::RetryDelay);
    test::run(onboarding.start(user));
    ASSERT_EQ(onboarding.phase(), OnboardingPhase::required());

    WorkspaceController controller;
    PanelKeys keys(controller);
    const auto host = test::panelHost(ColorScheme::light);
    auto *view = new OnboardingView(onboarding, controller, host.get());
    host->layout()->addWidget(view);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    ASSERT_EQ(QProcess::execute(
                  xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(host->winId())}),
              0);
    ASSERT_TRUE(test::waitUntil([&] { return host->isActiveWindow(); }, 5s));

    const auto press = [&](const char *key, OnboardingStep expected) {
        SCOPED_TRACE(key);
        ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), QString::fromLatin1(key)}), 0);
        EXPECT_TRUE(test::waitUntil([&] { return onboarding.step() == expected; }, 5s))
            << "at step " << rawValue(onboarding.step());
    };
    press("Right", OnboardingStep::agents);
    press("Right", OnboardingStep::drafts);
    press("Left", OnboardingStep::agents);
    press("Return", OnboardingStep::drafts);
    press("Return", OnboardingStep::results);
    press("KP_Enter", OnboardingStep::analytics);
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Enter Tandro"));
    EXPECT_EQ(DeviceOnboardingMemory(&defaults).step(user), OnboardingStep::analytics);

    ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("Return")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return onboarding.phase() == OnboardingPhase::completed(); }, 10s))
        << "completion " << int(onboarding.completion());
    EXPECT_TRUE(test::run(remote->isCompleted(user, {}))) << "recorded on the service";
    EXPECT_TRUE(DeviceOnboardingMemory(&defaults).isConfirmed(user));
    EXPECT_FALSE(DeviceOnboardingMemory(&defaults).step(user).has_value());
}

} // namespace
} // namespace tandro

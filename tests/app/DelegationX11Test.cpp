// Delegating from the detail in the app's own panel on a real X server (Xvfb, no window manager), signed in to the
// local service: a task added and opened with real keys, the composer opened for a Mac route as the palette opens
// it, the instructions typed and sent with Return (xdotool, through XTest) make one queued dispatch.
#include "SignedInPanelX11.h"
#include "XvfbChild.h"
#include "detail/DelegationComposer.h"
#include "detail/DetailView.h"
#include "model/delegation/RouteDraft.h"
#include "store/StoreTestSeam.h"
#include "ui/GrowingTextEdit.h"

#include <QDir>
#include <QPointer>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char DelegationChildVariable[] = "TANDRO_DELEGATION_X11_CHILD";

TEST(DelegationX11, UnderXvfb)
{
    if (qEnvironmentVariableIsSet(DelegationChildVariable)) {
        GTEST_SKIP() << "this is the child; its cases are DelegationX11Child";
    }
    test::runChildUnderXvfb(DelegationChildVariable, QStringLiteral("DelegationX11Child.*"),
                            QStringLiteral("1280x800x24"));
}

class DelegationX11Child : public test::SignedInPanelX11
{
protected:
    DelegationX11Child()
        : SignedInPanelX11(DelegationChildVariable)
    {}

    DetailView *detail() const
    {
        WorkspaceView *shown = workspace();
        return shown != nullptr ? qobject_cast<DetailView *>(shown->detailLayer()) : nullptr;
    }
};

TEST_F(DelegationX11Child, TypedInstructionsAndReturnMakeOneQueuedDispatch)
{
    signUpToTheList();
    ASSERT_FALSE(HasFatalFailure());
    Store &store = *controller->store();
    StoreTestSeam(store).setAgentAPIURL(backend->url().resolved(QUrl(QStringLiteral("/api/agent"))));
    RouteDraft draft;
    draft.name = QStringLiteral("Claude on any Mac");
    draft.kind = Webhook::Kind::mac;
    const Webhook route = test::run(store.createWebhook(draft), 10s);

    keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Fix the login")});
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([&store] { return store.tasks().size() == 1; }, 5s));
    const QUuid id = store.tasks().first().id;
    ASSERT_TRUE(test::waitUntil(
        [this, &id] { return controller->selectedTask() && controller->selectedTask()->id == id; }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([this, &id] { return controller->editingTask() == id && detail() != nullptr; }, 5s));

    // The palette's "delegate" opens the composer like this; the caret goes into the instructions.
    controller->setDelegateComposer(route.id);
    const QPointer<DelegationComposer> composer = detail()->composer(); // a stray key would close it
    ASSERT_TRUE(test::waitUntil([composer] { return composer && composer->instructionsField()->hasFocus(); }, 5s));
    keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Keep the API")});
    ASSERT_TRUE(test::waitUntil(
        [composer] {
            return composer && composer->instructionsField()->toPlainText() == QStringLiteral("Keep the API");
        },
        5s));
    EXPECT_TRUE(panel().grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("composer-in-the-panel.png"))));

    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([this] { return !controller->delegateComposer().has_value(); }, 5s))
        << "the card closes";
    ASSERT_TRUE(test::waitUntil([this, &id] { return !controller->isSending(id); }, 10s));
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    const QJsonArray dispatches =
        test::run(client->from(QStringLiteral("delegate_dispatches")).select().execute(CancelToken()), 10s).rows();
    ASSERT_EQ(dispatches.size(), 1) << "one Return, one dispatch";
    EXPECT_EQ(dispatches.first()[QLatin1StringView("status")].toString(), QStringLiteral("queued"));
    EXPECT_TRUE(dispatches.first()[QLatin1StringView("prompt")].toString().contains(QStringLiteral("Keep the API")))
        << "the typed instructions are in the prompt";
}

} // namespace
} // namespace tandro

// The listener's own drain against a fake backend whose answers the test holds: a claim still on its way when a
// quit stops the runs (a user's quit with stop-runs-on-quit on, or the system's whatever the setting says) launches
// a run that is stopped before any process, finished "canceled" with the quit reason.
#include "ListenerTestSupport.h"
#include "RunTestSupport.h"

#include "listener/RunNotifications.h"

namespace tandro::test {
namespace {

class ListenerClaimTest : public ListenerFixture
{
protected:
    DelegateListenerController &makeRunningListener()
    {
        ListenerOptions options;
        options.client = client.get();
        options.defaults = &defaults;
        options.clock = &clock;
        options.hostName = [] { return QStringLiteral("Test machine"); };
        options.seams.checkHealth = []() -> QCoro::Task<> { co_return; };
        options.seams.checkUsage = [](bool) -> QCoro::Task<> { co_return; };
        options.runFilesFolder = state.path();
        options.homeFolder = QDir(home.path()).canonicalPath();
        options.notifications = notifications;
        listener = std::make_unique<DelegateListenerController>(options);
        listener->setClaudePath(runs::cliFixture(QStringLiteral("fake-agent")));
        listener->setSearchPath(QStringLiteral("/usr/bin:/bin"));
        return *listener;
    }

    QTemporaryDir home;
    QTemporaryDir state;
    std::shared_ptr<RecordingNotificationSink> notifications = std::make_shared<RecordingNotificationSink>();
};

TEST_F(ListenerClaimTest, AClaimOnItsWayWhenAQuitStopsTheRunsIsStoppedBeforeAnyProcess)
{
    struct Case
    {
        const char *name;
        bool stopRunsOnQuit;
        bool systemQuit; // the system's quit stops every run first, as the app's quit path does on SIGTERM
    };
    const Case cases[] = {
        {"a user's quit, stop-runs-on-quit on", true, false},
        {"the system's quit, stop-runs-on-quit off", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegateDispatch row = makeDispatch(1);
        row.id = QUuid::createUuid(); // each case a row of its own
        row.status = DelegateDispatch::Status::queued;
        // Set on the server itself: the fixture's own handler answers whatever a test's answer leaves.
        server.setHandler([&row](const RecordedRequest &request) -> std::optional<FakeResponse> {
            const QString query = ListenerFixture::query(request);
            if (request.path() == "/rest/v1/delegate_dispatches" && request.method == "GET" &&
                query.contains(QStringLiteral("status=eq.queued"))) {
                return FakeResponse::json(200, "[" + QJsonDocument(row.toJson()).toJson(QJsonDocument::Compact) + "]");
            }
            if (request.path() == "/rest/v1/delegate_dispatches" && request.method == "PATCH" &&
                query.contains(QStringLiteral("status=eq.queued"))) {
                return std::nullopt; // the claim is held on its way
            }
            if (request.path() == "/rest/v1/webhooks" && query.contains(QStringLiteral("kind"))) {
                return FakeResponse::json(200, R"([{"kind":"mac","listener_id":null}])");
            }
            return FakeResponse::json(request.method == "POST" ? 201 : 200, "[]");
        });
        DelegateListenerController &made = makeRunningListener();
        made.setStopRunsOnQuit(c.stopRunsOnQuit);
        made.setEnabled(true);
        made.setUser(ListenerUser);
        ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));

        if (c.systemQuit) {
            made.stopEveryRunForQuit();
        }
        Pending<void> quitting(made.stopRunsForQuit());
        ASSERT_TRUE(quitting.waitDone()) << "nothing ran yet: the quit has nothing to wait for";
        DelegateDispatch won = row;
        won.status = DelegateDispatch::Status::running;
        won.listenerId = made.listenerId();
        server.answerHeld(
            FakeResponse::json(200, "[" + QJsonDocument(won.toJson()).toJson(QJsonDocument::Compact) + "]"));

        const auto finishOf = [this, &row]() -> std::optional<QJsonObject> {
            for (const RecordedRequest &request : finishes()) {
                const QJsonObject patch = body(request);
                if (query(request).contains(row.id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive) &&
                    patch.contains(QStringLiteral("finished_at"))) {
                    return patch;
                }
            }
            return std::nullopt;
        };
        ASSERT_TRUE(waitUntil([&] { return finishOf().has_value(); }));
        EXPECT_EQ(finishOf()->value(QStringLiteral("status")).toString(), u"canceled");
        EXPECT_EQ(finishOf()->value(QStringLiteral("error")).toString(), DelegateListenerController::QuitReason);
        EXPECT_FALSE(QFile::exists(RunFiles(state.path()).logFile(row.id))) << "no process ran";
        ASSERT_TRUE(waitUntil([&made] { return made.running().isEmpty(); }));
        listener.reset();
    }
}

} // namespace
} // namespace tandro::test

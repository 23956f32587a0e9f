// A send from the detail to the dispatch seen on another client's realtime feed, against the local service over
// loopback: the controller's send (the "delegate" request, the Store bringing the task and its runs up to date) and
// the insert of the queued dispatch reaching a subscribed watcher, as another device would see the work arrive.
#include "backend/BackendClient.h"
#include "backend/RealtimeChannel.h"
#include "backend/RealtimeClient.h"
#include "model/delegation/RouteDraft.h"
#include "platform/DefaultsStore.h"
#include "platform/SiteLinks.h"
#include "platform/Text.h"
#include "service/Service.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"
#include "workspace/WorkspaceController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace tandro;

// Times a send from the controller until a second client, signed in as the same user, receives the
// insert on its own feed. The first call of account builds the whole setting, from the service to
// the subscription, and keeps it for the life of the process. The benchmark then repeats: start a
// send, wait for one insert, record the time, let the store fall idle. This relies on one insert
// per send, since a leftover message would end the next wait too early.
constexpr QLatin1StringView Email("bench@example.com");
constexpr QLatin1StringView Password("a long enough password");

struct SendAccount
{
    QTemporaryDir folder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> panelClient;
    std::unique_ptr<BackendClient> watcherClient;
    // Its store is given a raw pointer to panelClient, so that client has to outlive it; the
    // member order sees to that.
    std::unique_ptr<WorkspaceController> controller;
    std::shared_ptr<RealtimeChannel> channel;
    std::unique_ptr<AsyncQueue<ChangeMessage>> inserts;
    Webhook route;
    TaskItem task;
};

// Returns once the condition holds or after ten seconds, without telling which. The condition is
// checked between short rounds of the calling thread's event loop, where the awaited work moves
// on.
void spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
}

SendAccount &account()
{
    static SendAccount *made = [] {
        auto *created = new SendAccount;
        DefaultsStore::setFolderForTesting(created->folder.filePath(QStringLiteral("defaults")));
        service::ServiceOptions options;
        options.dataFolder = created->folder.filePath(QStringLiteral("service"));
        options.passwordHashCost = service::PasswordHashCost::minimum;
        created->backend = std::make_unique<service::Service>(options);
        created->backend->start();
        BackendConfig config;
        config.projectURL = created->backend->url();
        config.publishableKey = created->backend->publishableKey();
        created->panelClient = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>());
        created->watcherClient = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>());
        const QUuid userId =
            QCoro::waitFor(created->panelClient->auth().signUp(Email, Password, CancelToken())).user.id;
        // The same account as the sign-up above, so the feed's filter on user_id matches the rows
        // that the panel's sends create. Separate session storages keep the two sign-ins apart.
        QCoro::waitFor(created->watcherClient->auth().signIn(Email, Password, CancelToken()));

        created->controller = std::make_unique<WorkspaceController>(
            StoreOptions{created->folder.filePath(QStringLiteral("panel")), nullptr, created->panelClient.get()});
        created->controller->attachStore(userId);
        Store &store = *created->controller->store();
        StoreTestSeam(store).setAgentAPIURL(
            SiteLinks::appendingPath(created->backend->url(), QStringLiteral("api/agent")));
        QCoro::waitFor(store.refresh(true));
        RouteDraft draft;
        draft.name = QStringLiteral("Claude on any Mac");
        draft.kind = Webhook::Kind::mac;
        created->route = QCoro::waitFor(store.createWebhook(draft));
        created->controller->addTask(QStringLiteral("Fix the login form"));
        // The task is read back from the store once it has settled; first() needs a list that is
        // not empty, hence the second half of the condition.
        spinUntil([&store] { return store.isIdle() && !store.tasks().isEmpty(); });
        created->task = store.tasks().first();

        const QString lowerUser = uuidTextLower(userId);
        created->channel = created->watcherClient->realtime().channel(QStringLiteral("send-bench-") + lowerUser);
        created->inserts = std::make_unique<AsyncQueue<ChangeMessage>>(created->channel->onPostgresChanges(
            {ChangeEvent::insert, "public", "delegate_dispatches", QStringLiteral("user_id=eq.") + lowerUser}));
        // Awaited, so the subscription is in place before the first send and its cost stays out of
        // the measured times.
        QCoro::waitFor(created->channel->subscribe(CancelToken()));
        return created;
    }();
    return *made;
}

// Send now from the composer to the insert of its dispatch on the watcher's feed.
void BM_SendToDispatchSeenThroughRealtime(benchmark::State &state)
{
    SendAccount &service = account();
    WorkspaceController &controller = *service.controller;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        controller.startSend(service.task, service.route, std::nullopt, {},
                             {QStringLiteral("Keep the old API"), {}, {}, {}});
        // Waiting runs the event loop, which the send and the feed both need to make progress. An
        // empty result means the queue has ended.
        const std::optional<ChangeMessage> seen = QCoro::waitFor(service.inserts->next(CancelToken()));
        // Manual timing takes seconds: 25,000,000 ns becomes 0.025. The wait at the end of the
        // pass is not part of it.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!seen) {
            state.SkipWithError("the feed ended");
            break;
        }
        // The Store's follow-up reads end before the next send, as they would between a person's sends.
        spinUntil([&] { return !controller.isSending(service.task.id) && controller.store()->isIdle(); });
    }
    // A flag, not a count: 1 if the store holds an error message at the end, however many sends
    // left one.
    state.counters["errors"] = controller.store()->errorMessage().has_value() ? 1 : 0;
}
BENCHMARK(BM_SendToDispatchSeenThroughRealtime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

// The local service in-process for the listener's tests: accounts signed up on it, Mac routes with their tokens,
// dispatches queued through a route's inbound address as the server queues them, and listeners of those accounts on
// one test clock sharing one machine's settings.
#pragma once

#include "ListenerTestSupport.h"
#include "RunServiceSupport.h"
#include "RunTestSupport.h"

#include "listener/RunNotifications.h"

#include <map>

namespace tandro::test {

class ListenerServiceFixture : public ::testing::Test
{
protected:
    struct Account
    {
        QString email;
        QUuid id;
        BackendClient *client = nullptr;
    };

    ListenerServiceFixture()
        : defaults(defaultsFolder.filePath(QStringLiteral("defaults.json")))
        , backend(startLocalService(serviceFolder.path()))
    {}
    ~ListenerServiceFixture() override
    {
        // Reports outlive their controller by design; the client they use goes with the test.
        for (const auto &listener : listeners) {
            const TaskHandle reports = listener->reports();
            waitUntil([&reports] { return !reports.isRunning(); }, std::chrono::seconds(2));
        }
        listeners.clear();
        drainEvents();
        clients.clear();
        // A client's own loops end on its thread once told: they go before the test, not at the program's exit.
        drainEvents();
        backend.reset();
    }

    // A new account, its client on the test clock.
    Account signUp(const QString &email) { return signUp(email, clock); }
    // The same with its client on `clientClock`: the system clock keeps its request and channel time-outs out of
    // a test that moves the test clock by whole poll intervals.
    Account signUp(const QString &email, SteadyClock &clientClock)
    {
        BackendClient &client = newClient(clientClock);
        const SignUpResult result = run(client.auth().signUp(email, Password, CancelToken()));
        EXPECT_TRUE(result.session.has_value());
        return Account{email, result.user.id, &client};
    }
    // Another device of the account, on the system clock.
    BackendClient &signIn(const Account &account)
    {
        BackendClient &client = newClient(SteadyClock::system());
        run(client.auth().signIn(account.email, Password, CancelToken()));
        return client;
    }
    // Another client of the account, on the test clock, whose requests go to `url` (a relay in front of the
    // service) instead.
    BackendClient &signInThrough(const Account &account, const QUrl &url)
    {
        BackendConfig config = localServiceConfig(*backend);
        config.projectURL = url;
        clients.push_back(std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>(), clock));
        run(clients.back()->auth().signIn(account.email, Password, CancelToken()));
        return *clients.back();
    }

    // This machine's listener for whoever signs in on `client`; every one shares the machine's settings.
    DelegateListenerController &makeListener(BackendClient &client) { return makeListener(client, ListenerSeams()); }
    // The same with some of the listener's work replaced, such as a drain that counts its calls.
    DelegateListenerController &makeListener(BackendClient &client, ListenerSeams seams)
    {
        ListenerOptions options;
        options.seams = std::move(seams);
        options.client = &client;
        options.defaults = &defaults;
        options.clock = &clock;
        options.hostName = [] { return QStringLiteral("Test machine"); };
        if (!options.seams.drain) {
            // It claims nothing: these tests look at the listener's rows and reports, not at runs.
            options.seams.drain = []() -> QCoro::Task<> { co_return; };
        }
        options.timing = timing;
        // The CLI checks probe nothing unless a test asks for them.
        if (!realChecks && !options.seams.checkHealth) {
            options.seams.checkHealth = []() -> QCoro::Task<> { co_return; };
        }
        if (!realChecks && !options.seams.checkUsage) {
            options.seams.checkUsage = [](bool) -> QCoro::Task<> { co_return; };
        }
        listeners.push_back(std::make_unique<DelegateListenerController>(options));
        return *listeners.back();
    }

    // A listener that claims and runs for real, on `listenerClock` (none: the test clock) with the settings of
    // `machine` (none: this machine's): the fake agent of tests/fixtures/cli stands in for both CLIs, runs work
    // under `runHome` and keep their files in `runState`, the search path is known (no login shell is asked), its
    // notifications are recorded (notificationsOf) and its health and usage checks do nothing. `seams` may stand in
    // for more of its work.
    DelegateListenerController &makeRunningListener(BackendClient &client, SteadyClock *listenerClock = nullptr,
                                                    DefaultsStore *machine = nullptr, ListenerSeams seams = {})
    {
        ListenerOptions options;
        options.seams = std::move(seams);
        options.client = &client;
        options.defaults = machine ? machine : &defaults;
        options.clock = listenerClock ? listenerClock : &clock;
        options.hostName = [] { return QStringLiteral("Test machine"); };
        options.seams.checkHealth = []() -> QCoro::Task<> { co_return; };
        options.seams.checkUsage = [](bool) -> QCoro::Task<> { co_return; };
        options.runFilesFolder = QDir(runState.path()).filePath(QStringLiteral("Tandro/Delegate Listener"));
        options.homeFolder = homePath();
        auto sink = std::make_shared<RecordingNotificationSink>();
        options.notifications = sink;
        listeners.push_back(std::make_unique<DelegateListenerController>(options));
        DelegateListenerController &listener = *listeners.back();
        sinks[&listener] = sink;
        listener.setClaudePath(runs::cliFixture(QStringLiteral("fake-agent")));
        listener.setCodexPath(runs::cliFixture(QStringLiteral("fake-agent")));
        listener.setSearchPath(QStringLiteral("/usr/bin:/bin"));
        return listener;
    }
    const RecordingNotificationSink &notificationsOf(const DelegateListenerController &listener)
    {
        return *sinks.at(&listener);
    }
    // The test's home folder, links resolved.
    QString homePath() const { return QDir(runHome.path()).canonicalPath(); }
    // The run log of a dispatch of a running listener; empty when there is none.
    QString runLog(const QUuid &dispatch) const
    {
        QFile file(
            RunFiles(QDir(runState.path()).filePath(QStringLiteral("Tandro/Delegate Listener"))).logFile(dispatch));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // POST to the agent API as the account's user.
    QJsonObject agentPost(BackendClient &client, const QString &path, const QJsonObject &body,
                          const QByteArray &bearer = QByteArray())
    {
        return runs::agentPost(*backend, client, path, body, bearer);
    }

    // A Mac route of the account named `name`; gives its id.
    QUuid macRoute(const Account &account, const QString &name)
    {
        const QJsonObject answer = agentPost(*account.client, QStringLiteral("webhooks"),
                                             QJsonObject{{QStringLiteral("kind"), QStringLiteral("mac")},
                                                         {QStringLiteral("name"), name},
                                                         {QStringLiteral("runner"), QStringLiteral("claude")}});
        return QUuid::fromString(
            answer.value(QStringLiteral("webhook")).toObject().value(QStringLiteral("id")).toString());
    }

    // A Mac route of the account for any machine, or bound to `listener`, whose parameters every dispatch along it
    // carries; gives its id.
    QUuid macRoute(const Account &account, const QString &name, const QJsonObject &params,
                   const std::optional<QUuid> &listener = std::nullopt)
    {
        const QJsonObject answer =
            agentPost(*account.client, QStringLiteral("webhooks"),
                      QJsonObject{{QStringLiteral("kind"), QStringLiteral("mac")},
                                  {QStringLiteral("name"), name},
                                  {QStringLiteral("runner"), QStringLiteral("claude")},
                                  {QStringLiteral("params"), params},
                                  {QStringLiteral("listener_id"),
                                   listener ? QJsonValue(uuidTextLower(*listener)) : QJsonValue(QJsonValue::Null)}});
        return QUuid::fromString(
            answer.value(QStringLiteral("webhook")).toObject().value(QStringLiteral("id")).toString());
    }

    // The task delegated along the route now, through the agent API's "delegate"; gives the queued dispatch's id.
    QUuid delegate(const Account &account, const QUuid &task, const QUuid &route)
    {
        const QJsonObject answer = agentPost(
            *account.client, QStringLiteral("delegate"),
            QJsonObject{{QStringLiteral("task_id"), uuidText(task)}, {QStringLiteral("webhook_id"), uuidText(route)}});
        return QUuid::fromString(answer.value(QStringLiteral("dispatch_id")).toString());
    }

    // `count` dispatches queued on the route as work posted to its inbound address; their ids in queue order.
    QList<QUuid> queue(const Account &account, const QUuid &route, int count)
    {
        const QString routeId = route.toString(QUuid::WithoutBraces).toLower();
        const QJsonObject minted =
            agentPost(*account.client, QStringLiteral("webhooks/") + routeId + QStringLiteral("/token"), {});
        const QByteArray token = minted.value(QStringLiteral("token")).toString().toUtf8();
        QList<QUuid> ids;
        for (int i = 0; i < count; ++i) {
            const QJsonObject answer =
                agentPost(*account.client, QStringLiteral("inbound/") + routeId,
                          QJsonObject{{QStringLiteral("prompt"), QStringLiteral("Job %1").arg(i)}}, token);
            ids.append(QUuid::fromString(answer.value(QStringLiteral("dispatch_id")).toString()));
        }
        return ids;
    }

    // A dispatch as a listener took it: running, under `listener`.
    void markRunning(BackendClient &client, const QUuid &dispatch, const QUuid &listener)
    {
        run(client.from(QStringLiteral("delegate_dispatches"))
                .update(QJsonObject{{QStringLiteral("status"), QStringLiteral("running")},
                                    {QStringLiteral("listener_id"), listener.toString(QUuid::WithoutBraces)}})
                .eq(QStringLiteral("id"), dispatch)
                .execute(CancelToken()));
    }

    // The rows of `table` the client's user sees, by id.
    QMap<QUuid, QJsonObject> rows(BackendClient &client, const QString &table)
    {
        const RestResponse response = run(client.from(table).select().execute(CancelToken()));
        QMap<QUuid, QJsonObject> byId;
        for (const QJsonValue row : response.rows()) {
            byId.insert(QUuid::fromString(row.toObject().value(QStringLiteral("id")).toString()), row.toObject());
        }
        return byId;
    }

    // The listener's dispatch row as the listener holds it.
    DelegateDispatch dispatchRow(BackendClient &client, const QUuid &id)
    {
        return DelegateDispatch::fromJson(rows(client, QStringLiteral("delegate_dispatches")).value(id));
    }

    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        drainEvents();
    }

    static inline const QString Password = QStringLiteral("correct horse battery");

    TestClock clock;
    ListenerTiming timing;
    bool realChecks = false;
    QTemporaryDir defaultsFolder;
    DefaultsStore defaults;
    QTemporaryDir serviceFolder;
    std::unique_ptr<service::Service> backend;
    std::vector<std::unique_ptr<BackendClient>> clients;
    std::vector<std::unique_ptr<DelegateListenerController>> listeners;
    QTemporaryDir runHome;
    QTemporaryDir runState;
    std::map<const DelegateListenerController *, std::shared_ptr<RecordingNotificationSink>> sinks;

private:
    BackendClient &newClient(SteadyClock &clientClock)
    {
        clients.push_back(std::make_unique<BackendClient>(localServiceConfig(*backend),
                                                          std::make_shared<MemorySessionStorage>(), clientClock));
        return *clients.back();
    }
};

} // namespace tandro::test

// Fixtures of the listener tests: a controller on a test clock whose backend is a fake HTTP server that records
// every request, with counting seams, and an agent process that only a kill ends.
#pragma once

#include "backend/BackendClient.h"
#include "cli/CLIRun.h"
#include "listener/DelegateListenerController.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeContext.h"
#include "support/FakeHttpServer.h"
#include "support/Pending.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tandro::test {

inline const QUuid ListenerUser = numberedId(9, 1);

// A dispatch row as the listener holds it, numbered.
inline DelegateDispatch makeDispatch(int n, AIRunner runner = AIRunner::claude)
{
    DelegateDispatch dispatch;
    dispatch.id = numberedId(5, n);
    dispatch.userId = ListenerUser;
    dispatch.webhookId = numberedId(6, 1);
    dispatch.source = QStringLiteral("delegate");
    dispatch.runner = runner;
    dispatch.prompt = QStringLiteral("Do thing %1").arg(n);
    dispatch.status = DelegateDispatch::Status::running;
    dispatch.expiresAt = utc("2030-01-01T00:00:00Z");
    dispatch.createdAt = utc("2026-03-01T09:00:00Z").addSecs(n);
    return dispatch;
}

// A process in a group that ignores SIGTERM, so only a kill ends it before its minute is up.
inline std::shared_ptr<CLIRun> stubbornRun()
{
    CLIInvocation invocation;
    invocation.executable = QStringLiteral("/bin/sh");
    invocation.arguments = {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 60")};
    invocation.workingDirectory = QStringLiteral("/");
    invocation.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    return std::make_shared<CLIRun>(invocation);
}

// A controller against a fake backend that takes every request (an update matches its row); the seams count their
// calls.
class ListenerFixture : public ::testing::Test
{
protected:
    ListenerFixture()
        : time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), utc("2026-03-01T10:00:00Z"))
        , defaults(defaultsFolder.filePath(QStringLiteral("defaults.json")))
    {
        server.setHandler([this](const RecordedRequest &request) -> std::optional<FakeResponse> {
            if (answer) {
                if (std::optional<FakeResponse> chosen = answer(request)) {
                    return chosen;
                }
            }
            // An update changes the row it names, and answers with it when asked to.
            if (request.method == "PATCH" && request.header("Prefer").contains("return=representation")) {
                return FakeResponse::json(200, "[" + request.body + "]");
            }
            return FakeResponse::json(request.method == "POST" ? 201 : 200, "[]");
        });
        BackendConfig config;
        config.projectURL = server.url();
        config.publishableKey = QStringLiteral("test-key");
        client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>(), clock);
    }
    ~ListenerFixture() override
    {
        // Reports outlive their controller by design; the client they use goes with the test.
        if (listener) {
            const TaskHandle reports = listener->reports();
            waitUntil([&reports] { return !reports.isRunning(); }, std::chrono::seconds(2));
        }
        listener.reset();
        drainEvents();
    }

    DelegateListenerController &makeListener()
    {
        ListenerOptions options;
        options.client = client.get();
        options.defaults = &defaults;
        options.clock = &clock;
        options.timing = timing;
        options.hostName = [] { return QStringLiteral("Test machine"); };
        options.seams.drain = [this]() -> QCoro::Task<> {
            ++drains;
            co_return;
        };
        if (!realChecks) {
            options.seams.checkHealth = [this]() -> QCoro::Task<> {
                ++healthChecks;
                co_return;
            };
            options.seams.checkUsage = [this](bool) -> QCoro::Task<> {
                ++usageChecks;
                co_return;
            };
        }
        if (!realRequests) {
            // The request poll and the realtime channel have tests of their own; here they take no time.
            options.seams.handleRequests = []() -> QCoro::Task<> { co_return; };
            options.seams.realtimeLoop = [](CancelToken) -> QCoro::Task<> { co_return; };
        }
        listener = std::make_unique<DelegateListenerController>(options);
        return *listener;
    }

    QList<RecordedRequest> requestsTo(QByteArrayView method, const char *table) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : server.requests()) {
            if (request.method == method && request.path() == QByteArray("/rest/v1/") + table) {
                found.append(request);
            }
        }
        return found;
    }
    int upserts() const { return int(requestsTo("POST", "delegate_listeners").size()); }
    QJsonObject lastUpsert() const
    {
        const QList<RecordedRequest> found = requestsTo("POST", "delegate_listeners");
        return found.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(found.last().body).object();
    }
    QList<RecordedRequest> finishes() const { return requestsTo("PATCH", "delegate_dispatches"); }
    static QString query(const RecordedRequest &request) { return QUrl::fromPercentEncoding(request.query()); }
    static QJsonObject body(const RecordedRequest &request) { return QJsonDocument::fromJson(request.body).object(); }

    bool waitForUpserts(int count) const
    {
        return waitUntil([this, count] { return upserts() >= count; }, std::chrono::seconds(3));
    }
    // Advances the test clock, and the wall clock with it, and lets what it woke run.
    void advance(std::chrono::milliseconds by)
    {
        time.setNow(TimeContext::now().addMSecs(by.count()));
        clock.advance(by);
        drainEvents();
    }
    // Waits until a registration made now has been answered and its loop has gone back to sleep.
    bool waitForBeat() const
    {
        return waitUntil([this] { return listener->lastHeartbeat() == TimeContext::now(); }, std::chrono::seconds(3));
    }

    ScopedTimeContext time;
    QTemporaryDir defaultsFolder;
    DefaultsStore defaults;
    TestClock clock;
    FakeHttpServer server;
    std::function<std::optional<FakeResponse>(const RecordedRequest &)> answer;
    std::unique_ptr<BackendClient> client;
    ListenerTiming timing;
    bool realRequests = false; // the request poll and realtime channel as built, not stand-ins
    std::unique_ptr<DelegateListenerController> listener;
    int drains = 0;
    int healthChecks = 0;
    int usageChecks = 0;
    // The CLI checks probe for real instead of counting.
    bool realChecks = false;
};

} // namespace tandro::test

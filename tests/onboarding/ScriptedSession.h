// A real SessionController whose auth service is a loopback fake answering as the test scripts: each auth endpoint
// answers at once with its usual reply, with a scripted one, or holds the request until the test lets it go. The
// sign-in and root views' tables drive it.
#pragma once

#include "backend/BackendClient.h"
#include "platform/DefaultsStore.h"
#include "store/SessionController.h"
#include "support/FakeHttpServer.h"
#include "support/Pending.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QHash>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tandro::test {

class ScriptedSession
{
public:
    static constexpr const char *UserA = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    static constexpr const char *UserB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

    ScriptedSession()
    {
        DefaultsStore::setFolderForTesting(m_defaults.path());
        server.setHandler([this](const RecordedRequest &request) { return answer(request); });
        BackendConfig config;
        config.projectURL = server.url();
        config.publishableKey = QStringLiteral("sb_publishable_test");
        client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>());
        session = std::make_unique<SessionController>(
            SessionOptions{client.get(), m_data.path(), server.url().resolved(QUrl(QStringLiteral("/api/agent")))});
    }

    ~ScriptedSession()
    {
        session.reset();
        drainEvents(); // the event loop ends once it sees its controller gone
        client.reset();
        drainEvents(); // the client's refresh loop ends once its cancelled pause is delivered
        DefaultsStore::setFolderForTesting(QString());
    }

    ScriptedSession(const ScriptedSession &) = delete;
    ScriptedSession &operator=(const ScriptedSession &) = delete;

    // Follows the auth events from now on; the session is ready once the first one (nobody signed in) is handled.
    void start()
    {
        m_loop.emplace(session->start());
        waitUntil([this] { return session->isReady(); });
    }

    // Signs `userId` in as a password sign-in elsewhere in the app would, and waits for the session to see it.
    void signIn(const char *userId = UserA)
    {
        m_userId = QString::fromLatin1(userId);
        run(client->auth().signIn(QStringLiteral("ada@example.com"), QStringLiteral("secret"), CancelToken()));
        waitUntil([this] { return session->userId() == QUuid::fromString(m_userId); });
    }

    // The answer of one endpoint ("/auth/v1/token") from now on; none holds the requests.
    void script(const QByteArray &path, std::optional<FakeResponse> response) { m_scripts.insert(path, response); }
    void unscript(const QByteArray &path) { m_scripts.remove(path); }
    // The user that sessions handed out from now on belong to.
    void setUser(const char *userId) { m_userId = QString::fromLatin1(userId); }
    // Answers the oldest held request with the endpoint's usual reply.
    void release(const QByteArray &path) { server.answerHeld(usual(path)); }

    int count(const QByteArray &path) const
    {
        int n = 0;
        for (const RecordedRequest &request : server.requests()) {
            n += request.path() == path ? 1 : 0;
        }
        return n;
    }
    QList<RecordedRequest> requestsTo(const QByteArray &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path() == path) {
                found.append(request);
            }
        }
        return found;
    }

    static FakeResponse authError(int status, const char *code, const char *message)
    {
        return FakeResponse::json(status, QJsonDocument(QJsonObject{{"code", status},
                                                                    {"error_code", QString::fromLatin1(code)},
                                                                    {"msg", QString::fromLatin1(message)}})
                                              .toJson(QJsonDocument::Compact));
    }

    // The user alone, as the service answers a sign-up that waits for the address to be confirmed.
    QByteArray userJson() const
    {
        const QJsonObject user = parsedObject(sessionJson(QStringLiteral("x"), QStringLiteral("y"), 0, 3600, m_userId))
                                     .value(QStringLiteral("user"))
                                     .toObject();
        return QJsonDocument(user).toJson(QJsonDocument::Compact);
    }

    FakeHttpServer server;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<SessionController> session;

private:
    std::optional<FakeResponse> answer(const RecordedRequest &request)
    {
        const auto scripted = m_scripts.find(request.path());
        if (scripted != m_scripts.end()) {
            return *scripted;
        }
        return usual(request.path());
    }

    FakeResponse usual(const QByteArray &path)
    {
        if (path == "/auth/v1/token" || path == "/auth/v1/verify" || path == "/auth/v1/signup") {
            ++m_issued;
            return FakeResponse::json(200, sessionJson(QStringLiteral("access-%1").arg(m_issued),
                                                       QStringLiteral("refresh-%1").arg(m_issued),
                                                       QDateTime::currentSecsSinceEpoch(), 3600, m_userId));
        }
        if (path == "/auth/v1/user") {
            return FakeResponse::json(200, userJson());
        }
        if (path == "/auth/v1/logout") {
            return FakeResponse{204, {}, QByteArray()};
        }
        if (path == "/auth/v1/recover") {
            return FakeResponse::json(200, "{}");
        }
        if (path.startsWith("/rest/v1/")) {
            return FakeResponse::json(200, "[]"); // a new account's empty tables, for a Store that loads
        }
        return FakeResponse::json(404, R"({"code":404,"error_code":"not_found","msg":"Not found"})");
    }

    QTemporaryDir m_defaults;
    QTemporaryDir m_data;
    QString m_userId = QString::fromLatin1(UserA);
    QHash<QByteArray, std::optional<FakeResponse>> m_scripts;
    int m_issued = 0;
    std::optional<QCoro::Task<>> m_loop;
};

} // namespace tandro::test

// The local service in-process for the run tests: a signed-in backend client, rows written as the app writes them,
// and routes made through the agent API.
#pragma once

#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "backend/SessionStorage.h"
#include "platform/SiteLinks.h"
#include "platform/Text.h"
#include "support/Pending.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tandro::test::runs {

// POST to the agent API of `backend`: as the client's user, or with `bearer` (a route's token) when one is given.
// The answer's object.
inline QJsonObject agentPost(const service::Service &backend, BackendClient &client, const QString &path,
                             const QJsonObject &body, const QByteArray &bearer = QByteArray())
{
    HttpRequest request;
    request.method = "POST";
    request.url = SiteLinks::appendingPath(backend.url(), QStringLiteral("api/agent/") + path);
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    HttpResponse response;
    if (bearer.isEmpty()) {
        response = test::run(client.sendAuthorized(std::move(request), CancelToken()));
    } else {
        request.setHeader("Authorization", "Bearer " + bearer);
        response = test::run(client.http().send(std::move(request), CancelToken()));
    }
    EXPECT_LT(response.status, 300) << response.body.toStdString();
    return QJsonDocument::fromJson(response.body).object();
}

class RunService
{
public:
    RunService()
        : backend(startLocalService(folder.path()))
    {}

    // A new client signed up as `email`; its user id in `userId`.
    std::unique_ptr<BackendClient> signedUp(const QString &email, QUuid *userId = nullptr) const
    {
        auto client = std::make_unique<BackendClient>(config(), std::make_shared<MemorySessionStorage>());
        const SignUpResult result =
            test::run(client->auth().signUp(email, QStringLiteral("correct horse battery"), CancelToken()));
        EXPECT_TRUE(result.session.has_value());
        if (userId) {
            *userId = result.user.id;
        }
        return client;
    }

    // Another client of an existing account.
    std::unique_ptr<BackendClient> signedIn(const QString &email) const
    {
        auto client = std::make_unique<BackendClient>(config(), std::make_shared<MemorySessionStorage>());
        test::run(client->auth().signIn(email, QStringLiteral("correct horse battery"), CancelToken()));
        return client;
    }

    BackendConfig config() const { return localServiceConfig(*backend); }

    // POST to the agent API as the client's user; the answer's object.
    QJsonObject agentPost(BackendClient &client, const QString &path, const QJsonObject &body) const
    {
        return runs::agentPost(*backend, client, path, body);
    }

    // Delegates each task along the route now, through the agent API's "delegate"; the queued dispatches' ids.
    QList<QUuid> delegate(BackendClient &client, const QList<QUuid> &tasks, const QUuid &route) const
    {
        QList<QUuid> ids;
        for (const QUuid &task : tasks) {
            const QJsonObject answer =
                agentPost(client, QStringLiteral("delegate"),
                          QJsonObject{{"task_id", uuidText(task)}, {"webhook_id", uuidText(route)}});
            ids.append(QUuid(answer.value(QStringLiteral("dispatch_id")).toString()));
        }
        return ids;
    }

    static void insert(BackendClient &client, const QString &table, const QJsonObject &row)
    {
        EXPECT_NO_THROW(test::run(client.from(table).insert(row).execute(CancelToken()))) << table.toStdString();
    }

    // A listener row of the user, so routes can be bound to it.
    static void registerListener(BackendClient &client, const QUuid &userId, const QUuid &listenerId)
    {
        insert(client, QStringLiteral("delegate_listeners"),
               QJsonObject{{"id", uuidText(listenerId)},
                           {"user_id", uuidText(userId)},
                           {"name", QStringLiteral("Test machine")},
                           {"enabled", true},
                           {"health", QJsonObject()},
                           {"last_seen_at", "2026-09-01T10:00:00.000Z"}});
    }

    // A task of `userId` in `projectId` (none: no project).
    static QUuid insertTask(BackendClient &client, const QUuid &userId, const std::optional<QUuid> &projectId,
                            const QString &title = QStringLiteral("Fix the login form"))
    {
        const QUuid id = QUuid::createUuid();
        QJsonObject row{{"id", uuidText(id)},
                        {"user_id", uuidText(userId)},
                        {"title", title},
                        {"notes", ""},
                        {"status", "todo"},
                        {"position", 1.0},
                        {"created_by", "user"},
                        {"created_at", "2026-09-01T10:00:00.000Z"},
                        {"updated_at", "2026-09-01T10:00:00.000Z"}};
        if (projectId) {
            row.insert(QStringLiteral("project_id"), uuidText(*projectId));
        }
        insert(client, QStringLiteral("tasks"), row);
        return id;
    }

    // A route made through the agent API; `kind` "mac" or "url".
    QUuid createRoute(BackendClient &client, const QJsonObject &params, const std::optional<QUuid> &listenerId,
                      const QString &kind = QStringLiteral("mac")) const
    {
        QJsonObject body{{"name", QStringLiteral("Route")}, {"kind", kind}, {"params", params}};
        if (kind == QStringLiteral("mac")) {
            body.insert(QStringLiteral("runner"), QStringLiteral("claude"));
            body.insert(QStringLiteral("listener_id"),
                        listenerId ? QJsonValue(uuidTextLower(*listenerId)) : QJsonValue(QJsonValue::Null));
        } else {
            body.insert(QStringLiteral("url"), QStringLiteral("https://hooks.example.com/tandro"));
        }
        const QJsonObject webhook =
            agentPost(client, QStringLiteral("webhooks"), body).value(QStringLiteral("webhook")).toObject();
        return QUuid(webhook.value(QStringLiteral("id")).toString());
    }

    QTemporaryDir folder;
    std::unique_ptr<service::Service> backend;
};

} // namespace tandro::test::runs

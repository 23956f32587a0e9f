// The route editor's tests run on the local service in-process: a signed-up user's Store on a real client, the main
// panel's controller that holds it, and this Mac's listener over the test's own defaults, whose CLI check is
// counted and answers with a report at once.
#pragma once

#include "agents/RouteEditor.h"
#include "agents/RouteEditorModel.h"
#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "backend/SessionStorage.h"
#include "listener/DelegateListenerController.h"
#include "platform/DefaultsStore.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"
#include "support/Pending.h"
#include "support/TestSupport.h"
#include "workspace/WorkspaceController.h"

#include <QAccessible>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tandro::test {

// Builds the chain from service to client to session, controller and listener in the constructor,
// and takes it down from the far end in the destructor, so that each object goes before what it
// borrows by raw pointer. No Store is attached until signUp runs; a test calls it first, then
// makes editors with editor or createRoute. Operations run on the event loop, so the helpers start
// one and poll with waitUntil rather than block. The health check writes back through the fixture
// itself.
class RouteEditorFixture : public ::testing::Test
{
protected:
    RouteEditorFixture()
    {
        // This setting is static and outlasts the fixture, so the destructor has to replace it.
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
        backend = startLocalService(serviceFolder.path());
        client =
            std::make_unique<BackendClient>(localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
        session = std::make_unique<SessionController>(SessionOptions{client.get(), dataFolder.path(), agentURL()});
        // The lambda is not itself a coroutine: it returns the task of start(), so its captures
        // are needed only during the call.
        sessionTask = TaskHandle::start(
            [session = QPointer(session.get())](CancelToken) -> QCoro::Task<> { return session->start(); });
        defaults = std::make_unique<DefaultsStore>(defaultsFolder.filePath(QStringLiteral("defaults.json")));
        controller = std::make_unique<WorkspaceController>(StoreOptions{dataFolder.path(), nullptr, client.get()});
        ListenerOptions options;
        options.client = client.get();
        options.defaults = defaults.get();
        options.clock = &clock;
        options.seams.checkHealth = [this] { return countHealthCheck(this); };
        listener = std::make_unique<DelegateListenerController>(options);
        waitUntil([this] { return session->isReady(); }, std::chrono::seconds(10));
    }

    ~RouteEditorFixture() override
    {
        // Draining here and between the resets lets queued events run while the objects they may
        // refer to still exist.
        drainEvents();
        // A test that never called signUp may have no Store, and then there is nothing to close.
        if (controller->store() != nullptr) {
            Store *store = controller->store();
            store->close();
            // Work may go on after close() returns, so the wait comes while the client and service
            // are still alive.
            waitUntil([store] { return store->isIdle(); }, std::chrono::seconds(5));
        }
        controller->attachStore(std::nullopt);
        drainEvents();
        listener.reset();
        controller.reset();
        drainEvents();
        session.reset();
        drainEvents();
        client.reset();
        drainEvents();
        backend.reset();
        drainEvents();
        DefaultsStore::setFolderForTesting(QString());
    }

    // The leading slash replaces the whole path of the base: a service at /x gives /api/agent, not
    // /x/api/agent.
    QUrl agentURL() const { return backend->url().resolved(QUrl(QStringLiteral("/api/agent"))); }

    // Signs up and attaches the user's Store, as the app does once someone is signed in.
    void signUp(const QString &email = QStringLiteral("ada@example.com"))
    {
        // A failed ASSERT leaves signUp only, not the test that called it.
        ASSERT_FALSE(run(session->signUp(email, QStringLiteral("correct horse battery")), std::chrono::seconds(10)));
        ASSERT_TRUE(waitUntil([this] { return session->userId().has_value(); }, std::chrono::seconds(10)));
        // The Store exists only after this call, so the two lines below must follow it.
        controller->attachStore(session->userId());
        session->setCurrentStore(controller->store());
        StoreTestSeam(*store()).setAgentAPIURL(agentURL());
    }

    Store *store() const { return controller->store(); }

    // Passing std::nullopt starts a new route, as createRoute does.
    std::unique_ptr<RouteEditorModel> editor(std::optional<Webhook> route, Webhook::Kind kind = Webhook::Kind::url)
    {
        return std::make_unique<RouteEditorModel>(controller.get(), listener.get(), std::move(route), kind);
    }

    // Waits for the editor's save or credential operation to end.
    static bool settled(const RouteEditorModel &model)
    {
        return waitUntil([&] { return !model.isSaving() && !model.isCredentialBusy(); }, std::chrono::seconds(10));
    }

    // Creates a route through a fresh editor and gives it.
    Webhook createRoute(Webhook::Kind kind, const QString &name, const QString &url = QString())
    {
        auto model = editor(std::nullopt, kind);
        model->setName(name);
        model->setUrl(url);
        model->save();
        EXPECT_TRUE(settled(*model));
        EXPECT_TRUE(model->hook().has_value()) << model->errorMessage().value_or(QString()).toStdString();
        // The EXPECTs above don't stop the function, so after a failed save the caller gets a
        // default Webhook along with the recorded failure.
        return model->hook().value_or(Webhook());
    }

    // Posts a prompt with `token` to a route's inbound URL, as a script would; gives the status.
    int postInbound(const QString &url, const QString &token)
    {
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
        QNetworkReply *reply = network.post(request, QByteArrayLiteral("{\"prompt\":\"Tidy up\"}"));
        waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(10));
        // Without an HTTP response the attribute is invalid and toInt gives 0. The status is read
        // before `network`, which owns the reply, goes out of scope.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    // Static with a pointer parameter, so the coroutine keeps its own copy of the pointer and
    // doesn't depend on the lambda that called it. `listener` must already be set when this runs.
    static QCoro::Task<> countHealthCheck(RouteEditorFixture *fixture)
    {
        ++fixture->healthChecks;
        ListenerHealth health;
        health.checkedAt = QDateTime::currentDateTimeUtc();
        fixture->listener->setHealth(health);
        co_return;
    }

    // Members are destroyed in reverse order, so the folders, declared first, are removed last.
    QTemporaryDir serviceFolder;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<SessionController> session;
    TaskHandle sessionTask;
    std::unique_ptr<DefaultsStore> defaults;
    TestClock clock;
    std::unique_ptr<WorkspaceController> controller;
    std::unique_ptr<DelegateListenerController> listener;
    int healthChecks = 0;
};

// Gives an empty string both for an object with no accessible interface and for one whose name is
// empty.
inline QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

} // namespace tandro::test

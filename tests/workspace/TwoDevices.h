// One user on two devices against the local service in-process: the panel's controller on a session of its own and
// a second Store on another, both signed in as the same user, in New York with US English. The panel's Store is
// attached by the test; the other device reads back what the panel wrote.
#pragma once

#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "backend/SessionStorage.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "support/Pending.h"
#include "support/TestSupport.h"
#include "workspace/WorkspaceController.h"

#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tandro::test {

class TwoDevices : public ::testing::Test
{
protected:
    TwoDevices()
        : time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates))
        , backend(startLocalService(serviceFolder.path()))
    {
        DefaultsStore::setFolderForTesting(defaultsFolder.path());
        panelClient = makeClient();
        otherClient = makeClient();
        userId = run(panelClient->auth().signUp(Email, Password, CancelToken())).user.id;
        run(otherClient->auth().signIn(Email, Password, CancelToken()));
        controller =
            std::make_unique<WorkspaceController>(StoreOptions{panelFolder.path(), nullptr, panelClient.get()});
        other = std::make_unique<Store>(userId, StoreOptions{otherFolder.path(), nullptr, otherClient.get()});
    }
    ~TwoDevices() override
    {
        using namespace std::chrono_literals;
        // Every request of the Stores ends before their clients and the service go.
        for (Store *store : {controller->store(), other.get()}) {
            if (store != nullptr) {
                store->close();
                EXPECT_TRUE(waitUntil([store] { return store->isIdle(); }, 5s));
            }
        }
        controller.reset();
        other.reset();
        QThreadPool::globalInstance()->waitForDone(2000);
        drainEvents();
        // The clients' own loops end through the event loop once they go.
        otherClient.reset();
        panelClient.reset();
        drainEvents();
        backend.reset();
        DefaultsStore::setFolderForTesting(QString());
    }

    // A client of the local service with a session of its own.
    std::unique_ptr<BackendClient> makeClient()
    {
        return std::make_unique<BackendClient>(localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
    }

    static constexpr QLatin1StringView Email{"ada@example.com"};
    static constexpr QLatin1StringView Password{"correct horse battery"};

    ScopedTimeContext time;
    QTemporaryDir serviceFolder;
    QTemporaryDir defaultsFolder;
    QTemporaryDir panelFolder;
    QTemporaryDir otherFolder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> panelClient;
    std::unique_ptr<BackendClient> otherClient;
    QUuid userId;
    std::unique_ptr<WorkspaceController> controller;
    std::unique_ptr<Store> other;
};

} // namespace tandro::test

// The seeded 10,000-task account attached to a main panel controller whose Stores write to no service (nothing a
// benchmark times waits for a write), at a fixed time and place, with the grouped All list chosen.
#pragma once

#include "store/StoreBenchData.h"

#include "backend/BackendClient.h"
#include "backend/SessionStorage.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"
#include "workspace/WorkspaceController.h"

#include <QTemporaryDir>

#include <memory>

namespace tandro::bench {

struct OfflinePanel
{
    OfflinePanel()
        : time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
               QDateTime(QDate(2025, 3, 10), QTime(15, 0), Qt::UTC))
    {
        DefaultsStore::setFolderForTesting(defaults.path());
        BackendConfig config;
        config.projectURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publishableKey = QStringLiteral("sb_publishable_bench");
        client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>(), clock);
        controller = std::make_unique<WorkspaceController>(StoreOptions{data.path(), &clock, client.get()});
        controller->attachStore(UserId);
    }

    Store &store() { return *controller->store(); }
    // The account's filters and `tasks` in the Store, the grouped All list chosen.
    void seed(const QList<TaskItem> &tasks)
    {
        StoreTestSeam(store()).setCustomFilters(accountFilters());
        StoreTestSeam(store()).setTasks(tasks);
        controller->applySelection(WorkCategory::all().selection());
    }

    ScopedTimeContext time;
    QTemporaryDir data;
    QTemporaryDir defaults;
    TestClock clock;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<WorkspaceController> controller;
};

} // namespace tandro::bench

// The seeded 10,000-task account's Store attached to a main-panel controller whose Stores write to no service
// (nothing the figures take waits for a write), on a pinned clock, zone and locale, with the app's key bindings over
// a scratch defaults file. One per benchmark program, made on first use.
#pragma once

#include "store/StoreBenchData.h"

#include "backend/BackendClient.h"
#include "backend/SessionStorage.h"
#include "platform/Async.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "ui/ShortcutStore.h"
#include "workspace/MacController.h"

#include <QTemporaryDir>

#include <memory>

namespace tandro::bench {

struct BenchPanel
{
    BenchPanel()
        : time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
               QDateTime(QDate(2025, 3, 10), QTime(15, 0), Qt::UTC))
    {
        DefaultsStore::setFolderForTesting(defaults.path());
        shortcuts = std::make_unique<ShortcutStore>(DefaultsStore::app());
        BackendConfig config;
        config.projectURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publishableKey = QStringLiteral("sb_publishable_bench");
        client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>(), clock);
        controller = std::make_unique<MacController>(StoreOptions{data.path(), &clock, client.get()});
        controller->setShortcutStore(shortcuts.get());
        controller->attachStore(UserId);
        Store &store = *controller->store();
        store.setCustomFilters(accountFilters());
        store.setTasks(accountTasks());
        controller->applySelection(WorkCategory::all().selection());
    }

    static BenchPanel &shared()
    {
        static BenchPanel panel;
        return panel;
    }

    ScopedTimeContext time;
    QTemporaryDir data;
    QTemporaryDir defaults;
    TestClock clock;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<MacController> controller;
};

} // namespace tandro::bench

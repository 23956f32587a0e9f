// How quickly the Agents and Usage Limits panes answer: the Agents pane with 200 routes, 50 keys and 500 projects
// (the project folders open) from making it to its first painted frame; one route's change to its list (one row
// changed, no reset); and a tick of the Usage Limits pane over 20 Macs to its repainted frame, offscreen.
#include "agents/AgentsPane.h"
#include "agents/UsagePane.h"
#include "backend/BackendClient.h"
#include "backend/SessionStorage.h"
#include "listener/DelegateListenerController.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"
#include "support/PaintWatch.h"
#include "ui/Appearance.h"
#include "workspace/WorkspaceController.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

// A signed-in Store on a client nobody answers, filled with the lists, and this Mac's listener.
struct Filled
{
    // Construction order matters here. The client exists before the controller and listener take
    // its raw pointer, and attachStore runs before store() is dereferenced to be filled.
    Filled()
    {
        DefaultsStore::setFolderForTesting(folder.path());
        BackendConfig config;
        // A loopback address, so whatever the client tries to send stays on this machine.
        config.projectURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publishableKey = QStringLiteral("sb_publishable_bench");
        client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>(), clock);
        controller = std::make_unique<WorkspaceController>(StoreOptions{folder.path(), &clock, client.get()});
        const QUuid user = QUuid::createUuid();
        controller->attachStore(user);
        defaults = std::make_unique<DefaultsStore>(folder.filePath(QStringLiteral("defaults.json")));
        ListenerOptions options;
        options.client = client.get();
        options.defaults = defaults.get();
        options.clock = &clock;
        listener = std::make_unique<DelegateListenerController>(options);
        Store &store = *controller->store();

        for (int i = 0; i < 200; ++i) {
            Webhook route;
            route.id = QUuid::createUuid();
            route.userId = user;
            // Even numbers become Mac routes named "Claude 0", "Claude 2" and so on, odd ones URL
            // routes named "Hook 1", "Hook 3", which makes 100 of each kind.
            route.name = (i % 2 == 0 ? QStringLiteral("Claude ") : QStringLiteral("Hook ")) + QString::number(i);
            route.kind = i % 2 == 0 ? Webhook::Kind::mac : Webhook::Kind::url;
            route.runner = AIRunner::claude;
            route.model = QStringLiteral("opus");
            route.url = QStringLiteral("https://hooks.example.com/in/") + QString::number(i);
            routes.append(route);
        }
        StoreTestSeam(store).setWebhooks(routes);
        QList<AgentKey> keys;
        for (int i = 0; i < 50; ++i) {
            AgentKey key;
            key.id = QUuid::createUuid();
            key.userId = user;
            key.name = QStringLiteral("Key ") + QString::number(i);
            key.keyPrefix = QStringLiteral("bv_") + QString::number(10000000 + i);
            keys.append(key);
        }
        StoreTestSeam(store).setAgentKeys(keys);
        QList<Project> projects;
        ProjectFolders folders;
        for (int i = 0; i < 500; ++i) {
            Project project;
            project.id = QUuid::createUuid();
            project.userId = user;
            project.name = QStringLiteral("Project ") + QString::number(i);
            project.color = QStringLiteral("blue");
            project.position = i;
            projects.append(project);
            // Folders go to projects 0, 3, 6 up to 498, so 167 of the 500 have one and the rest
            // take the no-folder path.
            if (i % 3 == 0) {
                folders.insert(project.id, QStringLiteral("~/code/p") + QString::number(i));
            }
        }
        StoreTestSeam(store).setProjects(projects);
        StoreTestSeam(store).setProjectFolders(folders);

        // One reading of the time serves all the Macs, so the gaps between their times are exact
        // however long the filling takes.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<DelegateListener> macs;
        for (int i = 0; i < 20; ++i) {
            DelegateListener mac;
            // The first entry takes the id of the listener built above, so the list holds this Mac
            // as well as 19 others.
            mac.id = i == 0 ? listener->listenerId() : QUuid::createUuid();
            mac.userId = user;
            mac.name = QStringLiteral("Mac ") + QString::number(i);
            mac.enabled = true;
            // Mac 0 was seen just now and Mac 19 was seen 570 seconds ago.
            mac.lastSeenAt = now.addSecs(-i * 30);
            mac.health.checkedAt = mac.lastSeenAt;
            for (const AIRunner runner : {AIRunner::claude, AIRunner::codex}) {
                CLIHealth health;
                health.installed = true;
                health.auth = CLIHealth::Auth::signedIn;
                CLIUsage usage;
                usage.plan = QStringLiteral("max");
                usage.checkedAt = mac.lastSeenAt;
                for (int l = 0; l < 3; ++l) {
                    // The values differ by limit and by Mac: 10, 40 and 70 on Mac 0, and 29, 59
                    // and 89 on Mac 19, so none reaches 100. Their times lie one, two and three
                    // hours ahead. BM_UsageTickRepaint moves on a minute per iteration, so a run
                    // of some 60 iterations gets as far as the first of them.
                    usage.limits.append(UsageLimit{QString::number(l), QStringLiteral("Window ") + QString::number(l),
                                                   double(10 + 30 * l + i), now.addSecs(3600 * (l + 1)), std::nullopt});
                }
                health.usage = usage;
                mac.health.entry(runner) = health;
            }
            macs.append(mac);
        }
        StoreTestSeam(store).setListeners(macs);
        QApplication::setPalette(lightPalette());
    }

    // Members are destroyed in reverse order, so the listener and the controller go before the
    // defaults, client and clock they were given pointers to, and the temporary folder is removed
    // last. Keep that order when adding a member.
    QTemporaryDir folder;
    TestClock clock;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<WorkspaceController> controller;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<DelegateListenerController> listener;
    // The routes as first stored. BM_OneRouteChange edits a copy of them and puts these back when
    // it ends.
    QList<Webhook> routes;
};

// Built on the first call and then shared by the benchmarks in this file, so one that changes the
// Store has to restore it before it returns.
Filled &filled()
{
    static Filled shared;
    return shared;
}

// From making the pane, its project folders open, to its first painted frame.
void BM_AgentsPaneFirstPaint(benchmark::State &state)
{
    Filled &f = filled();
    for (auto _ : state) {
        // On the heap, so that its destruction can be placed in the paused stretch below instead
        // of at the end of the timed scope.
        auto *pane = new AgentsPane(*f.controller, f.listener.get(), f.clock);
        pane->resize(640, 900);
        pane->setShowsProjectFolders(true);
        // The watch is in place before show(), so the first paint cannot come before anything is
        // looking for it.
        bench::PaintWatch watch(pane, bench::PaintWatch::Scope::withChildren);
        pane->show();
        if (!bench::untilPainted(watch)) {
            state.SkipWithError("the pane never painted");
            return;
        }
        // Tearing the pane down and running the events it leaves behind stay off the clock, and
        // the next iteration does not inherit them.
        state.PauseTiming();
        delete pane;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AgentsPaneFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// One route renamed in the Store to its row in the list: one row changed, nothing inserted, removed or reset.
void BM_OneRouteChange(benchmark::State &state)
{
    Filled &f = filled();
    AgentsPane pane(*f.controller, f.listener.get(), f.clock);
    int changedRows = 0;
    bool reshaped = false;
    // Adds the number of rows in the reported range: a signal from row 100 to row 100 adds 1, and
    // one from row 0 to row 199 adds 200.
    QObject::connect(pane.routes(), &QAbstractItemModel::dataChanged, &pane,
                     [&](const QModelIndex &from, const QModelIndex &to) { changedRows += to.row() - from.row() + 1; });
    // These two signals have the same signature, so one list can hold both member pointers.
    // modelReset takes other arguments and is connected by itself below.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        QObject::connect(pane.routes(), signal, &pane, [&] { reshaped = true; });
    }
    QObject::connect(pane.routes(), &QAbstractItemModel::modelReset, &pane, [&] { reshaped = true; });
    QList<Webhook> routes = f.routes;
    int round = 0;
    for (auto _ : state) {
        // The counter gives a name different from the last one, so each iteration hands the Store
        // a real change. The local list is edited, and f.routes keeps the original names.
        routes[100].name = QStringLiteral("Renamed ") + QString::number(round++);
        StoreTestSeam(*f.controller->store()).setWebhooks(routes);
    }
    // One changed row is expected per iteration, so after 1,000 iterations changedRows must be
    // 1,000. Any insertion, removal or reset fails the run too, since its time would then be for a
    // different kind of update.
    if (reshaped || changedRows != round) {
        state.SkipWithError("a change touched more than its one row");
    }
    // Comes after the check, so the row changed by restoring the name is not counted against the
    // benchmark.
    StoreTestSeam(*f.controller->store()).setWebhooks(f.routes);
}
BENCHMARK(BM_OneRouteChange)->Unit(benchmark::kMicrosecond);

// A tick of the Usage Limits pane over 20 Macs (headers and bars at a new time) to its repainted frame.
void BM_UsageTickRepaint(benchmark::State &state)
{
    Filled &f = filled();
    UsagePane pane(*f.controller, f.listener.get());
    pane.resize(640, 900);
    pane.show();
    QCoreApplication::processEvents();
    // 20 Macs with two runners of three limits each make 120 bars. Without this check a pane that
    // showed fewer would give a flattering figure.
    if (pane.bars().size() != 20 * 2 * 3) {
        state.SkipWithError("the pane did not show 20 Macs' bars");
        return;
    }
    QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        now = now.addSecs(60);
        pane.tickHeaders(now);
        pane.tickBars(now);
        // repaint() paints before it returns, where update() would only queue a paint, so the
        // frame falls inside the iteration without running the event loop.
        pane.repaint();
    }
}
BENCHMARK(BM_UsageTickRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

bool benchmarksUseWidgets()
{
    // A platform already chosen in the environment is kept, for instance xcb to watch the panes on
    // a real screen. Qt reads the variable when the application object is made, so this has to run
    // before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

// Fills the shared data ahead of time, so the first benchmark to ask for it finds it ready.
void prepareBenchmarks()
{
    filled();
}

// How quickly the route editor answers: its model's work for one keystroke (validation, merged parameters and the
// pickers' options, with the looks published) over a route with 20 parameter rows on a Store listing 20 Macs; and the
// sheet from making it to its first painted frame, offscreen.
#include "agents/RouteEditor.h"
#include "agents/RouteEditorModel.h"
#include "backend/BackendClient.h"
#include "backend/SessionStorage.h"
#include "listener/DelegateListenerController.h"
#include "platform/DefaultsStore.h"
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

// Eight models, model-0 to model-7, of which only the first is the default. The own listener and
// all 20 listed Macs get this same health, so the saved route's model-3 exists on whichever of
// them is looked at.
CLIHealth claudeHealth()
{
    CLIHealth health;
    health.installed = true;
    health.version = QStringLiteral("2.1.0");
    health.auth = CLIHealth::Auth::signedIn;
    health.discovery = CLIHealth::Discovery::native;
    for (int i = 0; i < 8; ++i) {
        CLIModel model;
        model.id = QStringLiteral("model-") + QString::number(i);
        model.name = QStringLiteral("Model ") + QString::number(i);
        model.detail = QStringLiteral("A model for the bench");
        model.efforts = {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")};
        model.defaultEffort = QStringLiteral("medium");
        model.isDefault = i == 0;
        health.models.append(model);
    }
    return health;
}

// A signed-in Store on a client nobody answers, listing 20 Macs, and this Mac's listener, checked.
struct Editing
{
    // Builds from the bottom up: the client before the controller and listener that point to it,
    // and a store attached before it is filled. The route comes last because it needs the id of a
    // listed Mac.
    Editing()
    {
        DefaultsStore::setFolderForTesting(folder.path());
        BackendConfig config;
        config.projectURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publishableKey = QStringLiteral("sb_publishable_bench");
        client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>(), clock);
        controller = std::make_unique<WorkspaceController>(StoreOptions{folder.path(), &clock, client.get()});
        controller->attachStore(QUuid::createUuid());
        defaults = std::make_unique<DefaultsStore>(folder.filePath(QStringLiteral("defaults.json")));
        ListenerOptions options;
        options.client = client.get();
        options.defaults = defaults.get();
        options.clock = &clock;
        listener = std::make_unique<DelegateListenerController>(options);
        ListenerHealth own;
        own.claude = claudeHealth();
        own.checkedAt = QDateTime::currentDateTimeUtc();
        // The listener is handed its health directly, in the same shape as the listed Macs have
        // it.
        listener->setHealth(own);

        QList<DelegateListener> macs;
        for (int i = 0; i < 20; ++i) {
            DelegateListener mac;
            // Mac 0 carries the listener's own id, so one of the 20 entries is this Mac.
            mac.id = i == 0 ? listener->listenerId() : QUuid::createUuid();
            mac.name = QStringLiteral("Mac ") + QString::number(i);
            mac.enabled = true;
            // A minute apart: Mac 0 was seen now, Mac 19 was seen 19 minutes ago.
            mac.lastSeenAt = QDateTime::currentDateTimeUtc().addSecs(-i * 60);
            mac.health.claude = claudeHealth();
            mac.health.checkedAt = mac.lastSeenAt;
            macs.append(mac);
        }
        StoreTestSeam(*controller->store()).setListeners(macs);

        route.id = QUuid::createUuid();
        route.name = QStringLiteral("Claude on Mac 3");
        route.kind = Webhook::Kind::mac;
        route.runner = AIRunner::claude;
        route.model = QStringLiteral("model-3");
        // Points the route at an entry that really is in the list, so the editor can find its Mac
        // and that Mac's models.
        route.listenerId = macs[3].id;
        // These two come on top of the 20 numbered parameters, yet BM_KeystrokeRecompute expects
        // 20 rows, not 22: the model keeps them out of its parameter rows.
        route.params = {{"cwd", "~/src/app"}, {"access", "full_access"}};
        for (int i = 0; i < 20; ++i) {
            route.params.insert(QStringLiteral("param_") + QString::number(i),
                                QStringLiteral("value ") + QString::number(i));
        }
        QApplication::setPalette(lightPalette());
    }

    // Reverse destruction order takes the listener and controller down before the client, clock
    // and defaults they point to. The folder goes after all of these.
    QTemporaryDir folder;
    TestClock clock;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<WorkspaceController> controller;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<DelegateListenerController> listener;
    Webhook route;
};

// Made on the first call and shared by both benchmarks, which pass its route to the editor as the
// saved one.
Editing &editing()
{
    static Editing shared;
    return shared;
}

// One keystroke in the name field, then one in a parameter's value: each recomputes every derived value.
void BM_KeystrokeRecompute(benchmark::State &state)
{
    Editing &e = editing();
    RouteEditorModel model(e.controller.get(), e.listener.get(), e.route, Webhook::Kind::mac);
    // Checked once before timing, because an editor that opened without its rows or without the
    // Mac's eight models would have far less to recompute.
    if (model.rows()->rowCount() != 20 || model.macLook().modelOptions.size() < 8) {
        state.SkipWithError("the editor did not open on 20 rows and the Mac's models");
        return;
    }
    // The row is addressed by its id, which is looked up once outside the loop.
    const QUuid lastRow = model.rows()->rows().last().id;
    QString name = e.route.name;
    QString value;
    int strokes = 0;
    for (auto _ : state) {
        // Even strokes go to the name and odd ones to the value, so the reported time is the
        // average of the two kinds of edit.
        if (strokes++ % 2 == 0) {
            name += u'x';
            model.setName(name);
        } else {
            value += u'y';
            model.rows()->setValue(lastRow, value);
        }
        // Reads the published look after each stroke and keeps the compiler from discarding it.
        benchmark::DoNotOptimize(model.sheetLook());
        // Keeps the text at a realistic length however many iterations run. The route's name has
        // 15 characters, so the 46th x makes it 61 and both strings start over. The model first
        // sees the shortened name at the next name stroke, as 16 characters.
        if (name.size() > 60) {
            name = e.route.name;
            value.clear();
        }
    }
}
BENCHMARK(BM_KeystrokeRecompute)->Unit(benchmark::kMicrosecond);

// From making the sheet for the saved route to its first painted frame.
void BM_SheetFirstPaint(benchmark::State &state)
{
    Editing &e = editing();
    // Parent of the sheets, shown once before the loop so that bringing it up is not part of any
    // iteration.
    QWidget host;
    host.resize(700, 720);
    host.show();
    for (auto _ : state) {
        auto *sheet = new RouteEditor(e.controller.get(), e.listener.get(), e.route, Webhook::Kind::mac, &host);
        // Set up before open(), so that the sheet's first paint is seen.
        bench::PaintWatch watch(sheet, bench::PaintWatch::Scope::withChildren);
        sheet->open();
        if (!bench::untilPainted(watch)) {
            state.SkipWithError("the sheet never painted");
            return;
        }
        // Deleting the sheet also takes it out of the host, so the sheets do not pile up there.
        // That and the leftover events are not timed.
        state.PauseTiming();
        delete sheet;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SheetFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace

bool benchmarksUseWidgets()
{
    // Only a missing or empty setting is replaced, so a caller can still name another platform. It
    // must happen before the application object is made, which is when Qt picks its platform
    // plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

// Makes the Store, the listener and the route now, so a benchmark run afterwards does not have to
// wait for them.
void prepareBenchmarks()
{
    editing();
}

// How fast the main panel's root follows its inputs, offscreen: the page switch after the session's signal (to the
// sign-in screen's new-password form and back to the workspace) and the picture a cross-fade adds, and "Sign in" to the
// workspace page for a 1,000-task account on the local service in-process, from the press to the page shown and to the
// tasks loaded.
#include "backend/BackendClient.h"
#include "model/TaskItem.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/RootView.h"
#include "onboarding/SignInView.h"
#include "onboarding/SupabaseOnboardingRemote.h"
#include "platform/DefaultsStore.h"
#include "service/Service.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "support/EventWait.h"
#include "workspace/WorkspaceController.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

using namespace tandro;
using namespace tandro::bench;

constexpr int TaskCount = 1000;
constexpr QLatin1StringView Email("bench@example.com");
constexpr QLatin1StringView Password("a long enough password");

// A 1,000-task account whose onboarding is done on the service, and the panel as the app makes it: the session on
// its own client, the controller and the root view shown offscreen.
struct Panel
{
    QTemporaryDir folder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<SessionController> session;
    std::unique_ptr<WorkspaceController> controller;
    std::unique_ptr<RootView> root;
    std::optional<QCoro::Task<>> events;

    BackendConfig config() const
    {
        BackendConfig made;
        made.projectURL = backend->url();
        made.publishableKey = backend->publishableKey();
        return made;
    }
};

Panel &panel()
{
    static Panel *made = [] {
        auto *created = new Panel;
        DefaultsStore::setFolderForTesting(created->folder.filePath(QStringLiteral("defaults")));
        service::ServiceOptions options;
        options.dataFolder = created->folder.filePath(QStringLiteral("service"));
        options.passwordHashCost = service::PasswordHashCost::minimum;
        created->backend = std::make_unique<service::Service>(options);
        created->backend->start();
        {
            BackendClient writer(created->config(), std::make_shared<MemorySessionStorage>());
            const QUuid userId = QCoro::waitFor(writer.auth().signUp(Email, Password, CancelToken())).user.id;
            QJsonArray tasks;
            for (int n = 0; n < TaskCount; ++n) {
                TaskItem task;
                task.id = QUuid::createUuid();
                task.userId = userId;
                task.title = QStringLiteral("Task %1").arg(n);
                task.status = n % 3 == 0 ? TaskStatus::done : TaskStatus::todo;
                task.position = n;
                task.createdBy = QStringLiteral("user");
                task.createdAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(n) * 60);
                task.updatedAt = task.createdAt;
                if (task.status == TaskStatus::done) {
                    task.completedAt = task.updatedAt;
                }
                tasks.append(task.toJson());
            }
            QCoro::waitFor(writer.from(QStringLiteral("tasks")).insert(tasks).execute(CancelToken()));
            QCoro::waitFor(SupabaseOnboardingRemote(writer).markCompleted(userId, CancelToken()));
        }
        created->client = std::make_unique<BackendClient>(created->config(), std::make_shared<MemorySessionStorage>());
        const QString data = created->folder.filePath(QStringLiteral("data"));
        created->session = std::make_unique<SessionController>(
            SessionOptions{created->client.get(), data, created->backend->url().resolved(QUrl("/api/agent"))});
        created->controller = std::make_unique<WorkspaceController>(StoreOptions{data, nullptr, created->client.get()});
        created->root = std::make_unique<RootView>(*created->session, *created->controller);
        created->root->show();
        created->events.emplace(created->session->start());
        waitUntil([created] { return created->root->page() == RootPage::signIn; });
        return created;
    }();
    return *made;
}

// The sign-in screen's form with the account's address and password typed; null when another page shows.
SignInController *typedSignIn(Panel &shown)
{
    auto *view = qobject_cast<SignInView *>(shown.root->pageWidget());
    if (view == nullptr) {
        return nullptr;
    }
    view->controller().setEmail(Email);
    view->controller().setPassword(Password);
    return &view->controller();
}

// Signs in untimed, for the figures that start on the workspace; false, with the reason on `state`, when it fails.
bool signedIn(Panel &shown, benchmark::State &state)
{
    SignInController *form = typedSignIn(shown);
    if (form == nullptr) {
        state.SkipWithError("the sign-in screen is not showing");
        return false;
    }
    form->submit();
    if (!waitUntil([&shown] { return shown.root->page() == RootPage::workspace; })) {
        state.SkipWithError("the workspace did not show in time");
        return false;
    }
    return true;
}

bool signOut(Panel &shown)
{
    QCoro::waitFor(shown.session->signOut());
    return waitUntil([&shown] { return shown.root->page() == RootPage::signIn; });
}

// "Sign in" pressed with the address and password typed, until the workspace page shows, and with `untilLoaded`
// further until the Store the page shows holds the account's tasks; signed out again between rounds.
void signInRounds(benchmark::State &state, bool untilLoaded)
{
    Panel &shown = panel();
    for (auto _ : state) {
        SignInController *form = typedSignIn(shown);
        if (form == nullptr) {
            state.SkipWithError("the sign-in screen is not showing");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        form->submit();
        if (!waitUntil([&shown] { return shown.root->page() == RootPage::workspace; })) {
            state.SkipWithError("the workspace did not show in time");
            return;
        }
        std::optional<QCoro::Task<>> load;
        if (untilLoaded) {
            Store &store = *shown.controller->store();
            if (!store.hasLoaded() && !store.refreshTask().isRunning()) {
                load.emplace(store.refresh(true)); // the page has not asked for the load itself
            }
            if (!waitUntil([&store] { return store.tasks().size() == TaskCount; })) {
                state.SkipWithError("the tasks did not load in time");
                return;
            }
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.PauseTiming();
        if (!signOut(shown)) {
            state.SkipWithError("the sign-out did not end in time");
            return;
        }
        state.ResumeTiming();
    }
}

void BM_SignInToWorkspace(benchmark::State &state)
{
    signInRounds(state, false);
}

void BM_SignInToLoadedTasks(benchmark::State &state)
{
    signInRounds(state, true);
}

// From the session's change (a reset taking or leaving the screen) to the new page in place.
void BM_PageSwitchAfterSignal(benchmark::State &state)
{
    Panel &shown = panel();
    if (!signedIn(shown, state)) {
        return;
    }
    // Arg 0 times the switch to the sign-in screen, arg 1 the one back to the workspace; the other goes untimed, so
    // the CPU column is the main thread's work for the timed switch alone (the service's threads not counted), which
    // a busy machine stretches less than the wall time.
    const bool toWorkspace = state.range(0) == 1;
    const auto switchTo = [&shown](bool resetting) {
        shown.session->setIsResettingPassword(resetting);
        const RootPage expected = resetting ? RootPage::signIn : RootPage::workspace;
        return waitUntil([&shown, expected] { return shown.root->page() == expected; });
    };
    for (auto _ : state) {
        if (toWorkspace) {
            state.PauseTiming();
            const bool switched = switchTo(true);
            state.ResumeTiming();
            if (!switched) {
                state.SkipWithError("the page did not switch in time");
                return;
            }
        }
        QElapsedTimer timer;
        timer.start();
        if (!switchTo(!toWorkspace)) {
            state.SkipWithError("the page did not switch in time");
            return;
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!toWorkspace) {
            state.PauseTiming();
            const bool switched = switchTo(false);
            state.ResumeTiming();
            if (!switched) {
                state.SkipWithError("the page did not switch back in time");
                return;
            }
        }
    }
    shown.session->setIsResettingPassword(false);
    signOut(shown);
}

// What a switch along the slow spring adds: the picture of the page left behind (the workspace, the largest).
void BM_CrossFadePicture(benchmark::State &state)
{
    Panel &shown = panel();
    if (!signedIn(shown, state)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(shown.root->pageWidget()->grab());
    }
    signOut(shown);
}

} // namespace

bool benchmarksUseWidgets()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

BENCHMARK(BM_PageSwitchAfterSignal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(100)->UseManualTime();
BENCHMARK(BM_CrossFadePicture)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_SignInToWorkspace)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_SignInToLoadedTasks)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

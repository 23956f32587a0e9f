// The onboarding's drawing, offscreen: each illustration described and painted at its final stage and mid-way
// through a stage change, one frame of the flow while its copy and illustration slide to the next step (each at the
// pixel ratio of the last argument, 2 as on a HiDPI screen), and the timer events and processor time of 10 s with a
// finished illustration on screen and with the flow hidden.
#include "onboarding/DemoScenes.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingMemory.h"
#include "onboarding/OnboardingRemote.h"
#include "onboarding/OnboardingScene.h"
#include "onboarding/OnboardingTransition.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/SceneKit.h"
#include "ui/Appearance.h"
#include "workspace/WorkspaceController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

bool benchmarksUseWidgets()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

namespace {

using namespace tandro;

// A user who has not finished, answered at once; a memory that keeps nothing.
class StillRequired final : public OnboardingRemote
{
public:
    QCoro::Task<bool> isCompleted(QUuid, CancelToken) override { co_return false; }
    QCoro::Task<> markCompleted(QUuid, CancelToken) override { co_return; }
};

class Forgetful final : public OnboardingMemory
{
public:
    std::optional<OnboardingStep> step(const QUuid &) const override { return std::nullopt; }
    void setStep(std::optional<OnboardingStep>, const QUuid &) override {}
    bool isConfirmed(const QUuid &) const override { return false; }
    void setConfirmed(bool, const QUuid &) override {}
};

void runEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QImage canvas(QSize size, int pixelRatio)
{
    QImage image(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    return image;
}

void paintMoment(benchmark::State &state, const SceneMoment &moment)
{
    const auto step = OnboardingStep(state.range(0));
    const QPalette palette = lightPalette();
    QImage image = canvas(QSize(int(DemoScenes::MaxWidth), int(DemoScenes::Height)), int(state.range(1)));
    for (auto _ : state) {
        QPainter painter(&image);
        paintScene(painter, DemoScenes::describe(step, moment), palette);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Budget, here and mid-way: 2 ms for any illustration at pixel ratio 2.
void BM_SceneFinalStage(benchmark::State &state)
{
    const auto step = OnboardingStep(state.range(0));
    paintMoment(state, SceneMoment{DemoScenes::finalStage(step), std::numeric_limits<double>::infinity()});
}
BENCHMARK(BM_SceneFinalStage)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2}})->Unit(benchmark::kMillisecond);

// 0.1 s into the last stage change: everything that moves is between its two values (the week's bars included,
// at their third stage).
void BM_SceneMidStage(benchmark::State &state)
{
    const auto step = OnboardingStep(state.range(0));
    const int stage = step == OnboardingStep::analytics ? 3 : DemoScenes::finalStage(step);
    paintMoment(state, SceneMoment{stage, 0.1});
}
BENCHMARK(BM_SceneMidStage)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2}})->Unit(benchmark::kMillisecond);

struct Flow
{
    Flow()
        : onboarding(std::make_shared<StillRequired>(), std::make_shared<Forgetful>(), OnboardingController::RetryDelay)
    {
        QCoro::Task<> started = onboarding.start(QUuid::createUuid());
        runEvents(10);
        host.setPalette(lightPalette());
        host.setAutoFillBackground(true);
        host.resize(720, 480);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new OnboardingView(onboarding, controller, &host);
        layout->addWidget(view);
        host.show();
        runEvents(50);
    }

    OnboardingController onboarding;
    WorkspaceController controller;
    QWidget host;
    OnboardingView *view;
};

// One frame of the whole flow while the copy and the illustration slide: the old step's picture and the new step's
// widgets through their opacity. Budget: 4 ms at pixel ratio 2.
void BM_FlowTransitionFrame(benchmark::State &state)
{
    Flow flow;
    QImage image = canvas(flow.host.size(), int(state.range(0)));
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!flow.view->sceneTransition()->isRunning()) {
            const OnboardingStep step = flow.onboarding.step();
            flow.onboarding.go(step == LastOnboardingStep ? OnboardingStep::tasks : *nextStep(step));
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
        flow.host.render(&image);
        ++frames;
    }
    state.counters["frames"] = frames;
}
BENCHMARK(BM_FlowTransitionFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(200);

// Timer events delivered and processor time spent while nothing changes, over 10 s. Budget, for a finished
// illustration and for the hidden flow alike: no timer event.
class TimerCount final : public QObject
{
public:
    explicit TimerCount(QObject *ignored)
        : m_ignored(ignored)
    {
        qApp->installEventFilter(this);
    }
    ~TimerCount() override { qApp->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && watched != m_ignored) {
            ++count;
        }
        return false;
    }

private:
    QObject *m_ignored;
};

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void idleFor10Seconds(benchmark::State &state)
{
    for (auto _ : state) {
        QEventLoop loop;
        QTimer end;
        end.setSingleShot(true);
        QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
        TimerCount timers(&end);
        const double before = processorSeconds();
        QElapsedTimer wall;
        wall.start();
        end.start(10000);
        loop.exec();
        const double seconds = wall.elapsed() / 1000.0;
        state.counters["timer_events"] = timers.count;
        state.counters["core_percent"] = 100 * (processorSeconds() - before) / seconds;
    }
}

void BM_IdleFinishedScene(benchmark::State &state)
{
    Flow flow;
    // The illustration reaches its last stage 1.4 s after it shows, and its easing ends 0.6 s later.
    runEvents(2500);
    if (flow.view->scene()->isClockRunning() || flow.view->scene()->isEasing()) {
        state.SkipWithError("the illustration did not finish");
        return;
    }
    idleFor10Seconds(state);
}
BENCHMARK(BM_IdleFinishedScene)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_IdleFlowHidden(benchmark::State &state)
{
    Flow flow;
    runEvents(200); // mid-way through the illustration
    flow.host.hide();
    idleFor10Seconds(state);
}
BENCHMARK(BM_IdleFlowHidden)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

// How quickly the run views answer, offscreen: the timeline of a run with 500 events built, laid out at the
// popover's width and painted once (and its event track's texts and heights apart); and the running status line's 30 s
// tick to its repaint, counting the paints of the line's neighbours (none expected).
#include "support/PaintWatch.h"

#include "detail/DelegationRunStatus.h"
#include "detail/DelegationRunTimeline.h"
#include "detail/RunEvents.h"
#include "detail/RunStatusSection.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"
#include "ui/ReduceMotion.h"
#include "ui/TextLabel.h"

#include <QApplication>
#include <QDBusConnection>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

// Seeds a store with one running run and a chosen number of events, then times the widgets and
// functions that show them. Each benchmark first pins the clock to this instant, so seeded dates
// and shown times are the same on every run. The benchmarks share no seeded state: each makes its
// own store, and a widget reading from it has to be destroyed first. benchmarksUseWidgets settles
// the Qt platform these widgets are drawn on.
const QDateTime Now = QDateTime(QDate(2025, 3, 10), QTime(15, 0), Qt::UTC);

// A running run of task 1 with `count` events: the five steps, then progress notes with messages.
struct Seeded
{
    // Declared before the store, so it is destroyed after it: the folder stays in place until the
    // store is gone.
    QTemporaryDir folder;
    std::unique_ptr<Store> store;
    QUuid taskId = QUuid::createUuid();
    DelegationRun run;
};

// All dates count back from Now. The run is created at 09:00 UTC and event i falls 30 * i seconds
// later, so the last of 500 events lands 14,970 s in, at 13:09:30. From 722 events on, the last
// ones would lie after Now.
std::unique_ptr<Seeded> seeded(int count)
{
    auto seed = std::make_unique<Seeded>();
    seed->store = std::make_unique<Store>(QUuid::createUuid(), StoreOptions{seed->folder.path()});
    TaskItem task;
    task.id = seed->taskId;
    task.title = QStringLiteral("Fix the parser");
    task.status = TaskStatus::doing;
    task.createdAt = Now.addDays(-1);
    task.updatedAt = task.createdAt;
    StoreTestSeam(*seed->store).setTasks({task});
    DelegationRun &run = seed->run;
    run.id = QUuid::createUuid();
    run.webhookId = QUuid::createUuid();
    run.taskId = task.id;
    run.status = DelegationRun::Status::running;
    run.stage = DelegationRun::Stage::working;
    run.createdAt = Now.addSecs(-6 * 3600);
    run.startedAt = run.createdAt.addSecs(30);
    QList<DelegationRunEvent> events;
    for (int i = 0; i < count; ++i) {
        DelegationRunEvent event;
        event.id = QUuid::createUuid();
        event.dispatchId = run.id;
        // The first four events cast their index straight to a kind, so they depend on the order
        // of the Kind enum. With a count of 5 that gives four events without a message and one
        // working event reading "Step 4: ...".
        event.kind = i < 4 ? DelegationRunEvent::Kind(i) : DelegationRunEvent::Kind::working;
        event.runner = AIRunner::claude;
        if (i >= 4) {
            event.message =
                QStringLiteral("Step %1: reading src/parser/Lexer.cpp and running the unit tests again").arg(i);
        }
        event.createdAt = run.createdAt.addSecs(30 * i);
        events.append(event);
    }
    StoreTestSeam(*seed->store).setRuns({run});
    StoreTestSeam(*seed->store).setRunEvents({{run.id, events}});
    return seed;
}

void BM_TimelineOf500EventsBuiltAndPainted(benchmark::State &state)
{
    ScopedTimeContext time("Europe/London", QLocale(QLocale::English, QLocale::UnitedStates), Now);
    // Naming a connection does not open it, so this one stays unconnected and no desktop setting
    // reaches the benchmark over D-Bus.
    ReduceMotion motion(QDBusConnection(QStringLiteral("bench-without-a-bus")));
    const std::unique_ptr<Seeded> seed = seeded(int(state.range(0)));
    QImage frame(RunStatusSection::TimelineWidth, 2000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(RunStatusSection::TimelinePadding, RunStatusSection::TimelinePadding,
                                   RunStatusSection::TimelinePadding, RunStatusSection::TimelinePadding);
        auto *timeline = new DelegationRunTimeline(*seed->store, seed->taskId, {}, &host, &motion);
        layout->addWidget(timeline);
        const int height = host.heightForWidth(RunStatusSection::TimelineWidth);
        host.resize(RunStatusSection::TimelineWidth, height);
        // The host is never shown, so the layout is run by hand to give the timeline its geometry
        // before the painting.
        layout->activate();
        QPainter painter(&frame);
        // Painting is clipped to the top 520 rows, although the layout above has covered the full
        // height.
        host.render(&painter, QPoint(), QRegion(0, 0, RunStatusSection::TimelineWidth, 520));
        benchmark::DoNotOptimize(height);
    }
    state.SetLabel("events=" + std::to_string(state.range(0)));
}
BENCHMARK(BM_TimelineOf500EventsBuiltAndPainted)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatusLineTickRepaintsTheLineOnly(benchmark::State &state)
{
    ScopedTimeContext time("Europe/London", QLocale(QLocale::English, QLocale::UnitedStates), Now);
    ReduceMotion motion(QDBusConnection(QStringLiteral("bench-without-a-bus")));
    const std::unique_ptr<Seeded> seed = seeded(5);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *title = new TextLabel(Theme::font(TextStyle::title2), Hierarchy::primary, &window);
    title->setText(QStringLiteral("Fix the parser"));
    layout->addWidget(title);
    auto *line = new DelegationRunStatus(14, &window, &motion);
    line->setFont(Theme::font(TextStyle::caption));
    line->setRun(seed->run, QStringLiteral("Parser fixer"), QStringLiteral("Studio"), true);
    layout->addWidget(line);
    auto *notes = new TextLabel(Theme::font(TextStyle::body), Hierarchy::tertiary, &window);
    notes->setText(QStringLiteral("Notes"));
    layout->addWidget(notes);
    window.resize(460, 200);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("the window did not show");
        return;
    }
    QTest::qWait(100); // the first frames settle
    int others = 0;
    int minute = 0;
    for (auto _ : state) {
        // Each pass moves the clock on by a whole minute, to 15:01 on the first and 15:02 on the
        // second, so the tick finds a later time. At an unchanged time the line might have nothing
        // to repaint.
        TimeContext::setFixedNow(Now.addSecs(60 * ++minute));
        bench::PaintWatch lineWatch(line);
        bench::PaintWatch titleWatch(title);
        bench::PaintWatch notesWatch(notes);
        line->tick();
        if (!bench::until([&lineWatch] { return lineWatch.painted; })) {
            state.SkipWithError("the line was not repainted");
            return;
        }
        // Paints still queued when the line's own arrived are delivered now, so a neighbour
        // painted a little later is counted too.
        QCoreApplication::processEvents();
        others += (titleWatch.painted ? 1 : 0) + (notesWatch.painted ? 1 : 0);
    }
    // The sum over all iterations, not a mean: a pass adds at most two, one per neighbour, however
    // often that neighbour painted.
    state.counters["neighbour_repaints"] = others;
}
BENCHMARK(BM_StatusLineTickRepaintsTheLineOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Its two parts: the rows' texts, and the rows' heights at the popover's width (every message wrapping once).
void BM_EventLooks(benchmark::State &state)
{
    ScopedTimeContext time("Europe/London", QLocale(QLocale::English, QLocale::UnitedStates), Now);
    const std::unique_ptr<Seeded> seed = seeded(500);
    const QList<DelegationRunEvent> events = seed->store->runEvents().value(seed->run.id);
    for (auto _ : state) {
        benchmark::DoNotOptimize(runEventLooks(seed->run, events, QStringLiteral("Studio")));
    }
}
BENCHMARK(BM_EventLooks)->Unit(benchmark::kMillisecond);
void BM_EventListHeight(benchmark::State &state)
{
    ScopedTimeContext time("Europe/London", QLocale(QLocale::English, QLocale::UnitedStates), Now);
    const std::unique_ptr<Seeded> seed = seeded(500);
    const QList<DelegationRunEvent> events = seed->store->runEvents().value(seed->run.id);
    for (auto _ : state) {
        // A new list for each pass, so its construction is part of the time and no height kept
        // from a former pass can shorten it.
        RunEventList list(seed->run, events, std::nullopt);
        benchmark::DoNotOptimize(list.heightForWidth(344));
    }
}
BENCHMARK(BM_EventListHeight)->Unit(benchmark::kMillisecond);

} // namespace

bool benchmarksUseWidgets()
{
    // True for an unset variable as well as an empty one; a platform chosen from outside is kept.
    // Qt reads the variable while QApplication is constructed, so a value set later has no effect.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

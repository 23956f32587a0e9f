// The History pane with the 500 rows a history load brings, offscreen: from making the pane to its first painted
// frame, and a screenful scrolled to the list painted again; and the About pane's feed: 200 releases decoded.
#include "settings/Changelog.h"
#include "settings/HistoryPane.h"
#include "store/StoreTestSeam.h"
#include "support/PaintWatch.h"
#include "ui/Appearance.h"
#include "workspace/OfflinePanel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

using bench::PaintWatch;
using bench::untilPainted;

// Times painting the history list, scrolling it and decoding a release feed. One account of
// made-up activities is built once and shared by both pane benchmarks, which read it through its
// panel's controller. They set a PaintWatch on the list's viewport before the step that causes the
// paint, then wait on it, so a run ends when the list has painted. The feed benchmark touches no
// widgets and works on JSON made in memory.
constexpr int HistoryRows = 500;
constexpr int ReleaseCount = 200;

struct History
{
    History()
    {
        QList<Activity> rows;
        const QDateTime now = TimeContext::now();
        // The remainders mix the kinds of row: row 0 is created by an agent with no device, row 1
        // is a status update by the user on a Mac, and row 5 is an update by the agent. Rows run
        // from newest to oldest, 3456 seconds apart, so 25 of them fill 86400 seconds, one day.
        for (int n = 0; n < HistoryRows; ++n) {
            Activity activity;
            activity.id = bench::numbered(11, n + 1);
            activity.userId = bench::UserId;
            activity.entityId = bench::numbered(12, n + 1);
            activity.title = QStringLiteral("Review the release notes for build %1 before they go out").arg(n);
            activity.action = n % 4 == 0 ? Activity::Action::created : Activity::Action::updated;
            activity.field = n % 4 == 0 ? std::nullopt : std::optional(Activity::Field::status);
            activity.newValue = QStringLiteral("done");
            activity.actor = n % 5 == 0 ? Activity::Actor::agent : Activity::Actor::user;
            activity.source = n % 5 == 0 ? Activity::Source::agent : Activity::Source::app;
            activity.agentLabel = n % 5 == 0 ? std::optional(QStringLiteral("Claude Code")) : std::nullopt;
            activity.device = n % 5 == 0 ? std::nullopt : std::optional(DeviceKind::mac);
            // About 25 a day, over three weeks.
            activity.createdAt = now.addSecs(-qint64(n) * 3456);
            rows.append(activity);
        }
        StoreTestSeam(panel.store()).setHistory(rows);
        QApplication::setPalette(lightPalette());
    }

    bench::OfflinePanel panel;
};

History &history()
{
    // Built on the first call, which needs the QApplication to exist because the constructor sets
    // up a palette and the panel.
    static History shared;
    return shared;
}

// From making the pane over 500 rows to its first painted frame.
void BM_HistoryFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        auto pane = std::make_unique<HistoryPane>(*history().panel.controller);
        pane->resize(530, 540);
        // Set before show(), so that the first paint cannot come before the watch.
        PaintWatch watch(pane->list()->viewport());
        pane->show();
        if (!untilPainted(watch)) {
            state.SkipWithError("the list never painted");
            return;
        }
        // Checking the rows, destroying the pane and handling the events left over stay out of the
        // figure, and the next pane starts with those events done.
        state.PauseTiming();
        // Exactly 500 fails too: the model is expected to list rows of its own besides the
        // activities.
        if (pane->model()->rowCount() <= HistoryRows) {
            state.SkipWithError("the rows are not all listed");
            return;
        }
        pane.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = HistoryRows;
}
BENCHMARK(BM_HistoryFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// One screenful scrolled down (back to the top once the end is reached) to the list painted again.
void BM_HistoryScrollScreenful(benchmark::State &state)
{
    HistoryPane pane(*history().panel.controller);
    pane.resize(530, 540);
    PaintWatch first(pane.list()->viewport());
    pane.show();
    // The first paint is waited for here, so that the first timed scroll doesn't pay for it.
    untilPainted(first);
    QScrollBar *bar = pane.list()->verticalScrollBar();
    for (auto _ : state) {
        state.PauseTiming();
        // With a viewport 500 high and a maximum of 1200 the bar goes 0, 500, 1000, and then 1500
        // is past the end, so it returns to 0. The list must be taller than its viewport, or the
        // value would stay 0 and no scroll would cause a paint.
        const int next = bar->value() + pane.list()->viewport()->height();
        PaintWatch watch(pane.list()->viewport());
        state.ResumeTiming();
        bar->setValue(next > bar->maximum() ? 0 : next);
        if (!untilPainted(watch)) {
            state.SkipWithError("the list never painted");
            return;
        }
    }
}
BENCHMARK(BM_HistoryScrollScreenful)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// Versions run down from 1.200.0 to 1.1.0. Even ones carry a title and odd ones an explicit null,
// so decoding goes through both forms.
QByteArray releasesFeed()
{
    QJsonArray releases;
    for (int n = ReleaseCount; n > 0; --n) {
        QJsonArray changes;
        for (int line = 0; line < 5; ++line) {
            changes.append(
                QStringLiteral("Change %1 of release %2: the list keeps its order after a restart.").arg(line).arg(n));
        }
        releases.append(QJsonObject{{QStringLiteral("version"), QStringLiteral("1.%1.0").arg(n)},
                                    {QStringLiteral("date"), QStringLiteral("2026-03-05")},
                                    {QStringLiteral("title"), n % 2 == 0 ? QJsonValue(QStringLiteral("Headline"))
                                                                         : QJsonValue(QJsonValue::Null)},
                                    {QStringLiteral("changes"), changes}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("releases"), releases}}).toJson(QJsonDocument::Compact);
}

// A feed of 200 releases, five change lines each, read strictly.
void BM_DecodeReleases(benchmark::State &state)
{
    const QByteArray feed = releasesFeed();
    for (auto _ : state) {
        const QList<Release> releases = Changelog::decodeFeed(feed);
        // A decode that drops or refuses releases would look faster, so any other count ends the
        // benchmark with an error.
        if (releases.size() != ReleaseCount) {
            state.SkipWithError("the feed did not decode whole");
            return;
        }
        // Keeps the compiler from discarding the decoded list as unused.
        benchmark::DoNotOptimize(releases);
    }
    state.counters["bytes"] = double(feed.size());
}
// No iteration count is fixed here, unlike the pane benchmarks, so the library picks one that
// suits so short a step.
BENCHMARK(BM_DecodeReleases)->Unit(benchmark::kMicrosecond);

} // namespace

void prepareBenchmarks()
{
    // Builds the shared account ahead of time, so no timed iteration has to pay for its 500 rows.
    history();
}

bool benchmarksUseWidgets()
{
    // Qt reads this variable when the QApplication is constructed, so it must be set before then.
    // A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

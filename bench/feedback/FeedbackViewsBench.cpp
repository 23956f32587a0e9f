// The board on the client, offscreen: decoding the board's answer of 1,000 requests from its JSON text, and a click
// on a request's vote button to that row painted with the new count (the write answered at once), in a pane listing
// 200 requests.
#include "feedback/FeedbackBoard.h"
#include "feedback/FeedbackRows.h"
#include "feedback/MacFeedbackSettings.h"
#include "support/PaintWatch.h"
#include "ui/Appearance.h"
#include "ui/SettingsForm.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

using namespace tandro;

QJsonObject postJson(int n, qint64 votes, bool voted)
{
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))},
        {QStringLiteral("title"), QStringLiteral("Request number %1 about something useful").arg(n)},
        {QStringLiteral("body"), QStringLiteral("Some details on why request %1 would help.").arg(n)},
        {QStringLiteral("status"), n % 4 == 0 ? QStringLiteral("planned") : QStringLiteral("open")},
        {QStringLiteral("votes"), votes},
        {QStringLiteral("comments"), n % 5},
        {QStringLiteral("voted"), voted},
        {QStringLiteral("mine"), n % 7 == 0},
        {QStringLiteral("created_at"), QStringLiteral("2026-03-01T10:00:00.123456+00:00")},
        {QStringLiteral("status_changed_at"),
         n % 4 == 0 ? QJsonValue(QStringLiteral("2026-03-02T10:00:00+00:00")) : QJsonValue(QJsonValue::Null)}};
}

QByteArray boardText(int count)
{
    QJsonArray posts;
    for (int n = 0; n < count; ++n) {
        posts.append(postJson(n, count - n, n % 3 == 0));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("posts"), posts}, {QStringLiteral("is_admin"), false}})
        .toJson(QJsonDocument::Compact);
}

// From the answer's bytes to the board's records.
void BM_DecodeBoard(benchmark::State &state)
{
    const QByteArray text = boardText(1000);
    for (auto _ : state) {
        const FeedbackBoardAnswer answer = FeedbackBoardAnswer::fromJson(QJsonDocument::fromJson(text).object());
        benchmark::DoNotOptimize(answer.posts.data());
    }
    state.counters["posts"] = 1000;
}
BENCHMARK(BM_DecodeBoard)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click on the vote button of a row in the middle of 200, to that button painted with the new count.
void BM_VoteToRepaintedRow(benchmark::State &state)
{
    constexpr int Rows = 200;
    const QByteArray text = boardText(Rows);
    // The service answers every write at once with the request as wished.
    auto call = [text](QString procedure, QJsonObject arguments, CancelToken) -> QCoro::Task<QJsonValue> {
        if (procedure == u"feedback_board") {
            co_return QJsonDocument::fromJson(text).object();
        }
        const bool voted = arguments.value(QStringLiteral("p_voted")).toBool();
        co_return postJson(Rows / 2, Rows - Rows / 2 + (voted ? 1 : 0) - (Rows / 2 % 3 == 0 ? 1 : 0), voted);
    };
    MacFeedbackSettings pane(new FeedbackBoard(call));
    pane.resize(640, 800);
    pane.show();
    if (!bench::until([&pane] { return pane.rowCount() == Rows; })) {
        state.SkipWithError("the board never listed its requests");
        return;
    }
    QCoreApplication::processEvents();
    FeedbackVoteButton *button = pane.row(Rows / 2)->row()->voteButton();
    // Scrolled into view, so it paints.
    pane.findChild<SettingsForm *>()->ensureWidgetVisible(button);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        bench::PaintWatch watch(button);
        const qint64 before = button->votes();
        button->click();
        if (!bench::untilPainted(watch) || button->votes() == before) {
            state.SkipWithError("the row never painted its new count");
            return;
        }
    }
    state.counters["rows"] = Rows;
}
BENCHMARK(BM_VoteToRepaintedRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

} // namespace

void prepareBenchmarks()
{
    QApplication::setPalette(lightPalette());
}

bool benchmarksUseWidgets()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}

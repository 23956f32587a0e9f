// The board on the client, offscreen, with 10,000 requests on the board: decoding a board answer from its JSON text;
// the pane's first paint (shown, its load answered with the first page of the 10,000, the list painted); and a click
// on a request's vote to that row painted with the new count, with all 10,000 requests listed (the write answered at
// once). Budgets: first paint under 50 ms, a vote's repaint under 2 ms.
#include "feedback/FeedbackBoard.h"
#include "feedback/FeedbackPane.h"
#include "feedback/FeedbackPostList.h"
#include "support/PaintWatch.h"
#include "ui/Appearance.h"
#include "ui/SettingsForm.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

using namespace tandro;

constexpr int BoardSize = 10'000;
constexpr int FirstPage = 50;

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

// The first `count` requests of the board in the Top view, and where the next page starts when more follow.
QByteArray boardText(int count, bool more)
{
    QJsonArray posts;
    for (int n = 0; n < count; ++n) {
        posts.append(postJson(n, BoardSize - n, n % 3 == 0));
    }
    QJsonObject answer{{QStringLiteral("posts"), posts}, {QStringLiteral("is_admin"), false}};
    answer.insert(QStringLiteral("next"), more ? QJsonValue(QStringLiteral("9950|2026-03-01T10:00:00.123456Z|x"))
                                               : QJsonValue(QJsonValue::Null));
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// From the answer's bytes to the board's records: a page, and all 10,000 at once.
void BM_DecodeBoard(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray text = boardText(count, count < BoardSize);
    for (auto _ : state) {
        const FeedbackBoardAnswer answer = FeedbackBoardAnswer::fromJson(QJsonDocument::fromJson(text).object());
        benchmark::DoNotOptimize(answer.posts.data());
    }
    state.counters["posts"] = count;
}
BENCHMARK(BM_DecodeBoard)->Arg(FirstPage)->Arg(BoardSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// The service, answering at once: the board's load with `page` (further pages would come as the list is scrolled;
// the first paint needs none), a vote with the request as wished.
QCoro::Task<QJsonValue> answer(QByteArray page, QString procedure, QJsonObject arguments)
{
    if (procedure == u"feedback_board") {
        co_return QJsonDocument::fromJson(arguments.contains(QStringLiteral("p_after")) ? boardText(0, false) : page)
            .object();
    }
    // The request's number is its id's last twelve digits.
    const int n = arguments.value(QStringLiteral("p_post_id")).toString().right(12).toInt();
    const bool voted = arguments.value(QStringLiteral("p_voted")).toBool();
    const bool was = n % 3 == 0;
    co_return postJson(n, BoardSize - n + (voted ? 1 : 0) - (was ? 1 : 0), voted);
}

FeedbackBoard::Call answering(QByteArray page)
{
    return [page](QString procedure, QJsonObject arguments, CancelToken) {
        return answer(page, std::move(procedure), std::move(arguments));
    };
}

// The pane made and shown with the first page of a 10,000-request board, to its list's first paint.
void BM_FirstPaint(benchmark::State &state)
{
    const QByteArray page = boardText(FirstPage, true);
    for (auto _ : state) {
        auto pane = std::make_unique<FeedbackPane>(new FeedbackBoard(answering(page)));
        pane->resize(640, 800);
        bench::PaintWatch watch(pane->postList()->viewport());
        pane->show();
        if (!bench::until([&] { return watch.painted && pane->rowCount() == FirstPage; })) {
            state.SkipWithError("the board never painted its first page");
            return;
        }
        state.PauseTiming();
        pane.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = FirstPage;
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// A click on the vote of a row in the middle of 10,000 listed requests, to that row painted with the new count.
void BM_VoteToRepaintedRow(benchmark::State &state)
{
    FeedbackPane pane(new FeedbackBoard(answering(boardText(BoardSize, false))));
    pane.resize(640, 800);
    pane.show();
    if (!bench::until([&pane] { return pane.rowCount() == BoardSize && !pane.postList()->isMoving(); })) {
        state.SkipWithError("the board never listed its requests");
        return;
    }
    FeedbackPostList &list = *pane.postList();
    constexpr int Row = BoardSize / 2;
    // Scrolled into view, so it paints, once the form has taken in the list's full height.
    QScrollBar *scroll = pane.form()->verticalScrollBar();
    const int target = list.mapTo(pane.form()->widget(), list.rowRect(Row).topLeft()).y() - 200;
    if (!bench::until([&] { return scroll->maximum() >= target; })) {
        state.SkipWithError("the form never took in the list's height");
        return;
    }
    scroll->setValue(target);
    if (!bench::until([&] { return list.visibleRegion().intersects(list.voteRect(Row)); })) {
        state.SkipWithError("the row never came into view");
        return;
    }
    for (auto _ : state) {
        bench::PaintWatch watch(list.viewport());
        const qint64 before = list.post(Row).votes;
        const QPointF at = list.voteRect(Row).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &press);
        QApplication::sendEvent(list.viewport(), &release);
        if (!bench::untilPainted(watch) || list.post(Row).votes == before) {
            state.SkipWithError("the row never painted its new count");
            return;
        }
    }
    state.counters["rows"] = BoardSize;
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

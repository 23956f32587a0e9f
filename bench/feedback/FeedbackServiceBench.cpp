// The board's Top, New and Shipped views answered by the service over 10,000 requests, 100,000 votes and 50,000
// comments: the procedure writing a page's JSON text, as the service sends it, for the first page of each view and
// for a page deep in the Top view (after its 5,000th request). The 99th percentile is reported. Budget: every page's
// p99 under 20 ms.
#include "service/Database.h"
#include "service/Feedback.h"
#include "service/Timestamp.h"
#include "support/Percentile.h"

#include "platform/Text.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;
using namespace tandro::service;

// Fills a database with a board of fixed shape and times the feedback_board procedure by calling
// it directly, with no network in between. One Board is built on first use and shared by all the
// captures; prepareBenchmarks forces that build, so that it can happen ahead of the measurements.
// Rows refer to each other through ids computed from a kind and a number, so none has to be looked
// up while seeding.
constexpr int PostCount = 10'000;
constexpr int VoteCount = 100'000;
constexpr int CommentCount = 50'000;
constexpr int UserCount = 2'000;

// The kind goes into the fourth group and the number, in decimal padded to twelve digits, into the
// last: numbered(2, 42) gives 00000000-0000-4000-8002-000000000042. Users, requests and comments
// use kinds 1, 2 and 3, so equal numbers do not clash.
QString numbered(int kind, int n)
{
    return uuidTextLower(QUuid::fromString(
        QStringLiteral("00000000-0000-4000-%1-%2").arg(8000 + kind).arg(n, 12, 10, QLatin1Char('0'))));
}

struct Board
{
    Board()
    {
        database.open(folder.filePath(QStringLiteral("board.sqlite3")));
        database.executeScript(QStringLiteral("CREATE TABLE auth_users (id TEXT PRIMARY KEY, email TEXT NOT NULL);\n") +
                               Feedback::createStatements() + Feedback::countStatements());
        // One minute per request, in microseconds: the 10,000 requests reach back 6 days, 22 hours
        // and 40 minutes.
        const Micros start = nowMicros() - Micros(PostCount) * 60'000'000;
        // One transaction holds all 162,000 inserts; without it each would be committed on its
        // own, which is far slower.
        database.transaction([&] {
            for (int n = 0; n < UserCount; ++n) {
                database.execute(QStringLiteral("INSERT INTO auth_users (id, email) VALUES (?, ?)"),
                                 {numbered(1, n), QStringLiteral("user%1@example.com").arg(n)});
            }
            for (int n = 0; n < PostCount; ++n) {
                const bool shipped = n % 10 == 0;
                database.execute(QStringLiteral("INSERT INTO feedback_posts (id, author_id, title, body, status, "
                                                "created_at, status_changed_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                 {numbered(2, n), numbered(1, n % UserCount),
                                  QStringLiteral("Request number %1 about something useful").arg(n),
                                  QStringLiteral("Some details on why request %1 would help.").arg(n),
                                  shipped ? QStringLiteral("shipped") : QStringLiteral("open"),
                                  storedTimestamp(start + Micros(n) * 60'000'000),
                                  shipped ? QVariant(storedTimestamp(start + Micros(n) * 61'000'000)) : QVariant()});
            }
            // Ten votes on every request, each from another user.
            for (int n = 0; n < VoteCount; ++n) {
                // 7919 shares no factor with 10,000, so each block of 10,000 values of n reaches
                // every request once, in scattered order. The product peaks at 791,892,081, which
                // still fits an int.
                const int post = (n * 7919) % PostCount;
                // The block number, 0 to 9, shifts the voter by 100: request 7919 gets user 19 at
                // n = 1 and user 119 at n = 10,001. The pairs are therefore distinct and OR IGNORE
                // drops none.
                const int user = (n / PostCount) * 100 + post % 100;
                database.execute(
                    QStringLiteral("INSERT OR IGNORE INTO feedback_votes (post_id, user_id) VALUES (?, ?)"),
                    {numbered(2, post), numbered(1, user % UserCount)});
            }
            // 31 shares no factor with 10,000 either, so five blocks give each request five
            // comments.
            for (int n = 0; n < CommentCount; ++n) {
                database.execute(QStringLiteral("INSERT INTO feedback_comments (id, post_id, author_id, body, "
                                                "created_at) VALUES (?, ?, ?, ?, ?)"),
                                 {numbered(3, n), numbered(2, (n * 31) % PostCount), numbered(1, n % UserCount),
                                  QStringLiteral("Comment %1").arg(n), storedTimestamp(start + Micros(n) * 1'000'000)});
            }
        });
        feedback = std::make_unique<Feedback>(database, BoardStaff{});
        feedback->install([](const QString &, Feedback::Procedure) {},
                          [this](const QString &name, Feedback::TextProcedure procedure) {
                              if (name == u"feedback_board") {
                                  board = std::move(procedure);
                              }
                          });
        caller.userId = numbered(1, 7);
        caller.email = QStringLiteral("user7@example.com");
    }

    // Members are destroyed in reverse order: the procedure and the feedback object go before the
    // database, and the folder with its file goes after it.
    QTemporaryDir folder;
    Database database;
    std::unique_ptr<Feedback> feedback;
    Feedback::TextProcedure board;
    Caller caller;
};

Board &shared()
{
    static Board board;
    return board;
}

// Where the Top view's page after its first `listed` requests starts, walked there page by page.
QString topPlaceAfter(Board &board, int listed)
{
    QString after;
    // Each round follows the "next" of a full page, so the place falls on a page's end and the
    // count is rounded up: with pages of 100, 250 would walk to 300. The board must hold more
    // requests than that, because an empty "next" makes the following round start again from the
    // top.
    for (int walked = 0; walked < listed; walked += Feedback::MaxPageSize) {
        QJsonObject arguments{{QStringLiteral("p_view"), QStringLiteral("top")},
                              {QStringLiteral("p_limit"), Feedback::MaxPageSize}};
        if (!after.isEmpty()) {
            arguments.insert(QStringLiteral("p_after"), after);
        }
        after = QJsonDocument::fromJson(board.board(board.caller, arguments))
                    .object()
                    .value(QStringLiteral("next"))
                    .toString();
    }
    return after;
}

void BM_FeedbackBoard(benchmark::State &state, const char *view, int deep)
{
    Board &board = shared();
    QJsonObject arguments{{QStringLiteral("p_view"), QString::fromLatin1(view)}};
    // The place comes from the Top view's order, so a depth goes only with "top". It is walked
    // before the loop and stays out of the samples.
    if (deep > 0) {
        arguments.insert(QStringLiteral("p_after"), topPlaceAfter(board, deep));
    }
    std::vector<double> samples;
    qsizetype bytes = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray answer = board.board(board.caller, arguments);
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        bytes = answer.size();
        benchmark::DoNotOptimize(answer.data());
    }
    // With 100 iterations there are 100 samples, so this value rests on the slowest one or two.
    state.counters["p99_ms"] = bench::percentile(samples, 0.99);
    state.counters["p50_ms"] = bench::percentile(samples, 0.50);
    state.counters["answer_kB"] = double(bytes) / 1024;
}
BENCHMARK_CAPTURE(BM_FeedbackBoard, top, "top", 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
BENCHMARK_CAPTURE(BM_FeedbackBoard, new, "new", 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
BENCHMARK_CAPTURE(BM_FeedbackBoard, shipped, "shipped", 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);
BENCHMARK_CAPTURE(BM_FeedbackBoard, top_after_5000, "top", 5000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);

} // namespace

void prepareBenchmarks()
{
    shared();
}

// How long a full read of a 10,000-task account takes from the local service over loopback, in pages of 1,000 as
// the store's sync reads it (id cursor, exact count on the first page): the rows alone, the rows decoded into
// tasks, and the id/update stamps the task verification reads.
#include "backend/BackendClient.h"
#include "model/TaskItem.h"
#include "platform/Text.h"
#include "service/Service.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

constexpr int TaskCount = 10000;
// TaskCount must stay a multiple of PageSize: seeding inserts TaskCount / PageSize whole pages, so
// a remainder would never be written and the row checks in the benchmarks would fail.
constexpr int PageSize = 1000;

// Made once by account() and never deleted, so the service and the client outlive each benchmark
// that borrows them.
struct Account
{
    QTemporaryDir folder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> client;
};

// Apart from its random id, a row depends only on the user and n. For example n = 8 gives status
// "done", due date 2026-02-09, priority "high" and a completion time.
QJsonObject taskRow(const QUuid &userId, int n)
{
    static const char *const statuses[] = {"backlog", "todo", "doing", "done", "draft"};
    QJsonObject row{
        {"id", uuidText(QUuid::createUuid())},
        {"user_id", uuidText(userId)},
        {"title", QStringLiteral("Task %1: review the release notes and update the changelog").arg(n)},
        {"notes", n % 3 == 0 ? QStringLiteral("Some notes about what is left to do, a line or two long.") : QString()},
        {"status", statuses[n % 5]},
        {"position", 1767261600.0 + n},
        {"created_by", "user"},
        {"created_at", "2026-01-01T10:00:00.000Z"},
        {"updated_at", "2026-01-01T10:00:00.000Z"}};
    if (n % 2 == 0) {
        // 1 + n % 28 stays within 1 to 28, so the day exists in February; the width of 2 pads 9 to
        // "09".
        row.insert("due_date", QStringLiteral("2026-02-%1").arg(1 + n % 28, 2, 10, QLatin1Char('0')));
        row.insert("priority", n % 4 == 0 ? "high" : "low");
    }
    // Remainder 3 is the index of "done" in statuses, so exactly the done rows carry a completion
    // time. Reordering that array means changing this test too.
    if (n % 5 == 3) {
        row.insert("completed_at", "2026-01-02T09:30:00.000Z");
    }
    return row;
}

Account &account()
{
    // The initialiser runs on the first call only. The benchmarks call account() before their
    // loops, which keeps the seeding out of the figures.
    static Account *made = [] {
        auto *created = new Account;
        service::ServiceOptions options;
        options.dataFolder = created->folder.path();
        options.passwordHashCost = service::PasswordHashCost::minimum;
        created->backend = std::make_unique<service::Service>(options);
        created->backend->start();
        BackendConfig config;
        config.projectURL = created->backend->url();
        config.publishableKey = created->backend->publishableKey();
        created->client = std::make_unique<BackendClient>(config, std::make_shared<MemorySessionStorage>());
        BackendClient &client = *created->client;
        const SignUpResult user =
            QCoro::waitFor(client.auth().signUp("bench@example.com", "a long enough password", CancelToken()));
        for (int page = 0; page < TaskCount / PageSize; ++page) {
            QJsonArray rows;
            for (int i = 0; i < PageSize; ++i) {
                // page * PageSize + i runs from 0 to 9,999 without gaps, so the titles and
                // positions are all different.
                rows.append(taskRow(user.user.id, page * PageSize + i));
            }
            QCoro::waitFor(client.from("tasks").insert(rows).execute(CancelToken()));
        }
        return created;
    }();
    return *made;
}

// Every row of "tasks" with `columns`, page by page after the last id, as the store's paged reader does.
QCoro::Task<QJsonArray> readAll(BackendClient *client, QString columns)
{
    QJsonArray all;
    // Empty only for the first page, which therefore has no lower bound on the id and is the one
    // that asks for the exact count.
    std::optional<QString> lastId;
    for (;;) {
        RestQuery query = client->from("tasks").select(columns, {.countExact = !lastId.has_value()});
        if (lastId) {
            query.gt("id", *lastId);
        }
        // The cursor depends on this order: the last row of a page must hold its largest id, or
        // the next page would skip or repeat rows.
        query.order("id", SortOrder::ascending, NullsOrder::last).limit(PageSize);
        const RestResponse page = co_await query.execute(CancelToken());
        const QJsonArray rows = page.rows();
        for (const QJsonValue row : rows) {
            all.append(row);
        }
        // Only a short page ends the read. 10,000 rows fill ten pages, so an eleventh request
        // comes back empty and stops here; past this point rows is full and last() has a row.
        if (rows.size() < PageSize) {
            co_return all;
        }
        // The caller's columns must include "id", or the cursor would be an empty string.
        lastId = rows.last().toObject().value("id").toString().toUpper();
    }
}

void BM_FullReadRows(benchmark::State &state)
{
    BackendClient *client = account().client.get();
    for (auto _ : state) {
        const QJsonArray rows = QCoro::waitFor(readAll(client, QStringLiteral("*")));
        if (rows.size() != TaskCount) {
            state.SkipWithError("the read missed rows");
            return;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = TaskCount;
}

void BM_FullReadDecodedTasks(benchmark::State &state)
{
    BackendClient *client = account().client.get();
    for (auto _ : state) {
        // The read is timed here as well, so the cost of decoding is the difference from
        // BM_FullReadRows.
        const QJsonArray rows = QCoro::waitFor(readAll(client, QStringLiteral("*")));
        QList<TaskItem> tasks;
        tasks.reserve(rows.size());
        for (const QJsonValue row : rows) {
            tasks.append(TaskItem::fromJson(row.toObject()));
        }
        if (tasks.size() != TaskCount) {
            state.SkipWithError("the read missed rows");
            return;
        }
        benchmark::DoNotOptimize(tasks);
    }
}

void BM_FullReadStamps(benchmark::State &state)
{
    BackendClient *client = account().client.get();
    for (auto _ : state) {
        const QJsonArray rows = QCoro::waitFor(readAll(client, QStringLiteral("id,updated_at")));
        if (rows.size() != TaskCount) {
            state.SkipWithError("the read missed rows");
            return;
        }
        benchmark::DoNotOptimize(rows);
    }
}

// Real time counts the waits for the service's answers, which the main thread's CPU time would
// leave out.
BENCHMARK(BM_FullReadRows)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_FullReadDecodedTasks)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_FullReadStamps)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

} // namespace

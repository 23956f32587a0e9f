// Reading 10,000 task rows in pages of 1,000: the service's answer over loopback next to a plain SQLite read of
// the same rows from the same database file, timed in one run. The "ratio" counter is service time over SQLite
// time: what the service adds (token check, query building, JSON, HTTP) on top of the storage engine;
// "ratio_keyset" is service time over a SQLite read paged by keyset rather than OFFSET, the faster floor;
// "ratio_median" is the middle of the per-iteration ratios, and "cpu_ratio" compares the CPU time the service's
// worker thread spent with the CPU time of the SQLite read, which a busy machine doesn't inflate.
#include "BenchHttp.h"

#include "service/Service.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace tandro::service;
using namespace tandro::service::bench;

constexpr int Rows = 10000;
constexpr int PageSize = 1000;

// The columns the service answers for a task, in table order.
constexpr const char *TaskColumns =
    "id, user_id, project_id, title, notes, status, position, due_date, priority, recurrence, remind_at, "
    "reminder_kind, blocked_by, created_by, agent_key_id, agent_label, completed_at, completion_note, created_at, "
    "updated_at";

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A task row as the app writes it, with the optional columns filled in on some rows so every kind of value (day,
// timestamps, null, numbers) is in the answer.
QJsonObject taskRow(int index, const QString &projectId)
{
    QJsonObject row{
        {QStringLiteral("id"), newUuid()},
        {QStringLiteral("title"), QStringLiteral("Review the release notes for build %1").arg(index)},
        {QStringLiteral("notes"), QStringLiteral("Check the changelog wording, the screenshots and the links; ask "
                                                 "the team about the \"known issues\" list before sending it out.")},
        {QStringLiteral("status"), index % 3 == 0 ? QStringLiteral("done") : QStringLiteral("todo")},
        {QStringLiteral("position"), 1767261600.0 + index * 0.25},
        {QStringLiteral("created_by"), QStringLiteral("user")},
        {QStringLiteral("created_at"), QStringLiteral("2026-03-01T09:00:00.000Z")},
    };
    if (index % 2 == 0) {
        row.insert(QStringLiteral("project_id"), projectId);
        row.insert(QStringLiteral("due_date"),
                   QStringLiteral("2026-03-%1").arg(1 + index % 28, 2, 10, QLatin1Char('0')));
        row.insert(QStringLiteral("priority"), QStringLiteral("high"));
        row.insert(QStringLiteral("remind_at"), QStringLiteral("2026-03-02T08:30:00.000Z"));
        row.insert(QStringLiteral("reminder_kind"), QStringLiteral("notify"));
    }
    if (index % 3 == 0) {
        row.insert(QStringLiteral("completed_at"), QStringLiteral("2026-03-03T17:45:12.345Z"));
        row.insert(QStringLiteral("completion_note"), QStringLiteral("Sent."));
    }
    return row;
}

struct Fixture
{
    Fixture()
    {
        ServiceOptions options;
        options.dataFolder = folder.path();
        options.passwordHashCost = PasswordHashCost::minimum;
        service = std::make_unique<Service>(options);
        service->start();
        http = std::make_unique<BenchHttp>(service->url());
        const QByteArray apikey = "apikey: " + service->publishableKey().toUtf8();
        const BenchReply signUp =
            http->sendAndWait("POST", "/auth/v1/signup", {apikey, "Content-Type: application/json"},
                              R"({"email":"reader@example.com","password":"bench password"})");
        const QJsonObject session = QJsonDocument::fromJson(signUp.body).object();
        userId = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        headers = {apikey,
                   "Authorization: Bearer " + session.value(QStringLiteral("access_token")).toString().toUtf8()};
        const QString projectId = newUuid();
        for (int page = 0; page < Rows / PageSize; ++page) {
            QJsonArray rows;
            for (int i = 0; i < PageSize; ++i) {
                rows.append(taskRow(page * PageSize + i, projectId));
            }
            const BenchReply inserted = http->sendAndWait("POST", "/rest/v1/tasks",
                                                          headers + QList<QByteArray>{"Content-Type: application/json"},
                                                          QJsonDocument(rows).toJson(QJsonDocument::Compact));
            if (inserted.status != 201) {
                qFatal("The bench rows could not be inserted: %d %s", inserted.status, inserted.body.constData());
            }
        }
        const QByteArray path = QFile::encodeName(QDir(folder.path()).filePath(QStringLiteral("service.sqlite3")));
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            qFatal("The bench database could not be opened.");
        }
    }
    ~Fixture() { sqlite3_close(db); }

    // The service's pages; returns the rows answered.
    int readThroughService()
    {
        int rows = 0;
        for (int offset = 0; offset < Rows; offset += PageSize) {
            const BenchReply reply =
                http->sendAndWait("GET",
                                  "/rest/v1/tasks?order=id.asc&limit=" + QByteArray::number(PageSize) +
                                      "&offset=" + QByteArray::number(offset),
                                  headers);
            if (reply.status != 200) {
                qFatal("The service read failed: %d", reply.status);
            }
            rows += int(reply.body.count("\"id\":"));
        }
        return rows;
    }

    // The same pages straight from SQLite, every value read in its stored type: paged by OFFSET as the service's
    // read is, or by keyset (each page starts after the last id of the one before), the floor for reading in pages.
    int readThroughSqlite(bool keyset = false)
    {
        const QByteArray sql = QByteArray("SELECT ") + TaskColumns +
                               (keyset ? " FROM tasks WHERE user_id = ? AND id > ? ORDER BY id LIMIT ?"
                                       : " FROM tasks WHERE user_id = ? ORDER BY id LIMIT ? OFFSET ?");
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr);
        const QByteArray user = userId.toUtf8();
        int rows = 0;
        qint64 bytes = 0;
        QByteArray lastId = "";
        for (int offset = 0; offset < Rows; offset += PageSize) {
            sqlite3_bind_text(statement, 1, user.constData(), int(user.size()), SQLITE_STATIC);
            if (keyset) {
                sqlite3_bind_text(statement, 2, lastId.constData(), int(lastId.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int(statement, 3, PageSize);
            } else {
                sqlite3_bind_int(statement, 2, PageSize);
                sqlite3_bind_int(statement, 3, offset);
            }
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const int columns = sqlite3_column_count(statement);
                for (int i = 0; i < columns; ++i) {
                    if (sqlite3_column_type(statement, i) == SQLITE_FLOAT) {
                        benchmark::DoNotOptimize(sqlite3_column_double(statement, i));
                    } else {
                        benchmark::DoNotOptimize(sqlite3_column_text(statement, i));
                        bytes += sqlite3_column_bytes(statement, i);
                    }
                }
                lastId = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
                                    sqlite3_column_bytes(statement, 0));
                ++rows;
            }
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(bytes);
        return rows;
    }

    QTemporaryDir folder;
    std::unique_ptr<Service> service;
    std::unique_ptr<BenchHttp> http;
    QList<QByteArray> headers;
    QString userId;
    sqlite3 *db = nullptr;
};

// Where the CPU time of the service's worker thread (named "tandro-service") is counted; empty when it can't be
// found. Each run of the benchmark makes a service of its own, so this is looked up per run.
QString serviceThreadStat()
{
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "tandro-service") {
            return QStringLiteral("/proc/self/task/%1/schedstat").arg(task);
        }
    }
    return QString();
}

// The CPU time, in seconds, that thread has used so far: its share of a read, whatever else the machine was doing
// meanwhile.
double threadCpuSeconds(const QString &stat)
{
    QFile file(stat);
    if (stat.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return file.readAll().split(' ').front().toDouble() / 1e9; // nanoseconds on the CPU
}

double ownCpuSeconds()
{
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return double(spec.tv_sec) + double(spec.tv_nsec) / 1e9;
}

void ReadTenThousandTasks(benchmark::State &state)
{
    Fixture fixture;
    const QString serviceStat = serviceThreadStat();
    fixture.readThroughService(); // warm both paths: statement caches, page cache
    fixture.readThroughSqlite();
    fixture.readThroughSqlite(true);
    using Clock = std::chrono::steady_clock;
    double serviceSeconds = 0;
    double sqliteSeconds = 0;
    double keysetSeconds = 0;
    std::vector<double> ratios; // per iteration: the two reads ran back to back, under the same machine load
    double serviceCpu = 0;
    double sqliteCpu = 0;
    for (auto _ : state) {
        const double serviceCpuBefore = threadCpuSeconds(serviceStat);
        const auto start = Clock::now();
        const int answered = fixture.readThroughService();
        const auto middle = Clock::now();
        const double serviceCpuAfter = threadCpuSeconds(serviceStat);
        const double ownCpuBefore = ownCpuSeconds();
        const int read = fixture.readThroughSqlite();
        const double ownCpuAfter = ownCpuSeconds();
        const auto end = Clock::now();
        const int keysetRead = fixture.readThroughSqlite(true);
        keysetSeconds += std::chrono::duration<double>(Clock::now() - end).count();
        serviceCpu += serviceCpuAfter - serviceCpuBefore;
        sqliteCpu += ownCpuAfter - ownCpuBefore;
        if (answered != Rows || read != Rows || keysetRead != Rows) {
            state.SkipWithError("not every row came back");
            break;
        }
        const double service = std::chrono::duration<double>(middle - start).count();
        const double sqlite = std::chrono::duration<double>(end - middle).count();
        serviceSeconds += service;
        sqliteSeconds += sqlite;
        ratios.push_back(service / sqlite);
        state.SetIterationTime(service);
    }
    const double iterations = double(state.iterations());
    state.counters["service_ms"] = serviceSeconds * 1000 / iterations;
    state.counters["sqlite_ms"] = sqliteSeconds * 1000 / iterations;
    state.counters["ratio"] = serviceSeconds / sqliteSeconds;
    state.counters["sqlite_keyset_ms"] = keysetSeconds * 1000 / iterations;
    state.counters["ratio_keyset"] = serviceSeconds / keysetSeconds;
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    // The same in CPU time: the service's worker thread against the thread that read SQLite itself. Waiting for a
    // busy machine to schedule the two threads of a request (client and service) counts in the times above, not
    // here.
    state.counters["service_cpu_ms"] = serviceCpu * 1000 / iterations;
    state.counters["sqlite_cpu_ms"] = sqliteCpu * 1000 / iterations;
    state.counters["cpu_ratio"] = serviceCpu / sqliteCpu;
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(ReadTenThousandTasks)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

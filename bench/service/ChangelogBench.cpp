// The changelog feed's answer over loopback on one keep-alive connection, no credentials: the time to each answer
// and its 99th percentile.
#include "BenchHttp.h"
#include "service/Service.h"
#include "support/Percentile.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace tandro::service;
using namespace tandro::service::bench;

void BM_ChangelogFeedAnswer(benchmark::State &state)
{
    QTemporaryDir folder;
    ServiceOptions options;
    options.dataFolder = folder.path();
    options.passwordHashCost = PasswordHashCost::minimum;
    Service service(options);
    service.start();
    BenchHttp http(service.url());
    // The connection is open and the answer's path warm before the first timed request.
    if (http.sendAndWait("GET", "/api/changelog", {}).status != 200) {
        state.SkipWithError("the feed did not answer");
        return;
    }
    std::vector<double> micros;
    micros.reserve(size_t(state.max_iterations));
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        const BenchReply reply = http.sendAndWait("GET", "/api/changelog", {});
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
        if (reply.status != 200 || reply.body.isEmpty()) {
            state.SkipWithError("the feed did not answer");
            return;
        }
    }
    state.counters["p50_us"] = tandro::bench::percentile(micros, 0.50);
    state.counters["p99_us"] = tandro::bench::percentile(micros, 0.99);
}
BENCHMARK(BM_ChangelogFeedAnswer)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

} // namespace

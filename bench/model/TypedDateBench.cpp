// How long one typed reading of a 40-character query takes, as the palette reads it on every keystroke: a day and a
// future moment, for a query whose date and time come last, one with no date at all (every pattern reads the whole
// text for nothing), and a duration. Each figure reports its 95th percentile in microseconds.
#include "model/TypedDate.h"

#include "platform/TimeContext.h"
#include "support/Percentile.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace tandro;

const QLocale AmericanEnglish(QLocale::English, QLocale::UnitedStates);

template <typename Read>
void sample(benchmark::State &state, const QString &query, Read read)
{
    Q_ASSERT(query.size() == 40);
    const ScopedTimeContext time("America/New_York", AmericanEnglish,
                                 QDateTime(QDate(2025, 3, 12), QTime(14, 0), Qt::UTC));
    const QDateTime now = TimeContext::now();
    read(query, now); // the detector is made once, before the first figure
    std::vector<double> micros;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        benchmark::DoNotOptimize(read(query, now));
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    state.counters["p95_us"] = bench::percentile(micros, 0.95);
}

const QString DateLast = QStringLiteral("call the dentist about the crown fri 3pm");
const QString NoDate = QStringLiteral("write the quarterly report for the board");
const QString Duration = QStringLiteral("in                               90 mins");

std::optional<QDateTime> day(const QString &query, const QDateTime &now)
{
    return typedDay(query, now, AmericanEnglish);
}

std::optional<QDateTime> moment(const QString &query, const QDateTime &now)
{
    return typedTime(query, now, AmericanEnglish);
}

void BM_TypedDayDateLast(benchmark::State &state)
{
    sample(state, DateLast, day);
}
void BM_TypedTimeDateLast(benchmark::State &state)
{
    sample(state, DateLast, moment);
}
void BM_TypedDayNoDate(benchmark::State &state)
{
    sample(state, NoDate, day);
}
void BM_TypedTimeNoDate(benchmark::State &state)
{
    sample(state, NoDate, moment);
}
void BM_TypedTimeDuration(benchmark::State &state)
{
    sample(state, Duration, moment);
}

BENCHMARK(BM_TypedDayDateLast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedTimeDateLast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedDayNoDate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedTimeNoDate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedTimeDuration)->Unit(benchmark::kMicrosecond);

} // namespace

// The main of every benchmark program: a Qt application object (event loops, sockets, timers) and Google Benchmark.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

// A program may define this to do its set-up before any figure is taken (files written, caches warmed).
__attribute__((weak)) void prepareBenchmarks() {}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    prepareBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
